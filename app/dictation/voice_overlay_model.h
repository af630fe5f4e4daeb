// The voice overlay's rules without a window: what it shows, when it ignores the controller (from
// each hide until the next show the state is frozen, so a fading panel keeps its last look), which
// steps a show or hide takes on the panel, and where on which screen the panel goes.
#pragma once

#include "app/dictation/overlay_presenter.h"

#include <optional>
#include <span>

namespace tavik::app {

class VoiceOverlayModel {
public:
    using Phase = OverlayPresenter::Phase;

    enum class Stage {
        neverShown,  // no panel yet
        fadingIn,    // on screen, opacity rising
        shown,       // on screen, fully opaque
        fadingOut,   // on screen, opacity falling
        hidden,      // off screen, kept for reuse
    };

    // What a show does to the panel, in this order: create it, place it (always), put it on screen
    // at opacity 0, fade it in from its current opacity.
    struct ShowSteps {
        bool create = false;
        bool orderFront = false;
        bool fadeIn = false;
        bool operator==(const ShowSteps&) const = default;
    };

    ShowSteps show(const Phase& phase, const std::optional<platform::VoiceProgress>& progress);
    // True when a fade-out starts; false when there is nothing on screen to fade.
    bool hide();
    void fadeInFinished();
    // True when the panel goes off screen now: a show since the hide keeps it.
    bool fadeOutFinished();
    // True when the shown state changed; ignored (false) while hiding.
    bool sync(const Phase& phase, const std::optional<platform::VoiceProgress>& progress);

    Stage stage() const { return stage_; }
    bool hiding() const { return hiding_; }
    const Phase& phase() const { return phase_; }
    const std::optional<platform::VoiceProgress>& progress() const { return progress_; }

private:
    Stage stage_ = Stage::neverShown;
    bool hiding_ = true;
    Phase phase_ = Phase::idle();
    std::optional<platform::VoiceProgress> progress_;
};

// Screen geometry in the desktop's coordinates (y grows downwards).
struct OverlayRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool contains(double px, double py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

struct OverlayScreen {
    OverlayRect frame;
    OverlayRect available;  // without panels and docks
};

struct OverlayPoint {
    double x;
    double y;
    bool operator==(const OverlayPoint&) const = default;
};

inline constexpr double kOverlayWidth = 390;
inline constexpr double kOverlayHeight = 104;
inline constexpr double kOverlayBottomGap = 10;

// Top-left corner of the panel: centred on the available area of the first screen whose frame holds
// the pointer (else the primary screen), its bottom 10 above that area's bottom. None without
// any screen to use: the panel stays where it is.
std::optional<OverlayPoint> overlayOrigin(OverlayPoint pointer, std::span<const OverlayScreen> screens,
                                          std::optional<std::size_t> primary, double width = kOverlayWidth,
                                          double height = kOverlayHeight);

}  // namespace tavik::app
