// Signal<A...>: a list of callbacks called on the emitting thread, in connection order. A callback
// disconnected while an emit runs is not called again, even later in that emit; one connected
// during an emit is first called by the next emit.
#pragma once

#include "os/observe/subscription.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace tavik::os::observe {

template <class... A>
class Signal {
public:
    using Callback = std::function<void(const A&...)>;

    Signal() = default;
    Signal(Signal&& o) noexcept : state_(std::exchange(o.state_, std::make_shared<State>())) {}
    Signal& operator=(Signal&& o) noexcept {
        if (this != &o) state_ = std::exchange(o.state_, std::make_shared<State>());
        return *this;
    }
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    Subscription connect(Callback callback) {
        auto slot = std::make_shared<Slot>(std::move(callback));
        std::lock_guard lock(state_->mutex);
        uint64_t id = ++state_->last_id;
        state_->entries.emplace_back(id, std::move(slot));
        return Subscription(std::weak_ptr<detail::SlotOwner>(state_), id);
    }

    void emit(const A&... args) const {
        std::shared_ptr<State> state = state_;  // a callback may destroy the signal's owner
        std::vector<std::shared_ptr<Slot>> live;
        {
            std::lock_guard lock(state->mutex);
            live.reserve(state->entries.size());
            for (const auto& entry : state->entries) live.push_back(entry.second);
        }
        for (const auto& slot : live) {
            if (slot->connected.load()) slot->callback(args...);
        }
    }

    size_t connection_count() const {
        std::lock_guard lock(state_->mutex);
        return state_->entries.size();
    }

private:
    struct Slot {
        explicit Slot(Callback c) : callback(std::move(c)) {}
        Callback callback;
        std::atomic<bool> connected{true};
    };
    struct State final : detail::SlotOwner {
        void disconnect(uint64_t id) override {
            std::shared_ptr<Slot> removed;  // destroyed outside the lock
            std::lock_guard lock(mutex);
            for (auto it = entries.begin(); it != entries.end(); ++it) {
                if (it->first == id) {
                    it->second->connected.store(false);
                    removed = std::move(it->second);
                    entries.erase(it);
                    break;
                }
            }
        }
        mutable std::mutex mutex;
        uint64_t last_id = 0;
        // Not named `slots`: Qt defines that word as a macro.
        std::vector<std::pair<uint64_t, std::shared_ptr<Slot>>> entries;
    };

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tavik::os::observe
