/*
 * Computes the geometry of each redraw from the inputs and a time given by the caller; no clock is
 * read here. capsuleFrame drives it: it asks the animator for the bar heights, then lays out the
 * track, fill and highlight. The animator keeps ramps, phase and meter between redraws, so
 * successive times must come from one clock that does not run backwards. capsuleTimelinePaused
 * relies on the moving flag left by the last heights call, so ask it after the frame.
 */
#include "app/dictation/capsule_animator.h"

#include <algorithm>
#include <cmath>

namespace tavik::app {
namespace {

constexpr double kMeterDesignHeight = platform::VoiceCapsuleMeter::designSize.height;
constexpr double kCardDesignWidth = 216.76;
constexpr double kCardExtraHeight = 24;
constexpr double kSpacingFraction = 0.42;
constexpr double kCrossFadeSeconds = 0.24;
constexpr double kTrackDesignHeight = 7;
constexpr double kTrackMinHeight = 2.5;
constexpr double kTrackDesignInset = 68;
constexpr double kHighlightFraction = 0.45;
constexpr double kSweepSeconds = 1.6;

}  // namespace

// The curve gives x and y as functions of a parameter t, so this first finds the t whose x
// matches, then returns y there.
double TimingCurve::at(double x) const {
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    // Polynomial coefficients of x(t) and y(t) for end points (0, 0) and (1, 1).
    const double cx = 3 * x1_, bx = 3 * (x2_ - x1_) - cx, ax = 1 - cx - bx;
    const double cy = 3 * y1_, by = 3 * (y2_ - y1_) - cy, ay = 1 - cy - by;
    const auto curveX = [&](double t) { return ((ax * t + bx) * t + cx) * t; };
    const auto slopeX = [&](double t) { return (3 * ax * t + 2 * bx) * t + cx; };
    // Newton first; x(t) is monotonic on [0, 1], so bisection finishes what Newton cannot.
    double t = x;
    bool solved = false;
    for (int i = 0; i < 8; ++i) {
        const double error = curveX(t) - x;
        if (std::abs(error) < 1e-9) {
            solved = true;
            break;
        }
        const double slope = slopeX(t);
        // A nearly flat slope would throw the next step far away, so bisection takes over, as it
        // does when a step leaves 0…1.
        if (std::abs(slope) < 1e-9) break;
        t -= error / slope;
        if (t < 0 || t > 1) break;
    }
    if (!solved) {
        double low = 0, high = 1;
        t = x;
        // Each pass halves the interval, so the width limit is met after about 40.
        for (int i = 0; i < 60 && high - low > 1e-12; ++i) {
            if (curveX(t) < x) low = t;
            else high = t;
            t = (low + high) / 2;
        }
    }
    return ((ay * t + by) * t + cy) * t;
}

// A zero duration jumps straight to the target, which is how reduced motion works, and avoids
// dividing by zero. Past its end a ramp holds its target.
double CapsuleAnimator::Ramp::at(double t) const {
    if (duration <= 0) return to;
    const double progress = std::max(0.0, (t - start) / duration);
    return from + curve->at(progress) * (to - from);
}

CapsuleAnimator::CapsuleAnimator()
    : random_(platform::makeMeterRandom(0)), meter_(platform::VoiceCapsuleMeter::Style::spectrum, random_) {}

std::array<double, 4> CapsuleAnimator::heights(CapsulePhase phase, std::span<const double> bands, bool reduceMotion,
                                               double now, double scale) {
    const double rest = restHeight * scale;
    // On the first call or a new scale the bars snap to rest, because old ramps hold heights in
    // the old scale.
    if (ramps_.empty() || scale != scale_) {
        scale_ = scale;
        ramps_.assign(4, Ramp{rest, rest, now, 0, &riseCurve});
    }
    if (phase != phase_) {
        // Read before the ramps are replaced, so the bars settle from where they are now.
        std::array<double, 4> current{};
        for (std::size_t i = 0; i < 4; ++i) current[i] = ramps_[i].at(now);
        phase_ = phase;
        phaseStart_ = now;
        // A new meter with the same style and random source starts without the levels of the last
        // phase.
        meter_ = platform::VoiceCapsuleMeter(meter_.style(), random_);
        // Makes the meter tick in the first listening redraw instead of waiting out an interval.
        lastTick_ = 0;
        for (std::size_t i = 0; i < 4; ++i)
            ramps_[i] = Ramp{current[i], rest, now, reduceMotion ? 0 : settleSeconds, &settleCurve};
    }
    moving_ = now - phaseStart_ < settleSeconds;
    // Redraws may come faster than ticks: at 60 a second, every third one feeds the meter and
    // those between just follow the ramps.
    if (phase_ == CapsulePhase::listening && now - lastTick_ >= tickSeconds) {
        lastTick_ = now;
        meter_.feed(bands);
        for (std::size_t i = 0; i < 4; ++i) {
            ramps_[i] = Ramp{ramps_[i].at(now), meter_.listeningHeight(static_cast<int>(i), scale), now,
                             reduceMotion ? 0 : tickSeconds, &riseCurve};
        }
    }
    std::array<double, 4> out{};
    for (std::size_t i = 0; i < 4; ++i) out[i] = ramps_[i].at(now);
    return out;
}

CapsuleSize capsuleCardSize(double scale) {
    return {kCardDesignWidth * scale, (kMeterDesignHeight + kCardExtraHeight) * scale};
}

CapsuleFrame capsuleFrame(CapsuleAnimator& animator, const CapsuleInputs& in, double now) {
    CapsuleFrame f;
    const CapsuleSize size = capsuleCardSize(in.scale);
    f.width = size.width;
    f.height = size.height;
    if (in.progress) {
        // Progress that began 0.06 s ago gives 0.25.
        f.crossFade = in.reduceMotion ? 1 : std::clamp((now - in.progress->start) / kCrossFadeSeconds, 0.0, 1.0);
    }
    // The bars rest while the progress bar shows.
    const CapsulePhase phase = in.progress ? CapsulePhase::idle : in.phase;
    const auto heights = animator.heights(phase, in.bands, in.reduceMotion, now, in.scale);
    f.barWidth = CapsuleAnimator::restHeight * in.scale;
    f.barSpacing = kSpacingFraction * f.barWidth;
    for (std::size_t i = 0; i < 4; ++i) f.barHeights[i] = std::max(heights[i], f.barWidth);

    f.progress = in.progress.has_value();
    f.trackHeight = std::max(kTrackDesignHeight * in.scale, kTrackMinHeight);
    f.trackWidth = f.width - kTrackDesignInset * in.scale;
    if (in.progress) {
        const double value = in.progress->value(now);
        // Keeps the fill at least as wide as it is high, so it is visible at zero progress.
        f.filledWidth = std::max(f.trackHeight, value * f.trackWidth);
        f.highlight = !in.reduceMotion;
        f.highlightWidth = kHighlightFraction * f.filledWidth;
        const double sweep = std::fmod(now, kSweepSeconds) / kSweepSeconds;
        // Starts just before the fill and ends just past it: a fill of 100 has a highlight of 45
        // that moves from −45 to 100 every 1.6 s.
        f.highlightOffset = (f.highlightWidth + f.filledWidth) * sweep - f.highlightWidth;
    }
    return f;
}

// Progress blocks the pause even when the phase is idle, since its fill and highlight depend on
// the time.
bool capsuleTimelinePaused(const CapsuleInputs& inputs, const CapsuleAnimator& animator) {
    return !inputs.progress && inputs.phase == CapsulePhase::idle && !animator.moving();
}

std::string capsuleAccessibilityValue(const std::optional<platform::VoiceProgress>& progress, double now) {
    if (!progress) return {};
    // Rounds to the nearest whole percent, so 0.426 reads as 43%.
    return std::to_string(std::lround(progress->value(now) * 100)) + "%";
}

}  // namespace tavik::app
