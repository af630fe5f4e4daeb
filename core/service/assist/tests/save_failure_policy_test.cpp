// The save-failure table, row by row, and the choice of the leading failure of a batch.
#include "core/service/assist/save_failure_policy.h"

#include <vector>

#include <gtest/gtest.h>

namespace tavik::core {
namespace {

using P = CloudProblem;
using A = SaveFailureAction;

// The three answers are separate and cannot be derived from one another. Rejected offers Retry but
// is not queued. SessionExpired and NotSignedIn both ask for SignIn, yet the first is queued and
// the second stops the batch.
TEST(SaveFailurePolicy, TableRowByRow) {
    struct Row {
        P problem;
        // No value means that the user is offered no action.
        std::optional<A> action;
        bool queued;
        bool stops_batch;
    };
    const std::vector<Row> rows = {
        {P::Offline, A::Retry, true, false},
        {P::NotSignedIn, A::SignIn, false, true},
        {P::SessionExpired, A::SignIn, true, false},
        {P::ConsentAssist, A::Settings, false, true},
        {P::ConsentSpeech, A::Settings, false, true},
        {P::Age, std::nullopt, false, false},
        {P::TooLong, std::nullopt, false, false},
        {P::SaveFolderForbidden, std::nullopt, false, false},
        {P::RouteRejected, std::nullopt, false, false},
        {P::SignInRefused, std::nullopt, false, false},
        {P::Unavailable, A::Retry, true, false},
        {P::Rejected, A::Retry, false, false},
        {P::RateLimited, A::Retry, true, false},
        {P::DeviceSignedOut, A::SignIn, true, false},
        {P::ClipTooLong, std::nullopt, false, false},
        {P::MemberRestricted, std::nullopt, false, false},
    };
    for (const auto& r : rows) {
        const int tag = static_cast<int>(r.problem);
        EXPECT_EQ(save_failure_action(r.problem), r.action) << tag;
        EXPECT_EQ(save_failure_queued(r.problem), r.queued) << tag;
        EXPECT_EQ(save_failure_stops_batch(r.problem), r.stops_batch) << tag;
    }
}

// The lead holds the position of the chosen problem and its action. In the third case Offline and
// Rejected only offer Retry, so SessionExpired at index 2 leads with SignIn, and NotSignedIn, with
// the same action, loses because it comes later.
TEST(SaveFailureLead, PicksFirstOfHighestPriority) {
    struct Case {
        std::vector<P> problems;
        std::optional<SaveFailureLead> want;
    };
    // An empty batch has no lead, but a batch whose problems offer no action still has one: the
    // first problem, without an action.
    const std::vector<Case> cases = {
        {{}, std::nullopt},
        {{P::Age, P::TooLong}, SaveFailureLead{0, std::nullopt}},
        {{P::Offline, P::Rejected, P::SessionExpired, P::NotSignedIn}, SaveFailureLead{2, A::SignIn}},
        {{P::Unavailable, P::ConsentAssist}, SaveFailureLead{1, A::Settings}},
        {{P::Age, P::RateLimited, P::Offline}, SaveFailureLead{1, A::Retry}},
        {{P::ConsentSpeech, P::ConsentAssist, P::Age}, SaveFailureLead{0, A::Settings}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(save_failure_lead(cases[i].problems), cases[i].want) << i;
}

}  // namespace
}  // namespace tavik::core
