// The sheets' rules against the real core and Cloud over the loopback fake cloud, the real input
// history in a temporary container, and the assist gate on the virtual clock.
#include "app/dictation/problem_message.h"
#include "app/pages/history/history_save_model.h"
#include "app/pages/history/sheets/copy_block.h"
#include "app/pages/history/sheets/feedback_sheet_model.h"
#include "app/pages/history/sheets/history_save_sheet_model.h"
#include "app/pages/history/sheets/retidy_sheet_model.h"
#include "app/testing/fake_account_model.h"
#include "base/uuid.h"
#include "cloud/jobs/history_saving.h"
#include "cloud/service/cloud.h"
#include "cloud/transport/network_path.h"
#include "cloud/transport/url_session_transport.h"
#include "os/defaults/defaults.h"
#include "os/keychain/keychain.h"
#include "platform/account/account_keychain.h"
#include "os/dispatch/manual_executor.h"
#include "platform/settings/tavik_settings.h"
#include "testing/dictation/signed_in_cloud.h"
#include "testing/fake_cloud/fake_cloud.h"
#include "testing/temp_container.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

namespace tavik::app {
namespace {

using namespace std::chrono_literals;
using cloud::HistoryAssistGate;
using platform::InputHistory;
using testing::FakeCloud;
using Gate = HistoryAssistGate::Action;

// Both re-tidy and feedback go to this one path. Replies are scripted under it and requests are
// picked out by it.
constexpr const char* kAssist = "/functions/v1/keyboard_assist";

FakeCloud::Reply json(int status, std::string body) { return FakeCloud::Reply{.status = status, .body = std::move(body)}; }

// Member order matters here: scoped is built from main and signedIn from temp_ and fake, so each
// must be declared after what it uses. Destruction runs the other way round.
class SheetModelsTest : public testing::TempContainerTest {
protected:
    // The gate's store and clock are static, so every test installs its own: an empty memory
    // store, and the manual executor as clock. That is why main.advance() moves the gate's time.
    SheetModelsTest() : scoped(main) {
        HistoryAssistGate::setDefaultsForTesting(gateDefaults);
        HistoryAssistGate::setClockForTesting(&main);
        account.setSignedIn(std::string(testing::SignedInCloud::kUser));
    }
    // Work still queued in the shared Cloud ends first, then the callbacks it posted to main run
    // while the fixture's members still exist. The gate is released last, because its clock points
    // at main, which dies with this object.
    ~SheetModelsTest() override {
        cloud::Cloud::shared().drainForTesting();
        main.run_pending();
        HistoryAssistGate::setDefaultsForTesting(std::nullopt);
        HistoryAssistGate::setClockForTesting(nullptr);
    }

    // Gives false when the condition has not come true within 30 s, so callers assert on it
    // instead of hanging.
    bool settle(const std::function<bool()>& done) { return main.run_until(done, 30s); }
    // Collects over the whole test, in the order of the fake's request list. A test that sends
    // several times reads its newest body with back(). A body that is not JSON makes parse throw.
    std::vector<nlohmann::json> assistBodies() {
        std::vector<nlohmann::json> out;
        for (const auto& r : fake.requests())
            if (r.path == kAssist) out.push_back(nlohmann::json::parse(r.body));
        return out;
    }

    // A tidied dictation: the words as spoken in raw, the tidy as the result.
    static InputHistory::Entry tidied() {
        // The words in raw and the result differ on purpose: that difference gives the entry an
        // earlier tidy to show, and gives feedback an original and a result that can be told
        // apart.
        InputHistory::Entry e;
        e.id = "E1";
        e.kind = InputHistory::Kind::voice;
        e.raw = "嗯那个明天开会";
        e.result = "明天开会。";
        e.createdAt = 1'700'000'000'000;
        return e;
    }

