/*
 * Reads time from the system, or from a replacement that a process-wide pointer names while a
 * ClockOverride lives.
 */
#include "base/clock.h"

#include <time.h>

namespace tavik::base {
namespace {

std::int64_t read_ns(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

class SystemClock final : public Clock {
public:
    std::int64_t monotonic_ns() const override { return read_ns(CLOCK_MONOTONIC); }
    std::int64_t wall_ms() const override { return read_ns(CLOCK_REALTIME) / 1000000; }
    std::int64_t thread_cpu_ns() const override { return read_ns(CLOCK_THREAD_CPUTIME_ID); }
};

// Null means the system clock. The pointer owns nothing, so an installed clock must outlive its
// override.
std::atomic<const Clock*> installed{nullptr};

}  // namespace

const Clock& system_clock() {
    static const SystemClock c;
    return c;
}

const Clock& clock() {
    const Clock* c = installed.load(std::memory_order_acquire);
    return c ? *c : system_clock();
}

ClockOverride::ClockOverride(const Clock& c) : previous_(installed.exchange(&c, std::memory_order_acq_rel)) {}

// Puts back what was installed before, so nested overrides must end in reverse order.
ClockOverride::~ClockOverride() { installed.store(previous_, std::memory_order_release); }

void TestClock::advance_ns(std::int64_t ns) {
    monotonic_ns_ += ns;
    // Wall time keeps the sub-millisecond rest so many small steps add up.
    std::int64_t total = wall_remainder_ns_.fetch_add(ns) + ns;
    // Four steps of 300,000 ns total 1,200,000: wall time gains 1 ms on the fourth and 200,000 ns
    // stay in the remainder.
    std::int64_t whole_ms = total / 1000000;
    if (whole_ms != 0) {
        wall_remainder_ns_ -= whole_ms * 1000000;
        wall_ms_ += whole_ms;
    }
}

}  // namespace tavik::base
