// What the main window shows after a page switch, with the seven real pages offscreen over real
// files: whatever changed while the page was away (on the shown page, on another page, elsewhere
// in the app, in another process, or on the clock), the page shown after switching back equals a
// page built then, in its state and its pixels. A capture on the shown settings page ends with the
// window. The sidebar beside the page is part of what a page shows.
#include "app/dictation/key_names.h"
#include "app/kit/help.h"
#include "app/kit/keycap.h"
#include "app/kit/motion.h"
#include "app/pages/account/account_page.h"
#include "app/pages/history/history_feed.h"
#include "app/pages/history/history_page.h"
#include "app/pages/home/home_hero.h"
#include "app/pages/home/home_page.h"
#include "app/pages/insights/insights_page.h"
#include "app/pages/settings/launch_at_login.h"
#include "app/pages/settings/settings_model.h"
#include "app/pages/settings/settings_view.h"
#include "app/pages/settings/shortcut_field.h"
#include "app/pages/style/style_page.h"
#include "app/pages/vocabulary/vocabulary_page.h"
#include "app/shell/app_events.h"
#include "app/testing/fake_account_model.h"
#include "app/testing/fake_app_model.h"
#include "app/testing/fake_history_save_model.h"
#include "app/testing/fake_history_usage_store.h"
#include "app/testing/fake_prompt_presenter.h"
#include "app/testing/fake_url_opener.h"
#include "app/testing/paper_feed_services.h"
#include "app/window/main_view.h"
#include "app/window/main_window_controller.h"
#include "app/window/sidebar.h"
#include "app/window/top_bar.h"
#include "os/defaults/defaults.h"
#include "os/dispatch/manual_executor.h"
#include "platform/settings/tavik_settings.h"
#include "platform/terms/personal_terms.h"
#include "testing/qt/qt_fixture.h"
#include "testing/temp_container.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

#include <algorithm>
#include <ctime>
#include <functional>
#include <iterator>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

namespace tavik::app {
namespace {

using platform::InputHistory;
using platform::TavikSettings;
using platform::UsageStats;

constexpr std::int64_t minuteMs = 60'000;

// Today's hh:mm on the local clock, as ms since 1970.
std::int64_t todayAt(int hour, int minute) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = 0;
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm)) * 1000;
}

// The status line as the app model words it for `bindings` in `mode` (the rig is always ready).
std::string statusLineFor(const ShortcutBindings& bindings, RecordMode mode) {
    const auto dictate = bindings.find(VoiceAction::dictate);
    if (dictate == bindings.end()) return "准备好了";
    const std::string keys = keys::capsText(dictate->second.keyLabels());
    return mode == RecordMode::hold ? "按住 " + keys + " 说话" : "按 " + keys + " 开始说话";
}

// The writing style as the service keeps it; a test changes it as another device would.
class StylePort final : public StylePageModel::Port {
public:
    void load(std::function<void(StylePageModel::Answer<std::optional<bind::WritingStyle>>)> done) override {
        done(std::optional<bind::WritingStyle>(style));
    }
    void set(bool enabled, std::function<void(StylePageModel::Answer<bool>)> done) override {
        style.enabled = enabled;
        done(true);
    }
    void acknowledge() override {}
    void clear(std::function<void(StylePageModel::Answer<bool>)> done) override {
        style.learnedTotal = 0;
        done(true);
    }
    bind::WritingStyle style{};
};

