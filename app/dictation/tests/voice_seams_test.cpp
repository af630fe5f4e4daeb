// The controller's seams: phase equality, the delivery rows, and the shortcut routing table run
// against the fake controller.
#include "app/dictation/route_shortcut.h"
#include "app/dictation/voice_round.h"
#include "app/testing/fake_overlay_presenter.h"
#include "app/testing/fake_voice_controller.h"

#include <gtest/gtest.h>

namespace tavik::app {
namespace {

using Phase = VoiceControllerInterface::Phase;
using Event = ShortcutEngine::Event;
using Strings = std::vector<std::string>;

TEST(VoicePhase, EqualByCaseAndFailureText) {
    EXPECT_EQ(Phase(), Phase::idle());
    EXPECT_EQ(Phase::failed("没听清，再说一次"), Phase::failed("没听清，再说一次"));
    EXPECT_NE(Phase::failed("没听清，再说一次"), Phase::failed("这是密码框，不写入"));
    EXPECT_NE(Phase::failed(""), Phase::idle());
    EXPECT_NE(Phase::done(), Phase::transcribing());
    EXPECT_EQ(Phase::failed("x").message(), "x");
    EXPECT_EQ(Phase::thinking().message(), "");
}

TEST(VoicePhase, PublishedOnlyAnnouncesRealChanges) {
    FakeVoiceController controller;
    std::vector<Phase> seen;
    auto sub = controller.phase().subscribe([&](const Phase& p) { seen.push_back(p); });
    controller.setPhase(Phase::failed("a"));
    controller.setPhase(Phase::failed("a"));
    controller.setPhase(Phase::failed("b"));
    EXPECT_EQ(seen, (std::vector<Phase>{Phase::failed("a"), Phase::failed("b")}));
}

TEST(VoiceDelivery, RowPerAction) {
    using H = platform::InputHistory::Kind;
    using U = platform::UsageStats::Kind;
    const std::optional<std::string> selected = "旧文字";
    struct Row {
        VoiceAction action;
        std::string spoken;
        std::optional<std::string> selection;
        VoiceDelivery expected;
    };
    // Raw transcript "嗯 你好 ", clip 2999 ms: whole seconds are 2.
    const std::vector<Row> rows = {
        {VoiceAction::dictate, "你好", std::nullopt, {H::voice, "", "嗯 你好 ", U::voice, 2}},
        {VoiceAction::compose, "写封信", std::nullopt, {H::compose, "写封信", std::nullopt, U::write, 0}},
        {VoiceAction::rewrite, "改短点", selected, {H::rewrite, "旧文字", std::nullopt, U::write, 0}},
        {VoiceAction::rewrite, "改短点", std::nullopt, {H::rewrite, "", std::nullopt, U::write, 0}},
        {VoiceAction::translate, "你好", std::nullopt, {H::voice, "你好", std::nullopt, U::voice, 2}},
        // Nothing spoken: every action records as a dictation.
        {VoiceAction::compose, "", std::nullopt, {H::voice, "", "嗯 你好 ", U::voice, 2}},
        {VoiceAction::rewrite, "", selected, {H::voice, "", "嗯 你好 ", U::voice, 2}},
        {VoiceAction::translate, "", std::nullopt, {H::voice, "", "嗯 你好 ", U::voice, 2}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.action.rawValue()) + " spoken=" + row.spoken);
        EXPECT_EQ(VoiceDelivery::forRound(row.action, "嗯 你好 ", row.spoken, row.selection, 2999), row.expected);
    }
    EXPECT_EQ(VoiceDelivery::forRound(VoiceAction::dictate, "a", "a", std::nullopt, 999).seconds, 0);
}

TEST(RouteShortcut, EventTable) {
    struct Row {
        Phase phase;
        Event event;
        Strings calls;
    };
    const std::vector<Row> rows = {
        {Phase::idle(), Event::pressed, {"begin translate"}},
        {Phase::listening(), Event::pressed, {"begin translate"}},
        {Phase::listening(), Event::released, {"finish"}},
        {Phase::idle(), Event::released, {"finish"}},
        {Phase::listening(), Event::toggled, {"finish"}},
        {Phase::idle(), Event::toggled, {"begin translate"}},
        {Phase::transcribing(), Event::toggled, {"begin translate"}},
        {Phase::thinking(), Event::toggled, {"begin translate"}},
        {Phase::done(), Event::toggled, {"begin translate"}},
        {Phase::failed("没听清，再说一次"), Event::toggled, {"begin translate"}},
        {Phase::listening(), Event::interrupted, {"cancel"}},
        {Phase::listening(), Event::cancelled, {"cancel"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.event));
        FakeVoiceController controller;
        controller.setPhase(row.phase);
        routeShortcut(controller, VoiceAction::translate, row.event);
        EXPECT_EQ(controller.calls(), row.calls);
    }
}

TEST(FakeOverlay, FrozenWhileHidden) {
    FakeOverlayPresenter overlay;
    overlay.show(Phase::listening(), std::nullopt);
    overlay.sync(Phase::done(), platform::VoiceProgress(1, 0.5));
    overlay.hide();
    overlay.sync(Phase::idle(), std::nullopt);
    EXPECT_FALSE(overlay.visible());
    EXPECT_EQ(overlay.shownPhase(), Phase::done());
    EXPECT_EQ(overlay.calls(), (Strings{"show", "sync", "hide", "sync"}));
}

// Two toggles make a round in toggle mode; press and release one in hold mode.
TEST(RouteShortcut, WholeRoundsOnTheFake) {
    FakeVoiceController controller;
    routeShortcut(controller, VoiceAction::compose, Event::toggled);
    EXPECT_EQ(*controller.phase(), Phase::listening());
    EXPECT_EQ(*controller.action(), VoiceAction::compose);
    routeShortcut(controller, VoiceAction::compose, Event::toggled);
    EXPECT_EQ(*controller.phase(), Phase::transcribing());

    controller.setPhase(Phase::idle());
    routeShortcut(controller, VoiceAction::dictate, Event::pressed);
    routeShortcut(controller, VoiceAction::dictate, Event::interrupted);
    EXPECT_EQ(*controller.phase(), Phase::idle());
    EXPECT_EQ(controller.calls(), (Strings{"begin compose", "finish", "begin dictate", "cancel"}));
}

}  // namespace
}  // namespace tavik::app
