// History saving, the assist gate and the core's view of history entries.
#include "cloud/jobs/history_saving.h"

#include "base/uuid.h"
#include "cloud/jobs/cloud_ports.h"
#include "cloud/service/service_config.h"
#include "core/interface/client/bindings.h"
#include "os/dispatch/executor.h"

#include <cmath>
#include <limits>
#include <mutex>

namespace tavik::cloud {
namespace {

// Turns history entries into the core's types, keeps one time mark per assist action in the
// defaults, and saves a batch of entries one request after another. A batch lives in a shared Run:
// the first step is posted to the main executor, and the answer to each request calls step again
// until the jobs are used up or the caller is no longer current. The bind functions decide whether
// an action is available, which failures stop a batch and which failure leads. The test overrides
// sit behind two mutexes, one for the gate and one for the save call.
struct GateState {
    std::mutex mutex;
    // Two levels of empty: nullopt means the standard domain, while a null pointer inside means no
    // domain at all, so no mark is read and none is written.
    std::optional<std::shared_ptr<os::defaults::Defaults>> defaults;
    os::dispatch::Clock* clock = nullptr;
};

GateState& gate() {
    static GateState s;
    return s;
}

// The override is copied under the lock; the standard domain is opened after the lock is released,
// anew on each call.
std::shared_ptr<os::defaults::Defaults> gateDefaults() {
    {
        std::lock_guard lock(gate().mutex);
        if (gate().defaults) return *gate().defaults;
    }
    return os::defaults::open_standard_domain();
}

// The clock is read with the lock still held. The pointer is not owned, so once setClockForTesting
// has returned, no read of the previous clock is still under way here.
std::int64_t gateNowMs() {
    std::lock_guard lock(gate().mutex);
    return (gate().clock ? *gate().clock : os::dispatch::system_clock()).wall_ms();
}

std::mutex saveMutex;
HistorySaving::SaveCall& saveOverride() {
    static HistorySaving::SaveCall s;
    return s;
}

// Returns a copy, which the Run keeps: changing the override affects later batches, not one
// already started.
HistorySaving::SaveCall saveCall() {
    {
        std::lock_guard lock(saveMutex);
        if (saveOverride()) return saveOverride();
    }
    return defaultSaveCall();
}

std::string freshId() { return base::random_uuid().value_or("00000000-0000-4000-8000-000000000000"); }

struct Run {
    std::vector<HistorySaving::Job> jobs;
    std::function<bool()> isCurrent;
    std::function<void(HistorySaving::Report)> done;
    HistorySaving::SaveCall save;
    // Once set it stays set for the rest of the run, and each job still to come is recorded as
    // failed with it.
    std::optional<bind::CloudProblem> blocked;
    HistorySaving::Report report;
    // Index of the job in flight or next to handle. It moves on only after that job's outcome is
    // recorded, so the answer finds its job at the same index.
    std::size_t next = 0;
};

// Moves the report out of the Run, so it may be reached only once per batch.
void finish(const std::shared_ptr<Run>& run) {
    run->report.id = freshId();
    run->done(std::move(run->report));
}

// One job per call, on the main executor.
void step(std::shared_ptr<Run> run) {
    // Only blocked jobs go round this loop; a job that is sent leaves the function and the answer
    // resumes it. With A, B and C, if A fails with a stopping problem, the next step copies it to
    // B and C: one request, three failures.
    while (run->next < run->jobs.size()) {
        // Asked for blocked jobs too, so a stale caller gets a report without the remaining
        // failures.
        if (!run->isCurrent()) return finish(run);
        const auto& job = run->jobs[run->next];
        if (run->blocked) {
            run->report.failures.push_back({job, *run->blocked});
            ++run->next;
            continue;
        }
        // The captured pointer keeps the Run alive while the request is out. The Run has no lock,
        // so the answer must arrive on the main executor.
        run->save(HistoryEntries::saveRequest(job.entry), [run](CloudOutcome<bind::SaveResult> r) {
            const auto& job = run->jobs[run->next];
            if (r) {
                ++run->report.saved;
            } else {
                const auto problem = CloudProblems::of(r.error());
                run->report.failures.push_back({job, problem});
                if (bind::saveFailureStopsBatch(problem)) run->blocked = problem;
            }
            // Must come before step, which would otherwise send the same job again.
            ++run->next;
            step(run);
        });
        return;
    }
    finish(run);
}

}  // namespace

bind::HistoryKind HistoryEntries::kind(platform::InputHistory::Kind kind) {
    using K = platform::InputHistory::Kind;
    switch (kind) {
        case K::translate: return bind::HistoryKind::translate;
        case K::reply: return bind::HistoryKind::reply;
        case K::voice: return bind::HistoryKind::voice;
        case K::rewrite: return bind::HistoryKind::rewrite;
        case K::compose: return bind::HistoryKind::compose;
    }
    // Reached only by a value outside the enumerators.
    return bind::HistoryKind::voice;
}

bind::HistoryEntry HistoryEntries::core(const platform::InputHistory::Entry& entry) {
    return bind::HistoryEntry{kind(entry.kind), entry.source, entry.result, entry.raw};
}

bind::HistoryEntryActions HistoryEntries::actions(const platform::InputHistory::Entry& entry) {
    return bind::historyEntryActions(core(entry));
}

bind::SaveRequest HistoryEntries::saveRequest(const platform::InputHistory::Entry& entry) {
    return bind::historySaveRequest(core(entry), entry.id, ArchiveDefaults::explainLanguage(),
                                    ArchiveDefaults::timeZone());
}

std::string_view HistoryAssistGate::rawValue(Action action) {
    return action == Action::retidy ? "retidy" : "feedback";
}

std::optional<HistoryAssistGate::Action> HistoryAssistGate::fromRawValue(std::string_view raw) {
    if (raw == "retidy") return Action::retidy;
    if (raw == "feedback") return Action::feedback;
    return std::nullopt;
}

std::string HistoryAssistGate::key(Action action) {
    return "tavik.history." + std::string(rawValue(action)) + "UnavailableAt";
}

bool HistoryAssistGate::available(Action action) {
    std::optional<std::int64_t> mark;
    if (auto d = gateDefaults()) {
        if (auto seconds = d->number(key(action)); seconds && std::isfinite(*seconds)) {
            const double ms = *seconds * 1000.0;
            // The literal rounds to 2^63 as a double, one above the largest int64. Values at or
            // beyond either end are clamped because casting a double that does not fit is
            // undefined. A stored 1.5 becomes 1500 ms.
            constexpr double top = 9223372036854775807.0;
            mark = ms >= top ? std::numeric_limits<std::int64_t>::max()
                   : ms <= -top ? std::numeric_limits<std::int64_t>::min()
                                : static_cast<std::int64_t>(ms);
        }
    }
    return bind::historyAssistAvailable(mark, gateNowMs());
}

void HistoryAssistGate::markUnavailable(Action action) {
    if (auto d = gateDefaults()) (void)d->set(key(action), static_cast<double>(gateNowMs()) / 1000.0);
}

void HistoryAssistGate::setDefaultsForTesting(std::optional<std::shared_ptr<os::defaults::Defaults>> defaults) {
    std::lock_guard lock(gate().mutex);
    gate().defaults = std::move(defaults);
}

void HistoryAssistGate::setClockForTesting(os::dispatch::Clock* clock) {
    std::lock_guard lock(gate().mutex);
    gate().clock = clock;
}

std::optional<std::pair<HistorySaving::Failure, std::optional<bind::SaveFailureAction>>> HistorySaving::Report::lead()
    const {
    if (failures.empty()) return std::nullopt;
    std::vector<bind::CloudProblem> problems;
    for (const auto& f : failures) problems.push_back(f.problem);
    auto lead = bind::saveFailureLead(problems);
    // Problems are passed in failure order, so the index points back into failures; one out of
    // range gives no lead.
    if (!lead || lead->index >= failures.size()) return std::nullopt;
    return std::make_pair(failures[lead->index], lead->action);
}

void HistorySaving::run(std::vector<Job> jobs, bool aiProcessing, std::function<bool()> isCurrent,
                        std::function<void(Report)> done) {
    auto r = std::make_shared<Run>();
    r->jobs = std::move(jobs);
    r->isCurrent = std::move(isCurrent);
    r->done = std::move(done);
    r->save = saveCall();
    // Blocked from the start, so step records each job as consentAssist and never reaches the save
    // call.
    if (!aiProcessing) r->blocked = bind::CloudProblem::consentAssist;
    // Every answer, the empty one included, comes on the main executor.
    os::dispatch::main_executor().post([r] { step(r); });
}

bool HistorySaving::queued(bind::CloudProblem problem) { return bind::saveFailureQueued(problem); }

void HistorySaving::setSaveForTesting(SaveCall save) {
    std::lock_guard lock(saveMutex);
    saveOverride() = std::move(save);
}

}  // namespace tavik::cloud
