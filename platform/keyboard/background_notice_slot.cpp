/*
 * Holds one pending notice: place() answers when to start its timer, and expire() drops it only if
 * the generation has not moved since.
 */
#include "platform/keyboard/background_notice_slot.h"

namespace tavik::platform {

void BackgroundNoticeSlot::post() {
    pending = true;
    timing = false;
    ++generation;
}

void BackgroundNoticeSlot::clear() {
    if (!pending) return;
    pending = false;
    timing = false;
    ++generation;
}

BackgroundNoticeSlot::Placement BackgroundNoticeSlot::place(bool capsuleShown, bool occupied) {
    if (!pending) return {Spot::none, false};
    if (capsuleShown && !occupied) {
        if (timing) return {Spot::beside, false};
        timing = true;
        ++generation;
        return {Spot::beside, true};
    }
    // Losing the spot cancels the timer but keeps the notice, which gets a fresh timer once the
    // spot is free again.
    if (timing) {
        timing = false;
        ++generation;
    }
    return {Spot::waiting, false};
}

bool BackgroundNoticeSlot::expire(std::int64_t g) {
    if (!pending || !timing || g != generation) return false;
    pending = false;
    timing = false;
    ++generation;
    return true;
}

}  // namespace tavik::platform