    FakeCloud fake;
    os::dispatch::ManualExecutor main;
    os::dispatch::ScopedMainExecutor scoped;
    testing::SignedInCloud signedIn{temp_, fake};
    // Kept as a member so that a test can remove a gate's key and open that gate again without
    // waiting on the clock.
    std::shared_ptr<os::defaults::MemoryDefaults> gateDefaults = std::make_shared<os::defaults::MemoryDefaults>();
    FakeAccountModel account;
    std::vector<std::string> traces;
    std::vector<std::string> notices;
    // Counts calls of the feed's change callback, which comes both for a newly recorded version
    // and for a gate that closes.
    int changes = 0;
};

// ---- re-tidy ----

class RetidyTest : public SheetModelsTest {
protected:
    // The environment names no cloud, so these models use Cloud::shared(), the one the fixture
    // drains and the signed-out test resets. Consent notices and trace lines land in the fixture's
    // vectors.
    std::shared_ptr<RetidySheetModel> make(InputHistory::Entry entry = tidied()) {
        RetidySheetModel::Environment env;
        env.postTidyConsent = [this] { notices.push_back("mac.tidyConsentNeeded"); };
        env.clock = &main;
        env.trace = [this](std::string_view line) { traces.emplace_back(line); };
        return RetidySheetModel::create(std::move(entry), account, [this] { ++changes; }, std::move(env));
    }
    // A fatal assertion in a helper returns from the helper alone, so after a timeout the calling
    // test still runs its next lines.
    void run(RetidySheetModel& model) {
        model.start();
        ASSERT_TRUE(settle([&] { return model.state() != RetidySheetModel::State::waiting; }));
    }
};

// Each row sends one answer through a fresh model and checks everything it may touch: text,
// problem line, gate, feed, history and consent notice.
TEST_F(RetidyTest, OutcomesByAnswer) {
    struct Case {
        const char* name;
        FakeCloud::Reply reply;
        std::optional<std::string> result;
        std::optional<std::string> problem;
        // True just for the refused, non-retryable 400. A tidy_status other than ok comes with
        // HTTP 200 and leaves the gate open.
        bool gateClosed;
        int changes;
        int recorded;
        int notices;
    };
    // The core takes an HTTP 429 as a retryable outage (tried again, then `unavailable`).
    const std::string limited = "这次没整理成：" + problemMessage(bind::CloudProblem::unavailable);
    // The second row's text equals the entry's result: it is shown, but nothing is recorded and
    // the feed is not called. The third row is the reverse, one feed call with nothing recorded,
    // because the gate closed.
    const Case cases[] = {
        {"tidied", json(200, R"({"tidy_status":"ok","tidied_text":"明天下午开会。"})"), "明天下午开会。", {}, false, 1, 1, 0},
        {"same as the entry", json(200, R"({"tidy_status":"ok","tidied_text":"明天开会。"})"), "明天开会。", {}, false, 0, 0, 0},
        {"no answer", json(400, R"({"code":"KEYBOARD_BAD_REQUEST","retryable":false})"), {}, "重新整理暂不可用，稍后再试", true, 1, 0, 0},
        {"rate limited status", json(200, R"({"tidy_status":"rate_limited"})"), {}, "这次没整理成：操作太快了", false, 0, 0, 0},
        {"timeout status", json(200, R"({"tidy_status":"timeout"})"), {}, "这次没整理成", false, 0, 0, 0},
        {"consent status", json(200, R"({"tidy_status":"consent_required"})"), {}, "这次没整理成：要先同意语音自动整理", false, 0, 0, 1},
        {"429", json(429, R"({"code":"RATE_LIMITED","retryable":true})"), {}, limited, false, 0, 0, 0},
    };
    // Keep the 429 row last. It queues six replies, and those the core does not use up could
    // otherwise answer the next row's request.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one fixture, so counters and gate are reset here. Without removing the
        // key, the gate closed by the "no answer" row would still be closed in the rows after it.
        changes = 0;
        notices.clear();
        (void)gateDefaults->remove(HistoryAssistGate::key(Gate::retidy));
        // History is not cleared between rows, so each row is measured as growth: the first adds
        // one entry, and the others must leave the size as they found it.
        const auto before = InputHistory::load(main.wall_ms()).size();
        // The core tries a 429 again: every try gets it.
        for (int i = 0; i < (std::string(c.name) == "429" ? 6 : 1); ++i) fake.script(kAssist, c.reply);
        auto model = make();
        run(*model);
        EXPECT_EQ(*model->result(), c.result);
        EXPECT_EQ(*model->problem(), c.problem);
        // Available is the opposite of closed, hence the negation.
        EXPECT_EQ(HistoryAssistGate::available(Gate::retidy), !c.gateClosed);
        EXPECT_EQ(changes, c.changes);
        EXPECT_EQ(InputHistory::load(main.wall_ms()).size(), before + c.recorded);
        EXPECT_EQ(notices.size(), std::size_t(c.notices));
    }
}

TEST_F(RetidyTest, RecordsANewVoiceEntryAndLeavesTheOldOne) {
    // Dated one second before the clock, so the version recorded during the run is the newer one
    // and comes first in the list loaded afterwards.
    ASSERT_TRUE(InputHistory::record(InputHistory::Kind::voice, "", "明天开会。", std::string_view("嗯那个明天开会"),
                                     main.wall_ms() - 1000));
    auto old = InputHistory::load(main.wall_ms());
    ASSERT_EQ(old.size(), 1u);
    fake.script(kAssist, json(200, R"({"tidy_status":"ok","tidied_text":"明天下午开会。"})"));
    auto model = make(old[0]);
    EXPECT_EQ(model->source(), "嗯那个明天开会");
    EXPECT_EQ(model->previous(), std::optional<std::string>("明天开会。"));
    run(*model);

    auto now = InputHistory::load(main.wall_ms());
    ASSERT_EQ(now.size(), 2u);
    // The whole entry is compared, id and time included, so an update in place would fail here
    // even if the text stayed the same.
    EXPECT_EQ(now[1], old[0]);
    EXPECT_EQ(now[0].kind, InputHistory::Kind::voice);
    EXPECT_EQ(now[0].source, "");
    EXPECT_EQ(now[0].result, "明天下午开会。");
    // The new entry carries the spoken words along, so it can be tidied again from the same raw
    // text.
    EXPECT_EQ(now[0].raw, std::optional<std::string>("嗯那个明天开会"));

    const auto bodies = assistBodies();
    ASSERT_EQ(bodies.size(), 1u);
    // The request holds the words as spoken, not the earlier tidy "明天开会。", so a second tidy does
    // not build on the first.
    EXPECT_EQ(bodies[0]["text"], "嗯那个明天开会");
    const std::string id = bodies[0]["request_id"];
    EXPECT_TRUE(base::is_uuid(id));
    // Parsing the id and writing it out in upper case gives the same text only if it was upper
    // case already. An id with a lower-case "a" would come back with "A" and fail.
    EXPECT_EQ(id, base::uuid_text(*base::parse_uuid(id), base::UuidCase::upper));
}

// Nothing stored, 0 and 1 are all sent as tidy 1, and 2 is sent as 2. A stored 0 therefore does
// not turn a re-tidy off.
TEST_F(RetidyTest, StoredLevelPicksTheTidy) {
    const std::pair<std::optional<std::int64_t>, int> cases[] = {{std::nullopt, 1}, {0, 1}, {1, 1}, {2, 2}};
    for (const auto& [stored, tidy] : cases) {
        auto store = platform::TavikSettings::store();
        // An absent key and a stored 0 are separate cases, so the first row removes the key
        // instead of writing a value.
        if (stored) (void)store->set(platform::TavikSettings::voiceTidyLevelKey, *stored);
        else (void)store->remove(platform::TavikSettings::voiceTidyLevelKey);
        // A timeout status records nothing and leaves the gate open, so one row cannot affect the
        // next.
        fake.script(kAssist, json(200, R"({"tidy_status":"timeout"})"));
        // The temporary shared_ptr lives until the end of this full statement, which keeps the
        // model alive for the whole run.
        run(*make());
        EXPECT_EQ(assistBodies().back()["tidy"], tidy) << (stored ? *stored : -1);
    }
}

// Both passes interfere after the request has started and before main runs its answer: first the
// sheet closes, then another user signs in.
TEST_F(RetidyTest, NothingRecordedWhenClosedOrTheUserChanged) {
    for (const bool closeFirst : {true, false}) {
        fake.script(kAssist, json(200, R"({"tidy_status":"ok","tidied_text":"明天下午开会。"})"));
        auto model = make();
        model->start();
        if (closeFirst) model->close();
        else account.setSignedIn(std::string("user-2"));
        // The model still takes the answer and leaves the waiting state. What is dropped is the
        // recording and the call to the feed.
        ASSERT_TRUE(settle([&] { return model->state() != RetidySheetModel::State::waiting; }));
        EXPECT_EQ(*model->result(), std::optional<std::string>("明天下午开会。"));
        EXPECT_TRUE(InputHistory::load(main.wall_ms()).empty());
        EXPECT_EQ(changes, 0);
        account.setSignedIn(std::string(testing::SignedInCloud::kUser));
    }
}

TEST_F(RetidyTest, AVersionThatCannotBeRecordedStaysShownAndIsTraced) {
    // The history directory is a file: the write fails.
    const auto blocked = temp_.root() / "blocked";
    { std::ofstream(blocked) << "x"; }
    // The override is static, so it covers just this run and is lifted before the assertions
    // below, where a failed ASSERT would leave the test early.
    InputHistory::setDirectoryOverride(blocked);
    fake.script(kAssist, json(200, R"({"tidy_status":"ok","tidied_text":"明天下午开会。"})"));
    auto model = make();
    run(*model);
    InputHistory::setDirectoryOverride(std::nullopt);
    EXPECT_EQ(*model->result(), std::optional<std::string>("明天下午开会。"));
    ASSERT_EQ(traces.size(), 1u);
    // rfind with position 0 finds the prefix at the very start or not at all. The text after the
    // colon is left unchecked and goes into the failure message.
    EXPECT_EQ(traces[0].rfind("Mac 重新整理的新版本没存上：", 0), 0u) << traces[0];
    // The feed has nothing new to load when the write failed, so it is not called.
    EXPECT_EQ(changes, 0);
}

TEST_F(RetidyTest, FailuresOfTheCall) {
    // Offline: the transport's path says so before any request.
    cloud::Cloud offline(std::make_shared<cloud::URLSessionTransport>(std::make_shared<cloud::FakeNetworkPath>(false)));
    // Points away from the fake while the offline Cloud is in use, so the fake could not answer a
    // request that went out after all.
    temp_.set_env("TAVIK_API_BASE_GLOBAL", "http://127.0.0.1:9");
    RetidySheetModel::Environment env;
    env.cloud = &offline;
    // Built by hand instead of with make(), because this model needs its own cloud in the
    // environment.
    auto model = RetidySheetModel::create(tidied(), account, [this] { ++changes; }, std::move(env));
    run(*model);
    EXPECT_EQ(*model->problem(), "这次没整理成：" + problemMessage(bind::CloudProblem::offline));
    // The offline Cloud is a local object and the base URL changes on the next line, so its work
    // has to end first.
    offline.drainForTesting();
    temp_.set_env("TAVIK_API_BASE_GLOBAL", fake.baseUrl());

    // Signed out: the stored session is gone.
    platform::AccountKeychain::setKeychainForTesting(std::make_shared<os::keychain::MemoryKeychain>());
    // The empty keychain is put in place before the reset, so that the shared Cloud starts over
    // without the stored session.
    cloud::Cloud::shared().resetForTesting();
    auto signedOut = make();
    run(*signedOut);
    EXPECT_EQ(*signedOut->problem(), "这次没整理成：" + problemMessage(bind::CloudProblem::notSignedIn));
    EXPECT_EQ(changes, 0);
    // Neither being offline nor being signed out closes the gate, since the service has refused
    // nothing in either case.
    EXPECT_TRUE(HistoryAssistGate::available(Gate::retidy));
}

TEST_F(RetidyTest, TheGateOpensAgainAfterTwelveHours) {
    fake.script(kAssist, json(400, R"({"code":"KEYBOARD_BAD_REQUEST","retryable":false})"));
    run(*make());
    EXPECT_FALSE(HistoryAssistGate::available(Gate::retidy));
    // 43'200'000 ms is 12 × 60 × 60 × 1000. The gate is still closed at exactly twelve hours and
    // opens one millisecond later.
    main.advance(43'200'000);
    EXPECT_FALSE(HistoryAssistGate::available(Gate::retidy));
    main.advance(1);
    EXPECT_TRUE(HistoryAssistGate::available(Gate::retidy));
}

// ---- feedback ----

class FeedbackTest : public SheetModelsTest {
protected:
    // The entry is passed without a move because entry.result is read in the same call, and the
    // order in which arguments are evaluated is not fixed.
    std::shared_ptr<FeedbackSheetModel> make(FeedbackSheetModel::Environment env = {}) {
        auto entry = tidied();
        return FeedbackSheetModel::create(entry, [this] { ++changes; }, entry.result, std::move(env));
    }
    // The first assertion needs sending() to be true as soon as send() returns, before main has
    // run anything. The views rely on that to disable their buttons at once.
    void send(FeedbackSheetModel& model) {
        model.send();
        ASSERT_TRUE(model.sending());
        ASSERT_TRUE(settle([&] { return !model.sending(); }));
    }
};

// While editing, input counts as unsent only if the text differs from the result or the note is
// not empty. Typing the original text back clears it.
TEST_F(FeedbackTest, UnsentInputByStep) {
    auto model = make();
    EXPECT_FALSE(model->hasUnsentInput());
    model->setCorrected("明天开会！");
    EXPECT_TRUE(model->hasUnsentInput());
    model->setCorrected("明天开会。");
    EXPECT_FALSE(model->hasUnsentInput());
    model->limitNote("错了");
    EXPECT_TRUE(model->hasUnsentInput());
    model->limitNote("");
    model->next();
    EXPECT_EQ(model->step(), FeedbackSheetModel::Step::confirming);
    // Text and note are both untouched here, so it is the confirm step itself that counts as
    // unsent. Going back returns to comparing the fields.
    EXPECT_TRUE(model->hasUnsentInput());
    model->back();
    EXPECT_FALSE(model->hasUnsentInput());
}

TEST_F(FeedbackTest, NoteKeepsItsFirst500Scalars) {
    auto model = make();
    std::string note;
    // 600 characters of three bytes make 1800 bytes, and 1500 remain. A limit of 500 bytes would
    // have kept 166 characters and cut through the next one.
    for (int i = 0; i < 600; ++i) note += "字";  // three bytes each
    model->limitNote(note);
    EXPECT_EQ(model->note().size(), 500u * 3);
    EXPECT_EQ(FeedbackSheetModel::noteMax(), 500u);
    // A later call replaces the whole note and does not add to the one before.
    model->limitNote("短");
    EXPECT_EQ(model->note(), "短");
}

TEST_F(FeedbackTest, SendsTheDraftAsTrimmed) {
    struct Case {
        const char* corrected;
        const char* note;
        std::optional<std::string> sentCorrected;
        std::optional<std::string> sentNote;
    };
    // The first text is the result again once trimmed, and its note is only a full-width and a
    // plain space, so both fields drop out. The second row keeps both, without the outer spaces.
    const Case cases[] = {
        {"  明天开会。\n", "　 ", std::nullopt, std::nullopt},
        {"明天下午开会。", " 少了下午 ", "明天下午开会。", "少了下午"},
    };
    for (const auto& c : cases) {
        fake.script(kAssist, json(200, R"({"ok":true})"));
        auto model = make();
        model->setCorrected(c.corrected);
        model->limitNote(c.note);
        model->next();
        const auto draft = model->draft();
        ASSERT_TRUE(draft);
        EXPECT_EQ(draft->corrected, c.sentCorrected);
        EXPECT_EQ(draft->note, c.sentNote);
        send(*model);
        EXPECT_TRUE(model->sent());
        // In the second row the text still differs from the result, so it is the sent state that
        // ends the unsent input.
        EXPECT_FALSE(model->hasUnsentInput());
        const auto body = assistBodies().back();
        EXPECT_EQ(body["action"], "feedback");
        EXPECT_EQ(body["original"], "嗯那个明天开会");
        EXPECT_EQ(body["result"], "明天开会。");
        // contains() is also true for a key with a null value, so a field without content has to
        // be left out of the body altogether.
        EXPECT_EQ(body.contains("corrected"), c.sentCorrected.has_value());
        if (c.sentCorrected) { EXPECT_EQ(body["corrected"], *c.sentCorrected); }
        EXPECT_EQ(body.contains("note"), c.sentNote.has_value());
        if (c.sentNote) { EXPECT_EQ(body["note"], *c.sentNote); }
    }
}

TEST_F(FeedbackTest, FailuresKeepTheConfirmStep) {
    // The service takes no feedback now: the gate closes and the feed hears of it.
    fake.script(kAssist, json(400, R"({"code":"KEYBOARD_BAD_REQUEST","retryable":false})"));
    auto model = make();
    model->next();
    send(*model);
    EXPECT_EQ(model->problem(), std::optional<std::string>("反馈暂不可用，稍后再试"));
    EXPECT_EQ(model->step(), FeedbackSheetModel::Step::confirming);
    EXPECT_FALSE(HistoryAssistGate::available(Gate::feedback));
    // This one call comes from the gate closing. The offline half below must leave the count at 1.
    EXPECT_EQ(changes, 1);
    model->back();
    // Going back to edit clears the old problem line.
    EXPECT_EQ(model->problem(), std::nullopt);

    // Offline, twice: each send carries a new id, the gate and the feed are left alone.
    cloud::Cloud offline(std::make_shared<cloud::URLSessionTransport>(std::make_shared<cloud::FakeNetworkPath>(false)));
    std::vector<std::string> ids;
    FeedbackSheetModel::Environment env;
    env.cloud = &offline;
    // Replaces the id source to see what each send asks for. The vector is declared before the
    // model and its environment, so the reference stays valid.
    env.newId = [&ids] {
        ids.push_back(*base::random_uuid());
        return ids.back();
    };
    (void)gateDefaults->remove(HistoryAssistGate::key(Gate::feedback));
    temp_.set_env("TAVIK_API_BASE_GLOBAL", "http://127.0.0.1:9");
    auto away = make(env);
    away->next();
    send(*away);
    // A second send straight from the confirm step: a failure leaves the model ready to try again,
    // without going back first.
    send(*away);
    offline.drainForTesting();
    temp_.set_env("TAVIK_API_BASE_GLOBAL", fake.baseUrl());
    EXPECT_EQ(away->problem(), "没发出去：" + problemMessage(bind::CloudProblem::offline));
    EXPECT_EQ(away->step(), FeedbackSheetModel::Step::confirming);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_TRUE(HistoryAssistGate::available(Gate::feedback));
    EXPECT_EQ(changes, 1);
}

// The pending answer has to keep the model alive by itself. Otherwise a user who closes the sheet
// right after sending would leave the gate open and the feed unaware.
TEST_F(FeedbackTest, ASendOutlivesItsSheet) {
    fake.script(kAssist, json(400, R"({"code":"KEYBOARD_BAD_REQUEST","retryable":false})"));
    std::weak_ptr<FeedbackSheetModel> weak;
    {
        auto model = make();
        weak = model;
        model->next();
        model->send();
    }  // the sheet let go of it
    // The test holds no model to ask any more, so the feed's callback serves as the sign that the
    // answer arrived.
    ASSERT_TRUE(settle([&] { return changes == 1; }));
    EXPECT_FALSE(HistoryAssistGate::available(Gate::feedback));
    // Lets callbacks still queued on main finish and release their hold on the model before the
    // check that nothing keeps it.
    main.run_pending();
    EXPECT_TRUE(weak.expired());
}

// ---- save report ----

class SaveSheetTest : public SheetModelsTest {
protected:
    // The save hook is static and may capture a test's locals. This body runs before the base
    // destructor drains the Cloud, so the hook is gone by then.
    ~SaveSheetTest() override { cloud::HistorySaving::setSaveForTesting({}); }

