// The controller's rounds and phases on the fakes and virtual time: begin refusals, a round's
// listening and cancel, stopRound, the dismiss timers, the recording limit and the consent notice.
#include "app/dictation/tests/voice_controller_fixture.h"

#include "base/uuid.h"

#include <gtest/gtest.h>

namespace tavik::app {
namespace {

using namespace tavik::app::voicetest;

// Each row spoils one precondition and expects the matching message and fix. A refused begin still
// publishes its action, so the overlay can show what failed, but it takes no round number and
// never starts the recorder.
TEST(VoiceController, BeginRefusals) {
    struct Row {
        const char* name;
        std::function<void(Fixture&)> setUp;
        VoiceAction action;
        std::optional<Fix> fix;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"signed out", [](Fixture& f) { f.user.reset(); }, VoiceAction::dictate, Fix::signIn,
         "先登录 Tavik 账号，才能用语音"},
        {"no microphone", [](Fixture& f) { f.microphone = false; }, VoiceAction::dictate, Fix::microphone,
         "没有麦克风权限：在引导或桌面的声音设置里打开"},
        {"not trusted", [](Fixture& f) { f.trusted = false; }, VoiceAction::compose, Fix::accessibility,
         "没有辅助功能权限，写不进别的 App"},
        {"password field", [](Fixture& f) { f.secure = true; }, VoiceAction::dictate, std::nullopt,
         "这是密码框，不写入"},
        {"rewrite without selection", [](Fixture&) {}, VoiceAction::rewrite, Fix::selectText,
         "先选中要改的文字，再按快捷键说怎么改"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new fixture for each row keeps one row's timers, counters and refused phase out of the
        // next.
        Fixture f;
        row.setUp(f);
        f.controller->begin(row.action);
        f.runAll();
        EXPECT_EQ(f.phase(), Phase::failed(row.message));
        EXPECT_EQ(*f.controller->fix(), row.fix);
        EXPECT_EQ(*f.controller->action(), row.action);
        // Numbers are given to accepted rounds only, so the first real round after a refusal would
        // still be 1.
        EXPECT_EQ(f.controller->counter(), 0);
        EXPECT_FALSE(f.controller->current());
        EXPECT_TRUE(f.recorder.starts().empty());
        EXPECT_TRUE(f.overlay.visible());
        EXPECT_EQ(f.overlay.shownPhase(), Phase::failed(row.message));
        // Shown for 3 s, then idle.
        f.main.advance(2999);
        // One millisecond short of the limit and then the last one: together they pin the time at
        // exactly 3000 ms.
        EXPECT_EQ(f.phase(), Phase::failed(row.message));
        f.main.advance(1);
        EXPECT_EQ(f.phase(), Phase::idle());
        EXPECT_FALSE(f.overlay.visible());
    }
}

TEST(VoiceController, BeginListensAndCancelDiscards) {
    Fixture f;
    f.controller->begin(VoiceAction::dictate);
    // Checked before any queue has run: the phase, the overlay and the chime must come from begin
    // itself, so that the press is answered at once.
    EXPECT_EQ(f.phase(), Phase::listening());
    EXPECT_TRUE(f.overlay.visible());
    EXPECT_EQ(f.chimes.played(), (std::vector{platform::VoiceChime::start}));
    f.runAll();
    // An ASSERT, because the next line indexes the vector.
    ASSERT_EQ(f.recorder.starts().size(), 1u);
    // The last value is the quiet lead of 0.31 s, which covers the start chime. It drops to zero
    // when the chime has no lead; see QuietLeadIsZeroWithoutChime.
    EXPECT_EQ(f.recorder.starts()[0], (FakeRecorder::StartCall{true, false, 0.27 + 0.04}));
    EXPECT_EQ(f.recorder.maxSeconds(), 300.0);
    EXPECT_EQ(f.controller->current()->number, 1);

    f.controller->begin(VoiceAction::compose);  // a second begin while listening does nothing
    EXPECT_EQ(f.controller->counter(), 1);
    EXPECT_EQ(*f.controller->action(), VoiceAction::dictate);

    // Cancelling while listening throws the recording away and ends in idle, with no failed phase
    // and no transcription.
    f.controller->cancel();
    f.runAll();
    EXPECT_EQ(f.phase(), Phase::idle());
    EXPECT_FALSE(f.overlay.visible());
    EXPECT_EQ(f.recorder.discards(), 1);
    EXPECT_FALSE(f.controller->current());
}

// A press is first prepared, then perhaps confirmed. Preparing asks the permission questions and
// readies the recorder early; begin uses those answers if they still fit, and asks again if not.
TEST(VoiceController, APreparedPressIsInvisibleAndSparesBeginItsChecks) {
    Fixture f;
    f.controller->prepare(VoiceAction::dictate);
    f.runAll();
    EXPECT_EQ(f.microphoneChecks, 1);
    EXPECT_EQ(f.recorder.prepares(), 1);
    // Never confirmed: nothing shows, nothing records.
    EXPECT_EQ(f.phase(), Phase::idle());
    EXPECT_FALSE(f.overlay.visible());
    EXPECT_TRUE(f.chimes.played().empty());
    EXPECT_TRUE(f.recorder.starts().empty());
    EXPECT_EQ(f.controller->counter(), 0);

    // Confirmed 300 ms later: begin takes the answers it has.
    f.main.advance(300);
    f.controller->begin(VoiceAction::dictate);
    f.runAll();
    // Still 1: the answers were 300 ms old, so begin did not ask again.
    EXPECT_EQ(f.microphoneChecks, 1);
    EXPECT_EQ(f.phase(), Phase::listening());
    EXPECT_EQ(f.recorder.starts().size(), 1u);
    // While listening a press prepares nothing.
    f.controller->prepare(VoiceAction::dictate);
    f.runAll();
    EXPECT_EQ(f.recorder.prepares(), 1);
    f.controller->cancel();
    f.runAll();

    // Answers are used once, for the same action, within a second; otherwise begin asks again.
    struct Row {
        const char* name;
        VoiceAction prepared;
        std::int64_t afterMs;
        int checks;
    };
    // The age limit is inclusive: answers 1000 ms old are used, at 1001 ms they are not. Fresh
    // answers for translate do not serve a dictation, as the checks depend on the action.
    for (const Row& row : std::vector<Row>{{"used", VoiceAction::dictate, 1000, 0},
                                           {"too old", VoiceAction::dictate, 1001, 1},
                                           {"another action", VoiceAction::translate, 10, 1}}) {
        SCOPED_TRACE(row.name);
        f.controller->prepare(row.prepared);
        f.main.advance(row.afterMs);
        // Read after prepare has made its own check, so the difference counts begin's checks
        // alone.
        const int before = f.microphoneChecks;
        f.controller->begin(VoiceAction::dictate);
        f.runAll();
        EXPECT_EQ(f.microphoneChecks - before, row.checks);
        EXPECT_EQ(f.phase(), Phase::listening());
        f.controller->cancel();
        f.runAll();
    }
    f.controller->begin(VoiceAction::dictate);  // the used answers are gone
    // One check from the first prepare, then one, two and two from the rows (each prepares once
    // and the last two ask again), and one from this begin: 1 + 1 + 2 + 2 + 1 = 7.
    EXPECT_EQ(f.microphoneChecks, 7);
}

// A refusal found while preparing is kept silent, since the press may never be confirmed. The
// begin that follows shows it.
TEST(VoiceController, APreparedRefusalEndsTheBeginWithoutTheRecorder) {
    Fixture f;
    f.secure = true;
    f.controller->prepare(VoiceAction::dictate);
    f.runAll();
    // The recorder is readied only after the checks pass, so a refused press leaves it alone.
    EXPECT_EQ(f.recorder.prepares(), 0);
    EXPECT_EQ(f.phase(), Phase::idle());
    f.controller->begin(VoiceAction::dictate);
    f.runAll();
    EXPECT_EQ(f.phase(), Phase::failed("这是密码框，不写入"));
    EXPECT_TRUE(f.recorder.starts().empty());
    EXPECT_EQ(f.controller->counter(), 0);

    // Signed out, a press prepares nothing and begin refuses as always.
    Fixture g;
    g.user.reset();
    g.controller->prepare(VoiceAction::dictate);
    g.runAll();
    // Being signed out stops the press before the microphone is asked about.
    EXPECT_EQ(g.microphoneChecks, 0);
    EXPECT_EQ(g.recorder.prepares(), 0);
}

// With no chime to wait for, the whole quiet time goes, including the 0.04 s added to the lead.
TEST(VoiceController, QuietLeadIsZeroWithoutChime) {
    Fixture f;
    f.chimes.setLead(0);
    f.controller->begin(VoiceAction::dictate);
    f.runAll();
    EXPECT_EQ(f.recorder.starts().at(0).quietSeconds, 0.0);
}

TEST(VoiceController, MicrophoneStartFailure) {
    Fixture f;
    // The failure comes after the round was accepted, unlike the refusals above, so the controller
    // has to take the round down again.
    f.recorder.failNextStarts(RecorderFailure{RecorderFailure::engine{"busy"}});
    f.controller->begin(VoiceAction::dictate);
    f.runAll();
    EXPECT_EQ(f.phase(), Phase::failed("麦克风打不开，换一个试试"));
    EXPECT_EQ(*f.controller->fix(), std::nullopt);
    EXPECT_FALSE(f.controller->current());
    ASSERT_FALSE(f.notes.empty());
    // Only the start of the note is compared, so the wording of the recorder's own error can
    // change freely.
    EXPECT_EQ(f.notes[0].rfind("Mac 开麦没成：", 0), 0u);
}

// The queues are not run after finish, which holds the round in transcribing so that it can be
// examined. From this point cancel is ignored; stopRound is what ends such a round.
TEST(VoiceController, FinishTranscribesAndCancelThenDoesNothing) {
    Fixture f;
    f.controller->begin(VoiceAction::dictate);
    f.runAll();
    f.main.advance(1500);
    f.controller->finish();
    EXPECT_EQ(f.phase(), Phase::transcribing());
    EXPECT_EQ(f.chimes.played().back(), platform::VoiceChime::stop);
    EXPECT_TRUE(f.recorder.cutoff());
    // Measured on the virtual clock: no clip was set on the recorder, yet the 1500 ms count.
    EXPECT_DOUBLE_EQ(f.controller->current()->clipSeconds, 1.5);
    ASSERT_TRUE(*f.controller->progress());
    // A fixed 2.2 s plus 0.06 s for each second of speech, here 2.29 s. The fixture's store is
    // empty, so no earlier round alters it.
    EXPECT_DOUBLE_EQ(f.controller->progress()->value().estimate, 2.2 + 1.5 * 0.06);  // nothing learned yet
    f.controller->cancel();
    EXPECT_EQ(f.phase(), Phase::transcribing());
    EXPECT_TRUE(f.controller->current());
}

TEST(VoiceController, LimitFinishesByItselfOnce) {
    Fixture f;
    f.controller->begin(VoiceAction::dictate);
    f.runAll();
    f.main.advance(299'999);
    EXPECT_EQ(f.phase(), Phase::listening());
    f.main.advance(1);
    EXPECT_EQ(f.phase(), Phase::transcribing());
    // The limit note comes first, then the same level line that a finish by hand writes. No levels
    // arrived, so peak and average are printed as 0.00.
    EXPECT_EQ(f.notes, (Strings{"Mac 录满 300 秒，自动结束", "Mac 录音电平：0 次，峰值 0.00，平均 0.00，减弱动态效果 关"}));

    // A round finished early leaves no limit behind.
    Fixture g;
    g.controller->begin(VoiceAction::dictate);
    g.runAll();
    g.controller->finish();
    // Runs well past 300 seconds: a limit timer still alive would add its own note and make the
    // count two.
    g.main.advance(400'000);
    EXPECT_EQ(g.notes.size(), 1u);  // the level line only
}

// Settle is called directly, without running the transcription, so each end phase can be timed by
// itself: 540 ms for done, 3 s for failed.
TEST(VoiceController, SettleDismissesAndBeginCancelsTheDismissal) {
    Fixture f;
    f.controller->begin(VoiceAction::dictate);
    f.runAll();
    f.controller->finish();
    f.controller->settle(Phase::done());
    EXPECT_EQ(f.phase(), Phase::done());
    f.main.advance(539);
    EXPECT_EQ(f.phase(), Phase::done());
    EXPECT_EQ(f.releases, 0);
    f.main.advance(1);
    EXPECT_EQ(f.phase(), Phase::idle());
    EXPECT_EQ(*f.controller->progress(), std::nullopt);
    // Memory goes back once the round is out of sight, before idle is published.
    EXPECT_EQ(f.releases, 1);
    EXPECT_EQ(f.releasedAt, Phase::done());

    f.controller->begin(VoiceAction::dictate);
    f.runAll();
    f.controller->finish();
    f.controller->settle(Phase::failed("没听清，再说一次"));
    f.main.advance(1000);
    f.controller->begin(VoiceAction::dictate);  // within the 3 s
    // Carries time past the moment the failed phase would have been dismissed. A timer left alive
    // would turn the new round idle here.
    f.main.advance(5000);
    EXPECT_EQ(f.phase(), Phase::listening());
    EXPECT_EQ(f.releases, 1);  // not while a round goes on
}

// Stopping is tied to the action, so one shortcut cannot end a round that another started.
TEST(VoiceController, StopRoundByAction) {
    Fixture f;
    f.controller->begin(VoiceAction::compose);
    f.runAll();
    f.controller->stopRound(VoiceAction::dictate);  // another action: nothing
    EXPECT_EQ(f.phase(), Phase::listening());
    f.controller->stopRound(VoiceAction::compose);
    f.runAll();
    EXPECT_EQ(f.phase(), Phase::idle());
    EXPECT_EQ(f.recorder.discards(), 1);

    // While transcribing: the round goes stale, nothing is discarded.
    f.controller->begin(VoiceAction::compose);
    f.runAll();
    f.controller->finish();
    f.controller->stopRound(VoiceAction::compose);
    // No queue has been run: the phase, the current round and the overlay are cleared by stopRound
    // itself.
    EXPECT_EQ(f.phase(), Phase::idle());
    EXPECT_FALSE(f.controller->current());
    EXPECT_FALSE(f.overlay.visible());
    EXPECT_EQ(f.recorder.discards(), 1);
}

// The first round's work is still queued when the second begins. The new round takes over as
// current with its own number, by which late results can be told from its own.
TEST(VoiceController, BeginWhileTranscribingMakesTheEarlierRoundStale) {
    Fixture f;
    f.controller->begin(VoiceAction::dictate);
    f.runAll();
    f.controller->finish();
    f.controller->begin(VoiceAction::translate);
    EXPECT_EQ(f.phase(), Phase::listening());
    EXPECT_EQ(f.controller->current()->number, 2);
}

// Reset in the middle of a recording also discards it, as cancel does.
TEST(VoiceController, ResetClearsWhatTheLastRoundLeft) {
    Fixture f;
    f.controller->begin(VoiceAction::dictate);
    f.runAll();
    f.controller->reset();
    f.runAll();
    EXPECT_EQ(f.phase(), Phase::idle());
    EXPECT_EQ(f.recorder.discards(), 1);
    EXPECT_EQ(*f.controller->lastText(), std::nullopt);
    EXPECT_FALSE(*f.controller->ageConfirmNeeded());
}

// The notice comes 1800 ms after the settle, by when a done phase, dismissed at 540 ms, has left
// the screen.
TEST(VoiceController, ConsentNoticeOnceAfterTheSettle) {
    Fixture f;
    f.controller->begin(VoiceAction::dictate);
    f.runAll();
    f.controller->finish();
    // Marked during the round, before the settle, which is what starts the wait.
    f.controller->setConsentPending();
    f.controller->settle(Phase::done());
    f.main.advance(1799);
    EXPECT_EQ(f.consentNotices, 0);
    f.main.advance(1);
    EXPECT_EQ(f.consentNotices, 1);
    f.controller->begin(VoiceAction::dictate);
    f.runAll();
    f.controller->finish();
    f.controller->settle(Phase::done());
    f.main.advance(5000);
    // The second round also settles, but the mark was used up by the first, so 5 seconds bring no
    // second notice.
    EXPECT_EQ(f.consentNotices, 1);
}

TEST(VoiceController, OverlayExit) {
    Fixture f;
    f.controller->begin(VoiceAction::dictate);
    f.runAll();
    f.controller->dismissFromOverlay();
    f.runAll();
    EXPECT_EQ(f.phase(), Phase::idle());
    // The exit note is the only one: a recording left this way never finishes, so no level line is
    // written.
    EXPECT_EQ(f.notes, (Strings{"Mac 浮层点了退出（录音中）"}));
}

// Levels count only while listening; the finish line summarises them and the timeline starts.
TEST(VoiceController, LevelsAndTheFinishTrace) {
    // Reduced motion is only reported in the level line here; the levels are still counted.
    Fixture f;
    f.reduceMotion = true;
    f.controller->begin(VoiceAction::dictate);
    f.runAll();
    f.recorder.emitLevel(0.5f, {0.1f, 0.2f, 0.3f, 0.4f});
    f.recorder.emitLevel(0.25f);
    f.recorder.emitLevel(1.0f);
    // Levels are posted to main, so the meter stays unchanged until main runs.
    f.main.run_pending();
    EXPECT_EQ(f.controller->meter().level, 1.0f);
    f.main.advance(1250);
    f.controller->finish();
    // Sent after finish: the meter must keep 1.0 and the summary must still count three levels.
    f.recorder.emitLevel(0.9f, {1, 1, 1, 1});  // late: ignored
    f.main.run_pending();
    EXPECT_EQ(f.controller->meter().level, 1.0f);
    // The average is (0.5 + 0.25 + 1.0) / 3 = 0.583, printed as 0.58.
    EXPECT_EQ(f.notes, (Strings{"Mac 录音电平：3 次，峰值 1.00，平均 0.58，减弱动态效果 开"}));

    // Copied, as the timeline is addressed by this id and the current round may change.
    const std::string id = f.controller->current()->requestId;
    EXPECT_TRUE(base::is_uuid(id));
    f.main.advance(40);
    f.controller->timeline()->mark(id, "编码完成");
    f.main.advance(60);
    f.controller->timeline()->finish(id, "pasted");
    // The times count from finish, not from begin: 40 ms, then 40 + 60 = 100 ms. The 1250 ms of
    // recording, printed to one decimal, read 1.2.
    EXPECT_EQ(f.notes.back(), "Mac 说完到写入（毫秒，从松开算）：编码完成 40 → 写入完 100，pasted；录音约 1.2 秒");

    // A new recording starts from zero.
    f.controller->settle(Phase::done());
    f.controller->begin(VoiceAction::dictate);
    EXPECT_EQ(f.controller->meter().level, 0.0f);
    // The bands go back to zero as well, so the new round does not open with the last one's
    // picture.
    EXPECT_EQ(f.controller->meter().bands, (std::vector<float>{0, 0, 0, 0}));
}

// Drives the timeline alone, without a controller. An id that was never begun is ignored: it
// neither writes a note nor opens an entry.
TEST(VoiceTimeline, MilestonesUnknownIdsAndTheEntryCap) {
    os::dispatch::ManualExecutor clock;
    Strings notes;
    VoiceTimeline timeline(clock, [&](std::string_view line) { notes.emplace_back(line); });
    using M = cloud::CloudMilestone;
    timeline.milestone("nobody", M{M::requestSent{}});
    timeline.finish("nobody", "pasted");
    EXPECT_TRUE(notes.empty());

    timeline.begin("a", clock.monotonic_ms());
    clock.advance(5);
    timeline.milestone("a", M{M::requestSent{}});
    timeline.milestone("a", M{M::uploaded{}});
    clock.advance(10);
    timeline.milestone("a", M{M::firstByte{"asr=80"}});
    // An empty detail still adds its time to the chain, but leaves the earlier asr=80 in place and
    // adds nothing to the tail.
    timeline.milestone("a", M{M::firstByte{""}});
    // A connection is a detail, not a step: it appears at the end of the line without a time.
    timeline.milestone("a", M{M::connection{"h2 reused"}});
    timeline.finish("a", "没成");
    EXPECT_EQ(notes, (Strings{"Mac 说完到写入（毫秒，从松开算）：请求发出 5 → 上传完成 5 → 首字节 15 → 首字节 15 → 写入完 "
                              "15，没成；后台 asr=80；h2 reused"}));

    // Finishing "a" removed it. Were it still held, the ninth begin here would find nine entries,
    // empty the list and leave a size of 1.
    for (int i = 0; i < 9; ++i) timeline.begin("r" + std::to_string(i), 0);
    EXPECT_EQ(timeline.size(), 9u);
    timeline.begin("r9", 0);  // nine held: emptied first
    EXPECT_EQ(timeline.size(), 1u);
}

// The first begin only opens the prompt. A grant in toggle mode then waits until the app itself is
// no longer frontmost, so that the text goes to the app the user came from, and begins by itself.
// In hold mode, or when declined, nothing starts.
TEST(VoiceController, AskThenBegin) {
    struct Row {
        const char* name;
        bool granted;
        bool hold;
        int focusLeavesAfterChecks;  // the frontmost check answers "ours" this many times
        std::int64_t beginsAtMs;     // -1: never
    };
    const std::vector<Row> rows = {
        {"toggle, focus already back", true, false, 0, 0},
        {"toggle, focus back after 3 polls", true, false, 3, 150},
        {"toggle, focus never back: 10 polls cap", true, false, 1000, 500},
        {"hold", true, true, 0, -1},
        {"declined", false, false, 0, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        f.hold = row.hold;
        // The count already includes the current call, so n = 0 answers false at the first check
        // and n = 3 at the fourth.
        f.ownFrontmost = [&f, n = row.focusLeavesAfterChecks] { return f.ownFrontmostChecks <= n; };
        std::function<void(bool)> answer;
        f.controller->aiPermissionNeeded = [] { return true; };
        f.controller->askAiPermission = [&](std::function<void(bool)> a) { answer = std::move(a); };
        f.controller->begin(VoiceAction::dictate);
        ASSERT_TRUE(answer);
        EXPECT_EQ(f.phase(), Phase::idle());
        std::function<void(bool)> second;
        // A new hook with its own variable: a second prompt would fill it, while the first answer
        // stays in hand.
        f.controller->askAiPermission = [&](std::function<void(bool)> a) { second = std::move(a); };
        f.controller->begin(VoiceAction::dictate);  // the prompt is open: returns at once
        EXPECT_FALSE(second);

        // Must change before the answer is given, or the begin that follows would find permission
        // still needed and ask again.
        f.controller->aiPermissionNeeded = [] { return false; };
        answer(row.granted);
        if (row.beginsAtMs < 0) {
            // Four times the longest wait, so a late begin would show.
            f.main.advance(2000);
            EXPECT_EQ(f.phase(), Phase::idle());
            continue;
        }
        if (row.beginsAtMs > 0) {
            f.main.advance(row.beginsAtMs - 1);
            EXPECT_EQ(f.phase(), Phase::idle());
            f.main.advance(1);
        }
        // In the row with 0 ms no time has been advanced: the grant itself led to listening.
        EXPECT_EQ(f.phase(), Phase::listening());
    }
}

}  // namespace
}  // namespace tavik::app
