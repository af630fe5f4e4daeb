// Time sources. Code that needs "now" takes a Clock so tests can substitute virtual time.
#pragma once

#include <cstdint>

namespace tavik::os::dispatch {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since 1970 UTC; may jump when the system time is set.
    virtual int64_t wall_ms() = 0;
    // Milliseconds from an arbitrary origin; never goes back. Use it for intervals and timeouts.
    virtual int64_t monotonic_ms() = 0;
};

// CLOCK_REALTIME and CLOCK_MONOTONIC.
Clock& system_clock();

}  // namespace tavik::os::dispatch