// The app as the main window sees it, over real files and the test's clock; `view` is the
// window's main view, on which the user works.
class Rig {
public:
    explicit Rig(std::int64_t start) : main{start}, scoped_(main) {
        kit::setReduceMotion(true);  // no fade and no count-up: a frame shows the settled page
        account.setSignedIn("u1");
        app.setAccount(account);
        app.setHistorySaves(saves);
        app.setStatusLine(statusLineFor(*app.shortcuts(), *app.recordMode()));
        style->style.enabled = true;
        style->style.learnedTotal = 12;
        for (int i = 0; i < 3; ++i) land("第 " + std::to_string(i) + " 句", start - (3 - i) * minuteMs);
        pages.add(MainPage::home, [this](const PageContext& c) -> QWidget* {
            HomePage::Options options;
            options.refresh = [](std::int64_t, const os::locale::Calendar&, std::function<void(bool)>) {};
            options.flushSoon = [] {};
            options.main = &main;
            options.clock = &main;
            options.feed = feedServices();
            return new HomePage(c.model, c.usage, defaults, c.open, std::move(options));
        });
        pages.add(MainPage::insights, [this](const PageContext& c) -> QWidget* {
            return new InsightsPage(
                c.usage, [](std::int64_t, const os::locale::Calendar&, std::function<void(bool)>) {}, main);
        });
        pages.add(MainPage::settings, settingsPageBuilder({.standard = defaults, .microphones = [] { return mics(); }}));
        pages.add(MainPage::history, [this](const PageContext& c) -> QWidget* {
            return new HistoryPage(c.model, c.usage, nullptr, [] {}, nullptr, feedServices());
        });
        pages.add(MainPage::vocabulary, [this](const PageContext&) -> QWidget* {
            return new VocabularyPage(VocabularyModel::personalTerms(), main);
        });
        pages.add(MainPage::account, [this](const PageContext& c) -> QWidget* {
            return new AccountPage(c.model.account(), opener, c.open);
        });
        pages.add(MainPage::style, [this](const PageContext& c) -> QWidget* {
            return new StylePage(c.model.account(), prompts, style);
        });
        view = std::make_unique<MainView>(MainView::Services{app, page, pages, usage, events, opener, defaults});
        view->resize(1080, 720);
        view->show();
        settle();
    }
    ~Rig() {
        view.reset();
        kit::setReduceMotion(motion_);
    }

    static std::vector<os::audio::Microphone> mics() { return {{"usb-1", "USB 麦克风"}, {"builtin", "内置麦克风"}}; }

    // The feed's services: its gates read from storage, its now from the test's clock.
    HistoryFeedServices feedServices() {
        HistoryFeedServices s = paperFeedServices();
        s.available = &cloud::HistoryAssistGate::available;
        s.actions = [](const InputHistory::Entry&) {
            bind::HistoryEntryActions actions{};
            actions.retidySource = "src";
            return actions;
        };
        s.now = [this] { return main.wall_ms(); };
        return s;
    }

    // A dictation of `text` at `at` lands: the store publishes its history and figures anew.
    void land(const std::string& text, std::int64_t at) {
        InputHistory::Entry e;
        e.id = "e" + std::to_string(history_.size());
        e.kind = InputHistory::Kind::voice;
        e.result = text;
        e.createdAt = at;
        history_.insert(history_.begin(), e);
        const auto calendar = os::locale::Calendar::current();
        auto& day = book_.days[UsageStats::dayKey(at, calendar)];
        day.counts["voice"] += 1;
        day.chars["voice"] += static_cast<std::int64_t>(text.size());
        day.voiceSeconds += 5;
        HistoryUsageStoreInterface::Snapshot snapshot;
        snapshot.userId = "u1";
        snapshot.history = history_;
        snapshot.book = book_;
        snapshot.loadedAt = main.wall_ms();
        snapshot.summary = UsageStats::summary(book_, snapshot.loadedAt, calendar);
        usage.setSnapshot(std::move(snapshot));
    }

    // The executor's work and Qt's events, a few turns: what a page posts for later is done.
    void settle() {
        for (int turn = 0; turn < 6; ++turn) {
            main.run_pending();
            QApplication::processEvents();
        }
    }
    void show(MainPage next) {
        page.set(next);
        settle();
    }
    QWidget* shown() const { return view->pageArea()->page(); }

    testing::TempContainer temp;  // first: the files below live in it
    os::dispatch::ManualExecutor main;
    // The app's standard domain, and the same files as another process sees them.
    std::shared_ptr<os::defaults::Defaults> defaults = os::defaults::open_standard_domain();
    std::shared_ptr<os::defaults::Defaults> outside = os::defaults::open_standard_domain();
    std::shared_ptr<os::defaults::Defaults> outsideSuite = os::defaults::open_suite(TavikSettings::suiteName);
    FakeAccountModel account;
    FakeHistorySaveModel saves;
    FakeAppModel app;
    FakeHistoryUsageStore usage;
    AppEvents events;
    FakeUrlOpener opener;
    FakePromptPresenter prompts;
    std::shared_ptr<StylePort> style = std::make_shared<StylePort>();
    PageTable pages;
    os::observe::Published<MainPage> page{MainPage::insights};
    std::unique_ptr<MainView> view;

private:
    os::dispatch::ScopedMainExecutor scoped_;
    std::vector<InputHistory::Entry> history_;
    UsageStats::Book book_;
    bool motion_ = kit::reduceMotion();
};

