// Pages built ahead by the main window, offscreen with the real home and settings pages over real
// files: a page shown at a switch equals one built at that switch, whatever was stored while it
// waited (on the shown page, by another page or by another process); a capture on the shown
// settings page outlives a waiting page and the window; the window closing during a capture.
#include "app/kit/motion.h"
#include "app/pages/home/home_hero.h"
#include "app/pages/home/home_page.h"
#include "app/pages/settings/launch_at_login.h"
#include "app/pages/settings/settings_model.h"
#include "app/pages/settings/settings_view.h"
#include "app/pages/settings/shortcut_field.h"
#include "app/shell/app_events.h"
#include "app/testing/fake_account_model.h"
#include "app/testing/fake_app_model.h"
#include "app/testing/fake_history_save_model.h"
#include "app/testing/fake_history_usage_store.h"
#include "app/testing/fake_url_opener.h"
#include "app/testing/paper_feed_services.h"
#include "app/window/main_view.h"
#include "app/window/main_window_controller.h"
#include "os/defaults/defaults.h"
#include "os/dispatch/manual_executor.h"
#include "testing/qt/qt_fixture.h"
#include "testing/temp_container.h"

#include <QApplication>
#include <QComboBox>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavik::app {
namespace {

using platform::InputHistory;

// Two main views over the same models and files: `prepared` builds pages ahead (its steps taken
// here, its clock the executor's), `built` builds every page at its switch.
class Rig {
public:
    Rig() : scoped_(main) {
        kit::setReduceMotion(true);  // no fade: a frame shows the settled page
        account.setSignedIn("u1");
        app.setAccount(account);
        app.setHistorySaves(saves);
        HistoryUsageStoreInterface::Snapshot snapshot;
        snapshot.userId = "u1";
        for (int i = 0; i < 3; ++i) {
            InputHistory::Entry e;
            e.id = "e" + std::to_string(i);
            e.kind = InputHistory::Kind::voice;
            e.result = "第 " + std::to_string(i) + " 句";
            e.createdAt = main.wall_ms() - (i + 1) * 60'000;
            snapshot.history.push_back(std::move(e));
        }
        usage.setSnapshot(std::move(snapshot));
        pages.add(MainPage::home, [this](const PageContext& c) -> QWidget* {
            HomePage::Options options;
            options.refresh = [](std::int64_t, const os::locale::Calendar&, std::function<void(bool)>) {};
            options.flushSoon = [] {};
            options.main = &main;
            options.clock = &main;
            options.feed = paperFeedServices();
            return new HomePage(c.model, c.usage, defaults, c.open, std::move(options));
        });
        pages.add(MainPage::settings, settingsPageBuilder({.standard = defaults, .microphones = [] { return mics(); }}));
        views.push_back(std::make_unique<MainView>(MainView::Services{app, builtPage, pages, usage, events, opener, defaults}));
        MainView::Services services{app, preparedPage, pages, usage, events, opener, defaults};
        services.preparePages = true;
        services.prepareOnIdle = false;
        services.clock = &main;
        views.push_back(std::make_unique<MainView>(services));
        for (auto& v : views) {
            v->resize(1080, 720);
            v->show();
        }
        settle();
    }
    ~Rig() {
        views.clear();
        kit::setReduceMotion(motion_);
    }

    static std::vector<os::audio::Microphone> mics() { return {{"usb-1", "USB 麦克风"}, {"builtin", "内置麦克风"}}; }

    MainView& built() { return *views[0]; }
    MainView& prepared() { return *views[1]; }

    void settle() {
        for (int turn = 0; turn < 6; ++turn) {
            main.run_pending();
            QApplication::processEvents();
        }
    }
    void prepareAll() {
        for (int step = 0; step < 200 && prepared().prepareStep(); ++step) settle();
    }
    void show(MainPage page) {
        builtPage.set(page);
        preparedPage.set(page);
        settle();
    }

