// The setup guide's steps, its opening step and when it moves on.
#include "platform/settings/setup_progress.h"

#include <gtest/gtest.h>

namespace tavik::platform {
namespace {

using Step = SetupStep;
using Perm = TavikSettings::AiPermission;

// Pins down the setup guide as pure functions over four done flags, with no settings store
// involved. The flags and the guide's step list decide what is pending, which step opens and
// whether the guide moves on. The three tests follow that path: ids, readiness and step lists
// first, then the opening step, then the move from one set of flags to the next. The flags stand
// in the order keyboard, fullAccess, signIn, voice, which the initializers rely on.
TEST(SetupProgressTest, StepsAndReadiness) {
    for (auto step : allSetupSteps) EXPECT_EQ(setupStep(id(step)), step);
    EXPECT_EQ(id(Step::fullAccess), "fullAccess");
    EXPECT_EQ(setupStep("FullAccess"), std::nullopt);
    EXPECT_EQ(setupStep(""), std::nullopt);

    EXPECT_TRUE(SetupProgress::voiceReadyFor(true, true, Perm::off));
    EXPECT_TRUE(SetupProgress::voiceReadyFor(true, true, Perm::granted));
    EXPECT_FALSE(SetupProgress::voiceReadyFor(true, true, Perm::undecided));
    EXPECT_FALSE(SetupProgress::voiceReadyFor(true, true, std::nullopt));
    EXPECT_FALSE(SetupProgress::voiceReadyFor(true, false, Perm::granted));
    EXPECT_FALSE(SetupProgress::voiceReadyFor(false, true, Perm::granted));

    EXPECT_EQ(SetupProgress::guideSteps(true), (std::vector<Step>{Step::keyboard, Step::fullAccess, Step::voice}));
    EXPECT_EQ(SetupProgress::guideSteps(false),
              (std::vector<Step>{Step::keyboard, Step::fullAccess, Step::signIn, Step::voice}));
    EXPECT_EQ((SetupProgress{true, false, true, false}.pending()), (std::vector<Step>{Step::fullAccess, Step::voice}));
}

// A requested step wins if the guide holds it; otherwise the first pending one opens. With
// everything done the guide opens at its first step, and an empty guide has no opening step,
// whatever was requested.
TEST(SetupProgressTest, Start) {
    const auto signedIn = SetupProgress::guideSteps(true);
    const SetupProgress some{true, false, true, false};
    EXPECT_EQ(some.start(signedIn, Step::signIn), Step::fullAccess);  // not in the guide: ignored
    EXPECT_EQ(some.start(signedIn, Step::voice), Step::voice);
    EXPECT_EQ(some.start(signedIn, std::nullopt), Step::fullAccess);
    EXPECT_EQ((SetupProgress{true, true, true, true}.start(signedIn, std::nullopt)), Step::keyboard);
    EXPECT_EQ(some.start({}, Step::voice), std::nullopt);
}

// A move needs the shown step to turn from undone in `previous` to done in `now`; the target is
// then the next later step still undone. For signIn, {true, true, false, false} becoming {true,
// true, true, false} leads to voice. After voice nothing follows, so finishing it stays.
TEST(SetupProgressTest, Advance) {
    const auto all = SetupProgress::guideSteps(false);
    const auto signedIn = SetupProgress::guideSteps(true);
    // One row is one call: `steps` is the guide in use, which limits both the step that may be
    // shown and the possible targets.
    struct Case {
        Step shown;
        std::vector<Step> steps;
        SetupProgress previous, now;
        SetupAdvance answer;
    };
    const Case cases[] = {
        // Already added before: no move.
        {Step::keyboard, signedIn, {true, false, true, false}, {true, false, true, false}, SetupAdvance::stay()},
        // Just added, full access already on, voice not ready: skip to voice.
        {Step::keyboard, signedIn, {false, true, true, false}, {true, true, true, false}, SetupAdvance::goTo(Step::voice)},
        {Step::keyboard, all, {false, false, false, false}, {true, false, false, false}, SetupAdvance::goTo(Step::fullAccess)},
        {Step::fullAccess, all, {true, false, false, false}, {true, true, false, false}, SetupAdvance::goTo(Step::signIn)},
        {Step::signIn, all, {true, true, false, false}, {true, true, true, false}, SetupAdvance::goTo(Step::voice)},
        // Every later step done: stay.
        {Step::signIn, all, {true, true, false, true}, {true, true, true, true}, SetupAdvance::stay()},
        // Turning undone does not move.
        {Step::fullAccess, all, {true, true, false, false}, {true, false, false, false}, SetupAdvance::stay()},
        {Step::voice, all, {true, true, true, false}, {true, true, true, true}, SetupAdvance::stay()},
        // A step the guide does not hold.
        {Step::signIn, signedIn, {true, true, false, false}, {true, true, true, false}, SetupAdvance::stay()},
    };
    for (const auto& c : cases) {
        // The label names only the shown step, and several rows share one, so a failure has to be
        // told apart by the printed values.
        EXPECT_EQ(c.now.advance(c.shown, c.steps, c.previous), c.answer) << id(c.shown);
    }
}

}  // namespace
}  // namespace tavik::platform
