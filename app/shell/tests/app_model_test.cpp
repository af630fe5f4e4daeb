// The app model on the manual executor with fakes around it: launch routing, shortcut routing,
// the subscriptions, the status line, the bindings and the record mode.
#include "app/shell/app_model.h"
#include "app/shell/menu_content.h"

#include "app/shell/url_opener.h"
#include "app/testing/fake_account_model.h"
#include "app/testing/fake_app_model.h"
#include "app/testing/fake_prompt_presenter.h"
#include "os/dispatch/manual_executor.h"
#include "os/keys/fake_key_source.h"
#include "os/keys/key_layout.h"

#include <gtest/gtest.h>

namespace tavik::app {
namespace {

using Event = ShortcutEngine::Event;
using Phase = VoiceControllerInterface::Phase;
using os::audio::MicrophoneStatus;
using Strings = std::vector<std::string>;
using Show = FakeOnboarding::Show;
using Recording = ShortcutEngine::Recording;

// Builds an AppModel around fakes and checks how launches, shortcuts, permissions, sign-in and
// notices come out as windows shown, voice and account calls and stored settings. A test prepares
// the fakes, calls make(), drives the model or emits on a fake, then reads what the fakes
// recorded. The windows come from factories that leave a raw pointer in the fixture, null until
// the model first needs one. Work posted to the main executor waits for run_pending(), as key
// reports and consent notices do, while calls on the model and signals from the fakes act at once.
constexpr Shortcut kRightOption{61, 0};
constexpr Shortcut kRightCommand{54, 0};
// 0xC0000 carries both modifiers, shown as Ctrl Alt E in the status line. The two keys above have
// 0 since the key itself is the modifier.
constexpr Shortcut kCtrlOptE{14, 0xC0000};

// model_ is declared last and so destroyed first, while the fakes, signals and counters its
// callbacks reach through this are still alive. systemPrompt_ must likewise stay below presenter_
// and frontmost_, which it is built from, and scope_ below executor_.
class AppModelTest : public ::testing::Test {
protected:
    // The key layout is a setting of the whole process. It is built here from an empty name table,
    // or left unset if that fails, and the destructor takes it back so that no later test runs
    // with it.
    AppModelTest() : scope_(executor_) {
        auto us = os::keys::KeyLayout::from_names({});
        os::keys::install_key_layout(us.ok() ? us.value() : nullptr);
    }
    ~AppModelTest() override { os::keys::install_key_layout(nullptr); }

    // Builds a new model from the fakes as they stand, so a test that swaps defaults_ must do so
    // before this call. The returned reference holds until the next make(), which replaces model_.
    // Nothing is launched yet; the launch test calls start() itself.
    AppModel& make() {
        auto g = std::make_unique<os::keys::FakeKeySource>();
        // Kept before the move below hands the source to the monitor. From then on keys_ is
        // borrowed and is good only as long as that monitor lives.
        keys_ = g.get();
        ShortcutMonitor::Options options;
        // Follows the executor's clock, turned from milliseconds into nanoseconds: at 250 ms it
        // gives 250,000,000. advance() therefore moves the key timing and the timers together.
        options.uptime = [this] { return static_cast<std::uint64_t>(executor_.monotonic_ms()) * 1'000'000; };
        options.trace = [](std::string_view) {};
        AppModel::Parts parts{.main = executor_};
        parts.defaults = defaults_;
        parts.account = account_;
        parts.permissions = permissions_;
        parts.voice = voice_;
        parts.resetHistorySaves = [this] { ++historyResets_; };
        parts.shortcutMonitor = ShortcutMonitor::create(std::move(g), nullptr, std::move(options));
        // Called when the model first needs a main window, not by make() itself: ChangesOfUser
        // counts 0 windows after make() and 1 at its end.
        parts.makeMainWindow = [this](AppModel&) {
            auto w = std::make_unique<FakeMainWindow>();
            mainWindow_ = w.get();
            ++windowsMade_;
            return w;
        };
        parts.makeOnboarding = [this](AppModel&) {
            auto w = std::make_unique<FakeOnboarding>();
            onboarding_ = w.get();
            return w;
        };
        parts.notices = &notices_;
        parts.wakes = [this](auto cb) { return wakes_.connect(std::move(cb)); };
        parts.focusLosses = [this](auto cb) { return focusLost_.connect(std::move(cb)); };
        parts.networkUp = [this](auto cb) { return network_.connect(std::move(cb)); };
        parts.canCapture = [this] { return canCapture_; };
        parts.prompts = &systemPrompt_;
        parts.note = [this](std::string_view line) { traces_.emplace_back(line); };
        model_ = AppModel::create(std::move(parts));
        return *model_;
    }

