// The voice capsule without pixels: the timing curves, the per-card bar animator and everything a
// single redraw of the card needs (cross-fade, bar heights, progress bar geometry, whether the
// redraw timer may pause, what accessibility reads). The Qt card paints what this computes.
#pragma once

#include "platform/voice/voice_capsule_meter.h"
#include "platform/voice/voice_progress.h"

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavik::app {

// A cubic Bézier timing curve from (0, 0) to (1, 1) through two inner control points.
class TimingCurve {
public:
    constexpr TimingCurve(double x1, double y1, double x2, double y2) : x1_(x1), y1_(y1), x2_(x2), y2_(y2) {}
    // The eased value at progress x; 0 at or below 0, 1 at or beyond 1.
    double at(double x) const;

private:
    double x1_, y1_, x2_, y2_;
};

inline constexpr TimingCurve riseCurve{0, 0, 0.58, 1};
inline constexpr TimingCurve settleCurve{0.25, 0.1, 0.25, 1};
inline constexpr TimingCurve easeInOutCurve{0.42, 0, 0.58, 1};

enum class CapsulePhase { idle, listening };

// The bar animation state of one card: turns band levels into bar heights through the capsule
// meter and eases every height change along timed ramps, so no bar ever jumps.
class CapsuleAnimator {
public:
    static constexpr double restHeight = 26;       // design size; also the bar width
    static constexpr double settleSeconds = 0.32;  // return to rest after a phase change
    static constexpr double tickSeconds = 0.04;    // one meter update (and its ramp) while listening

    CapsuleAnimator();

    // The four bar heights at `now` (seconds); called once per redraw.
    std::array<double, 4> heights(CapsulePhase phase, std::span<const double> bands, bool reduceMotion, double now,
                                  double scale);

    CapsulePhase phase() const { return phase_; }
    // A phase change less than the settle time ago, as of the last heights call.
    bool moving() const { return moving_; }

private:
    struct Ramp {
        double from = 0;
        double to = 0;
        double start = 0;
        double duration = 0;
        const TimingCurve* curve = &riseCurve;
        double at(double t) const;
    };

    std::shared_ptr<platform::MeterRandom> random_;
    platform::VoiceCapsuleMeter meter_;
    std::vector<Ramp> ramps_;
    CapsulePhase phase_ = CapsulePhase::idle;
    double phaseStart_ = 0;
    double lastTick_ = 0;
    double scale_ = 0;
    bool moving_ = false;
};

// What the card is given by its parent.
struct CapsuleInputs {
    CapsulePhase phase = CapsulePhase::idle;
    std::vector<double> bands;
    double scale = 1;
    bool reduceMotion = false;
    std::optional<platform::VoiceProgress> progress;
};

// One redraw of the card, in the card's coordinates at its scale.
struct CapsuleFrame {
    double width = 0;   // the card
    double height = 0;
    double crossFade = 0;  // 0 bars only … 1 progress bar only
    // Bars: drawn while crossFade < 1, at opacity 1 − crossFade; each drawn height is at least the
    // bar width (a bar at rest is a dot).
    std::array<double, 4> barHeights{};
    double barWidth = 0;
    double barSpacing = 0;
    // Progress bar: drawn while there is progress and crossFade > 0, at opacity crossFade.
    bool progress = false;
    double trackWidth = 0;
    double trackHeight = 0;
    double filledWidth = 0;
    bool highlight = false;        // the sweeping highlight (never under reduce motion)
    double highlightWidth = 0;
    double highlightOffset = 0;    // from the fill's leading edge; the fill clips it
};

struct CapsuleSize {
    double width;
    double height;
};
CapsuleSize capsuleCardSize(double scale);

// Advances the animator and lays out the redraw at `now`.
CapsuleFrame capsuleFrame(CapsuleAnimator& animator, const CapsuleInputs& inputs, double now);

// Whether the card's redraw timer may stop: idle, without progress and at rest.
bool capsuleTimelinePaused(const CapsuleInputs& inputs, const CapsuleAnimator& animator);

// Accessibility: one element labelled "正在整理" whose value is the progress in whole percent;
// both empty without progress.
inline constexpr const char* capsuleAccessibilityLabel = "正在整理";
std::string capsuleAccessibilityValue(const std::optional<platform::VoiceProgress>& progress, double now);

}  // namespace tavik::app
