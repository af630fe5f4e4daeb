// The settings page's rules over in-memory stores, the fake app and account models and an updater
// on a fake engine: initial values and what is read again on appear, the enabled rules, every
// write read back from its store, the shortcut help by record mode and the notes of "立即检查".
#include "app/pages/settings/settings_model.h"
#include "app/testing/fake_account_model.h"
#include "app/testing/fake_app_model.h"
#include "app/testing/fake_update_engine.h"
#include "app/testing/fake_url_opener.h"
#include "os/dispatch/manual_executor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tavik::app {
namespace {

using platform::TavikSettings;
using Level = SettingsModel::TidyLevel;
using Strings = std::vector<std::string>;

// Puts an in-memory suite behind TavikSettings, which is process-wide state, before a model reads
// from it. The destructor has to undo this, or later tests in the same process would see this
// suite.
class SettingsModelTest : public ::testing::Test {
protected:
    SettingsModelTest() {
        TavikSettings::setStoreForTesting(suite);
        app.setAccount(account);
    }
    ~SettingsModelTest() override { TavikSettings::setStoreForTesting(std::nullopt); }

    // Builds a new model over the same stores, as reopening the page would. The previous model is
    // destroyed, so a reference from an earlier call must not be used afterwards.
    SettingsModel& make(Updater* updater = nullptr) {
        model = std::make_unique<SettingsModel>(SettingsModel::Ports{
            app, account, standard,
            [this] {
                ++micReads;
                return mics;
            },
            [this] { return autostart; },
            [this](bool on) -> std::optional<std::string> {
                // A failure returns before `autostart` changes, so the real status stays as it
                // was.
                if (launchFailure) return launchFailure;
                autostart = on;
                return std::nullopt;
            },
            [this](std::string_view raw) { applied.emplace_back(raw); }, [this] { return ++regionOpens > 0; },
            updater, &urls, std::string("https://tavik.test/privacy"), std::string("https://tavik.test/terms"),
            [this](std::string_view line) { traces.emplace_back(line); }});
        return *model;
    }

    // Returns an updater that has been started and whose queued work has run, so tests see its
    // settled state. With `startError` set, the engine exists but refuses to start.
    std::unique_ptr<Updater> updater(std::string key, std::optional<std::string> startError = std::nullopt,
                                     std::string notes = "https://tavik.test/changelog") {
        auto u = std::make_unique<Updater>(Updater::Ports{
            [notes] { return bind::MacUpdateFeed{std::string("https://tavik.test/appcast.xml"), notes}; },
            std::move(key),
            [this, startError](const std::string&) {
                auto e = std::make_unique<FakeUpdateEngine>();
                e->startError = startError;
                // Keeps a plain pointer before ownership passes to the updater. It is valid as
                // long as that updater lives, and the next engine created replaces it.
                engine = e.get();
                return e;
            },
            main});
        u->start();
        main.run_pending();
        return u;
    }

