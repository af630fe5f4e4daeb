// Where a pending background notice may show beside the voice capsule, and when its display
// timer runs; the generation tells a stale timer from the current one.
#pragma once

#include <cstdint>

namespace tavik::platform {

struct BackgroundNoticeSlot {
    enum class Spot { none, waiting, beside };
    struct Placement {
        Spot spot = Spot::none;
        bool startTimer = false;  // start a timer tagged with the current generation
        bool operator==(const Placement&) const = default;
    };

    bool pending = false;
    std::int64_t generation = 0;  // bumped by every change that invalidates a running timer
    bool timing = false;

    bool operator==(const BackgroundNoticeSlot&) const = default;

    void post();
    void clear();
    Placement place(bool capsuleShown, bool occupied);
    // Dismisses the notice when `g` is still the running timer's generation.
    bool expire(std::int64_t g);
};

}  // namespace tavik::platform
