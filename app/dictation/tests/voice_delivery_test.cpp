// The second half of a round on the fakes: transcription, assist, insertion and recording, and
// every way it can end.
#include "app/dictation/problem_message.h"
#include "app/dictation/tests/voice_controller_fixture.h"
#include "platform/voice/voice_latency_estimate.h"

#include <gtest/gtest.h>

namespace tavik::app {
namespace {

using namespace tavik::app::voicetest;
using Outcome = TextInserter::Outcome;
using History = platform::InputHistory::Kind;
using Usage = platform::UsageStats::Kind;
using M = cloud::CloudMilestone;

// Drives VoiceController through whole voice rounds on fakes and compares the text it inserts, the
// history and usage it keeps, and the trace lines it writes. A test scripts the fake recorder and
// cloud service first, then calls begin and finish, and drains the audio, main and cloud queues by
// hand. Nothing moves until a queue is run or the main clock is advanced, so a test can stop
// between any two steps and change the window, the user or the round. Each Fixture holds the state
// of one controller, so tests build a fresh one where earlier notes or entries would blur the
// counts.
bind::ServiceError err(bind::ServiceError e) { return e; }

// Reads the estimate back from the stored defaults, so it proves what was persisted and not what
// the controller holds in memory. A key that was never written gives nullopt. A value of another
// type than Data would throw from std::get and fail the test.
std::optional<platform::VoiceLatencyEstimate> storedLatency(Fixture& f, std::string_view key) {
    auto value = f.defaults->object(key);
    if (!value) return std::nullopt;
    return platform::VoiceLatencyEstimate::fromJson(std::get<os::defaults::Data>(*value).bytes);
}

// Every step of one dictation, with time moving between them.
TEST(VoiceDelivery, WholeDictation) {
    Fixture f;
    f.recordClip(1500);
    // The first text is the raw transcript and the second the tidied one. The tidied text is
    // inserted, while the raw one goes into the history entry.
    f.transcribeTo("你好世界", "你好，世界。");
    f.controller->begin(VoiceAction::dictate);
    f.runAll();
    f.main.advance(1500);
    f.controller->finish();
    // Copied now because current() is empty once the round has settled, and the id is still needed
    // to match the milestone and the request.
    const std::string id = f.controller->current()->requestId;
    // The target is taken when the round begins and compared again at insertion. The table below
    // changes frontmost to 7 or clears it to make that comparison fail.
    EXPECT_EQ(f.controller->current()->target, 42);
    // Time moves in three steps of 30, 5 and 5 ms with the queues held in between, so each stage
    // gets its own stamp: encoded at 30, sent at 35, answered at 40.
    f.main.advance(30);
    f.audio.run_pending();  // the recorder stops
    f.main.run_pending();
    f.main.advance(5);
    // The milestone is reported by hand, as the fakes do not send it themselves. Rounds without
    // this call have no 请求发出 step in their trace.
    f.timing(id, M{M::requestSent{}});
    f.main.advance(5);
    f.cloudQueue.run_pending();  // the request: a partial transcript, then the result
    f.main.run_pending();
    EXPECT_EQ(f.phase(), Phase::done());
    EXPECT_EQ(f.inserted, Strings{"你好，世界。"});
    EXPECT_EQ(*f.controller->lastText(), "你好，世界。");

    ASSERT_EQ(f.requests.size(), 1u);
    const auto& r = f.requests[0];
    EXPECT_EQ(r.requestId, id);
    EXPECT_EQ(r.fileName, id + ".m4a");
    EXPECT_EQ(r.mimeType, "audio/mp4");
    EXPECT_EQ(r.durationMs, 1500u);
    // 30 + 5 + 5 = 40 ms from the release until the cloud queue runs the request, not the 35 ms of
    // the requestSent milestone.
    EXPECT_EQ(r.clientPreMs, 40u);
    EXPECT_EQ(r.terms, Strings{"术语"});
    // The full list is compared, so an extra, missing or reordered service call fails here.
    EXPECT_EQ(f.service->calls(), (Strings{"warmTranscribe", "warmTranscribe", "account", "transcribe"}));

    // The raw transcript is kept beside the inserted text. The last number is the usage amount: a
    // 1500 ms clip counts as 1 and the 2500 ms clip of the translate round further down as 2, so
    // the half second is dropped.
    const VoiceDelivery voice{History::voice, "", "你好世界", Usage::voice, 1};
    EXPECT_EQ(f.history, (std::vector<std::pair<VoiceDelivery, std::string>>{{voice, "你好，世界。"}}));
    // History and usage are handed the same delivery and text, which is why one expected value
    // serves both.
    EXPECT_EQ(f.usage, f.history);
    EXPECT_TRUE(f.noted("Mac 转写成功：m4a 4 字节，停下到出结果 40 ms，整理 ok"));
    EXPECT_EQ(f.notes.back(), "Mac 说完到写入（毫秒，从松开算）：编码完成 30 → 请求发出 35 → 识别返回 40 → 整理返回 "
                              "40 → 开始写入 40 → 写入完 40，pasted；录音约 1.5 秒");
    // The progress fills, and the wait is learned: 0.04 s counts as the floor 0.3, less the clip's share.
    ASSERT_TRUE(*f.controller->progress());
    // 1.5 s of recording plus the 0.04 s wait, since progress runs from the start of the round and
    // not from the release.
    EXPECT_DOUBLE_EQ(*f.controller->progress()->value().finishedAt, 1.54);
    auto learned = storedLatency(f, "mac.voiceLatency.dictate");
    ASSERT_TRUE(learned);
    EXPECT_EQ(learned->initialBase, 2.2);
    ASSERT_EQ(learned->residuals.size(), 1u);
    // The result is 0.3 - 0.09 = 0.21. The clip's share is taken out before storing and added back
    // for the length of the next clip, so waits learned from clips of different lengths can be
    // compared.
    EXPECT_NEAR(learned->residuals[0], 0.3 - 1.5 * 0.06, 1e-9);

    // The done phase stays up for exactly 540 ms: at 539 it still shows, and the next millisecond
    // dismisses it.
    f.main.advance(539);
    EXPECT_EQ(f.phase(), Phase::done());
    f.main.advance(1);
    EXPECT_EQ(f.phase(), Phase::idle());
    EXPECT_FALSE(f.overlay.visible());
    EXPECT_EQ(*f.controller->progress(), std::nullopt);
}

// Each row scripts the fakes, runs one round and lists what must be left behind. setUp decides
// what the recorder and the cloud answer. afterRelease changes the world once finish() has been
// called but before the queues drain, so the change is first met at insertion or recording.
TEST(VoiceDelivery, EveryWayARoundEnds) {
    struct Row {
        const char* name;
        VoiceAction action;
        std::function<void(Fixture&)> setUp;
        std::function<void(Fixture&)> afterRelease;  // between the release and the result
        Phase phase;
        std::optional<Fix> fix;
        std::optional<std::string> lastText;
        // One count serves both lists. The row whose history write fails breaks that rule and is
        // handled by name in the loop.
        std::size_t kept;           // history and usage entries
        std::string trace;          // a line that starts so, when not empty
        bool ageFlag = false;
    };
    const auto none = [](Fixture&) {};
    // No tidied text is given, so the raw transcript itself is what would be inserted.
    const auto speaks = [](std::string raw) {
        return [raw](Fixture& f) { f.transcribeTo(raw, std::nullopt); };
    };
    const auto fails = [](bind::ServiceError e) { return [e](Fixture& f) { f.transcribeFails(e); }; };
    // The reply is captured by value at both levels, because the handler runs during the round,
    // after the setup lambda and its caller's arguments are gone.
    const auto composes = [](bind::ComposeReply reply) {
        return [reply](Fixture& f) {
            f.transcribeTo("写封信", std::nullopt);
            f.service->handlers.compose = [reply](const bind::ComposeRequest&) {
                return cloud::CloudOutcome<std::optional<bind::ComposeReply>>(reply);
            };
        };
    };
    // A rewrite needs a selection before begin. Here it is three characters, range 0 to 3, in the
    // same target 42 as the round.
    const auto rewrites = [](std::optional<std::string> result) {
        return [result](Fixture& f) {
            f.selection = TextInserter::Selection{42, "旧文字", TextInserter::Range{0, 3}};
            f.transcribeTo("改短一点", std::nullopt);
            f.service->handlers.rewrite = [result](const bind::RewriteRequest& r) {
                // Without a result the call still succeeds but carries nothing, which is a
                // different path from a cloud error and ends in its own message.
                std::optional<bind::WriteResult> w;
                if (result) w = bind::WriteResult{r.requestId, *result, {}};
                return cloud::CloudOutcome<std::optional<bind::WriteResult>>(w);
            };
        };
    };
    // An answer is not a draft: the compose call is traced as a success, yet the round fails and
    // this text is neither inserted nor kept as lastText.
    const bind::WriteResult written{"c", "答案", {}};
    const std::string tooShort;
    // The rows follow how far a round gets. A clip that is too short or absent ends at idle with
    // no message. Failures before there is a text leave lastText empty, and a transcript of
    // nothing but whitespace counts as no text. Failures at insertion keep lastText so it can
    // still be copied. A changed account still gets its text inserted, but nothing is recorded for
    // it.
    const std::vector<Row> rows = {
        {"too short", VoiceAction::dictate, [](Fixture& f) { f.recordClip(299); f.transcribeTo("x", {}); }, none,
         Phase::idle(), {}, {}, 0, ""},
        {"nothing recorded", VoiceAction::dictate, [](Fixture& f) { f.recorder.setStopResult(RecorderStop{RecorderStop::nothing{}}); }, none,
         Phase::idle(), {}, {}, 0, ""},
        {"recording failed", VoiceAction::dictate,
         [](Fixture& f) { f.recorder.setStopResult(RecorderStop{RecorderStop::failed{}}); }, none,
         Phase::failed("这次没有完成"), {}, {}, 0, "Mac 说完到写入（毫秒，从松开算）：编码完成 0 → 写入完 0，没成"},
        {"offline", VoiceAction::dictate, fails(err({bind::ServiceError::Offline{}})), none,
         Phase::failed("当前无网络"), {}, {}, 0, "Mac 转写没成：offline（"},
        {"not signed in", VoiceAction::dictate, fails(err({bind::ServiceError::NotSignedIn{}})), none,
         Phase::failed("登录 Tavik 后可用"), Fix::signIn, {}, 0, "Mac 转写没成："},
        {"session expired", VoiceAction::dictate, fails(err({bind::ServiceError::SessionExpired{}})), none,
         Phase::failed("登录已失效"), Fix::signIn, {}, 0, ""},
        {"signed out elsewhere", VoiceAction::dictate, fails(err({bind::ServiceError::DeviceSignedOut{}})), none,
         Phase::failed("这个账号已在其他设备登录，这台已退出"), Fix::signIn, {}, 0, ""},
        {"age", VoiceAction::dictate, fails(err({bind::ServiceError::AgeRequired{}})), none,
         Phase::failed("需先完成年龄确认，可从托盘图标的菜单「完成年龄确认…」去补"), Fix::ageConfirm, {}, 0, "", true},
        {"member restricted", VoiceAction::compose, fails(err({bind::ServiceError::MemberRestricted{}})), none,
         Phase::failed("会员 AI 已被限制，请联系 Tavik 支持"), {}, {}, 0, ""},
        {"rate limited", VoiceAction::dictate, fails(err({bind::ServiceError::RateLimited{5}})), none,
         Phase::failed("操作太快了"), {}, {}, 0, ""},
        {"no service", VoiceAction::dictate, [](Fixture& f) { f.serviceThere = false; }, none,
         Phase::failed("这次没有完成"), {}, {}, 0, "Mac 转写没成：rejected（"},
        {"compose answers", VoiceAction::compose, composes(bind::ComposeReply{bind::ComposeReply::answer{written}}),
         none, Phase::failed("这项功能暂时用不了"), {}, {}, 0, "Mac compose 成功，0 ms"},
        {"compose asks back", VoiceAction::compose,
         composes(bind::ComposeReply{bind::ComposeReply::question{"q", "哪种语气？", {}}}), none,
         Phase::failed("这项功能暂时用不了"), {}, {}, 0, ""},
        {"compose fails", VoiceAction::compose,
         [](Fixture& f) {
             // The transcription succeeds here so that the failure comes from the second cloud
             // call. It must read the same as an offline transcription.
             f.transcribeTo("写封信", std::nullopt);
             f.service->handlers.compose = [](const bind::ComposeRequest&) {
                 return cloud::CloudOutcome<std::optional<bind::ComposeReply>>(
                     base::failure(cloud::CloudError(bind::ServiceError{bind::ServiceError::Offline{}})));
             };
         },
         none, Phase::failed("当前无网络"), {}, {}, 0, ""},
        {"rewrite without result", VoiceAction::rewrite, rewrites(std::nullopt), none,
         Phase::failed("这项功能暂时用不了"), {}, {}, 0, ""},
        {"empty text", VoiceAction::dictate, speaks(" \n "), none, Phase::failed("没听清，再说一次"), {}, {}, 0,
         "Mac 说完到写入（毫秒，从松开算）：编码完成 0 → 识别返回 0 → 整理返回 0 → 写入完 0，空结果"},
        {"compose with nothing said", VoiceAction::compose, speaks(""), none, Phase::failed("没听清，再说一次"), {},
         {}, 0, ""},
        {"window changed", VoiceAction::dictate, speaks("你好"), [](Fixture& f) { f.frontmost = 7; },
         Phase::failed("窗口换了，这段没写入；可在托盘图标的菜单里复制"), {}, "你好", 0, ""},
        {"window unknown at insertion", VoiceAction::dictate, speaks("你好"),
         [](Fixture& f) { f.frontmost.reset(); }, Phase::failed("窗口换了，这段没写入；可在托盘图标的菜单里复制"), {},
         "你好", 0, ""},
        {"selection changed", VoiceAction::rewrite, rewrites("短文字"),
         [](Fixture& f) { f.selectionAtInsert = TextInserter::Selection{42, "旧文字", TextInserter::Range{1, 3}}; },
         Phase::failed("选中的文字变了，这次没替换；可在托盘图标的菜单里复制"), {}, "短文字", 0, ""},
        {"password field at insertion", VoiceAction::dictate, speaks("你好"),
         [](Fixture& f) { f.insertOutcome = Outcome::secure; }, Phase::failed("这是密码框，不写入"), {}, "你好", 0,
         ""},
        {"trust lost", VoiceAction::dictate, speaks("你好"), [](Fixture& f) { f.insertOutcome = Outcome::notTrusted; },
         Phase::failed("没有辅助功能权限，写不进别的 App"), Fix::accessibility, "你好", 0, ""},
        {"signed out mid-round", VoiceAction::dictate, speaks("你好"), [](Fixture& f) { f.user.reset(); },
         Phase::done(), {}, "你好", 0, "Mac 账号换了，这段不记"},
        {"user switched mid-round", VoiceAction::dictate, speaks("你好"), [](Fixture& f) { f.user = "u2"; },
         Phase::done(), {}, "你好", 0, "Mac 账号换了，这段不记"},
        {"history write fails", VoiceAction::dictate, speaks("你好"), [](Fixture& f) { f.historyError = "磁盘满"; },
         Phase::done(), {}, "你好", 0, "Mac 记历史没成：磁盘满"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        f.recordClip(1500);
        // Runs after the default clip is set so that a row can replace it, as the 299 ms row does.
        row.setUp(f);
        f.controller->begin(row.action);
        f.runAll();
        // The clock moves 1500 ms for every row, even the 299 ms one, so it is the clip's own
        // length that makes a round too short.
        f.main.advance(1500);
        f.controller->finish();
        // Must stay between finish() and runAll(): earlier, begin would already see the changed
        // window or user; later, the text would already be written.
        row.afterRelease(f);
        f.runAll();
        EXPECT_EQ(f.phase(), row.phase) << f.phase().message();
        EXPECT_EQ(*f.controller->fix(), row.fix);
        EXPECT_EQ(*f.controller->lastText(), row.lastText);
        EXPECT_EQ(*f.controller->ageConfirmNeeded(), row.ageFlag);
        // When the history write fails the history stays empty but usage still gets its one entry,
        // because the two are written independently. The name is turned into a std::string so that
        // contents are compared and not pointers.
        EXPECT_EQ(f.history.size(), row.name == std::string("history write fails") ? 0u : row.kept);
        EXPECT_EQ(f.usage.size(), row.name == std::string("history write fails") ? 1u : row.kept);
        if (row.phase == Phase::done()) {
            EXPECT_EQ(f.inserted, Strings{"你好"});
        } else {
            EXPECT_TRUE(f.inserted.empty());
        }
        if (!row.trace.empty()) {
            EXPECT_TRUE(f.noted(row.trace)) << ::testing::PrintToString(f.notes);
        }
        // However a round ends, it must let go of its current state.
        EXPECT_FALSE(f.controller->current());
        if (row.phase == Phase::idle()) {
            EXPECT_FALSE(f.overlay.visible());
            // The clip is dropped before any upload, although the too-short row has a transcript
            // ready.
            EXPECT_TRUE(f.requests.empty());
            EXPECT_EQ(f.notes.size(), 1u) << "the level line only";
        }
    }
}

// The entry and the count are kept when the text is handed over: a quit right after the text
// landed ends the loop before the write's outcome comes back.
TEST(VoiceDelivery, TheEntryIsKeptWhenTheTextIsHandedOver) {
    const VoiceDelivery voice{History::voice, "", "你好", Usage::voice, 1};
    using Kept = std::vector<std::pair<VoiceDelivery, std::string>>;
    struct Row {
        const char* name;
        Outcome outcome;
        std::size_t kept;
        // Just the kind of phase is compared, since the failed outcomes differ in their messages.
        Phase::Case settled;
    };
    const Row rows[] = {{"pasted", Outcome::pasted, 1, Phase::Case::done},
                        {"accessibility", Outcome::accessibility, 1, Phase::Case::done},
                        {"secure", Outcome::secure, 0, Phase::Case::failed},
                        {"notTrusted", Outcome::notTrusted, 0, Phase::Case::failed},
                        // The paste stopped: the text is on the clipboard and in the history.
                        {"notPasted", Outcome::notPasted, 1, Phase::Case::failed}};
    for (const auto& [name, outcome, kept, settled] : rows) {
        SCOPED_TRACE(name);
        Fixture f;
        f.recordClip(1500);
        f.transcribeTo("你好", std::nullopt);
        f.insertOutcome = outcome;
        // The fake takes the text but holds its outcome until heldInsertAnswer() is called. The
        // phase therefore stays at transcribing while the entry can already be checked.
        f.insertAnswers = false;
        f.round(VoiceAction::dictate);
        EXPECT_EQ(f.phase(), Phase::transcribing());
        // Parentheses pick the count-and-value constructor: kept copies of the pair, so 0 gives an
        // empty list and 1 a single entry.
        const Kept expected(kept, {voice, "你好"});
        EXPECT_EQ(f.history, expected);
        EXPECT_EQ(f.usage, expected);
        // The outcome, when it comes, settles the round and keeps nothing twice.
        f.heldInsertAnswer();
        EXPECT_EQ(f.phase().kind(), settled);
        // The trace names the outcome.
        EXPECT_TRUE(std::any_of(f.notes.begin(), f.notes.end(), [&](const std::string& n) {
            // The row's name is also the word looked up in the trace, so it has to be spelled as
            // the trace spells the outcome.
            return n.starts_with("Mac 说完到写入") && n.find(std::string("，") + name) != std::string::npos;
        })) << ::testing::PrintToString(f.notes);
        EXPECT_EQ(f.history, expected);
        EXPECT_EQ(f.usage, expected);
    }

    // A round the next one overtakes while its text is being written keeps its entry (the text
    // landed), and its outcome leaves the new round alone.
    Fixture f;
    f.recordClip(1500);
    f.transcribeTo("你好", std::nullopt);
    f.insertAnswers = false;
    f.round(VoiceAction::dictate);
    // The second round begins while the first still waits for its outcome. An outcome applied
    // without checking its round would turn listening into done.
    f.controller->begin(VoiceAction::dictate);
    f.runAll();
    ASSERT_EQ(f.phase(), Phase::listening());
    f.heldInsertAnswer();
    f.runAll();
    EXPECT_EQ(f.phase(), Phase::listening());
    // The single entry is the first round's. The second is still listening and has recorded
    // nothing.
    EXPECT_EQ(f.history.size(), 1u);
    EXPECT_EQ(f.usage.size(), 1u);
}

TEST(VoiceDelivery, AssistRoundsRecordTheirOwnRows) {
    struct Row {
        VoiceAction action;
        std::string inserted;
        VoiceDelivery delivery;
    };
    // The source text depends on the action: compose keeps the spoken instruction, rewrite keeps
    // the text it replaced, and translate keeps the spoken original under the voice kind. None
    // keeps a raw transcript in the third field. Writing counts as 0, while translating counts its
    // 2500 ms clip as 2.
    const std::vector<Row> rows = {
        {VoiceAction::compose, "草稿", {History::compose, "写封信", std::nullopt, Usage::write, 0}},
        {VoiceAction::rewrite, "改好的", {History::rewrite, "旧文字", std::nullopt, Usage::write, 0}},
        {VoiceAction::translate, "Write a letter", {History::voice, "写封信", std::nullopt, Usage::voice, 2}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.action.rawValue()));
        Fixture f;
        f.recordClip(2500);
        // Set for all three actions, but it shows up in the rewrite row alone. The compose row
        // proves that a selection does not leak into its entry.
        f.selection = TextInserter::Selection{42, "旧文字", TextInserter::Range{0, 3}};
        f.transcribeTo("写封信", std::nullopt);
        // These are filled by the handlers below and stay empty for the other actions, which is
        // how the later checks pick their row.
        std::optional<bind::TranslateRequest> translation;
        std::optional<bind::RewriteRequest> rewrite;
        f.service->handlers.compose = [](const bind::ComposeRequest& r) {
            EXPECT_EQ(r.instruction, "写封信");
            // Compose must ask for a draft outright, since a question coming back ends the round
            // as failed.
            EXPECT_FALSE(r.allowQuestion);
            return cloud::CloudOutcome<std::optional<bind::ComposeReply>>(
                bind::ComposeReply{bind::ComposeReply::draft{bind::WriteResult{r.requestId, "草稿", {}}}});
        };
        f.service->handlers.rewrite = [&](const bind::RewriteRequest& r) {
            rewrite = r;
            return cloud::CloudOutcome<std::optional<bind::WriteResult>>(bind::WriteResult{r.requestId, "改好的", {}});
        };
        f.service->handlers.translate = [&](const bind::TranslateRequest& r) {
            translation = r;
            return cloud::CloudOutcome<bind::TranslateResult>(
                bind::TranslateResult{r.requestId, "zh", "Write a letter", "", {}, false});
        };
        f.controller->begin(row.action);
        f.runAll();
        f.main.advance(2500);
        f.controller->finish();
        // The queues are drained one at a time to stop halfway: the recorder stops, main issues
        // the request, the cloud returns the transcript, and main starts the assist call. A
        // runAll() here would pass through thinking unseen.
        f.audio.run_pending();
        f.main.run_pending();
        f.cloudQueue.run_pending();
        f.main.run_pending();
        EXPECT_EQ(f.phase(), Phase::thinking());
        f.runAll();
        EXPECT_EQ(f.phase(), Phase::done());
        EXPECT_EQ(f.inserted, Strings{row.inserted});
        ASSERT_EQ(f.history.size(), 1u);
        EXPECT_EQ(f.history[0].first, row.delivery);
        EXPECT_TRUE(f.noted("Mac " + std::string(row.action.rawValue()) + " 成功，"));
        // Assist rounds trace 转写完 and AI 回 where dictation has 整理返回. The line is matched by its
        // start, so the ending is left open.
        EXPECT_TRUE(f.noted("Mac 说完到写入（毫秒，从松开算）：编码完成 0 → 识别返回 0 → 转写完 0 → AI 回 0 → 开始写入 0"));
        if (translation) {
            EXPECT_EQ(translation->text, "写封信");
            EXPECT_EQ(translation->targetLang, "en");
            EXPECT_EQ(translation->tone, "natural");
        }
        if (rewrite) {
            EXPECT_EQ(rewrite->text, "旧文字");
            EXPECT_EQ(rewrite->instruction, "写封信");
        }
        // Assist rounds learn their own wait.
        EXPECT_TRUE(storedLatency(f, "mac.voiceLatency.assist"));
        // An assist round waits for two cloud calls, so its wait must not be mixed into the
        // estimate for plain dictation.
        EXPECT_FALSE(storedLatency(f, "mac.voiceLatency.dictate"));
    }
}

TEST(VoiceDelivery, StaleRoundsShowNothing) {
    Fixture f;
    f.recordClip(1500);
    f.transcribeFails(bind::ServiceError{bind::ServiceError::AgeRequired{}});
    f.controller->begin(VoiceAction::dictate);
    f.runAll();
    f.main.advance(1500);
    f.controller->finish();
    // Audio and main are drained but the cloud queue is not, so the first round's request is still
    // waiting when the second begins. Its error then arrives during the new round.
    f.audio.run_pending();
    f.main.run_pending();
    f.controller->begin(VoiceAction::dictate);  // again, while the first is transcribing
    f.runAll();
    EXPECT_EQ(f.phase(), Phase::listening());
    EXPECT_EQ(*f.controller->fix(), std::nullopt);
    EXPECT_TRUE(*f.controller->ageConfirmNeeded()) << "the age flag is set also for a stale round";

    // A stale success inserts nothing and keeps nothing.
    Fixture g;
    g.recordClip(1500);
    g.transcribeTo("你好", std::nullopt);
    g.controller->begin(VoiceAction::dictate);
    g.runAll();
    g.controller->finish();
    g.audio.run_pending();
    g.main.run_pending();
    // Stopping with the request still queued makes the answer that follows belong to no current
    // round.
    g.controller->stopRound(VoiceAction::dictate);
    g.runAll();
    EXPECT_EQ(g.phase(), Phase::idle());
    EXPECT_TRUE(g.inserted.empty());
    EXPECT_TRUE(g.history.empty());
    // A stopped round does not offer its text for copying either, unlike one that fails at
    // insertion.
    EXPECT_EQ(*g.controller->lastText(), std::nullopt);
}

// Once a round has settled there is no current round, so stopRound leaves the final phase to its
// dismiss timer; the overlay's exit dismisses at once.
TEST(VoiceDelivery, StopRoundAfterTheRoundSettled) {
    Fixture f;
    f.recordClip(1500);
    f.transcribeTo("你好", std::nullopt);
    f.round(VoiceAction::dictate);
    ASSERT_EQ(f.phase(), Phase::done());
    f.controller->stopRound(VoiceAction::dictate);
    EXPECT_EQ(f.phase(), Phase::done());
    // No time has passed since the round settled, so the change to idle comes from this call and
    // not from the dismiss timer.
    f.controller->dismissFromOverlay();
    EXPECT_EQ(f.phase(), Phase::idle());
    EXPECT_FALSE(f.overlay.visible());
}

TEST(VoiceDelivery, TidyConsentNoticeAfterTheSettle) {
    Fixture f;
    f.recordClip(1500);
    f.transcribeTo("你好", std::nullopt, bind::TidyStatus::consentRequired);
    f.round(VoiceAction::dictate);
    EXPECT_TRUE(f.noted("Mac 转写成功：m4a 4 字节，停下到出结果 0 ms，整理 consentRequired"));
    // The notice comes 1800 ms after the settle, checked on both sides of the limit. That is later
    // than the 540 ms of the done phase, so the two do not overlap.
    f.main.advance(1799);
    EXPECT_EQ(f.consentNotices, 0);
    f.main.advance(1);
    EXPECT_EQ(f.consentNotices, 1);
}

// Two segments are sent during the recording, and the recorder then reports how many it cut. If
// the counts agree, the session finishes with the tail. If they differ, a segment went missing, so
// the session is cancelled and the whole clip is uploaded instead.
TEST(VoiceDelivery, SegmentedRounds) {
    for (const int cut : {2, 3}) {
        SCOPED_TRACE(cut);
        Fixture f;
        f.segmented = true;
        f.session = std::make_shared<bind::fakes::FakeVoiceSession>();
        f.session->onReport = [] {
            return bind::VoiceSessionReport{{{0, "ok", 120}, {1, "pending", std::nullopt}}, "final"};
        };
        // The listener is ignored, so no partial transcript is reported, and the segmented trace
        // has no 识别返回 step.
        f.session->onFinish = [](const bind::TranscribeRequest& r, const std::optional<bind::VoiceSegmentAudio>& tail,
                                 std::shared_ptr<bind::TranscriptListener>) {
            EXPECT_TRUE(tail && tail->durationMs == 800);
            return cloud::CloudOutcome<bind::TranscribeResult>(
                bind::TranscribeResult{r.requestId, "分段的话", std::nullopt, std::nullopt, {}, {}, {}, {}, {}, {}});
        };
        // The whole-clip answer differs from the session's, so the inserted text tells which path
        // was taken.
        f.transcribeTo("整段的话", std::nullopt);
        f.controller->begin(VoiceAction::dictate);
        f.runAll();
        // The upload has its id from the start, because segments leave before there is a request.
        // The round must keep this id after the release, and the whole-clip request must carry it
        // too.
        const std::string id = f.controller->current()->upload->id();
        EXPECT_EQ(f.recorder.starts().at(0).segments, true);
        ASSERT_TRUE(f.recorder.emitSegment({{1, 2}, 1000}));
        ASSERT_TRUE(f.recorder.emitSegment({{3, 4}, 1200}));
        // The stop result holds both the complete clip and the tail: 1000 + 1200 + 800 = 3000 ms.
        // Keeping the complete clip is what makes the fallback possible.
        f.recorder.setStopResult(RecorderStop{RecorderStop::recorded{RecorderRecording{
            RecorderClip{{9, 9, 9}, 3000},
            cloud::VoiceSegmentWriter::Split{cloud::VoiceSegmentWriter::Split::tail{cloud::VoiceSegment{{5}, 800}, cut}}}}});
        f.main.advance(3000);
        f.controller->finish();
        EXPECT_EQ(f.controller->current()->requestId, id);
        f.runAll();
        EXPECT_EQ(f.phase(), Phase::done());
        if (cut == 2) {
            EXPECT_EQ(f.inserted, Strings{"分段的话"});
            EXPECT_TRUE(f.requests.empty());
            EXPECT_EQ(f.session->segments().size(), 2u);
            // Segment 1 is still pending at the release, which gives the 松手时未回 1 段.
            EXPECT_TRUE(f.noted("Mac 说完到写入（毫秒，从松开算）：编码完成 0 → 整理返回 0 → 开始写入 0 → 写入完 0，pasted；"
                                "录音约 3.0 秒；分段 2 段（#0 ok 120 ms，#1 pending）；松手时未回 1 段；尾段 800 ms；final "
                                "请求 0 ms"))
                << ::testing::PrintToString(f.notes);
        } else {
            EXPECT_EQ(f.inserted, Strings{"整段的话"});
            ASSERT_EQ(f.requests.size(), 1u);
            EXPECT_EQ(f.requests[0].requestId, id);
            // At least one cancel is required, and repeated cancels are accepted.
            EXPECT_GE(f.session->cancels(), 1);
            // The trace reports 0 segments although two were emitted, because none of them
            // contributed to the result.
            EXPECT_TRUE(f.noted("Mac 说完到写入（毫秒，从松开算）：编码完成 0 → 识别返回 0 → 整理返回 0 → 开始写入 0 → 写入完 "
                                "0，pasted；录音约 3.0 秒；分段 0 段（没切过，整段）"))
                << ::testing::PrintToString(f.notes);
        }
    }
}

TEST(VoiceDelivery, LatencyEstimateKeepsOnlyItsOwnBase) {
    struct Row {
        const char* name;
        std::optional<std::string> stored;
        double estimate;  // for a 1.5 s clip
    };
    // With 1.0 and 2.0 stored, the learned wait is 1.5, plus 1.5 × 0.06 = 0.09 for the clip. Data
    // learned on base 3.0 does not fit this action's 2.2 and is dropped, as is unreadable data, so
    // both fall back to 2.2 + 0.09.
    const std::vector<Row> rows = {
        {"nothing stored", std::nullopt, 2.2 + 0.09},
        {"learned", R"({"residuals":[1.0,2.0],"initialBase":2.2})", 1.5 + 0.09},
        {"another base", R"({"residuals":[1.0],"initialBase":3.0})", 2.2 + 0.09},
        {"not JSON", "{", 2.2 + 0.09},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        if (row.stored) {
            // Stored before the controller is first asked for an estimate, so that it has to load
            // this value.
            ASSERT_TRUE(f.defaults->set("mac.voiceLatency.dictate", os::defaults::Data{*row.stored}));
        }
        EXPECT_NEAR(f.controller->latencyEstimate(VoiceAction::dictate).estimate(1.5), row.estimate, 1e-9);
        f.controller->recordLatency(VoiceAction::dictate, 1.0, 1.5);
        auto after = storedLatency(f, "mac.voiceLatency.dictate");
        ASSERT_TRUE(after);
        EXPECT_EQ(after->initialBase, 2.2);
        // The usable history grows from two residuals to three. In the other rows a new history
        // with one residual replaces whatever was stored.
        EXPECT_EQ(after->residuals.size(), std::string(row.name) == "learned" ? 3u : 1u);
    }
    Fixture f;
    // Translation starts from a longer base than the 2.2 of dictation, so the two actions cannot
    // share stored data.
    EXPECT_EQ(f.controller->latencyEstimate(VoiceAction::translate).initialBase, 3.6);
}

TEST(VoiceDelivery, SegmentNote) {
    // Covers the three segment states. A pending segment has no time to print and is the one
    // counted as not returned, while a failed one did return and shows its 95 ms.
    const bind::VoiceSessionReport report{{{0, "ok", 310}, {1, "pending", std::nullopt}, {2, "failed", 95}}, "final"};
    EXPECT_EQ(VoiceController::segmentNote(report, 640, 212),
              "分段 3 段（#0 ok 310 ms，#1 pending，#2 failed 95 ms）；松手时未回 1 段；尾段 640 ms；final 请求 212 ms");
    // A missing tail is written as dropped and not as 0 ms, an empty list leaves the brackets
    // empty, and the report's last word names the closing request.
    EXPECT_EQ(VoiceController::segmentNote(bind::VoiceSessionReport{{}, "whole"}, std::nullopt, 0),
              "分段 0 段（）；松手时未回 0 段；尾段丢弃；whole 请求 0 ms");
}

TEST(ProblemMessage, EveryNoticeHasItsSentence) {
    using P = bind::CloudProblem;
    // Problems that share a notice read the same.
    EXPECT_EQ(problemMessage(P::notSignedIn), "登录 Tavik 后可用");
    EXPECT_EQ(problemMessage(P::offline), "当前无网络");
    EXPECT_EQ(problemMessage(P::memberRestricted), "会员 AI 已被限制，请联系 Tavik 支持");
    // The two consent problems are compared with each other and then one with the literal text,
    // which pins both.
    EXPECT_EQ(problemMessage(P::consentAssist), problemMessage(P::consentSpeech));
    EXPECT_EQ(problemMessage(P::consentAssist), "AI 处理已关闭");
}

}  // namespace
}  // namespace tavik::app
