#include "os/keys/own_injection.h"

#include "os/keys/global_key_source.h"

#include <algorithm>

namespace tavik::os::keys {

void OwnInjection::expect(std::span<const std::uint32_t> keycodes, std::int64_t nowMs) {
    std::lock_guard lock(mutex_);
    if (any_ && nowMs > deadline_) pending_.fill(0);
    for (std::uint32_t keycode : keycodes) {
        if (keycode >= pending_.size()) continue;
        pending_[keycode] = static_cast<std::uint8_t>(std::min(pending_[keycode] + 2, 254));
    }
    deadline_ = nowMs + kOwnInjectionWindowMs;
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
