// Keeps the signed-in user's usage in step with the cloud: uses are counted in the account's
// local book and uploaded in batches at most about once a minute; the cloud's figures are fetched
// into the account's cloud copy; the user's usage can be deleted in both places. Everything runs
// on the main executor except the service calls, which go through the cloud queue.
#pragma once

#include "cloud/service/cloud_problem.h"
#include "os/dispatch/clock.h"
#include "os/locale/calendar.h"
#include "platform/usage/usage_stats.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavik::cloud {

class UsageSync {
public:
    UsageSync() = delete;

    // What usage sync needs of the service; the default goes through Cloud.
    class Port {
    public:
        virtual ~Port() = default;
        // The signed-in account as the loaded session has it (no request); none without a service.
        virtual std::optional<bind::AccountInfo> account() = 0;
        // The calls below answer on the main executor.
        virtual void report(const std::string& requestId, const std::vector<bind::UsageRow>& rows,
                            std::function<void(CloudOutcome<bind::UsageReportOutcome>)> done) = 0;
        virtual void fetch(const std::string& from, const std::string& to,
                           std::function<void(CloudOutcome<std::optional<std::vector<bind::UsageRow>>>)> done) = 0;
        virtual void clear(std::function<void(CloudOutcome<bool>)> done) = 0;
    };

    static constexpr std::int64_t debounceMs = 60'000;
    static constexpr int batchesPerPass = 3;
    static constexpr int fetchDays = 998;

    // Counts one use in the current partition's book, then schedules an upload.
    static base::Result<void, platform::UsageStats::Error> record(platform::UsageStats::Kind kind,
                                                                  std::string_view text, std::int64_t voiceSeconds);
    // The same, only while `userId` is still the signed-in user and their partition is current:
    // a dictation that ends after its user signed out or switched account is dropped (false).
    static bool recordFor(const std::string& userId, platform::UsageStats::Kind kind, std::string_view text,
                          std::int64_t voiceSeconds);
    // Schedules one upload pass, no sooner than 60 s after the last pass began; returns at once.
    static void flushSoon();
    // Runs an upload pass now; `done` (optional) runs when the pass has ended or was skipped.
    static void flush(std::function<void()> done = {});
    // Fetches the cloud's usage of the last 998 days into the cloud copy; true when stored.
    static void refresh(std::int64_t now, const os::locale::Calendar& calendar, std::function<void(bool)> done);
    // Deletes the user's usage in the cloud, then the local files. A signed-in user whose
    // partition is not the current one is refused, leaving every file in place.
    static void clear(std::function<void(base::Result<void, CloudError>)> done);

    // The rows of a book: days in ascending order, kinds in declaration order, zero rows left out,
    // voice seconds on voice rows only, negative figures sent as 0.
    static std::vector<bind::UsageRow> rows(const platform::UsageStats::Book& book);
    // A book from rows; rows of the same day and kind add up (saturating).
    static platform::UsageStats::Book book(const std::vector<bind::UsageRow>& rows);
    // The current partition's directory when the signed-in user owns it; none otherwise.
    static std::optional<std::filesystem::path> accountDirectory();

    // Tests: the service port (nullptr: Cloud), the clock and the calendar of `record`.
    static void setPortForTesting(std::shared_ptr<Port> port);
    static void setClockForTesting(os::dispatch::Clock* clock);
    static void resetForTesting();

private:
    static void send(std::function<void()> done);
};

}  // namespace tavik::cloud
