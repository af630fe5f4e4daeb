// The capsule's rules without pixels: timing curves, ramps that never jump, reduce motion, the
// redraw pause rule, the progress bar's geometry and what accessibility reads.
#include "app/dictation/capsule_animator.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace tavik::app {
namespace {

constexpr double kScale = 0.42;
const std::vector<double> kBands{0.2, 0.4, 0.8, 1.0};
// A fresh spectrum meter fed kBands once, at scale 0.42: bar i follows band [2, 0, 1, 3][i] at
// level 0.75 × band, height 0.42 × (26 + 62.4 × level^1.25) (worked out by hand in Python).
const std::array<double, 4> kFirstTick{24.759581038728754, 13.366515400316466, 16.738827042040143,
                                       29.21196911051087};
constexpr double kRest = 26 * kScale;

void expectAll(const std::array<double, 4>& heights, double value) {
    for (double h : heights) EXPECT_NEAR(h, value, 1e-9);
}

TEST(TimingCurve, MatchesTheBezierSolvedIndependently) {
    struct Case {
        const TimingCurve& curve;
        double x;
        double y;  // bisection on the parametric form, in Python
    };
    const std::vector<Case> cases = {
        {riseCurve, 0.1, 0.16057215423753346},    {riseCurve, 0.25, 0.37813813082510966},
        {riseCurve, 0.5, 0.6846431874274606},     {riseCurve, 0.9, 0.982973390348437},
        {settleCurve, 0.1, 0.09479630571604324},  {settleCurve, 0.3, 0.5133151609733585},
        {settleCurve, 0.5, 0.802403387584857},    {settleCurve, 0.8, 0.9756253556235667},
        {easeInOutCurve, 0.2, 0.08165985626589747}, {easeInOutCurve, 0.5, 0.5},
    };
    for (const auto& c : cases) EXPECT_NEAR(c.curve.at(c.x), c.y, 1e-7) << c.x;
    EXPECT_EQ(settleCurve.at(-0.5), 0);
    EXPECT_EQ(settleCurve.at(1), 1);
    EXPECT_EQ(settleCurve.at(7), 1);
}

TEST(CapsuleAnimator, StartsAtRestAndRebuildsAtRestOnAScaleChange) {
    CapsuleAnimator a;
    expectAll(a.heights(CapsulePhase::idle, {}, false, 100, kScale), kRest);
    a.heights(CapsulePhase::listening, kBands, false, 100, kScale);
    a.heights(CapsulePhase::listening, kBands, false, 100.5, kScale);
    // Mid-way through the settle after listening, a new scale puts every bar at its rest height
    // at once, with no settle from the old heights.
    a.heights(CapsulePhase::idle, kBands, false, 101, kScale);
    expectAll(a.heights(CapsulePhase::idle, kBands, false, 101.1, 1.0), 26);
    expectAll(a.heights(CapsulePhase::idle, kBands, false, 101.2, 1.0), 26);
}

TEST(CapsuleAnimator, TicksFollowTheMeterAlongRisingRamps) {
    CapsuleAnimator a;
    // Entering listening ticks at once (the tick clock restarts); the ramp starts at rest.
    expectAll(a.heights(CapsulePhase::listening, kBands, false, 100, kScale), kRest);
    const auto mid = a.heights(CapsulePhase::listening, kBands, false, 100.01, kScale);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(mid[i], kRest + riseCurve.at(0.25) * (kFirstTick[i] - kRest), 1e-9) << i;
    // Less than a tick later nothing is fed: the ramp simply ends at the first tick's heights.
    const auto end = a.heights(CapsulePhase::listening, {}, false, 100.039, kScale);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(end[i], kRest + riseCurve.at(0.975) * (kFirstTick[i] - kRest), 1e-9) << i;
}

TEST(CapsuleAnimator, EnteringListeningDuringTheSettleNeverJumps) {
    CapsuleAnimator a;
    a.heights(CapsulePhase::listening, kBands, false, 100, kScale);
    a.heights(CapsulePhase::listening, kBands, false, 100.2, kScale);
    const auto atStop = a.heights(CapsulePhase::idle, kBands, false, 100.5, kScale);
    // Half-way through the settle: its interpolated heights...
    const auto settling = a.heights(CapsulePhase::idle, kBands, false, 100.66, kScale);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(settling[i], atStop[i] + settleCurve.at(0.5) * (kRest - atStop[i]), 1e-9) << i;
    // ...are exactly where the first tick's ramps start; they end at a fresh meter's heights.
    const auto entering = a.heights(CapsulePhase::listening, kBands, false, 100.66, kScale);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(entering[i], settling[i], 1e-12) << i;
    const auto ticked = a.heights(CapsulePhase::listening, {}, false, 100.7, kScale);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(ticked[i], kFirstTick[i], 1e-9) << i;
}

TEST(CapsuleAnimator, ReduceMotionSnaps) {
    CapsuleAnimator a;
    const auto first = a.heights(CapsulePhase::listening, kBands, true, 100, kScale);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(first[i], kFirstTick[i], 1e-9) << i;
    expectAll(a.heights(CapsulePhase::idle, kBands, true, 100.01, kScale), kRest);

    CapsuleInputs in;
    in.scale = kScale;
    in.reduceMotion = true;
    in.progress = platform::VoiceProgress(200, 2);
    CapsuleAnimator b;
    const CapsuleFrame f = capsuleFrame(b, in, 200);
    EXPECT_EQ(f.crossFade, 1);  // the progress bar is there at once
    EXPECT_FALSE(f.highlight);
}

TEST(CapsuleTimeline, PausesOnlyWhenIdleAtRestAndWithoutProgress) {
    CapsuleAnimator a;
    CapsuleInputs in;
    in.scale = kScale;
    in.phase = CapsulePhase::listening;
    capsuleFrame(a, in, 100);
    EXPECT_FALSE(capsuleTimelinePaused(in, a));

    in.phase = CapsulePhase::idle;
    struct Case {
        double at;
        bool paused;
    };
    // The phase changes at 105; the settle lasts 0.32 s.
    for (Case c : {Case{105.0, false}, Case{105.31, false}, Case{105.33, true}, Case{109.0, true}}) {
        capsuleFrame(a, in, c.at);
        EXPECT_EQ(capsuleTimelinePaused(in, a), c.paused) << c.at;
    }
    in.progress = platform::VoiceProgress(109, 2);
    capsuleFrame(a, in, 110);
    EXPECT_FALSE(capsuleTimelinePaused(in, a));
}

TEST(CapsuleFrame, LaysOutTheCardBarsAndProgressBar) {
    CapsuleAnimator a;
    CapsuleInputs in;
    in.scale = kScale;
    CapsuleFrame f = capsuleFrame(a, in, 100);
    EXPECT_NEAR(f.width, 216.76 * kScale, 1e-9);
    EXPECT_NEAR(f.height, (88.4 + 24) * kScale, 1e-9);
    EXPECT_NEAR(f.barSpacing, 0.42 * kRest, 1e-9);
    expectAll(f.barHeights, kRest);  // dots
    EXPECT_EQ(f.crossFade, 0);
    EXPECT_FALSE(f.progress);

    // Progress 0 still fills a dot of track height at the leading end.
    in.progress = platform::VoiceProgress(100, 2);
    f = capsuleFrame(a, in, 100);
    EXPECT_NEAR(f.trackHeight, 7 * kScale, 1e-9);
    EXPECT_NEAR(f.trackWidth, (216.76 - 68) * kScale, 1e-9);
    EXPECT_NEAR(f.filledWidth, f.trackHeight, 1e-9);
    EXPECT_EQ(f.crossFade, 0);
    // Half-way through the cross-fade; the bars rest while the progress bar shows.
    in.phase = CapsulePhase::listening;
    in.bands = kBands;
    f = capsuleFrame(a, in, 100.12);
    EXPECT_NEAR(f.crossFade, 0.5, 1e-9);
    EXPECT_TRUE(f.highlight);
    EXPECT_NEAR(f.highlightWidth, 0.45 * f.filledWidth, 1e-9);
    const double sweep = std::fmod(100.12, 1.6) / 1.6;
    EXPECT_NEAR(f.highlightOffset, (f.highlightWidth + f.filledWidth) * sweep - f.highlightWidth, 1e-9);
    EXPECT_EQ(a.phase(), CapsulePhase::idle);

    // A small card keeps a track at least 2.5 high.
    in.scale = 0.3;
    EXPECT_NEAR(capsuleFrame(a, in, 101).trackHeight, 2.5, 1e-9);
}

TEST(CapsuleAccessibility, ValueIsTheRoundedPercentage) {
    // 0.9 × (1 − e^(−2.2 t / 2)) = 0.42 at t = 0.5714624176567036 (solved in Python).
    const platform::VoiceProgress progress(50, 2);
    EXPECT_EQ(capsuleAccessibilityValue(progress, 50.5714624176567036), "42%");
    EXPECT_EQ(capsuleAccessibilityValue(progress, 50), "0%");
    EXPECT_EQ(capsuleAccessibilityValue(std::nullopt, 50), "");
    platform::VoiceProgress done(50, 2);
    done.finish(51);
    EXPECT_EQ(capsuleAccessibilityValue(done, 52), "100%");
}

}  // namespace
}  // namespace tavik::app
