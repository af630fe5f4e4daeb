/*
 * Publishes snapshots of one user's history and usage, with a generation number deciding which
 * read may land. reload() captures the user, the time and the generation, the queue runs the read,
 * and a second post brings the result back to the main executor. There the generation and user are
 * compared again before snapshot_ is set. Account changes and finished dictation rounds feed into
 * the same path.
 */
#include "app/pages/history/history_usage_store.h"

#include "app/dictation/voice_controller_interface.h"
#include "app/shell/account_model_interface.h"
#include "os/dispatch/clock.h"
#include "os/locale/calendar.h"

namespace tavik::app {

HistoryUsageStore::HistoryUsageStore(AccountModelInterface& account, VoiceControllerInterface* voice,
                                     std::shared_ptr<os::dispatch::Executor> queue, Options options)
    : account_(account), queue_(std::move(queue)), options_(std::move(options)) {
    if (!options_.read) options_.read = &HistoryUsageStore::readFiles;
    if (!options_.now) options_.now = [] { return os::dispatch::system_clock().wall_ms(); };
    // Set before subscribing, so a callback that brings the same user counts as no change.
    lastUser_ = currentUser();
    // A user change after the first value: drop what belongs to the old user, read the new one's.
    subscriptions_.push_back(account_.account().subscribe([this](const auto&) {
        auto user = currentUser();
        if (user == lastUser_) return;
        lastUser_ = user;
        // Sign-out does not call reload(), so the number must move here too. If a read holds
        // generation 3 and the same user signs out and back in, the user check alone would let it
        // land.
        ++generation_;
        snapshot_.set(nullptr);
        if (user) reload();
    }));
    if (voice) {
        subscriptions_.push_back(voice->phase().subscribe([this](const VoiceControllerInterface::Phase& phase) {
            if (phase.is(VoiceControllerInterface::Phase::Case::done)) reload();
        }));
    }
}

HistoryUsageStore::~HistoryUsageStore() = default;

std::optional<std::string> HistoryUsageStore::currentUser() const {
    const auto& info = *account_.account();
    if (!info) return std::nullopt;
    return info->userId;
}

void HistoryUsageStore::reload() {
    auto user = currentUser();
    if (!user) return;  // nothing of anyone's to show
    const std::uint64_t generation = ++generation_;
    const std::int64_t now = options_.now();
    // The queued work may outlive the store, so it holds a weak handle and its own copy of the
    // read function.
    std::weak_ptr<HistoryUsageStore*> weak = alive_;
    auto read = options_.read;
    queue_->post([weak, read, now, generation, user = std::move(user)]() mutable {
        auto snapshot = std::make_shared<Snapshot>(read(now));
        snapshot->userId = user;
        snapshot->loadedAt = now;
        os::dispatch::main_executor().post([weak, generation, snapshot = std::move(snapshot)]() mutable {
            auto self = weak.lock();
            if (!self) return;
            HistoryUsageStore& store = **self;
            // Stale: a newer read was asked for, or the user it was read for has gone.
            if (store.generation_ != generation || store.currentUser() != snapshot->userId) return;
            store.snapshot_.set(std::move(snapshot));
        });
    });
}

HistoryUsageStoreInterface::Snapshot HistoryUsageStore::readFiles(std::int64_t now) {
    Snapshot s;
    s.history = platform::InputHistory::load(now);
    s.book = platform::UsageStats::shown();
    // Uses the same book and time as the snapshot, so totals and details agree.
    s.summary = platform::UsageStats::summary(s.book, now, os::locale::Calendar::current());
    return s;
}

}  // namespace tavik::app