SettingsView* settingsView(QWidget* page) { return page ? page->findChild<SettingsView*>() : nullptr; }

// What a page shows, as sorted lines: each visible widget's texts, help, tooltip and state, and
// what the feed's row menus offer.
std::string stateOf(QWidget* page) {
    if (!page) return "no page";
    std::vector<std::string> lines;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(page)) continue;
        QString line = QString::fromLatin1(w->metaObject()->className());
        if (auto* label = qobject_cast<QLabel*>(w)) line += " text=" + label->text();
        if (auto* help = qobject_cast<kit::HelpButton*>(w)) {
            line += " help=" + help->topic().title + ": " + help->topic().body;
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            line += QString(" text=%1 checked=%2 enabled=%3")
                        .arg(button->text())
                        .arg(button->isChecked())
                        .arg(button->isEnabled());
        }
        if (auto* combo = qobject_cast<QComboBox*>(w))
            line += QString(" current=%1 of %2").arg(combo->currentText()).arg(combo->count());
        if (auto* edit = qobject_cast<QLineEdit*>(w)) line += " edit=" + edit->text();
        if (auto* cap = qobject_cast<kit::Keycap*>(w))
            line += QString(" cap=%1 %2x%3").arg(cap->label()).arg(cap->width()).arg(cap->height());
        if (auto* list = qobject_cast<QAbstractItemView*>(w))
            line += QString(" rows=%1").arg(list->model() ? list->model()->rowCount() : -1);
        if (auto* feed = qobject_cast<HistoryFeed*>(w))
            line += QString(" retidy=%1 report=%2").arg(feed->model().canRetidy()).arg(feed->model().canReport());
        if (!w->toolTip().isEmpty()) line += " tip=" + w->toolTip();
        lines.push_back(line.toStdString());
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& line : lines) out += line + "\n";
    return out;
}

struct Look {
    std::string state;
    QImage pixels;
    std::string sidebar;  // the window's sidebar: its hint reads the bindings and the record mode
    QImage sidebarPixels;
};

Look lookOf(QWidget* page) {
    if (!page) return {"no page", {}, {}, {}};
    Look look{stateOf(page), testing::qt::capture(*page, kit::MacAppearance::light), {}, {}};
    if (auto* view = qobject_cast<MainView*>(page->window())) {
        look.sidebar = stateOf(view->sidebar());
        look.sidebarPixels = view->sidebar()->grab().toImage();
    }
    return look;
}

// A main view made now over the rig's app, switched to `page` (built then) and at its first frame.
Look builtNow(Rig& rig, MainPage page) {
    os::observe::Published<MainPage> shown{page == MainPage::vocabulary ? MainPage::insights : MainPage::vocabulary};
    MainView fresh(MainView::Services{rig.app, shown, rig.pages, rig.usage, rig.events, rig.opener, rig.defaults});
    fresh.resize(rig.view->size());
    fresh.show();
    QApplication::processEvents();
    shown.set(page);
    QApplication::processEvents();
    return lookOf(fresh.pageArea()->page());
}

// The lines of `a` that `b` lacks.
std::string missingFrom(const std::string& a, const std::string& b) {
    std::vector<std::string> left, right, out;
    for (auto* lines : {&left, &right}) {
        std::istringstream in(lines == &left ? a : b);
        for (std::string line; std::getline(in, line);) lines->push_back(line);
    }
    std::set_difference(left.begin(), left.end(), right.begin(), right.end(), std::back_inserter(out));
    std::string text;
    for (const auto& line : out) text += "  " + line + "\n";
    return text;
}

