// The cloud side of the history page: a stored entry as the core sees it (its actions and its
// save request), the twelve-hour gate on the assist actions the service reported unavailable,
// and the job that saves chosen entries to the cloud one at a time.
#pragma once

#include "cloud/service/cloud_problem.h"
#include "os/defaults/defaults.h"
#include "os/dispatch/clock.h"
#include "platform/history/input_history.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavik::cloud {

class HistoryEntries {
public:
    HistoryEntries() = delete;
    static bind::HistoryKind kind(platform::InputHistory::Kind kind);
    // Kind, source, result and raw text; the id and time are not part of the core's view.
    static bind::HistoryEntry core(const platform::InputHistory::Entry& entry);
    static bind::HistoryEntryActions actions(const platform::InputHistory::Entry& entry);
    // Request id = the entry's id; the app's language and the system time zone read now.
    static bind::SaveRequest saveRequest(const platform::InputHistory::Entry& entry);
};

class HistoryAssistGate {
public:
    HistoryAssistGate() = delete;
    enum class Action { retidy, feedback };
    static std::string_view rawValue(Action action);
    static std::optional<Action> fromRawValue(std::string_view raw);
    // "tavik.history." + raw value + "UnavailableAt" in the standard defaults domain.
    static std::string key(Action action);

    // Available unless the service said otherwise within the last twelve hours.
    static bool available(Action action);
    // Remembers now (seconds since 1970) as the time the action was found unavailable.
    static void markUnavailable(Action action);

    // Tests: the domain (nullptr inside: none) and the clock.
    static void setDefaultsForTesting(std::optional<std::shared_ptr<os::defaults::Defaults>> defaults);
    static void setClockForTesting(os::dispatch::Clock* clock);
};

class HistorySaving {
public:
    HistorySaving() = delete;

    struct Job {
        platform::InputHistory::Entry entry;
        const std::string& id() const { return entry.id; }
        bool operator==(const Job&) const = default;
    };
    struct Failure {
        Job job;
        bind::CloudProblem problem;
        const std::string& id() const { return job.id(); }
        bool operator==(const Failure&) const = default;
    };
    struct Report {
        std::string id;  // fresh per report
        int saved = 0;
        std::vector<Failure> failures;  // in job order
        // The failure to present first and the action to offer for it.
        std::optional<std::pair<Failure, std::optional<bind::SaveFailureAction>>> lead() const;
        bool operator==(const Report&) const = default;
    };

    // One save through the service; answers on the main executor.
    using SaveCall = std::function<void(const bind::SaveRequest&, std::function<void(CloudOutcome<bind::SaveResult>)>)>;

    // Saves the jobs in order, one request at a time, on the main executor. Without AI permission
    // every job fails as consentAssist without a request; a failure that stops the batch is copied
    // to every later job without a request. `isCurrent` is asked on the main executor before each
    // job: false ends the run with the report so far. `done` runs on the main executor. Never fails.
    static void run(std::vector<Job> jobs, bool aiProcessing, std::function<bool()> isCurrent,
                    std::function<void(Report)> done);
    // Whether a save that failed with `problem` stays queued in the service's outbox.
    static bool queued(bind::CloudProblem problem);

    // Tests: the save call (empty: Cloud::run with TavikService::save).
    static void setSaveForTesting(SaveCall save);
};

}  // namespace tavik::cloud
