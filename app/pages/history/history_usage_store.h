// The one reader of the signed-in account's history and usage for the pages. Reads run one after
// another on a queue of their own, never on the main thread (a long history takes a fifth of a
// second to load); each result is posted to the main executor and published there unless a newer
// read was asked for or the user it was read for is no longer the signed-in one. It reloads on
// its own after a dictation round finishes and when the signed-in user changes.
#pragma once

#include "app/pages/history/history_usage_store_interface.h"
#include "os/dispatch/executor.h"
#include "os/observe/signal.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace tavik::app {

class AccountModelInterface;
class VoiceControllerInterface;

class HistoryUsageStore final : public HistoryUsageStoreInterface {
public:
    struct Options {
        // Reads the current partition at `now` (ms since 1970); runs on the queue. Empty: the
        // history and usage files with the user's calendar.
        std::function<Snapshot(std::int64_t now)> read;
        std::function<std::int64_t()> now;  // empty: the main executor's clock or the system's
    };

    // `queue` runs the reads (a serial queue in the app); `voice` may be null.
    HistoryUsageStore(AccountModelInterface& account, VoiceControllerInterface* voice,
                      std::shared_ptr<os::dispatch::Executor> queue, Options options = {});
    ~HistoryUsageStore() override;

    void reload() override;

    // Reads the files: what Options::read does when left empty.
    static Snapshot readFiles(std::int64_t now);

private:
    std::optional<std::string> currentUser() const;

    AccountModelInterface& account_;
    std::shared_ptr<os::dispatch::Executor> queue_;
    Options options_;
    std::uint64_t generation_ = 0;
    std::optional<std::string> lastUser_;
    std::vector<os::observe::Subscription> subscriptions_;
    std::shared_ptr<HistoryUsageStore*> alive_ = std::make_shared<HistoryUsageStore*>(this);
};

}  // namespace tavik::app