void expectSame(const Look& shown, const Look& fresh) {
    EXPECT_TRUE(shown.state == fresh.state) << "shown only:\n"
                                            << missingFrom(shown.state, fresh.state) << "built then only:\n"
                                            << missingFrom(fresh.state, shown.state);
    EXPECT_TRUE(shown.pixels == fresh.pixels) << "the pixels differ";
    EXPECT_TRUE(shown.sidebar == fresh.sidebar) << "sidebar shown only:\n"
                                                << missingFrom(shown.sidebar, fresh.sidebar)
                                                << "sidebar built then only:\n"
                                                << missingFrom(fresh.sidebar, shown.sidebar);
    EXPECT_TRUE(shown.sidebarPixels == fresh.sidebarPixels) << "the sidebar's pixels differ";
}

// A settings page's model as another window's page would make it, over the same files.
std::unique_ptr<SettingsModel> otherSettings(Rig& rig) {
    return std::make_unique<SettingsModel>(SettingsModel::Ports{
        .app = rig.app, .account = rig.account, .standard = rig.defaults, .microphones = [] { return Rig::mics(); },
        .launchAtLogin = {}, .setLaunchAtLogin = {}, .applyAppearance = {}, .openRegionSettings = {}, .updater = nullptr,
        .urls = nullptr, .privacyPage = {}, .termsPage = {}, .note = {}});
}

// The record mode as the app model sets it: published, then stored (what the hints read).
void storeRecordMode(Rig& rig, RecordMode mode) {
    rig.app.setRecordMode(mode);
    ASSERT_TRUE(rig.defaults->set(RecordMode::defaultsKey, std::string(mode.rawValue())));
}

// The user opens the top bar's 外观 menu and chooses `title`.
void chooseInTopBar(Rig& rig, const char* title) {
    QMenu* menu = rig.view->topBar()->appearanceMenu()->menu();
    Q_EMIT menu->aboutToShow();
    for (QAction* action : menu->actions()) {
        if (action->text() != QString::fromUtf8(title)) continue;
        action->trigger();
        return;
    }
    ADD_FAILURE() << "no " << title << " in the menu";
}

// The user records `shortcut` for `action` on the shown settings page: a click on the action's
// field, then the key as the app model takes a capture (the capture ends, then the bindings are
// published with the key taken from any other action, the status line reading them).
void record(Rig& rig, QWidget* page, VoiceAction action, Shortcut shortcut) {
    ShortcutField* field = nullptr;
    for (ShortcutField* f : settingsView(page)->shortcutFields())
        if (f->action() == action) field = f;
    ASSERT_NE(field, nullptr);
    field->captureButton()->click();
    rig.settle();
    ASSERT_EQ(field->labelState(), ShortcutField::LabelState::capturing);
    rig.app.recording().set(std::nullopt);
    ShortcutBindings bindings = *rig.app.shortcuts();
    std::erase_if(bindings, [&](const auto& b) { return b.first != action && b.second == shortcut; });
    bindings[action] = shortcut;
    rig.app.setStatusLine(statusLineFor(bindings, *rig.app.recordMode()));
    rig.app.setShortcuts(std::move(bindings));
}

void pick(QComboBox* picker, int index) {
    picker->setCurrentIndex(index);
    Q_EMIT picker->activated(index);
}

const std::filesystem::path& executable() {
    static const std::filesystem::path path = QCoreApplication::applicationFilePath().toStdString();
    return path;
}

// The re-tidy sheet's answer that the service does not offer re-tidy now: the gate closes and the
// sheet's feed reads it again.
void refuseRetidy(QWidget* sheetPage) {
    cloud::HistoryAssistGate::markUnavailable(cloud::HistoryAssistGate::Action::retidy);
    if (auto* feed = sheetPage ? sheetPage->findChild<HistoryFeed*>() : nullptr) feed->model().refreshGates();
}

using Change = std::function<void(Rig&, QWidget* shown)>;

