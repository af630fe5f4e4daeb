// The main executor of tests: work runs only when the test says so, on the test's thread, and
// time is virtual, so timed rules are tested without sleeping.
#pragma once

#include "os/dispatch/clock.h"
#include "os/dispatch/executor.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace tavik::os::dispatch {

class ManualExecutor : public MainExecutor, public Clock {
public:
    static constexpr int64_t kDefaultWallStartMs = 1'700'000'000'000;  // 2023-11-14T22:13:20Z

    // Virtual time starts at monotonic 0 and wall `wall_start_ms`; both move together.
    explicit ManualExecutor(int64_t wall_start_ms = kDefaultWallStartMs);

    // Both may be called from any thread (work coming back from a queue).
    void post(std::function<void()> work) override;
    Cancellable post_after(int64_t delay_ms, std::function<void()> work) override;

    int64_t wall_ms() override;
    int64_t monotonic_ms() override;
    // Moves the wall clock alone (the user set the system time); monotonic time stays.
    void set_wall_ms(int64_t wall_ms);

    // Runs posted work, including what that work posts, until none is left. Returns the count.
    size_t run_pending();
    // Moves virtual time forward by `ms`, running due delayed work in due-time order (ties in
    // posting order) with the clock set to each one's due time, and the immediate work each posts.
    void advance(int64_t ms);
    // Advances exactly to the next delayed work and runs it; false when none is scheduled.
    bool advance_to_next();

    size_t pending_count() const;        // immediate work waiting
    size_t delayed_count() const;        // delayed work not cancelled
    std::optional<int64_t> next_due_ms() const;  // monotonic due time of the next delayed work

    // For work that comes back from real threads: runs posted work as it arrives until `done()`
    // holds or the real-time `deadline` passes (returns false then). Virtual time does not move.
    bool run_until(const std::function<bool()>& done,
                   std::chrono::milliseconds deadline = std::chrono::milliseconds(10'000));

private:
    struct Delayed {
        int64_t due;
        uint64_t sequence;
        std::function<void()> work;
        Cancellable handle;
    };
    std::optional<Delayed> take_next_due(int64_t limit);

    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> immediate_;
    std::vector<Delayed> delayed_;
    uint64_t next_sequence_ = 0;
    int64_t now_ = 0;
    int64_t wall_offset_;
};

}  // namespace tavik::os::dispatch
