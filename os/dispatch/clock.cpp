// The system clock.
#include "os/dispatch/clock.h"

#include <time.h>

namespace tavik::os::dispatch {
namespace {

// Reads POSIX clocks as whole milliseconds behind the Clock interface, through one stateless
// object that the whole process shares.
int64_t read_ms(clockid_t id) {
    timespec ts{};
    ::clock_gettime(id, &ts);
    // Truncates the nanoseconds: 2 s and 1,999,999 ns give 2001.
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

class SystemClock final : public Clock {
public:
    int64_t wall_ms() override { return read_ms(CLOCK_REALTIME); }
    int64_t monotonic_ms() override { return read_ms(CLOCK_MONOTONIC); }
};

}  // namespace

Clock& system_clock() {
    static SystemClock clock;
    return clock;
}

}  // namespace tavik::os::dispatch