// Each page × the values it shows from stored state and from the clock, each changed where it
// can change: on the shown page, on another page, elsewhere in the app (the tray, a dictation,
// the onboarding) and in another process. Then away and back: the page shown, at its first frame
// and settled, equals a page built then. `live`: the page follows a change made in this process
// while it is shown, so it equals a page built then already before the switch. `roundTrip`: the
// change ends on the value it began with, checking the page at each step on the way.
TEST(PageSwitch, APageShownAfterASwitchEqualsOneBuiltThen) {
    struct Row {
        const char* name;
        MainPage page;
        Change shown, other, elsewhere, outside;
        bool live = false;
        std::int64_t start = 0;  // the clock's start; 0: now
        bool roundTrip = false;
    };
    const Change landDictation = [](Rig& rig, QWidget*) { rig.land("刚说完的一句话，字数多一些", rig.main.wall_ms()); };
    const Change pastNoonOrMidnight = [](Rig& rig, QWidget*) { rig.main.advance(2 * minuteMs); };
    const Change otherRecordMode = [](Rig& rig, QWidget*) {
        otherSettings(rig)->setRecordMode(RecordMode::hold);
        storeRecordMode(rig, RecordMode::hold);
    };
    const Change trayRecordMode = [](Rig& rig, QWidget*) { storeRecordMode(rig, RecordMode::hold); };
    const Change retidyRefusedOnHistory = [](Rig& rig, QWidget*) {
        // The sheet on a history page of its own: this window's feeds are not told.
        auto* other = new HistoryPage(rig.app, rig.usage, nullptr, [] {}, nullptr, rig.feedServices());
        refuseRetidy(other);
        delete other;
    };
    const std::vector<Row> rows = {
        // Home.
        {"home: dismissed tip", MainPage::home,
         [](Rig&, QWidget* page) {
             auto* close = page->findChild<HeroDismissButton*>();
             ASSERT_NE(close, nullptr);
             close->click();
         },
         [](Rig& rig, QWidget*) {
             HomePageModel other({.app = rig.app, .store = rig.usage, .defaults = rig.defaults, .main = rig.main,
                                  .clock = rig.main, .refresh = {}, .flushSoon = {}, .reduceMotion = {},
                                  .calendar = {}, .localeId = {}});
             other.dismissTip(VoiceAction::compose);
         },
         {}, [](Rig& rig, QWidget*) { ASSERT_TRUE(rig.outside->set("mac.home.dismissedTips", std::string("compose"))); },
         true},
        {"home: record mode", MainPage::home, {}, otherRecordMode, trayRecordMode, {}},
        {"home: shortcuts", MainPage::home, {}, [](Rig& rig, QWidget*) { rig.app.clearShortcut(VoiceAction::compose); },
         {}, {}, true},
        {"home: re-tidy gate", MainPage::home, {}, retidyRefusedOnHistory, {}, {}},
        {"home: a dictation landed", MainPage::home, {}, {}, landDictation, {}, true},
        {"home: greeting past noon", MainPage::home, {}, {}, pastNoonOrMidnight, {}, false, todayAt(11, 59)},
        {"home: day past midnight", MainPage::home, {}, {}, pastNoonOrMidnight, {}, false, todayAt(23, 59)},
        // Insights.
        {"insights: a dictation landed", MainPage::insights, {}, {}, landDictation, {}, true},
        {"insights: day past midnight", MainPage::insights, {}, {}, pastNoonOrMidnight, {}, false, todayAt(23, 59)},
        // Settings.
        {"settings: chimes", MainPage::settings,
         [](Rig&, QWidget* page) { settingsView(page)->chimesSwitch()->click(); },
         [](Rig& rig, QWidget*) { otherSettings(rig)->setChimes(false); }, {},
         [](Rig& rig, QWidget*) { ASSERT_TRUE(rig.outside->set("mac.voiceChimes", false)); }},
        {"settings: microphone", MainPage::settings,
         [](Rig&, QWidget* page) { pick(settingsView(page)->microphonePicker(), 2); }, {},
         // The onboarding's microphone step, in the app's own standard domain.
         [](Rig& rig, QWidget*) { ASSERT_TRUE(rig.defaults->set("mac.microphone", std::string("builtin"))); },
         [](Rig& rig, QWidget*) { ASSERT_TRUE(rig.outside->set("mac.microphone", std::string("builtin"))); }},
        {"settings: launch at login", MainPage::settings,
         [](Rig&, QWidget* page) { settingsView(page)->launchSwitch()->click(); }, {}, {},
         [](Rig&, QWidget*) { ASSERT_FALSE(LaunchAtLogin::setEnabled(true, executable())); }},
        {"settings: record mode", MainPage::settings,
         [](Rig& rig, QWidget* page) {
             pick(settingsView(page)->recordModePicker(), 1);
             storeRecordMode(rig, RecordMode::hold);
         },
         {}, trayRecordMode, {}, true},
        // The top bar's menu applies an appearance: the picker reads each at once.
        {"settings: appearance", MainPage::settings, {}, {},
         [](Rig& rig, QWidget* page) {
             for (const char* choice : {"深色", "浅色", "跟随系统"}) {
                 SCOPED_TRACE(choice);
                 chooseInTopBar(rig, choice);
                 EXPECT_EQ(settingsView(page)->appearancePicker()->currentText().toStdString(), choice);
                 expectSame(lookOf(page), builtNow(rig, MainPage::settings));
             }
         },
         {}, true, 0, true},
        // A shortcut recorded on the page: its row's keycaps and the sidebar's hint read it at once.
        {"settings: a lone right Ctrl recorded", MainPage::settings,
         [](Rig& rig, QWidget* page) { record(rig, page, VoiceAction::dictate, Shortcut{62, 0}); }, {}, {}, {}, true},
        {"settings: Ctrl Alt D recorded", MainPage::settings,
         [](Rig& rig, QWidget* page) {
             record(rig, page, VoiceAction::dictate, Shortcut{2, Shortcut::control | Shortcut::option});
         },
         {}, {}, {}, true},
        // Every action's row, a key taken from another action, then 恢复默认.
        {"settings: every action recorded, then the defaults", MainPage::settings,
         [](Rig& rig, QWidget* page) {
             const std::pair<VoiceAction::Case, Shortcut> steps[] = {
                 {VoiceAction::dictate, {54, 0}},                                       // 右 Super
                 {VoiceAction::compose, {122, 0}},                                      // F1
                 {VoiceAction::translate, {49, Shortcut::control | Shortcut::shift}},  // Ctrl Shift Space
                 {VoiceAction::rewrite, {62, 0}},                                       // 右 Ctrl
                 {VoiceAction::compose, {54, 0}},  // taken from 语音输入, which is left without one
             };
             for (const auto& [action, shortcut] : steps) {
                 SCOPED_TRACE(std::string(VoiceAction(action).rawValue()) + " " +
                              keys::capsText(shortcut.keyLabels()));
                 record(rig, page, action, shortcut);
                 expectSame(lookOf(page), builtNow(rig, MainPage::settings));
             }
             SCOPED_TRACE("恢复默认");
             rig.app.setStatusLine(statusLineFor(ShortcutStore::defaultBindings(), *rig.app.recordMode()));
             for (QAbstractButton* button : page->findChildren<QAbstractButton*>())
                 if (button->text() == QString::fromUtf8("恢复默认")) button->click();
             ASSERT_EQ(*rig.app.shortcuts(), ShortcutStore::defaultBindings());
         },
         {}, {}, {}, true, 0, true},
        {"settings: tidy level and target", MainPage::settings, {}, {}, {},
         [](Rig& rig, QWidget*) {
             ASSERT_TRUE(rig.outsideSuite->set(TavikSettings::voiceTidyLevelKey, std::int64_t{2}));
             ASSERT_TRUE(rig.outsideSuite->set(TavikSettings::targetLanguageKey, std::string("fr")));
         }},
        // History.
        {"history: re-tidy gate", MainPage::history, [](Rig&, QWidget* page) { refuseRetidy(page); },
         retidyRefusedOnHistory, {}, {}},
        {"history: a dictation landed", MainPage::history, {}, {}, landDictation, {}, true},
        {"history: day past midnight", MainPage::history, {}, {}, pastNoonOrMidnight, {}, false, todayAt(23, 59)},
        // Vocabulary.
        {"vocabulary: terms", MainPage::vocabulary,
         [](Rig&, QWidget* page) {
             auto& model = static_cast<VocabularyPage*>(page)->model();
             model.setDraft("Tavik");
             model.add();
         },
         {}, {},
         [](Rig& rig, QWidget*) { ASSERT_TRUE(platform::PersonalTerms::add("Tavik", "", rig.main.wall_ms())); },
         true},
        // Account.
        {"account: voice tidy", MainPage::account, {},
         [](Rig& rig, QWidget*) { otherSettings(rig)->setVoiceTidy(false); }, {},
         [](Rig& rig, QWidget*) {
             ASSERT_TRUE(rig.outsideSuite->set(TavikSettings::voiceTidyOffKey, os::defaults::StringList{"u1"}));
         }},
        {"account: AI processing", MainPage::account, {}, {}, {},
         [](Rig& rig, QWidget*) {
             ASSERT_TRUE(rig.outsideSuite->set(TavikSettings::aiProcessingOffKey, os::defaults::StringList{"u1"}));
         }},
        // Writing style.
        {"style: learned on another device", MainPage::style, {}, {}, {},
         [](Rig& rig, QWidget*) { rig.style->style.learnedTotal = 40; }},
    };
    for (const Row& row : rows) {
        const std::pair<const char*, const Change*> sources[] = {{"on the shown page", &row.shown},
                                                                 {"on another page", &row.other},
                                                                 {"elsewhere in the app", &row.elsewhere},
                                                                 {"in another process", &row.outside}};
        for (const auto& [source, change] : sources) {
            if (!*change) continue;
            SCOPED_TRACE(std::string(row.name) + ", " + source);
            Rig rig(row.start ? row.start : os::dispatch::system_clock().wall_ms());
            rig.show(row.page);
            const Look before = builtNow(rig, row.page);
            (*change)(rig, rig.shown());
            rig.settle();
            if (row.live && (change == &row.shown || change == &row.elsewhere)) {
                SCOPED_TRACE("while shown");
                expectSame(lookOf(rig.shown()), builtNow(rig, row.page));
            }
            rig.main.advance(minuteMs);
            rig.show(row.page == MainPage::insights ? MainPage::home : MainPage::insights);
            rig.page.set(row.page);
            QApplication::processEvents();
            const Look first = lookOf(rig.shown());
            const Look fresh = builtNow(rig, row.page);
            EXPECT_TRUE(row.roundTrip || fresh.state != before.state || fresh.pixels != before.pixels)
                << "the change shows nowhere";
            {
                SCOPED_TRACE("first frame");
                expectSame(first, fresh);
            }
            rig.settle();
            SCOPED_TRACE("settled");
            expectSame(lookOf(rig.shown()), builtNow(rig, row.page));
        }
    }
}

