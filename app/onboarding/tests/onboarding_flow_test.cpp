// The onboarding flow and its window controller on the manual executor: automatic advances,
// lessons, repair mode, and the window's life, all against the owners' fakes.
#include "app/onboarding/onboarding_flow.h"
#include "app/onboarding/onboarding_window_controller.h"

#include "app/dictation/shortcut_monitor.h"
#include "app/onboarding/tests/flow_bench.h"

#include <gtest/gtest.h>

#include <functional>

namespace tavik::app {
namespace {

using os::audio::MicrophoneStatus;
using Phase = VoiceControllerInterface::Phase;
using Step = OnboardingStep;

// The rig keeps a shared pointer to this probe, so a test can change both answers after the flow
// has been created.
struct TestFocus final : FocusProbe {
    bool active = true;
    std::string name;
    bool applicationActive() const override { return active; }
    std::string focusedName() const override { return name; }
};

struct Rig : FlowBench {
    std::shared_ptr<TestFocus> focus = std::make_shared<TestFocus>();
    std::vector<std::string> traces;
    int presents = 0;

    // The model and the executor go in as plain pointers and the trace callback captures this, so
    // the rig has to stay in place and outlive its flow.
    OnboardingFlow::Parts parts() {
        return {&model, meter, defaults, focus, &executor, [this](std::string_view line) { traces.emplace_back(line); }};
    }
    // The flow is created here and not in the constructor, so a test can first arrange what the
    // fakes report at creation. The reference is good only while the flow member holds the flow.
    OnboardingFlow& start() {
        flow = OnboardingFlow::create(parts(), [this] { ++presents; }, [this] { ++finishes; });
        return *flow;
    }
    Step::Case step() const { return *flow->step(); }
    // One level every 100 ms for `ms`, each delivered as the recorder does, through the executor.
    void speak(float level, int ms) {
        // Both ends are included: 400 ms sends five levels, at 0, 100, 200, 300 and 400. The clock
        // does not move after the last one, so a call with 0 ms sends a single level and takes no
        // time.
        for (int t = 0; t <= ms; t += 100) {
            meter->emitLevel(level);
            // The level is handled before the clock moves on, so the flow sees it at the time it
            // was sent.
            executor.run_pending();
            if (t < ms) executor.advance(100);
        }
    }
};

struct Row {
    const char* name;
    std::function<void(Rig&)> run;
};

const Row flowRows[] = {
    {"sign-in advances 0.8 s later, not again on a revisit",
     [](Rig& r) {
         auto& flow = r.start();
         flow.go(Step::account);
         r.account.setSignedIn("ann");
         r.executor.advance(799);
         EXPECT_EQ(r.step(), Step::account);
         r.executor.advance(1);
         EXPECT_EQ(r.step(), Step::microphone);
         flow.go(Step::account);
         // Signing out first makes the next sign-in a real change. It still moves nothing, since
         // the one automatic advance of this step was used on the first visit.
         r.account.setSignedIn(std::nullopt);
         r.account.setSignedIn("ann");
         r.executor.advance(5000);
         EXPECT_EQ(r.step(), Step::account);
     }},
    {"signed in at start: no advance",
     [](Rig& r) {
         r.account.setSignedIn("ann");
         auto& flow = r.start();
         flow.go(Step::account);
         r.account.setSignedIn("ann");  // the same account again is no change
         r.executor.advance(5000);
         EXPECT_EQ(r.step(), Step::account);
         // An empty delay queue is stronger than an unchanged step: it shows that no advance was
         // scheduled at all.
         EXPECT_EQ(r.executor.delayed_count(), 0u);
     }},
    {"a level of exactly 0.35 is never voice",
     [](Rig& r) {
         r.start().go(Step::microphone);
         r.speak(0.35f, 2000);
         EXPECT_FALSE(*r.flow->heardVoice());
         EXPECT_FLOAT_EQ(*r.flow->micLevel(), 0.35f);
         r.executor.advance(5000);
         EXPECT_EQ(r.step(), Step::microphone);
     }},
    {"0.36 held 0.5 s is heard and advances 1.2 s later",
     [](Rig& r) {
         r.start().go(Step::microphone);
         ASSERT_EQ(r.meter->starts(), (std::vector<FakeRecorder::StartCall>{{false, false, 0}}));
         r.speak(0.36f, 400);  // 0.4 s is not more than 0.4 s
         EXPECT_FALSE(*r.flow->heardVoice());
         // No time passes in this call, yet the single low level discards the 400 ms gathered so
         // far. The next call therefore has to begin again from zero.
         r.speak(0.2f, 0);  // a dip starts the measurement again
         r.speak(0.36f, 400);
         EXPECT_FALSE(*r.flow->heardVoice());
         // The clock stands 400 ms after the measurement began again. This call repeats the level
         // there and sends another at 500 ms, the first one past the limit, so the 1.2 s delay
         // counts from that moment.
         r.speak(0.36f, 100);
         r.speak(0.36f, 0);
         EXPECT_TRUE(*r.flow->heardVoice());
         r.executor.advance(1199);
         EXPECT_EQ(r.step(), Step::microphone);
         r.executor.advance(1);
         EXPECT_EQ(r.step(), Step::accessibility);
         // The automatic advance leaves the step as a manual move would: the meter is discarded
         // once and the shown level falls back to zero.
         EXPECT_EQ(r.meter->discards(), 1);
         EXPECT_FLOAT_EQ(*r.flow->micLevel(), 0.0f);
     }},
    {"leaving the microphone step cancels the advance; returning schedules nothing",
     [](Rig& r) {
         auto& flow = r.start();
         flow.go(Step::microphone);
         r.speak(0.9f, 500);
         ASSERT_TRUE(*flow.heardVoice());
         // Voice was heard at 500 ms and the advance is due 1.2 s later; leaving now must cancel
         // it, or it would pull the user off the account step.
         flow.go(Step::account);
         r.executor.advance(3000);
         EXPECT_EQ(r.step(), Step::account);
         flow.go(Step::microphone);
         // Entering the step again clears the heard flag. Voice is then recognised a second time,
         // but the automatic advance is not repeated.
         EXPECT_FALSE(*flow.heardVoice());
         r.speak(0.9f, 500);
         EXPECT_TRUE(*flow.heardVoice());
         r.executor.advance(3000);
         EXPECT_EQ(r.step(), Step::microphone);
     }},
    {"trust on the step presents, then advances 0.8 s later; elsewhere nothing",
     [](Rig& r) {
         // Trust is withdrawn first so that the later grant counts as a change.
         r.model.permissions().setAccessibility(false);
         auto& flow = r.start();
         flow.go(Step::microphone);
         r.model.permissions().setAccessibility(true);
         r.model.permissions().setAccessibility(false);
         r.executor.advance(3000);
         EXPECT_EQ(r.presents, 0);
         flow.go(Step::accessibility);
         r.model.permissions().setAccessibility(true);
         // The present and the advance both come at 800 ms: the count is still 0 one millisecond
         // earlier.
         r.executor.advance(799);
         EXPECT_EQ(r.presents, 0);
         r.executor.advance(1);
         EXPECT_EQ(r.presents, 1);
         EXPECT_EQ(r.step(), Step::dictate);
     }},
    {"go to the current step runs neither leave nor enter",
     [](Rig& r) {
         auto& flow = r.start();
         flow.go(Step::dictate);
         // These are copies of the values, taken before the second go, so a new seed or focus
         // request would show up as a difference below.
         const auto seed = *flow.practiceSeed();
         const auto focus = *flow.practiceFocus();
         // Entering the lesson may already have made voice calls; they are dropped so that the
         // list shows only what the repeated go does.
         r.model.voice().clearCalls();
         flow.go(Step::dictate);
         EXPECT_EQ(*flow.practiceSeed(), seed);
         EXPECT_EQ(*flow.practiceFocus(), focus);
         EXPECT_TRUE(r.model.voice().calls().empty());
         flow.go(Step::microphone);
         const auto starts = r.meter->starts().size();
         flow.go(Step::microphone);
         EXPECT_EQ(r.meter->starts().size(), starts);
         EXPECT_EQ(r.meter->discards(), 0);
     }},
    {"the rewrite lesson seeds its sentence; reseeding fills only an empty box",
     [](Rig& r) {
         auto& flow = r.start();
         flow.go(Step::rewrite);
         const std::string sentence(OnboardingFlow::rewriteSentence);
         // The last number is a token that rises with each seeding. It keeps two requests for the
         // same sentence distinct: this seed and the one after resetPractice differ only in their
         // tokens, 1 and 3.
         EXPECT_EQ(*flow.practiceSeed(), (PracticeSeed{sentence, false, 1}));
         EXPECT_EQ(*flow.practiceFocus(), 1);
         EXPECT_TRUE(*flow.forward());
         flow.focusPractice(true);
         EXPECT_EQ(*flow.practiceSeed(), (PracticeSeed{sentence, true, 2}));
         flow.resetPractice();
         EXPECT_EQ(*flow.practiceSeed(), (PracticeSeed{sentence, false, 3}));
         flow.go(Step::compose);
         EXPECT_FALSE(*flow.forward());
         EXPECT_EQ(*flow.practiceSeed(), (PracticeSeed{"", false, 4}));
         flow.focusPractice(true);  // only the rewrite lesson reseeds
         EXPECT_EQ(flow.practiceSeed()->token, 4);
         // Focus has its own counter. The four calls since the first check took it from 1 to 5,
         // while only three of them seeded, which leaves the seed token at 4.
         EXPECT_EQ(*flow.practiceFocus(), 5);
         // Leaving a lesson ends its round and any shortcut capture.
         r.model.recording().set(VoiceAction::compose);
         flow.go(Step::summary);
         EXPECT_EQ(*r.model.recording(), std::nullopt);
         EXPECT_EQ(r.model.voice().calls().back(), "stopRound compose");
     }},
    {"a round done outside the practice box is not learned",
     [](Rig& r) {
         auto& flow = r.start();
         flow.go(Step::dictate);
         // The action is set before the phases change, because the flow judges a round when it
         // reaches done and needs to know by then whose round it is.
         auto done = [&](VoiceAction action) {
             r.model.voice().setAction(action);
             r.model.voice().setPhase(Phase::listening());
             r.model.voice().setPhase(Phase::done());
         };
         // A round is learned only if the practice editor has the focus, the application is active
         // and the action is the lesson's own. Each of the three refused rounds breaks just one of
         // these, so each condition is tested alone.
         r.focus->name = "somewhere.else";
         done(VoiceAction::dictate);
         EXPECT_TRUE(flow.learned()->empty());
         r.focus->name = std::string(OnboardingFlow::practiceEditorName);
         r.focus->active = false;
         done(VoiceAction::dictate);
         EXPECT_TRUE(flow.learned()->empty());
         r.focus->active = true;
         done(VoiceAction::compose);  // another action's round
         EXPECT_TRUE(flow.learned()->empty());
         done(VoiceAction::dictate);
         EXPECT_EQ(*flow.learned(), (std::set<VoiceAction::Case>{VoiceAction::dictate}));
     }},
    {"repair mode walks only the missing steps and writes nothing",
     [](Rig& r) {
         auto& flow = r.start();
         flow.repairing().set(true);
         flow.go(Step::microphone);
         // While repairing, next asks the model what is missing: a step named here is where it
         // goes, and none means the repair is finished.
         r.model.setMissingStep(Step::accessibility);
         flow.next();
         EXPECT_EQ(r.step(), Step::accessibility);
         r.model.setMissingStep(std::nullopt);
         flow.next();
         EXPECT_EQ(r.finishes, 1);
         EXPECT_EQ(r.defaults->object(OnboardingFlow::onboardedKey), std::nullopt);

         // On the account step with both permissions granted, the sign-in finishes 0.8 s later.
         Rig other;
         // A second rig brings its own clock, flow and counters, so the finish counted above
         // cannot be mistaken for this one.
         auto& repair = other.start();
         repair.repairing().set(true);
         repair.go(Step::account);
         other.model.setMissingStep(Step::account);
         other.account.setSignedIn("bo");
         // The missing step is cleared before the clock moves, so when the delay runs out there is
         // nothing left to repair and the flow finishes.
         other.model.setMissingStep(std::nullopt);
         other.executor.advance(799);
         EXPECT_EQ(other.finishes, 0);
         other.executor.advance(1);
         EXPECT_EQ(other.finishes, 1);
         EXPECT_EQ(other.defaults->object(OnboardingFlow::onboardedKey), std::nullopt);
     }},
};

TEST(OnboardingFlow, EdgeCases) {
    for (const Row& row : flowRows) {
        SCOPED_TRACE(row.name);
        // Each row gets a fresh rig, so no clock time, spent advance or recorded call carries
        // over. A failed ASSERT returns only from the row's own lambda, and the remaining rows
        // still run.
        Rig rig;
        row.run(rig);
    }
}

TEST(OnboardingFlow, FullRoadEndsOnTheSummaryAndRecordsIt) {
    Rig r;
    auto& flow = r.start();
    int changes = 0;
    auto sub = r.model.changed().connect([&] { ++changes; });
    // Eight calls lead from the first step to the summary, and reaching it does not finish the
    // flow. Only the ninth call, made on the summary, does.
    for (int i = 0; i < 8; ++i) flow.next();
    EXPECT_EQ(r.step(), Step::summary);
    EXPECT_EQ(r.finishes, 0);
    flow.next();
    EXPECT_EQ(r.finishes, 1);
    EXPECT_EQ(r.defaults->boolean(OnboardingFlow::onboardedKey), true);
    EXPECT_EQ(changes, 1);
}

TEST(OnboardingFlow, AFailedWriteOfTheFinishIsTracedAndStillFinishes) {
    // Reads find nothing and removals succeed; only set fails, so the one expected trace can come
    // only from writing the finish.
    struct Unwritable final : os::defaults::Defaults {
        std::optional<os::defaults::Value> object(std::string_view) override { return std::nullopt; }
        base::Result<void, os::defaults::DefaultsError> set(std::string_view, os::defaults::Value) override {
            return base::failure(os::defaults::DefaultsError{"disk full"});
        }
        base::Result<void, os::defaults::DefaultsError> remove(std::string_view) override { return {}; }
    };
    Rig r;
    // The rig's own store is dropped and the failing one is put into the parts below, so the flow
    // has no working store to write to.
    r.defaults = nullptr;
    auto parts = r.parts();
    parts.defaults = std::make_shared<Unwritable>();
    r.flow = OnboardingFlow::create(parts, [] {}, [&] { ++r.finishes; });
    r.flow->go(Step::summary);
    r.flow->next();
    EXPECT_EQ(r.finishes, 1);
    ASSERT_EQ(r.traces.size(), 1u);
    EXPECT_NE(r.traces[0].find("disk full"), std::string::npos);
}

TEST(OnboardingFlow, AMeterThatCannotStartIsTraced) {
    Rig r;
    // The failure is set up before the step is entered, because entering it is what starts the
    // meter.
    r.meter->failNextStarts(RecorderFailure{RecorderFailure::noInput{}});
    r.start().go(Step::microphone);
    ASSERT_EQ(r.traces.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // trace begins with the note.
    EXPECT_EQ(r.traces[0].rfind(std::string(OnboardingFlow::meterFailedNote), 0), 0u);
    EXPECT_EQ(r.step(), Step::microphone);
    // Granting access on the step starts it (again).
    r.meter->failNextStarts(std::nullopt);
    // Access is denied first so that the grant is a change the flow can react to.
    r.model.permissions().setMicrophone(MicrophoneStatus::denied);
    r.model.permissions().setMicrophone(MicrophoneStatus::authorized);
    EXPECT_TRUE(r.meter->running());
}

TEST(OnboardingFlow, APendingAdvanceOfAGoneFlowDoesNothing) {
    Rig r;
    r.start().go(Step::account);
    r.account.setSignedIn("ann");
    // The weak pointer shows that neither the pending advance nor a connection to the fakes keeps
    // the flow alive once the rig lets go of it.
    std::weak_ptr<OnboardingFlow> weak = r.flow;
    r.flow.reset();
    EXPECT_TRUE(weak.expired());
    r.executor.advance(2000);
    EXPECT_EQ(r.finishes, 0);
    // The meter outlives the flow here, so a handler left behind would be called for a flow that
    // no longer exists.
    EXPECT_FALSE(r.meter->hasLevelHandler());
}

// ---- the window controller ----

struct FakeWindow final : OnboardingWindow {
    OnboardingWindowController& controller;
    // The count lives in the rig, so it can still be read after the controller has destroyed the
    // window.
    int* presents;
    explicit FakeWindow(OnboardingWindowController& c, int* p) : controller(c), presents(p) {}
    void present() override { ++*presents; }
    // Closing reports back to the controller, so a close started by the controller and one made by
    // the user end in the same windowWillClose.
    void close() override { controller.windowWillClose(); }
    void dispose() override {}
};

struct ControllerRig : Rig {
    int windowsMade = 0;
    int windowPresents = 0;
    std::vector<std::shared_ptr<FakeRecorder>> meters;
    // The controller comes last because its callbacks write to the counters and the meter list
    // above: those are built before it and destroyed after it.
    OnboardingWindowController controller{{&model, defaults,
                                           [this] {
                                               // Every request gets a new recorder, and the list
                                               // keeps it. A test can thus count the recorders made
                                               // and inspect one after its flow is gone.
                                               meters.push_back(std::make_shared<FakeRecorder>());
                                               return meters.back();
                                           },
                                           focus, &executor, nullptr,
                                           [this](OnboardingWindowController& c, const std::shared_ptr<OnboardingFlow>&) {
                                               ++windowsMade;
                                               return std::make_unique<FakeWindow>(c, &windowPresents);
                                           }}};
};

TEST(OnboardingWindowController, WindowAndFlowAreMadeOnceAndMoved) {
    ControllerRig r;
    r.controller.show(std::nullopt, false);
    auto flow = r.controller.flow();
    ASSERT_TRUE(flow);
    EXPECT_EQ(*flow->step(), Step::welcome);
    r.controller.show(Step::accessibility, false);
    r.controller.show(Step::dictate, false);
    EXPECT_EQ(r.controller.flow(), flow);
    EXPECT_EQ(r.windowsMade, 1);
    EXPECT_EQ(r.windowPresents, 3);
    EXPECT_EQ(*flow->step(), Step::dictate);
    // Each of the three shows asks for polling again, although the window and the flow were made
    // only once.
    EXPECT_EQ(r.model.permissions().calls(), (std::vector<std::string>(3, "startPolling")));
}

TEST(OnboardingWindowController, AFullFlowStaysFullAndFinishingOpensTheMainWindow) {
    ControllerRig r;
    r.controller.show(Step::accessibility, false);
    // This asks for a repair while a full flow is open. The flow moves to the step but keeps its
    // mode, so finishing it still opens the main window.
    r.controller.show(Step::microphone, true);
    EXPECT_FALSE(*r.controller.flow()->repairing());
    r.controller.flow()->go(Step::summary);
    r.controller.flow()->next();
    EXPECT_FALSE(r.controller.hasWindow());
    EXPECT_FALSE(r.controller.flow());
    // The main window was shown exactly once, without a particular page being asked for.
    EXPECT_EQ(r.model.mainWindow().shows(), (std::vector<std::optional<MainPage::Case>>{std::nullopt}));
}

TEST(OnboardingWindowController, FinishingARepairOpensNothing) {
    ControllerRig r;
    r.controller.show(Step::microphone, true);
    ASSERT_TRUE(*r.controller.flow()->repairing());
    // With nothing missing, next ends the repair at once, and the onboarded key stays unwritten.
    r.model.setMissingStep(std::nullopt);
    r.controller.flow()->next();
    EXPECT_FALSE(r.controller.hasWindow());
    EXPECT_TRUE(r.model.mainWindow().shows().empty());
    EXPECT_EQ(r.defaults->object(OnboardingFlow::onboardedKey), std::nullopt);
}

TEST(OnboardingWindowController, ClosingStopsTheMeterOrTheLessonsRound) {
    ControllerRig r;
    r.controller.show(Step::microphone, false);
    ASSERT_TRUE(r.meters.back()->running());
    r.controller.windowWillClose();
    EXPECT_FALSE(r.meters.back()->running());
    EXPECT_FALSE(r.controller.flow());

    r.controller.show(Step::translate, false);
    // Closing dropped the first flow, so this show builds another one with its own recorder.
    EXPECT_EQ(r.meters.size(), 2u);  // a fresh flow
    // Calls made on entering the lesson are cleared, so the list below holds only what closing
    // causes.
    r.model.voice().clearCalls();
    r.controller.windowWillClose();
    EXPECT_EQ(r.model.voice().calls(), std::vector<std::string>{"stopRound translate"});
    EXPECT_TRUE(r.model.mainWindow().shows().empty());  // closing by the user opens nothing
}

}  // namespace
}  // namespace tavik::app
