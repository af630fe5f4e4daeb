// What the pages read of the signed-in account's history and usage: one snapshot, loaded off the
// main thread and published on it, and a way to ask for a fresh one. HistoryUsageStore is the
// real one; app/testing's FakeHistoryUsageStore stands in for it. Main thread only.
#pragma once

#include "os/observe/published.h"
#include "platform/history/input_history.h"
#include "platform/usage/usage_stats.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavik::app {

class HistoryUsageStoreInterface {
public:
    struct Snapshot {
        std::optional<std::string> userId;                // whose partition was read
        std::vector<platform::InputHistory::Entry> history;  // as InputHistory::load gives them
        platform::UsageStats::Book book;                  // UsageStats::shown
        platform::UsageStats::Summary summary;            // of `book` at `loadedAt`, user's calendar
        std::int64_t loadedAt = 0;                        // ms since 1970 UTC
    };

    HistoryUsageStoreInterface() = default;
    virtual ~HistoryUsageStoreInterface() = default;
    HistoryUsageStoreInterface(const HistoryUsageStoreInterface&) = delete;
    HistoryUsageStoreInterface& operator=(const HistoryUsageStoreInterface&) = delete;

    // Asks for a fresh read; the result arrives later through snapshot(). A page calls it on
    // appear and after every change it made to history.
    virtual void reload() = 0;

    // The latest read for the signed-in user; none before the first one lands and after sign-out.
    // Each read is a new object, so every landing is announced.
    const os::observe::Published<std::shared_ptr<const Snapshot>>& snapshot() const { return snapshot_; }
    os::observe::Published<std::shared_ptr<const Snapshot>>& snapshot() { return snapshot_; }

protected:
    os::observe::Published<std::shared_ptr<const Snapshot>> snapshot_;
};

}  // namespace tavik::app
