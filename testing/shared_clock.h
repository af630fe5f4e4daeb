// A virtual clock shared by forked processes: its time lives in an anonymous shared mapping made
// before fork(), so the parent and every child read the same time and any of them may move it.
#pragma once

#include "os/dispatch/clock.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace tavik::testing {

class SharedClock final : public os::dispatch::Clock {
public:
    static constexpr int64_t kDefaultWallStartMs = 1'700'000'000'000;

    // Create it before fork(); the mapping is inherited by the children.
    explicit SharedClock(int64_t wall_start_ms = kDefaultWallStartMs);
    ~SharedClock() override;
    SharedClock(const SharedClock&) = delete;
    SharedClock& operator=(const SharedClock&) = delete;

    int64_t wall_ms() override;
    int64_t monotonic_ms() override;

    // Moves both clocks forward (negative counts as 0). From any process.
    void advance(int64_t ms);
    // Moves the wall clock alone.
    void set_wall_ms(int64_t wall_ms);

    // Waits (real time, bounded by `deadline`) until monotonic time reaches `ms`: for a child
    // that must not act before the parent advanced the clock. False on timeout.
    bool wait_until(int64_t monotonic_ms, std::chrono::milliseconds deadline = std::chrono::milliseconds(30'000));

private:
    struct Shared {
        std::atomic<int64_t> monotonic;
        std::atomic<int64_t> wall_offset;
    };
    static_assert(std::atomic<int64_t>::is_always_lock_free, "cross-process atomics must be lock-free");
    Shared* shared_;
};

}  // namespace tavik::testing