    static cloud::HistorySaving::Failure failure(const std::string& id, bind::CloudProblem problem) {
        InputHistory::Entry e;
        e.id = id;
        e.result = "条目 " + id;
        return {{e}, problem};
    }
    // Page openings and dismissals go into one list, so tests can check their order as well as
    // their number.
    HistorySaveSheetModel make(cloud::HistorySaving::Report initial) {
        return HistorySaveSheetModel(std::move(initial), account, saves, [this](MainPage p) {
            events.push_back(std::string("open ") + std::string(p.rawValue()));
        }, [this] { events.emplace_back("dismiss"); });
    }

    HistorySaveModel saves;
    std::vector<std::string> events;
};

// An offline failure gets an extra clause saying it is sent again later. A too-long entry gets its
// plain message, as waiting does not help it.
TEST_F(SaveSheetTest, FailureLinesAndLead) {
    EXPECT_EQ(saveFailureLine(bind::CloudProblem::offline),
              problemMessage(bind::CloudProblem::offline) + "，之后会自动补发");
    EXPECT_EQ(saveFailureLine(bind::CloudProblem::tooLong), problemMessage(bind::CloudProblem::tooLong));

    using P = bind::CloudProblem;
    using A = bind::SaveFailureAction;
    struct Case {
        std::vector<P> problems;
        std::size_t lead;
        std::optional<A> action;
        const char* label;
    };
    // The lead is not simply the first failure. In the first row, sign-in at index 2 goes before
    // the retry at index 0; in the third, settings goes before a failure with no action. Equal
    // ones keep the earliest.
    const Case cases[] = {
        {{P::offline, P::tooLong, P::sessionExpired}, 2, A::signIn, "去登录"},
        {{P::offline, P::offline}, 0, A::retry, "重试没存成的"},
        {{P::tooLong, P::consentAssist}, 1, A::settings, "去设置里打开"},
        {{P::tooLong, P::tooLong}, 0, std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        cloud::HistorySaving::Report report{"R", 0, {}};
        for (std::size_t i = 0; i < c.problems.size(); ++i)
            report.failures.push_back(failure("F" + std::to_string(i), c.problems[i]));
        auto model = make(report);
        const auto lead = model.shownReport().lead();
        // A report with failures has a lead even when nothing can be done about it, and then the
        // action is empty. Without failures there is no lead at all.
        ASSERT_TRUE(lead);
        EXPECT_EQ(lead->first.id(), "F" + std::to_string(c.lead));
        EXPECT_EQ(lead->second, c.action);
        if (c.action) { EXPECT_EQ(saveFailureActionLabel(*c.action), c.label); }
    }
}

// The sheet is dismissed before the page opens. Both actions lead to the same account page.
TEST_F(SaveSheetTest, SignInAndSettingsCloseThenShowTheAccountPage) {
    for (auto action : {bind::SaveFailureAction::signIn, bind::SaveFailureAction::settings}) {
        events.clear();
        auto model = make({"R", 0, {failure("F", bind::CloudProblem::sessionExpired)}});
        model.act(action);
        EXPECT_EQ(events, (std::vector<std::string>{"dismiss", "open account"}));
    }
}

TEST_F(SaveSheetTest, RetryFollowsTheSameReport) {
    int calls = 0;
    account.setAiProcessingValue(true);
    cloud::HistorySaving::setSaveForTesting([&calls](const bind::SaveRequest&, auto done) {
        ++calls;
        // Posted instead of called directly, so that saving() stays true until main runs and the
        // calls dropped in between can be checked.
        os::dispatch::main_executor().post([done] { done(bind::SaveResult{"id", "note"}); });
    });
    const cloud::HistorySaving::Report initial{
        "R1", 1, {failure("A", bind::CloudProblem::offline), failure("B", bind::CloudProblem::offline)}};
    auto model = make(initial);
    // Another batch's report leaves the sheet on its own.
    saves.report().set(cloud::HistorySaving::Report{"R0", 5, {}});
    // The sheet goes by the report's id: "R0" is ignored, while the retry's result, which keeps
    // "R1", is taken over below.
    EXPECT_EQ(model.shownReport(), initial);

    model.act(bind::SaveFailureAction::retry);
    EXPECT_TRUE(model.saving());
    model.act(bind::SaveFailureAction::retry);  // dropped while saving
    model.done();                               // so is "完成"
    EXPECT_TRUE(events.empty());
    ASSERT_TRUE(settle([&] { return !model.saving(); }));
    // One save for each of the two failures. Had the second retry not been dropped, there would be
    // more calls.
    EXPECT_EQ(calls, 2);
    const auto shown = model.shownReport();
    EXPECT_EQ(shown.id, "R1");
    // One saved before plus the two retried now makes 3, so the count goes on from the old report
    // instead of starting again.
    EXPECT_EQ(shown.saved, 3);
    EXPECT_TRUE(shown.failures.empty());
    EXPECT_FALSE(shown.lead());
}

TEST(CopyBlockTest, OnePlainTextItemReplacesTheClipboard) {
    os::pasteboard::FakePasteboard board;
    // Starts with an item in two formats, so the check below shows that the image goes as well as
    // the old text.
    board.set({{{"image/png", "png"}, {"text/plain", "old"}}});
    // The empty text is a case of its own: it still replaces the clipboard with one empty text
    // item.
    for (const std::string text : {"第一行\n第二行", ""}) {
        CopyBlock{"原话", text}.copy(board);
        EXPECT_EQ(board.current(), (os::pasteboard::Contents{{{"text/plain", text}}}));
    }
}

}  // namespace
}  // namespace tavik::app