    void signIn(std::optional<std::string> user) { account_->setSignedIn(std::move(user)); }
    // The account model's calls of one kind ("refreshIfStale", "answerTidyConsent", ...).
    Strings accountCalls(std::string_view kind) const {
        Strings out;
        // Matches the start only, as entries carry their arguments: "answerTidyConsent" finds
        // "answerTidyConsent yes u1".
        for (const std::string& call : account_->calls())
            if (call.starts_with(kind)) out.push_back(call);
        return out;
    }
    void setOnboarded(bool on) { (void)defaults_->set(AppModel::onboardedKey, on); }

    os::dispatch::ManualExecutor executor_;
    os::dispatch::ScopedMainExecutor scope_;
    std::shared_ptr<os::defaults::Defaults> defaults_ = std::make_shared<os::defaults::MemoryDefaults>();
    std::shared_ptr<FakePermissions> permissions_ =
        std::make_shared<FakePermissions>(MicrophoneStatus::authorized, true);
    std::shared_ptr<FakeVoiceController> voice_ = std::make_shared<FakeVoiceController>();
    // Signed in before any model exists, so make() starts with u1 and sees no change of user.
    std::shared_ptr<FakeAccountModel> account_ = [] {
        auto account = std::make_shared<FakeAccountModel>();
        account->setSignedIn("u1");
        return account;
    }();
    os::observe::Signal<> wakes_, focusLost_, network_;
    os::notices::MemoryNoticeCenter notices_;
    os::keys::FakeKeySource* keys_ = nullptr;
    FakeMainWindow* mainWindow_ = nullptr;
    FakeOnboarding* onboarding_ = nullptr;
    int windowsMade_ = 0;
    int historyResets_ = 0;
    bool canCapture_ = true;
    FakePromptPresenter presenter_;
    os::frontmost::FakeFrontmost frontmost_;
    SystemPrompt systemPrompt_{presenter_, frontmost_};
    Strings traces_;
    std::shared_ptr<AppModel> model_;
};

TEST_F(AppModelTest, LaunchRouting) {
    struct Row {
        const char* name;
        // Empty means nothing was ever stored, as on a first launch; it must lead to the same
        // onboarding as a stored false.
        std::optional<bool> onboarded;
        bool signedIn;
        MicrophoneStatus microphone;
        bool trusted;
        std::vector<Show> onboarding;
        std::vector<std::optional<MainPage::Case>> mainWindow;
        Strings traces;
    };
    const auto denied = MicrophoneStatus::denied, ok = MicrophoneStatus::authorized;
    // A Show pairs a step with whether only that step is wanted: {nullopt, false} is the whole
    // walk, {microphone, true} the one missing piece. Unfinished onboarding comes before sign-in
    // and permissions, and with both permissions missing the microphone is asked for first. An
    // empty page in mainWindow is a show that names no page.
    const std::vector<Row> rows = {
        {"first launch, signed in", std::nullopt, true, ok, true, {{std::nullopt, false}}, {}, {}},
        {"first launch, signed out", false, false, denied, false, {{std::nullopt, false}}, {}, {}},
        {"onboarded and ready", true, true, ok, true, {}, {}, {}},
        {"accessibility missing", true, true, ok, false, {{OnboardingStep::accessibility, true}}, {},
         {"Mac 启动：引导走完过，缺 accessibility，只补这一项"}},
        {"microphone missing first", true, true, denied, false, {{OnboardingStep::microphone, true}}, {},
         {"Mac 启动：引导走完过，缺 microphone，只补这一项"}},
        {"signed out", true, false, ok, true, {}, {std::nullopt}, {"Mac 启动：没登录，开主窗登录页"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh store per row, or the onboarded flag of an earlier row would still be there for
        // the next.
        defaults_ = std::make_shared<os::defaults::MemoryDefaults>();
        if (row.onboarded) setOnboarded(*row.onboarded);
        signIn(row.signedIn ? std::optional<std::string>("u1") : std::nullopt);
        permissions_->setMicrophone(row.microphone);
        permissions_->setAccessibility(row.trusted);
        // make() calls neither factory, so without this the checks below would read windows of the
        // previous row's model.
        mainWindow_ = nullptr;
        onboarding_ = nullptr;
        traces_.clear();
        AppModel& model = make();
        // Setting the page first must survive a show without a page.
        if (!row.mainWindow.empty()) model.mainWindow().page().set(MainPage::history);
        model.start();
        EXPECT_EQ(onboarding_ ? onboarding_->shows() : std::vector<Show>{}, row.onboarding);
        EXPECT_EQ(mainWindow_ ? mainWindow_->shows() : decltype(row.mainWindow){}, row.mainWindow);
        if (mainWindow_ && !row.mainWindow.empty()) {
            EXPECT_EQ(*mainWindow_->page(), MainPage::history);
        }
        EXPECT_EQ(traces_, row.traces);
        EXPECT_EQ(model.startOpenedWindow(), !row.onboarding.empty() || !row.mainWindow.empty());
    }
}

TEST_F(AppModelTest, ReopenAndContinueSetup) {
    AppModel& model = make();
    model.reopen();  // not onboarded yet
    model.openSetup();
    EXPECT_EQ(onboarding_->shows(), (std::vector<Show>{{std::nullopt, false}, {std::nullopt, false}}));

    setOnboarded(true);
    permissions_->setMicrophone(MicrophoneStatus::denied);
    model.openSetup();  // only the missing step
    // Once onboarded, reopen() goes to the main window even with the microphone denied; only
    // openSetup() goes after the missing step.
    model.reopen();
    EXPECT_EQ(onboarding_->shows().back(), (Show{OnboardingStep::microphone, true}));
    EXPECT_EQ(mainWindow_->shows(), (std::vector<std::optional<MainPage::Case>>{std::nullopt}));

    signIn(std::nullopt);
    model.openSetup();  // onboarded and signed out: the main window's sign-in page
    EXPECT_EQ(mainWindow_->shows().size(), 2u);
    // Still three: two whole walks and one microphone step. Being signed out outranks the
    // microphone, which is still denied here.
    EXPECT_EQ(onboarding_->shows().size(), 3u);
}

TEST_F(AppModelTest, StatusLine) {
    struct Row {
        bool signedIn;
        MicrophoneStatus microphone;
        bool trusted;
        Phase phase;
        RecordMode mode;
        std::optional<Shortcut> dictate;
        std::string line;
    };
    const auto ok = MicrophoneStatus::authorized;
    const auto idle = Phase::idle();
    // Rows are in order of precedence: sign-in, microphone, accessibility, then the phase, then
    // the shortcut hint. The first row has the first three wrong and yet speaks of the sign-in
    // alone. Of the phases tried here, only listening and transcribing have a line of their own;
    // done, failed and thinking fall through to the hint, or to 准备好了 when dictate has no key.
    const std::vector<Row> rows = {
        {false, MicrophoneStatus::denied, false, Phase::listening(), RecordMode::toggle, kRightOption, "未登录"},
        {true, MicrophoneStatus::denied, false, idle, RecordMode::toggle, kRightOption, "缺少麦克风权限"},
        {true, MicrophoneStatus::restricted, true, idle, RecordMode::toggle, kRightOption, "缺少麦克风权限"},
        {true, ok, false, Phase::transcribing(), RecordMode::toggle, kRightOption, "缺少辅助功能权限"},
        {true, ok, true, Phase::transcribing(), RecordMode::hold, kRightOption, "正在转写…"},
        {true, ok, true, Phase::listening(), RecordMode::hold, kRightOption, "正在听…"},
        {true, ok, true, Phase::listening(), RecordMode::toggle, std::nullopt, "正在听…再按一次结束"},
        {true, ok, true, idle, RecordMode::toggle, kRightOption, "按 右 Alt 开始说话"},
        {true, ok, true, Phase::failed("x"), RecordMode::hold, kRightOption, "按住 右 Alt 说话"},
        {true, ok, true, Phase::done(), RecordMode::toggle, kCtrlOptE, "按 Ctrl Alt E 开始说话"},
        {true, ok, true, Phase::thinking(), RecordMode::hold, std::nullopt, "准备好了"},
    };
    AppModel& model = make();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        signIn(row.signedIn ? std::optional<std::string>("u1") : std::nullopt);
        permissions_->setMicrophone(row.microphone);
        permissions_->setAccessibility(row.trusted);
        voice_->setPhase(row.phase);
        model.setRecordMode(row.mode);
        if (row.dictate) {
            model.setShortcut(*row.dictate, VoiceAction::dictate);
        } else {
            model.setShortcut(Shortcut{122, 0}, VoiceAction::compose);  // F1 elsewhere: dictate unbound
            ShortcutBindings bindings = *model.shortcuts();
            bindings.erase(VoiceAction::dictate);
            model.shortcuts().set(bindings);
        }
        EXPECT_EQ(model.statusLine(), row.line);
        // Phase and shortcut play no part: a model that is transcribing or has no key for dictate
        // is still ready.
        EXPECT_EQ(model.isReady(), row.signedIn && row.microphone == ok && row.trusted);
    }
}

TEST_F(AppModelTest, ShortcutEventsDriveTheVoiceController) {
    make();
    struct Row {
        Phase before;
        Event event;
        std::string call;
    };
    // toggled finishes a round only while listening; from transcribing or done it begins a new one
    // without waiting. interrupted and cancelled drop the round instead of finishing it.
    const std::vector<Row> rows = {
        {Phase::idle(), Event::pressed, "begin compose"},
        {Phase::listening(), Event::released, "finish"},
        {Phase::listening(), Event::toggled, "finish"},
        {Phase::transcribing(), Event::toggled, "begin compose"},
        {Phase::done(), Event::toggled, "begin compose"},
        {Phase::listening(), Event::interrupted, "cancel"},
        {Phase::listening(), Event::cancelled, "cancel"},
    };
    for (const Row& row : rows) {
        voice_->setPhase(row.before);
        voice_->clearCalls();
        model_->handleShortcut(VoiceAction::compose, row.event);
        EXPECT_EQ(voice_->calls(), Strings{row.call});
    }
    // Through the monitor: the engine's report reaches the controller on the main executor.
    voice_->setPhase(Phase::idle());
    voice_->clearCalls();
    model_->shortcutMonitor().engine()->emit(VoiceAction::dictate, Event::toggled);
    executor_.run_pending();
    EXPECT_EQ(voice_->calls(), Strings{"begin dictate"});
}

TEST_F(AppModelTest, Subscriptions) {
    AppModel& model = make();
    const int startsBefore = keys_->starts();
    int changes = 0;
    auto sub = model.changed().connect([&] { ++changes; });

    // Listening reaches the engine (and the Escape grab) through the monitor.
    voice_->setPhase(Phase::listening());
    EXPECT_TRUE(model.shortcutMonitor().engine()->locked().listening());
    EXPECT_TRUE(keys_->escapeGrab());
    voice_->setPhase(Phase::transcribing());
    EXPECT_FALSE(model.shortcutMonitor().engine()->locked().listening());

    // Each change of trust restarts the monitor.
    permissions_->setAccessibility(false);
    // Repeating false is no change: true to false and false to true make the 2 restarts counted
    // below.
    permissions_->setAccessibility(false);
    permissions_->setAccessibility(true);
    EXPECT_EQ(keys_->starts() - startsBefore, 2);

    // The account, a permission, the voice controller: each announces a change of the model.
    changes = 0;
    account_->setBusy(true);
    permissions_->setMicrophone(MicrophoneStatus::denied);
    voice_->setLastText("你好");
    EXPECT_EQ(changes, 3);

    wakes_.emit();
    network_.emit();
    EXPECT_EQ(accountCalls("refreshIfStale").size(), 2u);
    EXPECT_EQ(permissions_->calls(), Strings{"startPolling"});
}

TEST_F(AppModelTest, ChangesOfUser) {
    AppModel& model = make();
    EXPECT_EQ(windowsMade_, 0);
    struct Row {
        std::optional<std::string> user;
        Strings voiceCalls;
        int historyResets;
    };
    // Losing a signed-in user drops the voice round; history saves are reset only when nobody
    // follows. From u2 straight to u3 the round goes and the saves are left alone.
    const std::vector<Row> rows = {
        {"u1", {}, 0},                 // the same user again: nothing
        {std::nullopt, {"reset"}, 1},  // sign-out
        {"u2", {}, 0},                 // sign-in from signed out
        {"u3", {"reset"}, 0},          // straight to another user: the running round is dropped
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.user.value_or("signed out"));
        voice_->clearCalls();
        historyResets_ = 0;
        // Moves off home first, so the check below shows that the change of user brought the page
        // back.
        if (mainWindow_) mainWindow_->page().set(MainPage::settings);
        signIn(row.user);
        EXPECT_EQ(voice_->calls(), row.voiceCalls);
        EXPECT_EQ(historyResets_, row.historyResets);
        if (row.user != std::optional<std::string>("u1")) {
            ASSERT_NE(mainWindow_, nullptr);
            EXPECT_EQ(*mainWindow_->page(), MainPage::home);
            // A change of user may create the window to set its page, but must not bring it to the
            // screen.
            EXPECT_TRUE(mainWindow_->shows().empty());
        }
    }
    EXPECT_EQ(windowsMade_, 1);
    (void)model;
}

TEST_F(AppModelTest, TidyConsentOneAtATimeForTheUserItWasAskedFor) {
    make();
    // Two notices before the executor runs still give one alert; the second must not queue another
    // behind it.
    notices_.post(AppModel::tidyConsentNotice);
    notices_.post(AppModel::tidyConsentNotice);
    executor_.run_pending();
    ASSERT_EQ(presenter_.shown().size(), 1u);
    const Prompt& prompt = presenter_.shown()[0];
    EXPECT_EQ(prompt.message, "语音自动整理");
    EXPECT_EQ(prompt.informative, "语音识别出的文字会发送给 AI 模型服务商，用于去掉口头禅、处理改口、加标点。");
    EXPECT_EQ(prompt.buttons, (Strings{"同意", "不同意"}));
    signIn("u2");  // switched while the alert was up
    presenter_.answer(0);
    // The answer goes to u1, for whom the alert was put up, though u2 is signed in by now.
    // Recording it for the current user would store a consent u2 was never asked for.
    EXPECT_EQ(accountCalls("answerTidyConsent"), Strings{"answerTidyConsent yes u1"});

    // Closed without an answer: nothing recorded, and the next notice asks again.
    notices_.post(AppModel::tidyConsentNotice);
    executor_.run_pending();
    ASSERT_EQ(presenter_.shown().size(), 2u);
    presenter_.answer(std::nullopt);
    notices_.post(AppModel::tidyConsentNotice);
    executor_.run_pending();
    ASSERT_EQ(presenter_.shown().size(), 3u);
    presenter_.answer(1);
    EXPECT_EQ(accountCalls("answerTidyConsent"), (Strings{"answerTidyConsent yes u1", "answerTidyConsent no u2"}));

    // Another alert of the process is up: this one is not shown and asks again next time.
    systemPrompt_.run(Prompt{}, false, [](PromptResult) {});
    notices_.post(AppModel::tidyConsentNotice);
    executor_.run_pending();
    // Three consent alerts so far and this other one make 4. Answering it frees the slot, so the
    // next notice brings the count to 5.
    EXPECT_EQ(presenter_.shown().size(), 4u);  // only the other alert
    presenter_.answer(0);
    notices_.post(AppModel::tidyConsentNotice);
    executor_.run_pending();
    EXPECT_EQ(presenter_.shown().size(), 5u);
    presenter_.answer(0);

    signIn(std::nullopt);
    notices_.post(AppModel::tidyConsentNotice);
    executor_.run_pending();
    // With nobody signed in there is no user to record an answer for, so the notice is passed over
    // and the count stays at 5.
    EXPECT_EQ(presenter_.shown().size(), 5u);
}

TEST_F(AppModelTest, SetShortcutMovesAConflictingBinding) {
    AppModel& model = make();
    struct Row {
        const char* name;
        Shortcut shortcut;
        VoiceAction action;
        std::optional<VoiceAction> lost;
    };
    // A conflict needs the same key and the same modifiers, so key 14 with 0x100000 takes nothing
    // away. Right Command belongs to compose by default; giving it to rewrite leaves compose with
    // no key, and setShortcut() returns compose.
    const std::vector<Row> rows = {
        {"its own shortcut again", kRightOption, VoiceAction::dictate, std::nullopt},
        {"same key, other modifiers", Shortcut{14, 0x100000}, VoiceAction::translate, std::nullopt},
        {"another action's shortcut", kRightCommand, VoiceAction::rewrite, VoiceAction::compose},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        model.resetShortcuts();
        ShortcutBindings expected = ShortcutStore::defaultBindings();
        if (row.lost) expected.erase(*row.lost);
        expected[row.action] = row.shortcut;
        EXPECT_EQ(model.setShortcut(row.shortcut, row.action), row.lost);
        // The published value, the store and the engine each hold the bindings and must agree
        // after a change; otherwise the settings could show one key while another one fires.
        EXPECT_EQ(*model.shortcuts(), expected);
        EXPECT_EQ(ShortcutStore::load(defaults_), expected);
        EXPECT_EQ(model.shortcutMonitor().engine()->locked().bindings(), expected);
    }
}

TEST_F(AppModelTest, CaptureNotesAndEnds) {
    AppModel& model = make();
    canCapture_ = false;
    model.captureShortcut(VoiceAction::compose);
    // A refused capture must not grab the keys either, or they would be held with no recording to
    // end it.
    EXPECT_EQ(*model.recording(), std::nullopt);
    EXPECT_FALSE(keys_->captureGrab());

    canCapture_ = true;
    model.captureShortcut(VoiceAction::compose);
    EXPECT_EQ(*model.recording(), std::optional<VoiceAction>(VoiceAction::compose));
    EXPECT_TRUE(keys_->captureGrab());
    model.assignShortcut({Recording::needsModifier{}}, VoiceAction::compose);
    // A key that needs a modifier only leaves a hint; the capture goes on so the user can try
    // again.
    EXPECT_EQ(*model.shortcutNote(), std::optional<std::string>(AppModel::needsModifierNote));
    EXPECT_TRUE(model.recording()->has_value());
    // Captured without a conflict: the capture ends, the hint stays.
    model.assignShortcut({Recording::captured{Shortcut{122, 0}}}, VoiceAction::compose);
    EXPECT_EQ(*model.recording(), std::nullopt);
    EXPECT_EQ(*model.shortcutNote(), std::optional<std::string>(AppModel::needsModifierNote));

    // Captured over dictate's key.
    model.captureShortcut(VoiceAction::compose);
    EXPECT_EQ(*model.shortcutNote(), std::nullopt);
    model.assignShortcut({Recording::captured{kRightOption}}, VoiceAction::compose);
    EXPECT_EQ(*model.shortcutNote(),
              std::optional<std::string>("这个键原来给了「语音输入」，已改到「帮我写」；「语音输入」现在没有快捷键。"));
    EXPECT_EQ(model.shortcuts()->count(VoiceAction::dictate), 0u);
    // The status line looks at dictate's key alone: right Option now belongs to compose, yet no
    // key is named.
    EXPECT_EQ(model.statusLine(), "准备好了");

    // Losing focus ends a capture and keeps the note; cancel clears recording only.
    model.captureShortcut(VoiceAction::rewrite);
    model.assignShortcut({Recording::needsModifier{}}, VoiceAction::rewrite);
    focusLost_.emit();
    EXPECT_EQ(*model.recording(), std::nullopt);
    EXPECT_FALSE(keys_->captureGrab());
    EXPECT_EQ(*model.shortcutNote(), std::optional<std::string>(AppModel::needsModifierNote));
    model.captureShortcut(VoiceAction::rewrite);
    model.assignShortcut({Recording::cancelled{}}, VoiceAction::rewrite);
    EXPECT_EQ(*model.recording(), std::nullopt);

    model.resetShortcuts();
    EXPECT_EQ(*model.shortcutNote(), std::nullopt);
    EXPECT_EQ(*model.shortcuts(), ShortcutStore::defaultBindings());

    // Clearing stores the action as null: it stays unbound on the next load, not back to its default.
    model.clearShortcut(VoiceAction::dictate);
    ShortcutBindings expected = ShortcutStore::defaultBindings();
    expected.erase(VoiceAction::dictate);
    EXPECT_EQ(*model.shortcuts(), expected);
    EXPECT_EQ(ShortcutStore::load(defaults_), expected);
    EXPECT_EQ(model.shortcutMonitor().engine()->locked().bindings(), expected);
}

TEST_F(AppModelTest, RecordModeIsStoredAndInterruptsAConfirmedPress) {
    AppModel& model = make();
    model.setRecordMode(RecordMode::hold);
    EXPECT_EQ(defaults_->string(RecordMode::defaultsKey), std::optional<std::string>("hold"));
    EXPECT_EQ(model.shortcutMonitor().engine()->locked().mode(), RecordMode::hold);
    EXPECT_EQ(model.statusLine(), "按住 右 Alt 说话");

    // Hold right Option until the press is confirmed: the dictation is got ready, then starts.
    keys_->send(os::keys::KeyKind::flagsChanged, 61, 0x80040);
    executor_.advance(ShortcutEngine::confirmDelayMs);
    executor_.run_pending();
    ASSERT_EQ(voice_->calls(), (Strings{"prepare dictate", "begin dictate"}));
    voice_->clearCalls();
    model.setRecordMode(RecordMode::hold);  // the same mode again still resets the press
    executor_.run_pending();
    // Dictation had begun, so resetting the press drops it with cancel rather than ending it with
    // finish.
    EXPECT_EQ(voice_->calls(), Strings{"cancel"});
}

TEST(UrlOpener, OpensHttpsPagesOnly) {
    // The age-confirmation page's address comes from the network.
    const std::vector<std::pair<std::string, bool>> rows = {
        {"https://age.example/confirm?t=1", true},
        {"HTTPS://age.example/", true},
        {"http://age.example/confirm", false},
        {"file:///etc/passwd", false},
        {"https://", false},
        {"https://a b", false},
        {"https:///etc/passwd", false},
        {"https://age.example/\n", false},
        {"https://age.example/\x01", false},
    };
    for (const auto& [url, opens] : rows) {
        EXPECT_EQ(isOpenableUrl(url), opens) << url;
    }
}

TEST_F(AppModelTest, FailedSavesAreTraced) {
    // A store that reads as empty and fails each write. The model starts from the default
    // bindings, and the failure's text ends up after the colon in the trace.
    class Refusing final : public os::defaults::Defaults {
    public:
        std::optional<os::defaults::Value> object(std::string_view) override { return std::nullopt; }
        base::Result<void, os::defaults::DefaultsError> set(std::string_view, os::defaults::Value) override {
            return base::failure(os::defaults::DefaultsError{"disk full"});
        }
        base::Result<void, os::defaults::DefaultsError> remove(std::string_view) override {
            return base::failure(os::defaults::DefaultsError{"disk full"});
        }
    };
    defaults_ = std::make_shared<Refusing>();
    AppModel& model = make();
    model.setShortcut(kRightCommand, VoiceAction::dictate);
    model.setRecordMode(RecordMode::hold);
    model.clearShortcut(VoiceAction::translate);
    // One line per failed save, in call order; clearing a shortcut saves the bindings, so it fails
    // with the same words as setting one.
    EXPECT_EQ(traces_, (Strings{"Mac 快捷键没存上：disk full", "Mac 记录方式没存上：disk full",
                                "Mac 快捷键没存上：disk full"}));
    // The bindings still take effect for this run.
    EXPECT_EQ(model.shortcuts()->at(VoiceAction::dictate), kRightCommand);
}

}  // namespace
}  // namespace tavik::app