    os::dispatch::ManualExecutor main;
    std::shared_ptr<os::defaults::MemoryDefaults> standard = std::make_shared<os::defaults::MemoryDefaults>();
    std::shared_ptr<os::defaults::MemoryDefaults> suite = std::make_shared<os::defaults::MemoryDefaults>();
    FakeAccountModel account;
    FakeAppModel app;
    FakeUrlOpener urls;
    FakeUpdateEngine* engine = nullptr;
    // In the page's list these follow the system default, which is row 0, so "usb-1" is row 1 and
    // "builtin" row 2.
    std::vector<os::audio::Microphone> mics = {{"usb-1", "USB 麦克风"}, {"builtin", "内置麦克风"}};
    int micReads = 0;  // questions to the sound server
    bool autostart = false;
    std::optional<std::string> launchFailure;
    Strings applied;
    int regionOpens = 0;
    Strings traces;
    // Declared last so that it is destroyed before the stores, fakes and lists its ports refer to.
    std::unique_ptr<SettingsModel> model;
};

TEST_F(SettingsModelTest, TidyLevelFromTheStoredNumber) {
    account.setSignedIn("u1");
    // The integer 2 alone means `written`. Nothing stored, numbers outside the known range and the
    // text "2" all fall back to `light`.
    const std::vector<std::pair<std::optional<os::defaults::Value>, Level>> rows = {
        {std::nullopt, Level::light}, {std::int64_t{0}, Level::light}, {std::int64_t{1}, Level::light},
        {std::int64_t{2}, Level::written}, {std::int64_t{3}, Level::light}, {std::string("2"), Level::light},
    };
    for (const auto& [stored, shown] : rows) {
        // A row without a value has to remove the key, not skip it, or it would see what an
        // earlier row stored.
        if (stored) (void)suite->set(TavikSettings::voiceTidyLevelKey, *stored);
        else (void)suite->remove(TavikSettings::voiceTidyLevelKey);
        EXPECT_EQ(make().tidyLevel(), shown) << rows.size();
    }
    // Read again on appear.
    (void)suite->set(TavikSettings::voiceTidyLevelKey, std::int64_t{1});
    SettingsModel& m = make();
    (void)suite->set(TavikSettings::voiceTidyLevelKey, std::int64_t{2});
    // The model keeps the value it read when it was built; a change in the store does not show
    // until appear().
    EXPECT_EQ(m.tidyLevel(), Level::light);
    m.appear();
    EXPECT_EQ(m.tidyLevel(), Level::written);
}

TEST_F(SettingsModelTest, VoiceTidyAndTheEnabledRules) {
    SettingsModel& m = make();
    // Signed out: the switch off and disabled, the level and "删除…" disabled.
    EXPECT_FALSE(m.voiceTidy());
    EXPECT_FALSE(m.voiceTidyEnabled());
    EXPECT_FALSE(m.tidyLevelEnabled());
    EXPECT_FALSE(m.removeLocalDataEnabled());
    // Calling the action while it is disabled must reach nothing: the model enforces the rule
    // itself and does not rely on a greyed-out button.
    m.removeLocalData();
    EXPECT_TRUE(account.calls().empty());

    // A user who never touched it has it on.
    account.setSignedIn("U1");
    EXPECT_TRUE(m.voiceTidy());
    EXPECT_TRUE(m.tidyLevelEnabled());
    m.setTidyLevel(Level::written);
    EXPECT_EQ(suite->integer(TavikSettings::voiceTidyLevelKey), std::optional<std::int64_t>(2));

    // Off: stored for the user, a change announced; the level keeps showing but cannot change.
    int changes = 0;
    auto sub = account.changed().connect([&] { ++changes; });
    m.setVoiceTidy(false);
    // The account signed in as "U1" but is stored as "u1", so user ids are lowercased before they
    // are written. The set holds the users who switched tidying off, which is why an untouched
    // account reads as on.
    EXPECT_EQ(TavikSettings::readSet(suite.get(), TavikSettings::voiceTidyOffKey), (std::set<std::string>{"u1"}));
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(m.voiceTidy());
    EXPECT_FALSE(m.tidyLevelEnabled());
    EXPECT_EQ(m.tidyLevel(), Level::written);
    // Refused while tidying is off, so the stored number stays 2.
    m.setTidyLevel(Level::light);
    EXPECT_EQ(suite->integer(TavikSettings::voiceTidyLevelKey), std::optional<std::int64_t>(2));

    // On only asks: the switch stays off until the consent is stored.
    m.setVoiceTidy(true);
    // Switching on writes nothing itself; the request goes to the app model, and the setVoiceTidy
    // call below plays the part of the user agreeing.
    EXPECT_EQ(app.calls(), Strings{"askTidyConsent"});
    EXPECT_FALSE(m.voiceTidy());
    TavikSettings::setVoiceTidy(true, "u1");
    EXPECT_TRUE(m.voiceTidy());

    // Busy: "删除…" waits.
    account.setBusy(true);
    EXPECT_FALSE(m.removeLocalDataEnabled());
    account.setBusy(false);
    m.removeLocalData();
    EXPECT_EQ(account.calls(), Strings{"removeLocalData"});
}

TEST_F(SettingsModelTest, WithoutTheSharedSuite) {
    // An empty pointer stands for a suite that cannot be opened. It differs from the nullopt in
    // the destructor, which ends the override.
    TavikSettings::setStoreForTesting(std::shared_ptr<os::defaults::Defaults>());
    account.setSignedIn("u1");
    SettingsModel& m = make();
    // Reads fall back to their defaults, tidying on and English as the target, and a write is
    // dropped without a trace.
    EXPECT_TRUE(m.voiceTidy());
    m.setTidyLevel(Level::written);  // nowhere to store it
    EXPECT_TRUE(traces.empty());
    EXPECT_EQ(m.targetLanguage(), "en");
}

TEST_F(SettingsModelTest, EveryControlWritesItsKey) {
    (void)standard->set(SettingsModel::microphoneKey, std::string("gone"));
    SettingsModel& m = make();
    // A stored device that is not listed selects nothing and stays stored.
    EXPECT_EQ(m.microphone(), std::optional<std::string>("gone"));
    // The stored id and the selected row are separate answers: the id is still "gone", but no
    // listed device matches it.
    EXPECT_EQ(m.microphoneRow(), std::nullopt);
    // Appearing reads the device list again and must not clear the choice, so a device that is
    // unplugged for now can be selected again later.
    m.appear();
    EXPECT_EQ(standard->string(SettingsModel::microphoneKey), std::optional<std::string>("gone"));

    // Row 2 is the second device, since row 0 is the system default: mics[1], "builtin".
    m.chooseMicrophoneRow(2);
    EXPECT_EQ(standard->string(SettingsModel::microphoneKey), std::optional<std::string>("builtin"));
    EXPECT_EQ(m.microphoneRow(), std::optional<int>(2));
    m.chooseMicrophoneRow(0);  // "跟随系统设置" removes the key, it stores no empty string
    EXPECT_FALSE(standard->object(SettingsModel::microphoneKey).has_value());
    EXPECT_EQ(m.microphoneRow(), std::optional<int>(0));

    EXPECT_TRUE(m.chimes());
    m.setChimes(false);
    EXPECT_EQ(standard->boolean("mac.voiceChimes"), std::optional<bool>(false));

    EXPECT_EQ(m.appearance(), "system");
    m.setAppearance("dark");
    EXPECT_EQ(standard->string(SettingsModel::appearanceKey), std::optional<std::string>("dark"));
    EXPECT_EQ(m.appearance(), "dark");
    // An appearance is both stored and handed to the port that applies it, once for one change.
    EXPECT_EQ(applied, Strings{"dark"});

    m.setRecordMode(RecordMode::hold);
    // The record mode belongs to the app model, so the choice is passed on to it.
    EXPECT_EQ(app.calls(), Strings{"setRecordMode hold"});

    EXPECT_EQ(m.targetLanguage(), "en");
    m.chooseTargetLanguage("ja");
    EXPECT_EQ(suite->string(TavikSettings::targetLanguageKey), std::optional<std::string>("ja"));
    EXPECT_EQ(m.targetLanguage(), "ja");
    m.chooseTargetLanguage("xx");  // not in the table: nothing written
    EXPECT_EQ(suite->string(TavikSettings::targetLanguageKey), std::optional<std::string>("ja"));

    m.openRegionSettings();
    EXPECT_EQ(regionOpens, 1);
    m.openPrivacy();
    m.openTerms();
    // Without an updater there is no address to open, so the list below holds just the privacy and
    // terms pages.
    m.openReleaseNotes();  // no updater, no feed
    EXPECT_EQ(urls.opened(), (Strings{"https://tavik.test/privacy", "https://tavik.test/terms"}));
    EXPECT_TRUE(traces.empty());
}

TEST_F(SettingsModelTest, ValuesReadOnceAndOnAppear) {
    account.setSignedIn("u1");
    SettingsModel& m = make();
    // The sound server is asked when the page comes on screen, which follows every build.
    EXPECT_EQ(micReads, 0);
    // From here the sources change behind the finished model, so each check below tells whether
    // appear() read that value again.
    mics.push_back({"bt", "蓝牙耳机"});
    (void)standard->set(SettingsModel::microphoneKey, std::string("bt"));
    (void)standard->set("mac.voiceChimes", false);
    (void)suite->set(TavikSettings::targetLanguageKey, std::string("fr"));
    autostart = true;
    // Drops the calls made so far, so that what is left comes from appear() alone.
    account.clearCalls();
    int changes = 0;
    auto sub = m.changed.connect([&] { ++changes; });
    m.appear();
    // Several values are read again, yet listeners are told once.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(micReads, 1);
    EXPECT_EQ(account.calls(), Strings{"refreshIfStale"});
    EXPECT_EQ(m.microphones().size(), 3u);
    EXPECT_EQ(m.targetLanguage(), "fr");
    // The chosen device, the chimes and launch at login are read when the page is built only.
    EXPECT_EQ(m.microphone(), std::nullopt);
    EXPECT_TRUE(m.chimes());
    EXPECT_FALSE(m.launchAtLogin());
}

TEST_F(SettingsModelTest, ShortcutHelpFollowsTheRecordMode) {
    SettingsModel& m = make();
    int changes = 0;
    auto sub = m.changed.connect([&] { ++changes; });
    EXPECT_EQ(m.shortcutsHelp(),
              "按一下键开始说话，再按一下就做；录音中按 Esc 取消。点键帽再按想用的键：可以单独一个修饰键（如右 Alt），也可以组合键（如 Ctrl Alt E）。");
    EXPECT_EQ(m.usageHint(VoiceAction::dictate), "按一下开始说，再按一下写进光标处");
    // Told before the mode is stored, as the app model tells it.
    std::string hintWhenTold;
    // Asks for the hint from inside the notification. The new wording must already be there at
    // that moment, because a view redraws from this signal and may get no second one.
    auto told = m.changed.connect([&] { hintWhenTold = m.usageHint(VoiceAction::dictate); });
    app.setRecordMode(RecordMode::hold);
    // One change of mode gives one notification, although both the help text and the hints depend
    // on it.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(m.shortcutsHelp(), "按住键说话，松开就做。点键帽再按想用的键：可以单独一个修饰键（如右 Alt），也可以组合键（如 Ctrl Alt E）。");
    EXPECT_EQ(hintWhenTold, "按住说话，松开就写进光标处");
    app.setShortcutNote("note");
    EXPECT_EQ(m.shortcutNote(), std::optional<std::string>("note"));
    m.resetShortcuts();
    // Resetting the shortcuts also clears the note left by an earlier attempt.
    EXPECT_EQ(m.shortcutNote(), std::nullopt);
}

TEST_F(SettingsModelTest, LaunchAtLoginShowsTheRealStatus) {
    SettingsModel& m = make();
    EXPECT_FALSE(m.launchAtLogin());
    m.setLaunchAtLogin(true);
    EXPECT_TRUE(m.launchAtLogin());
    // Switching off now fails, so the status must still read as on instead of following the click.
    launchFailure = "Permission denied";
    m.setLaunchAtLogin(false);
    EXPECT_TRUE(m.launchAtLogin());
    // The status changes outside the model while writes still fail. The model goes from on to off
    // although on was asked for, which shows that it reads the status back after a failed write.
    autostart = false;
    m.setLaunchAtLogin(true);
    EXPECT_FALSE(m.launchAtLogin());
    EXPECT_TRUE(traces.empty());  // the autostart writer traces its own failures
}

TEST_F(SettingsModelTest, CheckNotesAndTheUpdateSwitches) {
    const std::string unconfigured = "这个版本还没开通自动更新，请到 Tavik 官网下载新版。";
    const std::string failed = "自动更新暂时不可用，请到 Tavik 官网下载新版。";
    struct Row {
        const char* name;
        std::string key;
        std::optional<std::string> startError;
        std::optional<std::string> note;
        bool switches;
    };
    // A key of blanks counts as not configured and gets a different note from a key whose engine
    // refuses to start. The switches work in the ready row alone.
    const std::vector<Row> rows = {
        {"no key", "  ", std::nullopt, unconfigured, false},
        {"the engine refused", "a2V5", std::string("bad key"), failed, false},
        {"ready", "a2V5", std::nullopt, std::nullopt, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the pointer to the previous row's engine, which went away with its updater.
        engine = nullptr;
        auto u = updater(row.key, row.startError);
        SettingsModel& m = make(u.get());
        EXPECT_TRUE(m.checkEnabled());
        m.check();
        m.check();  // twice: the same note
        EXPECT_EQ(m.updateNote(), row.note);
        EXPECT_EQ(m.automaticChecksEnabled(), row.switches);
        EXPECT_EQ(m.automaticDownloadsEnabled(), row.switches);
        EXPECT_EQ(m.automaticallyChecks(), row.switches);  // off without an engine
        EXPECT_FALSE(m.automaticallyDownloads());
        // Both calls reach a working engine; the model itself does not hold back the second one.
        if (row.switches) { EXPECT_EQ(engine->checks, 2); }
    }

    auto u = updater("a2V5");
    SettingsModel& m = make(u.get());
    // A running check disables the button; the switch for downloads follows automatic checks.
    engine->canCheck().set(false);
    // The engine's change reaches the model through the main executor, so the button's state is
    // right after this has run.
    main.run_pending();
    EXPECT_FALSE(m.checkEnabled());
    // Order matters: downloads can be switched on while automatic checks are still on. Switching
    // checks off afterwards disables that switch but keeps its value.
    m.setAutomaticallyDownloads(true);
    m.setAutomaticallyChecks(false);
    EXPECT_FALSE(m.automaticDownloadsEnabled());
    EXPECT_TRUE(m.automaticallyDownloads());
    m.setAutomaticallyDownloads(false);  // refused while disabled
    // Two writes and no third: the refused change never got to the engine.
    EXPECT_EQ(engine->writes, (Strings{"downloads=1", "checks=0"}));

    m.openReleaseNotes();
    EXPECT_EQ(urls.opened(), Strings{"https://tavik.test/changelog"});
    // Release notes need an https address; plain http, an empty value and text that is no address
    // all count as having none.
    for (const char* bad : {"http://tavik.test/changelog", "", "notes"}) {
        auto plain = updater("a2V5", std::nullopt, bad);
        EXPECT_EQ(make(plain.get()).releaseNotes(), std::nullopt) << bad;
    }
}

}  // namespace
}  // namespace tavik::app
