// The overlay's rules without a window: the frozen state while hiding, the steps of show and hide
// through the panel's life, and where the panel goes.
#include "app/dictation/voice_overlay_model.h"

#include <vector>

#include <gtest/gtest.h>

namespace tavik::app {
namespace {

using Phase = VoiceOverlayModel::Phase;
using Stage = VoiceOverlayModel::Stage;
using Steps = VoiceOverlayModel::ShowSteps;

TEST(VoiceOverlayModel, FrozenUntilTheFirstShow) {
    VoiceOverlayModel m;
    EXPECT_TRUE(m.hiding());
    EXPECT_FALSE(m.sync(Phase::listening(), std::nullopt));
    EXPECT_EQ(m.phase(), Phase::idle());
    EXPECT_FALSE(m.hide());  // nothing on screen
    EXPECT_EQ(m.stage(), Stage::neverShown);

    EXPECT_EQ(m.show(Phase::listening(), std::nullopt), (Steps{true, true, true}));
    EXPECT_EQ(m.phase(), Phase::listening());
    EXPECT_EQ(m.stage(), Stage::fadingIn);
}

TEST(VoiceOverlayModel, SyncComparesCasesTextsAndProgress) {
    VoiceOverlayModel m;
    m.show(Phase::failed("没听清"), std::nullopt);
    EXPECT_FALSE(m.sync(Phase::failed("没听清"), std::nullopt));
    EXPECT_TRUE(m.sync(Phase::failed("网络不通"), std::nullopt));
    EXPECT_EQ(m.phase().message(), "网络不通");
    const platform::VoiceProgress p(10, 2);
    EXPECT_TRUE(m.sync(Phase::transcribing(), p));
    EXPECT_FALSE(m.sync(Phase::transcribing(), p));
    platform::VoiceProgress finished = p;
    finished.finish(11);
    EXPECT_TRUE(m.sync(Phase::transcribing(), finished));
    EXPECT_EQ(m.progress(), finished);
    EXPECT_TRUE(m.sync(Phase::transcribing(), std::nullopt));
}

// The life of the panel, one row per call: what the call returned and where it left things.
TEST(VoiceOverlayModel, StateTable) {
    VoiceOverlayModel m;
    m.show(Phase::listening(), std::nullopt);
    m.fadeInFinished();
    EXPECT_EQ(m.stage(), Stage::shown);

    // A show when fully visible only re-places (and refreshes the state): no fade, no order.
    EXPECT_EQ(m.show(Phase::transcribing(), std::nullopt), (Steps{false, false, false}));
    EXPECT_EQ(m.phase(), Phase::transcribing());
    EXPECT_EQ(m.stage(), Stage::shown);

    // A sync during the fade-out is ignored: the panel keeps its last look.
    EXPECT_TRUE(m.hide());
    EXPECT_EQ(m.stage(), Stage::fadingOut);
    EXPECT_FALSE(m.sync(Phase::done(), std::nullopt));
    EXPECT_EQ(m.phase(), Phase::transcribing());

    // A show during the fade-out keeps the panel: it fades back in from where it is, the state is
    // the current one, and the pending completion no longer takes it off screen.
    EXPECT_EQ(m.show(Phase::failed("没听清"), std::nullopt), (Steps{false, false, true}));
    EXPECT_EQ(m.phase(), Phase::failed("没听清"));
    EXPECT_FALSE(m.fadeOutFinished());
    EXPECT_EQ(m.stage(), Stage::fadingIn);

    // A completed fade-out takes it off screen; the next show puts the kept panel back.
    m.fadeInFinished();
    EXPECT_TRUE(m.hide());
    EXPECT_TRUE(m.fadeOutFinished());
    EXPECT_EQ(m.stage(), Stage::hidden);
    EXPECT_FALSE(m.hide());
    EXPECT_EQ(m.show(Phase::listening(), std::nullopt), (Steps{false, true, true}));

    // A hide while fading in turns it round as well.
    EXPECT_TRUE(m.hide());
    m.fadeInFinished();  // a stale fade-in end changes nothing
    EXPECT_EQ(m.stage(), Stage::fadingOut);
    EXPECT_TRUE(m.fadeOutFinished());
}

TEST(OverlayPlacement, BottomCentreOfTheScreenUnderThePointer) {
    // A laptop panel on the left (top bar 32) and a taller display to its right with a 48 dock.
    const std::vector<OverlayScreen> screens = {
        {{0, 0, 1920, 1080}, {0, 32, 1920, 1048}},
        {{1920, -200, 2560, 1440}, {1920, -200, 2560, 1392}},
    };
    struct Case {
        OverlayPoint pointer;
        std::optional<std::size_t> primary;
        std::optional<OverlayPoint> origin;
    };
    const std::vector<Case> cases = {
        // x = 960 − 195; y = 32 + 1048 − 10 − 104
        {{100, 500}, 0, OverlayPoint{765, 966}},
        // x = 1920 + 1280 − 195; y = −200 + 1392 − 10 − 104
        {{3000, 0}, 0, OverlayPoint{3005, 1078}},
        {{1920, -200}, 0, OverlayPoint{3005, 1078}},
        // In the gap above the left screen: the primary one.
        {{100, -100}, 1, OverlayPoint{3005, 1078}},
        {{100, -100}, 0, OverlayPoint{765, 966}},
        {{100, -100}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.pointer.x) + "," + std::to_string(c.pointer.y));
        EXPECT_EQ(overlayOrigin(c.pointer, screens, c.primary), c.origin);
    }
    EXPECT_EQ(overlayOrigin({0, 0}, {}, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace tavik::app