namespace tavik::app {
namespace {

TEST_F(AppModelTest, MenuActions) {
    AppModel& model = make();
    Strings done;
    MenuContent menu(model, {.copyText = [&](const std::string& t) { done.push_back("copy " + t); },
                             .quit = [&] { done.emplace_back("quit"); }});
    using C = MenuItem::Command;
    EXPECT_EQ(menu.state().statusLine, "按 右 Alt 开始说话");
    EXPECT_TRUE(menu.state().ready);
    menu.perform(C::startDictation);
    // The fake controller moves to listening on begin, which is what the menu reads back here.
    EXPECT_TRUE(menu.state().listening);
    menu.perform(C::finishRecording);
    menu.perform(C::startDictation);
    menu.perform(C::cancelRecording);
    EXPECT_EQ(voice_->calls(), (Strings{"begin dictate", "finish", "begin dictate", "cancel"}));

    menu.perform(C::copyLast);  // nothing dictated yet
    voice_->setLastText("你好");
    menu.perform(C::copyLast);
    menu.menuOpened();
    menu.perform(C::signOut);
    menu.perform(C::quit);
    menu.perform(C::confirmAge);
    EXPECT_EQ(done, (Strings{"copy 你好", "quit"}));
    // menuOpened() refreshes the account, and signOut only puts the question: the email below is
    // still u1's, so nobody has been signed out yet.
    EXPECT_EQ(account_->calls(), (Strings{"refreshIfStale", "confirmSignOut", "openAgeConfirmation"}));
    EXPECT_EQ(menu.state().email, "u1@example.com");
    signIn(std::nullopt);
    EXPECT_EQ(menu.state().email, std::nullopt);

    menu.perform(C::settings);
    // One show only: the sign-out above set the window's page without showing it, and settings
    // opens even with nobody signed in.
    EXPECT_EQ(mainWindow_->shows(), (std::vector<std::optional<MainPage::Case>>{MainPage::settings}));
    menu.perform(C::replayOnboarding);
    EXPECT_EQ(onboarding_->shows(), (std::vector<Show>{{OnboardingStep::welcome, false}}));
    menu.perform(C::signIn);  // not onboarded: the onboarding window
    EXPECT_EQ(onboarding_->shows().size(), 2u);
}

}  // namespace
}  // namespace tavik::app