// A capture on the shown settings page: switching away, destroying the window's view or closing
// the window ends it without a crash.
TEST(PageSwitch, ACaptureOnTheShownPageEndsWithThePageAndTheWindow) {
    for (const char* end : {"switched away", "view destroyed", "window closed"}) {
        SCOPED_TRACE(end);
        Rig rig(os::dispatch::system_clock().wall_ms());
        rig.show(MainPage::settings);
        ShortcutField* field = settingsView(rig.shown())->shortcutFields().front();
        const VoiceAction action = field->action();
        field->captureButton()->click();
        ASSERT_EQ(*rig.app.recording(), std::optional<VoiceAction>(action));
        EXPECT_EQ(field->labelState(), ShortcutField::LabelState::capturing);
        if (std::string_view(end) == "switched away") {
            rig.page.set(MainPage::home);
        } else if (std::string_view(end) == "view destroyed") {
            rig.view.reset();
        } else {
            rig.view->close();
        }
        EXPECT_EQ(*rig.app.recording(), std::nullopt);  // the field that started it went
        rig.main.run_pending();
        QApplication::processEvents();
    }
}

// The same through the window the app makes: the app ending (the controller and every page going)
// during a capture.
TEST(PageSwitch, TheAppEndingDuringACaptureDoesNotCrash) {
    Rig rig(os::dispatch::system_clock().wall_ms());
    auto controller = std::make_unique<MainWindowController>(MainWindowController::Services{
        .model = rig.app, .usage = rig.usage, .events = rig.events, .opener = rig.opener, .defaults = rig.defaults,
        .pages = rig.pages});
    controller->show(MainPage::settings);
    MainView& view = *static_cast<MainWindow*>(controller->window())->view();
    rig.settle();
    settingsView(view.pageArea()->page())->shortcutFields().back()->captureButton()->click();
    ASSERT_TRUE(rig.app.recording()->has_value());
    controller->window()->close();
    controller.reset();
    EXPECT_EQ(*rig.app.recording(), std::nullopt);
}

}  // namespace
}  // namespace tavik::app