    testing::TempContainer temp;  // first: the files below live in it
    os::dispatch::ManualExecutor main{os::dispatch::system_clock().wall_ms()};
    // The app's standard domain, and the same file as another process sees it.
    std::shared_ptr<os::defaults::Defaults> defaults = os::defaults::open_standard_domain();
    std::shared_ptr<os::defaults::Defaults> outside = os::defaults::open_standard_domain();
    FakeAccountModel account;
    FakeHistorySaveModel saves;
    FakeAppModel app;
    FakeHistoryUsageStore usage;
    AppEvents events;
    FakeUrlOpener opener;
    PageTable pages;
    os::observe::Published<MainPage> builtPage{MainPage::insights}, preparedPage{MainPage::insights};
    std::vector<std::unique_ptr<MainView>> views;

private:
    os::dispatch::ScopedMainExecutor scoped_;
    bool motion_ = kit::reduceMotion();
};

SettingsView* settingsView(QWidget* page) { return page ? page->findChild<SettingsView*>() : nullptr; }

// What a page shows of the values under test, as text.
std::string stateOf(QWidget* page) {
    if (auto* home = qobject_cast<HomePage*>(page)) {
        const auto hero = home->model().hero();
        std::string out = hero ? hero->title : "no banner";
        out += home->banner() ? " | banner" : " | none";
        for (const auto& key : home->model().dictateKeys().value_or(std::vector<std::string>{})) out += " " + key;
        return out;
    }
    if (SettingsView* s = settingsView(page)) {
        return "chimes " + std::to_string(s->chimesSwitch()->isChecked()) + " | microphone " +
               std::to_string(s->microphonePicker()->currentIndex()) + " | launch " +
               std::to_string(s->launchSwitch()->isChecked()) + " | mode " +
               std::to_string(s->recordModePicker()->currentIndex());
    }
    return "?";
}

using Change = std::function<void(Rig&, QWidget* shown)>;

// A settings page's model as another window's page would make it, over the same files.
std::unique_ptr<SettingsModel> otherSettings(Rig& rig) {
    return std::make_unique<SettingsModel>(SettingsModel::Ports{
        .app = rig.app, .account = rig.account, .standard = rig.defaults, .microphones = [] { return Rig::mics(); },
        .launchAtLogin = {}, .setLaunchAtLogin = {}, .applyAppearance = {}, .openRegionSettings = {}, .updater = nullptr,
        .urls = nullptr, .privacyPage = {}, .termsPage = {}, .note = {}});
}

void pick(QComboBox* picker, int index) {
    picker->setCurrentIndex(index);
    Q_EMIT picker->activated(index);
}

const std::filesystem::path& executable() {
    static const std::filesystem::path path = QCoreApplication::applicationFilePath().toStdString();
    return path;
}

// Each page × each value it reads once when built, and one row per page for what it follows
// live; each changed on the shown instance, from another page and from outside (what does not
// apply is left out). Then away and back: the instance that waited shows as one built now.
TEST(PagesBuiltAhead, APageShownAtASwitchEqualsOneBuiltThen) {
    struct Row {
        const char* name;
        MainPage page;
        Change shown, other, outside;
    };
    const std::vector<Row> rows = {
        {"home: dismissed tip", MainPage::home,
         [](Rig&, QWidget* page) {
             auto* close = page->findChild<HeroDismissButton*>();
             ASSERT_NE(close, nullptr);
             EXPECT_EQ(close->toolTip(), QString::fromUtf8("不再提示"));
             close->click();
         },
         [](Rig& rig, QWidget*) {
             HomePageModel other({.app = rig.app, .store = rig.usage, .defaults = rig.defaults, .main = rig.main,
                                  .clock = rig.main, .refresh = {}, .flushSoon = {}, .reduceMotion = {},
                                  .calendar = {}, .localeId = {}});
             other.dismissTip(VoiceAction::compose);
         },
         [](Rig& rig, QWidget*) { ASSERT_TRUE(rig.outside->set("mac.home.dismissedTips", std::string("compose"))); }},
        {"home: shortcuts (live)", MainPage::home, {},
         [](Rig& rig, QWidget*) { rig.app.clearShortcut(VoiceAction::compose); }, {}},
        {"settings: chimes", MainPage::settings,
         [](Rig&, QWidget* page) { settingsView(page)->chimesSwitch()->click(); },
         [](Rig& rig, QWidget*) { otherSettings(rig)->setChimes(false); },
         [](Rig& rig, QWidget*) { ASSERT_TRUE(rig.outside->set("mac.voiceChimes", false)); }},
        {"settings: microphone", MainPage::settings,
         [](Rig&, QWidget* page) { pick(settingsView(page)->microphonePicker(), 2); },
         // The onboarding's microphone step stores its choice the same way.
         [](Rig& rig, QWidget*) { otherSettings(rig)->chooseMicrophoneRow(2); },
         [](Rig& rig, QWidget*) { ASSERT_TRUE(rig.outside->set("mac.microphone", std::string("builtin"))); }},
        {"settings: launch at login", MainPage::settings,
         [](Rig&, QWidget* page) { settingsView(page)->launchSwitch()->click(); },
         {},  // no other page writes it
         // Another process writes the autostart entry.
         [](Rig&, QWidget*) { ASSERT_FALSE(LaunchAtLogin::setEnabled(true, executable())); }},
        {"settings: record mode (live)", MainPage::settings,
         [](Rig&, QWidget* page) { pick(settingsView(page)->recordModePicker(), 1); },
         [](Rig& rig, QWidget*) { rig.app.setRecordMode(RecordMode::hold); }, {}},
    };
    for (const Row& row : rows) {
        const std::pair<const char*, const Change*> sources[] = {
            {"on the shown page", &row.shown}, {"from another page", &row.other}, {"from outside", &row.outside}};
        for (const auto& [source, change] : sources) {
            if (!*change) continue;
            SCOPED_TRACE(std::string(row.name) + ", " + source);
            Rig rig;
            rig.show(row.page);
            rig.prepareAll();
            QPointer<QWidget> waiting = rig.prepared().preparedPage(row.page);
            ASSERT_NE(waiting, nullptr);
            const std::string before = stateOf(rig.prepared().pageArea()->page());
            (*change)(rig, rig.prepared().pageArea()->page());
            rig.settle();
            rig.main.advance(60'000);  // waiting a while, well below the longest wait
            rig.show(MainPage::insights);
            rig.prepareAll();
            rig.show(row.page);
            ASSERT_EQ(rig.prepared().pageArea()->page(), waiting.data());  // the instance built ahead
            const std::string now = stateOf(rig.built().pageArea()->page());
            EXPECT_NE(now, before);  // the change shows on a page built now
            EXPECT_EQ(stateOf(waiting), now);
            EXPECT_TRUE(testing::qt::capture(rig.prepared(), kit::MacAppearance::light) ==
                        testing::qt::capture(rig.built(), kit::MacAppearance::light));
        }
    }
}

// A waiting settings page dropped (it waited too long) while a shortcut is captured on the shown
// one leaves the capture running; destroying the window's view, or closing the window, during a
// capture with another settings page waiting ends it without a crash.
TEST(PagesBuiltAhead, ACaptureOnTheShownPageOutlivesWaitingPagesAndEndsWithTheWindow) {
    for (const bool destroy : {true, false}) {
        SCOPED_TRACE(destroy ? "view destroyed" : "window closed");
        Rig rig;
        rig.show(MainPage::settings);
        rig.prepareAll();
        ASSERT_NE(rig.prepared().preparedPage(MainPage::settings), nullptr);
        ShortcutField* field = settingsView(rig.prepared().pageArea()->page())->shortcutFields().front();
        const VoiceAction action = field->action();
        field->captureButton()->click();
        ASSERT_EQ(*rig.app.recording(), std::optional<VoiceAction>(action));

        QPointer<QWidget> stale = rig.prepared().preparedPage(MainPage::settings);
        rig.main.advance(MainView::maxWaitMs + 1);
        rig.prepared().prepareStep();
        ASSERT_TRUE(stale.isNull());
        EXPECT_EQ(*rig.app.recording(), std::optional<VoiceAction>(action));
        EXPECT_EQ(field->labelState(), ShortcutField::LabelState::capturing);

        rig.prepareAll();
        ASSERT_NE(rig.prepared().preparedPage(MainPage::settings), nullptr);
        if (destroy) {
            rig.views.pop_back();
        } else {
            rig.prepared().close();
            EXPECT_EQ(rig.prepared().preparedPage(MainPage::settings), nullptr);
        }
        EXPECT_EQ(*rig.app.recording(), std::nullopt);  // the field that started it went
        rig.settle();
    }
}

// The same through the window the app makes: closing it during a capture, then the app ending
// (the controller and every page going) while the capture's page waited.
TEST(PagesBuiltAhead, TheAppEndingDuringACaptureDoesNotCrash) {
    Rig rig;
    auto controller = std::make_unique<MainWindowController>(MainWindowController::Services{
        .model = rig.app, .usage = rig.usage, .events = rig.events, .opener = rig.opener, .defaults = rig.defaults,
        .pages = rig.pages, .preparePages = true});
    controller->show(MainPage::settings);
    MainView& view = *static_cast<MainWindow*>(controller->window())->view();
    rig.settle();
    for (int step = 0; step < 200 && view.prepareStep(); ++step) rig.settle();
    ASSERT_NE(view.preparedPage(MainPage::settings), nullptr);
    settingsView(view.pageArea()->page())->shortcutFields().back()->captureButton()->click();
    ASSERT_TRUE(rig.app.recording()->has_value());
    controller.reset();
    EXPECT_EQ(*rig.app.recording(), std::nullopt);
}

}  // namespace
}  // namespace tavik::app
