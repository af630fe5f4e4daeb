// The save-failure table.
#include "core/service/assist/save_failure_policy.h"

namespace tavik::core {

namespace {

// Looks up how a failed save is treated in a single table, so the offered action, the queueing and
// the batch stop for one problem come from the same row. A batch of failures is then reduced to
// one lead by comparing the actions of those rows. A problem without a case of its own gets the
// default row: no action, not queued, and the batch goes on.
struct Row {
    std::optional<SaveFailureAction> action;
    bool queued = false;
    bool stops_batch = false;
};

Row row_of(CloudProblem problem) {
    using A = SaveFailureAction;
    switch (problem) {
        case CloudProblem::Offline: return {A::Retry, true, false};
        case CloudProblem::NotSignedIn: return {A::SignIn, false, true};
        case CloudProblem::SessionExpired: return {A::SignIn, true, false};
        case CloudProblem::ConsentAssist: return {A::Settings, false, true};
        case CloudProblem::ConsentSpeech: return {A::Settings, false, true};
        case CloudProblem::Unavailable: return {A::Retry, true, false};
        // Retry is offered although the item is not queued, so neither value can be derived from
        // the other.
        case CloudProblem::Rejected: return {A::Retry, false, false};
        case CloudProblem::RateLimited: return {A::Retry, true, false};
        case CloudProblem::DeviceSignedOut: return {A::SignIn, true, false};
        default: return {};
    }
}

// Lower is more urgent: SignIn, Settings, Retry.
int priority(SaveFailureAction action) { return static_cast<int>(action); }

}  // namespace

std::optional<SaveFailureAction> save_failure_action(CloudProblem problem) { return row_of(problem).action; }
bool save_failure_queued(CloudProblem problem) { return row_of(problem).queued; }
bool save_failure_stops_batch(CloudProblem problem) { return row_of(problem).stops_batch; }

std::optional<SaveFailureLead> save_failure_lead(std::span<const CloudProblem> problems) {
    if (problems.empty()) return std::nullopt;
    SaveFailureLead lead{0, std::nullopt};
    // For Offline, ConsentAssist, SessionExpired the lead moves from index 0 to 1 to 2, since each
    // action is more urgent than the one before.
    for (std::size_t i = 0; i < problems.size(); ++i) {
        auto action = save_failure_action(problems[i]);
        if (!action) continue;
        // Ties keep the earlier failure.
        if (!lead.action || priority(*action) < priority(*lead.action)) {
            lead.index = static_cast<std::uint32_t>(i);
            lead.action = action;
        }
    }
    return lead;
}

}  // namespace tavik::core
