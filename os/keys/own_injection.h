// Recognises the keys this process types itself (the paste step's synthetic Control+V), so that
// the key sources let them pass without judging them. X gives no reliable sign of who injected a
// key (tests type with XTest too), so the typist announces the keycodes just before typing and
// the source counts them off: each announced keycode covers one press and one release, for at
// most kOwnInjectionWindowMs after the longest the typist may hold them.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <span>

namespace tavik::os::keys {

class OwnInjection {
public:
    // Any thread. `holdMs`: how long the typing may take from now (a keyboard with SlowKeys
    // holds each press until the server accepted it); the keys stay expected that long more.
    void expect(std::span<const std::uint32_t> keycodes, std::int64_t nowMs, std::int64_t holdMs = 0);
    // Key thread: true when this press or release of `keycode` is one announced (it is counted
    // off). Anything announced more than the window ago is forgotten first.
    bool consume(std::uint32_t keycode, std::int64_t nowMs);

private:
    std::mutex mutex_;
    std::array<std::uint8_t, 256> pending_{};  // presses and releases still expected, per keycode
    std::int64_t deadline_ = 0;
    bool any_ = false;
};

}  // namespace tavik::os::keys
