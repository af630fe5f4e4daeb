/*
 * Keeps a count of expected key events per keycode and one deadline shared by them all. expect
 * adds to the counts and extends the deadline; consume takes one off for each matching event until
 * the count or the time runs out. Both work under the same mutex, since they may run on different
 * threads.
 */
#include "os/keys/own_injection.h"

#include "os/keys/global_key_source.h"

#include <algorithm>

namespace tavik::os::keys {

void OwnInjection::expect(std::span<const std::uint32_t> keycodes, std::int64_t nowMs, std::int64_t holdMs) {
    std::lock_guard lock(mutex_);
    // Expired counts are cleared before adding, or the new deadline would revive them.
    if (any_ && nowMs > deadline_) {
        pending_.fill(0);
        any_ = false;
    }
    for (std::uint32_t keycode : keycodes) {
        if (keycode >= pending_.size()) continue;
        // Two for a press and a release; the cap keeps the byte from overflowing and is even, so
        // it still stands for whole pairs.
        pending_[keycode] = static_cast<std::uint8_t>(std::min(pending_[keycode] + 2, 254));
    }
    // A shorter announcement never cuts the window of a chord still being typed.
    const std::int64_t deadline = nowMs + std::max<std::int64_t>(holdMs, 0) + kOwnInjectionWindowMs;
    deadline_ = any_ ? std::max(deadline_, deadline) : deadline;
    any_ = true;
}

bool OwnInjection::consume(std::uint32_t keycode, std::int64_t nowMs) {
    std::lock_guard lock(mutex_);
    if (!any_) return false;
    if (nowMs > deadline_) {
        pending_.fill(0);
        any_ = false;
        return false;
    }
    if (keycode >= pending_.size() || pending_[keycode] == 0) return false;
    pending_[keycode] -= 1;
    return true;
}

}  // namespace tavik::os::keys
