// The time the service fakes share: the session store reads it as the core's clock and the
// scripted transport moves it forward when the core sleeps, so back-off and refresh waits take no
// real time. LocalTime serves one process; SharedTime wraps the fork-shared clock.
#pragma once

#include <atomic>
#include <cstdint>

#include "testing/shared_clock.h"

namespace tavik::testing {

class VirtualTime {
public:
    virtual ~VirtualTime() = default;
    virtual std::int64_t now_ms() = 0;  // milliseconds since 1970
    virtual void advance_ms(std::uint64_t ms) = 0;
};

class LocalTime final : public VirtualTime {
public:
    explicit LocalTime(std::int64_t start_ms = 1'700'000'000'000) : now_(start_ms) {}
    std::int64_t now_ms() override { return now_.load(); }
    void advance_ms(std::uint64_t ms) override { now_.fetch_add(static_cast<std::int64_t>(ms)); }
    void set_ms(std::int64_t ms) { now_.store(ms); }

private:
    std::atomic<std::int64_t> now_;
};

class SharedTime final : public VirtualTime {
public:
    explicit SharedTime(SharedClock& clock) : clock_(clock) {}
    std::int64_t now_ms() override { return clock_.wall_ms(); }
    void advance_ms(std::uint64_t ms) override { clock_.advance(static_cast<std::int64_t>(ms)); }

private:
    SharedClock& clock_;
};

}  // namespace tavik::testing
