// The core's clock: monotonic time, wall time and the calling thread's CPU time. Code that budgets
// or stamps work asks clock() instead of the system, so tests can install a TestClock and step
// time by hand. (The application layers have os/dispatch's clocks; the core does not depend on it.)
#pragma once

#include <atomic>
#include <cstdint>

namespace tavik::base {

class Clock {
public:
    virtual ~Clock() = default;
    // Nanoseconds on a clock that never goes back (CLOCK_MONOTONIC); its origin means nothing.
    virtual std::int64_t monotonic_ns() const = 0;
    // Milliseconds since 1970 UTC (CLOCK_REALTIME).
    virtual std::int64_t wall_ms() const = 0;
    // CPU time the calling thread has used, in nanoseconds (CLOCK_THREAD_CPUTIME_ID).
    virtual std::int64_t thread_cpu_ns() const = 0;

    std::int64_t monotonic_us() const { return monotonic_ns() / 1000; }
    std::int64_t monotonic_ms() const { return monotonic_ns() / 1000000; }
    std::int64_t thread_cpu_us() const { return thread_cpu_ns() / 1000; }
};

// The system's clocks.
const Clock& system_clock();

// The clock the core uses: the system's unless a test installed another.
const Clock& clock();

// Installs `c` as clock() for its lifetime (tests only; not nested across threads).
class ClockOverride {
public:
    explicit ClockOverride(const Clock& c);
    ~ClockOverride();
    ClockOverride(const ClockOverride&) = delete;
    ClockOverride& operator=(const ClockOverride&) = delete;

private:
    const Clock* previous_;
};

// A clock that moves only when told. Safe to read from any thread.
class TestClock final : public Clock {
public:
    explicit TestClock(std::int64_t monotonic_ns = 1'000'000'000, std::int64_t wall_ms = 1'700'000'000'000)
        : monotonic_ns_(monotonic_ns), wall_ms_(wall_ms) {}

    std::int64_t monotonic_ns() const override { return monotonic_ns_.load(); }
    std::int64_t wall_ms() const override { return wall_ms_.load(); }
    std::int64_t thread_cpu_ns() const override { return thread_cpu_ns_.load(); }

    // Moves monotonic and wall time forward together (wall time in whole milliseconds elapsed).
    void advance_ns(std::int64_t ns);
    void advance_us(std::int64_t us) { advance_ns(us * 1000); }
    void advance_ms(std::int64_t ms) { advance_ns(ms * 1000000); }
    // CPU time is stepped on its own: waiting costs wall time, computing costs both.
    void advance_cpu_ns(std::int64_t ns) { thread_cpu_ns_ += ns; }
    void advance_cpu_us(std::int64_t us) { advance_cpu_ns(us * 1000); }
    void set_wall_ms(std::int64_t ms) { wall_ms_ = ms; }
    void set_monotonic_ns(std::int64_t ns) { monotonic_ns_ = ns; }
    void set_thread_cpu_ns(std::int64_t ns) { thread_cpu_ns_ = ns; }

private:
    std::atomic<std::int64_t> monotonic_ns_;
    std::atomic<std::int64_t> wall_ms_;
    std::atomic<std::int64_t> thread_cpu_ns_{0};
    std::atomic<std::int64_t> wall_remainder_ns_{0};
};

}  // namespace tavik::base
