/*
 * Keeps the overlay panel's stage and content, and works out its position, leaving the drawing to
 * the caller. show and hide move the stage and return what the caller must do; the two finished
 * calls report the end of a fade and count only while the stage still matches it. sync copies the
 * phase and progress in, and does nothing while hiding_ is set.
 */
#include "app/dictation/voice_overlay_model.h"

namespace tavik::app {

VoiceOverlayModel::ShowSteps VoiceOverlayModel::show(const Phase& phase,
                                                     const std::optional<platform::VoiceProgress>& progress) {
    // Cleared before sync, which would otherwise return early and leave the old content on the
    // panel.
    hiding_ = false;
    sync(phase, progress);
    ShowSteps steps;
    // The flags read stage_ before it changes below: a first show sets all three, a show during a
    // fade-out only fadeIn.
    steps.create = stage_ == Stage::neverShown;
    steps.orderFront = stage_ == Stage::neverShown || stage_ == Stage::hidden;
    // A fading-out panel turns round from where it is; a shown one only moves.
    steps.fadeIn = stage_ != Stage::shown;
    if (steps.fadeIn) stage_ = Stage::fadingIn;
    return steps;
}

bool VoiceOverlayModel::hide() {
    hiding_ = true;
    if (stage_ == Stage::neverShown || stage_ == Stage::hidden) return false;
    stage_ = Stage::fadingOut;
    return true;
}

void VoiceOverlayModel::fadeInFinished() {
    if (stage_ == Stage::fadingIn) stage_ = Stage::shown;
}

bool VoiceOverlayModel::fadeOutFinished() {
    if (!hiding_ || stage_ != Stage::fadingOut) return false;
    stage_ = Stage::hidden;
    return true;
}

bool VoiceOverlayModel::sync(const Phase& phase, const std::optional<platform::VoiceProgress>& progress) {
    if (hiding_) return false;
    bool changed = false;
    if (phase != phase_) {
        phase_ = phase;
        changed = true;
    }
    if (progress != progress_) {
        progress_ = progress;
        changed = true;
    }
    return changed;
}

std::optional<OverlayPoint> overlayOrigin(OverlayPoint pointer, std::span<const OverlayScreen> screens,
                                          std::optional<std::size_t> primary, double width, double height) {
    const OverlayScreen* chosen = nullptr;
    for (const auto& screen : screens) {
        if (screen.frame.contains(pointer.x, pointer.y)) {
            chosen = &screen;
            break;
        }
    }
    if (!chosen && primary && *primary < screens.size()) chosen = &screens[*primary];
    if (!chosen) return std::nullopt;
    const OverlayRect& area = chosen->available;
    // An available area of 1920 by 1080 at 0, 0 with the default panel size gives x 765 and y 966.
    return OverlayPoint{area.x + area.width / 2 - width / 2, area.y + area.height - kOverlayBottomGap - height};
}

}  // namespace tavik::app
