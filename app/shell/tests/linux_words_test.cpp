// What the application shows speaks of Linux things: every page of the main window, every setup
// step and lesson of the onboarding, the tray menu, its stand-in window and the key-label table are
// walked offscreen, and no shown text may name Apple's platform (its computers, phones, menu bar,
// file manager or its modifier keys) or be one of Qt's own words left in English.
#include "app/dictation/key_names.h"
#include "app/dictation/shortcut.h"
#include "app/kit/help.h"
#include "app/kit/keycap.h"
#include "app/onboarding/tests/onboarding_rig.h"
#include "app/pages/account/account_page.h"
#include "app/pages/history/history_page.h"
#include "app/pages/home/home_page.h"
#include "app/pages/insights/insights_page.h"
#include "app/pages/settings/settings_view.h"
#include "app/pages/style/style_page.h"
#include "app/pages/vocabulary/vocabulary_page.h"
#include "app/shell/app_events.h"
#include "app/shell/tray.h"
#include "app/shell/tests/tray_model_rig.h"
#include "app/testing/fake_account_model.h"
#include "app/testing/fake_app_model.h"
#include "app/testing/fake_history_save_model.h"
#include "app/testing/fake_history_usage_store.h"
#include "app/testing/fake_prompt_presenter.h"
#include "app/testing/fake_url_opener.h"
#include "app/window/main_view.h"
#include "app/window/sign_in_page.h"
#include "os/dispatch/manual_executor.h"
#include "os/keys/key_layout.h"
#include "testing/qt/qt_fixture.h"
#include "testing/temp_container.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextEdit>

#include <memory>

#include <gtest/gtest.h>

namespace tavik::app {
namespace {

using os::audio::MicrophoneStatus;
using Phase = VoiceControllerInterface::Phase;
using Fix = VoiceControllerInterface::Fix;

// Words and signs of Apple's platform. Sign-in providers keep their names ("用 Apple 或邮箱登录").
const QRegularExpression kApple(
    QStringLiteral("\\bMac\\b|macOS|iPhone|iPad|iCloud|Finder|Spotlight|菜单栏|访达|启动台|控制中心|"
                   "系统设置 ›|在系统设置|打开系统设置|「系统设置」|⌘|⌥|⌃|⇧|\\bCommand\\b|\\bOption\\b|\\bApple\\b"));
// These phrases are cut out of a text before the pattern runs, so only the exact wording passes.
// "用 Apple 或邮箱登录" shrinks to nothing, while "用 Apple 登录" would still match.
const QStringList kAllowed = {QStringLiteral("用 Apple 或邮箱登录")};

// Qt's own words as it shows them untranslated: standard buttons and the text fields' context
// menus (compared without mnemonics and without the keys after a tab).
const QStringList kQtEnglish = {
    "OK", "Open", "Save", "Cancel", "Close", "Discard", "Don't Save", "Apply", "Reset", "Restore Defaults", "Help",
    "Save All", "Yes", "Yes to All", "No", "No to All", "Abort", "Retry", "Ignore", "Undo", "Redo", "Cut", "Copy",
    "Paste", "Delete", "Select All", "Copy Link Location", "Insert Unicode control character", "Show Details...",
    "Hide Details..."};

// Compares the whole text, ignoring case, after dropping what follows the first tab and all
// ampersands: "Select &All\tCtrl+A" becomes "Select All" and matches. A longer text that merely
// contains a listed word, such as "Open TavikKey", does not.
bool qtEnglish(QString text) {
    text = text.section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&')).trimmed();
    return kQtEnglish.contains(text, Qt::CaseInsensitive);
}

// One offending text and the place it was met, kept for the failure message.
struct Found {
    QString where;
    QString text;
};

// Collects offenders instead of asserting on the spot, so one run reports them all. A test feeds
// it through view(), menu() or text(), then passes it to clean(). All these routes end in the
// first text() overload, which runs the platform check and does the counting.
class Walk {
public:
    void text(const QString& where, QString text) {
        // Works on the by-value copy, so the caller's string stays whole. A recorded text
        // therefore lacks any allowed phrase it held.
        for (const QString& allowed : kAllowed) text.replace(allowed, QString());
        if (kApple.match(text).hasMatch()) found_.push_back({where, text});
        // Empty texts count too: each child widget adds at least three (tooltip, accessible name
        // and description). The count thus shows how much was walked, not how many words were
        // shown.
        ++seen_;
    }
    // For UTF-8 literals and table entries. The length is passed along because a string_view need
    // not end in a null, and this-> is needed because the parameter hides the method's name.
    void text(const QString& where, std::string_view text) {
        this->text(where, QString::fromUtf8(text.data(), qsizetype(text.size())));
    }
    // Every text a view shows or speaks: labels, buttons, tooltips, pickers, placeholders, keycaps,
    // help popovers and accessible names.
    void view(const QString& where, QWidget& root) {
        // findChildren() below returns descendants only, so the title is the one text taken from
        // the root itself.
        text(where, root.windowTitle());
        // The search is recursive and does not ask whether a widget is visible, so hidden parts of
        // a view are held to the same rule.
        for (QWidget* w : root.findChildren<QWidget*>()) {
            text(where, w->toolTip());
            text(where, w->accessibleName());
            text(where, w->accessibleDescription());
            // Labels get only the platform check. Qt's English words are looked for in buttons and
            // menus, where Qt supplies text by itself.
            if (auto* l = qobject_cast<QLabel*>(w)) text(where, l->text());
            if (auto* b = qobject_cast<QAbstractButton*>(w)) qtText(where, b->text());
            if (auto* e = qobject_cast<QLineEdit*>(w)) {
                text(where, e->placeholderText());
                // Qt hands the new menu to the caller, hence the unique_ptr. The menu is built
                // here because it exists only on a right click and would not be among the
                // children.
                contextMenu(where, std::unique_ptr<QMenu>(e->createStandardContextMenu()));
            }
            if (auto* e = qobject_cast<QTextEdit*>(w)) contextMenu(where, std::unique_ptr<QMenu>(e->createStandardContextMenu()));
            // QPlainTextEdit does not derive from QTextEdit, so the cast above misses it.
            if (auto* e = qobject_cast<QPlainTextEdit*>(w))
                contextMenu(where, std::unique_ptr<QMenu>(e->createStandardContextMenu()));
            // Reads every choice, not just the current one.
            if (auto* c = qobject_cast<QComboBox*>(w))
                for (int i = 0; i < c->count(); ++i) text(where, c->itemText(i));
            if (auto* k = qobject_cast<kit::Keycap*>(w)) text(where, k->label());
            // The topic is read from the button, so no popover has to be opened.
            if (auto* h = qobject_cast<kit::HelpButton*>(w)) {
                text(where, h->topic().title);
                text(where, h->topic().body);
            }
        }
    }
    void menu(const QString& where, QMenu& menu) {
        for (QAction* a : menu.actions()) {
            qtText(where, a->text());
            // NativeText is the form a user sees, the one in which Qt would draw modifier signs on
            // Apple's platform.
            text(where, a->shortcut().toString(QKeySequence::NativeText));
        }
    }
    // A button's or a menu item's text, where Qt puts its own words too.
    void qtText(const QString& where, const QString& text) {
        // Only the comparison strips mnemonics and keys. The text goes on unstripped, so the
        // platform check also sees the keys after a tab.
        if (qtEnglish(text)) found_.push_back({where, text});
        this->text(where, text);
    }
    // The menu a right click on a text field opens.
    void contextMenu(const QString& where, std::unique_ptr<QMenu> menu) {
        // Qt returns no menu for a text view that allows neither editing nor selection, so null is
        // skipped. The menu is destroyed when this call ends.
        if (menu) this->menu(where + " context menu", *menu);
    }
    const std::vector<Found>& found() const { return found_; }
    int seen() const { return seen_; }

private:
    std::vector<Found> found_;
    int seen_ = 0;
};

::testing::AssertionResult clean(const Walk& walk) {
    if (walk.found().empty()) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    // One "where: text" line per offender, so a single failure names everything to change.
    for (const Found& f : walk.found()) failure << f.where.toStdString() << ": " << f.text.toStdString() << "\n";
    return failure;
}

// Key labels depend on the installed layout, which outlives a single object. Each test gets one
// built from empty names instead of the desktop's, so the texts do not vary with the machine's
// keyboard.
class LinuxWords : public ::testing::Test {
protected:
    void SetUp() override {
        auto us = os::keys::KeyLayout::from_names({});
        // A fatal failure here keeps the test body from running and stops before value() is taken
        // from a failed result.
        ASSERT_TRUE(us.ok());
        os::keys::install_key_layout(std::move(us).value());
    }
    // Removes the layout so that later tests in the process do not inherit it.
    void TearDown() override { os::keys::install_key_layout(nullptr); }
};

TEST_F(LinuxWords, TheKeyLabelTableAndEveryKeysLabel) {
    Walk walk;
    for (const auto& m : keys::modifierNames) walk.text("modifier", m.label);
    for (const auto& k : keys::namedKeys) walk.text("named key", k.label);
    for (std::string_view t : {keys::selectAll, keys::rightAlt, keys::ctrlAltE}) walk.text("quoted keys", t);
    for (std::uint16_t code = 0; code < 128; ++code) {
        // Each code is tried bare and with all four modifiers at once, so 128 codes give 256 label
        // sets.
        for (std::uint64_t modifiers : {std::uint64_t(0), Shortcut::control | Shortcut::option | Shortcut::shift | Shortcut::command}) {
            const auto labels = Shortcut{code, modifiers}.keyLabels();
            walk.text("key " + QString::number(code), keys::capsText(labels));
        }
    }
    EXPECT_TRUE(clean(walk));
    // The walk would also pass on empty labels, so two right-hand modifiers are pinned to their
    // exact words.
    EXPECT_EQ(keys::capsText(Shortcut{61, 0}.keyLabels()), "右 Alt");
    EXPECT_EQ(keys::capsText(Shortcut{54, 0}.keyLabels()), "右 Super");
}

TEST_F(LinuxWords, EveryPageOfTheMainWindow) {
    testing::TempContainer temp;
    // Work posted to the main executor waits until run_pending(), so the loop below decides when a
    // page's updates land.
    os::dispatch::ManualExecutor main(os::dispatch::system_clock().wall_ms());
    os::dispatch::ScopedMainExecutor scoped(main);
    FakeAppModel app;
    FakeAccountModel account;
    FakeHistorySaveModel saves;
    FakeHistoryUsageStore usage;
    FakeUrlOpener opener;
    FakePromptPresenter prompts;
    AppEvents events;
    auto defaults = std::make_shared<os::defaults::MemoryDefaults>();
    app.setAccount(account);
    app.setHistorySaves(saves);
    app.setDefaults(defaults);
    // A not-ready app without the accessibility permission gives the pages cause to show their
    // warnings, not just their idle texts.
    app.setStatusLine("缺少辅助功能权限");
    app.setReady(false);
    app.permissions().setAccessibility(false);
    HistoryUsageStoreInterface::Snapshot snapshot;
    // The same id as in setSignedIn() below, so the history belongs to the account that is signed
    // in.
    snapshot.userId = "u1";
    snapshot.history = {[] {
        platform::InputHistory::Entry e;
        e.id = "e1";
        e.result = "明天下午三点见";
        // 60'000 ms puts the entry one minute in the past.
        e.createdAt = os::dispatch::system_clock().wall_ms() - 60'000;
        return e;
    }()};
    usage.setSnapshot(snapshot);

    Walk walk;
    {
        // The sign-in page is walked first, while the account is still signed out, and is gone
        // before the sign-in below.
        account.setStatus("已退出。记录留在这台电脑上，下次登录同一账号原样回来。");
        SignInPage page(account, opener);
        walk.view("sign-in", page);
    }

    account.setSignedIn("u1");
    PageTable pages;
    pages.add(MainPage::home, homePageBuilder(defaults));
    pages.add(MainPage::insights, insightsPageBuilder());
    pages.add(MainPage::settings, settingsPageBuilder(SettingsPageParts{.standard = defaults, .microphones = {}, .updater = nullptr, .urls = &opener}));
    pages.add(MainPage::history, historyPageBuilder());
    pages.add(MainPage::vocabulary, vocabularyPageBuilder());
    pages.add(MainPage::account, accountPageBuilder(opener));
    pages.add(MainPage::style, stylePageBuilder(prompts));
    MainView view({app, app.mainWindow().page(), pages, usage, events, opener, defaults});
    view.resize(1080, 720);
    view.show();
    // Going over allCases brings a newly added page into the walk without a change here.
    for (MainPage page : MainPage::allCases) {
        app.mainWindow().page().set(page);
        // Order matters: the executor's queued work runs first, then Qt delivers the events it
        // caused, and only then are the texts read.
        main.run_pending();
        QApplication::processEvents();
        walk.view(QString::fromUtf8(std::string(page.rawValue()).c_str()), view);
    }
    // Guards against a pass on an empty walk, where no offender is found because no widget was
    // reached.
    EXPECT_GT(walk.seen(), 200);
    EXPECT_TRUE(clean(walk));
}

TEST_F(LinuxWords, EverySetupStepAndLesson) {
    Walk walk;
    // One screen to walk. The before hook sets up the fresh rig and may be null, and trustNote
    // goes to open() as it is.
    struct Shot {
        const char* name;
        OnboardingStep step;
        std::function<void(OnboardingRig&)> before;
        std::optional<std::string> trustNote;
    };
    const std::vector<Shot> shots = {
        {"welcome", OnboardingStep::welcome, nullptr, std::nullopt},
        {"account", OnboardingStep::account, nullptr, std::nullopt},
        {"account signed in", OnboardingStep::account, [](OnboardingRig& r) { r.account.setSignedIn("u1"); }, std::nullopt},
        {"microphone", OnboardingStep::microphone, nullptr, std::nullopt},
        {"microphone not determined", OnboardingStep::microphone,
         [](OnboardingRig& r) { r.model.permissions().setMicrophone(MicrophoneStatus::notDetermined); }, std::nullopt},
        {"microphone denied", OnboardingStep::microphone,
         [](OnboardingRig& r) { r.model.permissions().setMicrophone(MicrophoneStatus::denied); }, std::nullopt},
        {"accessibility", OnboardingStep::accessibility,
         [](OnboardingRig& r) { r.model.permissions().setAccessibility(false); }, std::nullopt},
        {"accessibility wayland", OnboardingStep::accessibility,
         [](OnboardingRig& r) { r.model.permissions().setAccessibility(false); }, std::string("全局快捷键需要 X11 会话")},
        {"accessibility on", OnboardingStep::accessibility, nullptr, std::nullopt},
        {"dictate", OnboardingStep::dictate, [](OnboardingRig& r) { r.model.setRecordMode(RecordMode::hold); }, std::nullopt},
        {"compose", OnboardingStep::compose, nullptr, std::nullopt},
        {"rewrite", OnboardingStep::rewrite, nullptr, std::nullopt},
        {"translate", OnboardingStep::translate, nullptr, std::nullopt},
        {"summary", OnboardingStep::summary, nullptr, std::nullopt},
    };
    for (const Shot& shot : shots) {
        // A new rig per shot keeps a denied permission or a sign-in from leaking into the next
        // one.
        OnboardingRig rig;
        // Runs before open(), so the view is built in the wanted state.
        if (shot.before) shot.before(rig);
        OnboardingView& view = rig.open(shot.step, shot.trustNote);
        walk.view(shot.name, view);
        if (shot.step == OnboardingStep::rewrite) {
            // The remedies a lesson's failure offers, and the hint to select.
            for (Fix fix : {Fix::accessibility, Fix::microphone, Fix::selectText, Fix::signIn}) {
                // Action and fix are set before the failed phase, so the failure has its remedy by
                // the time the view settles and is walked.
                rig.model.voice().setAction(VoiceAction::rewrite);
                rig.model.voice().setFix(fix);
                rig.model.voice().setPhase(Phase::failed("x"));
                rig.settle();
                walk.view(QStringLiteral("rewrite failed"), view);
            }
        }
        // Drops the view while the rig is still alive, then settles again to run whatever that
        // left queued.
        rig.view.reset();
        rig.settle();
    }
    EXPECT_GT(walk.seen(), 100);
    EXPECT_TRUE(clean(walk));
}

TEST_F(LinuxWords, TheTrayMenuAndItsStandInWindow) {
    TrayModelRig rig(MicrophoneStatus::denied, false, "u1");
    auto& account = rig.account;
    auto& permissions = rig.permissions;
    auto& voice = rig.voice;
    auto& model = rig.model;
    MenuContent& content = *rig.content;

    Walk walk;
    // The steps add up on one rig: the first leaves the starting state (microphone denied,
    // accessibility off, signed in), and by the listening step both permissions are granted. The
    // last signs out with the failed phase still set.
    const std::vector<std::function<void()>> states = {
        [] {},
        [&] { permissions->setMicrophone(MicrophoneStatus::authorized); },
        [&] { permissions->setAccessibility(true); },
        [&] {
            voice->setLastText("今天下午三点开会");
            voice->setPhase(Phase::listening());
        },
        [&] { voice->setPhase(Phase::failed("x")); },
        [&] { account->setSignedIn(std::nullopt); },
    };
    for (std::size_t i = 0; i < states.size(); ++i) {
        states[i]();
        walk.text("status line", model->statusLine());
        // A new menu per state, so items of an earlier state are not walked again.
        QMenu menu;
        fillMenu(menu, MenuContent::items(content.state()), [](MenuItem::Command) {});
        walk.menu(QStringLiteral("tray menu %1").arg(i), menu);
        // Built from the same content as the menu, so both surfaces are checked in each state.
        TrayStandIn standIn(content);
        walk.view(QStringLiteral("stand-in %1").arg(i), standIn);
    }
    walk.text("shortcut note", AppModel::needsModifierNote);
    EXPECT_TRUE(clean(walk));
}

// Qt's standard buttons and the context menus of its text fields speak Chinese, as the app does
// under any system locale.
TEST_F(LinuxWords, QtsOwnButtonsAndContextMenus) {
    // Checks the checker: the two samples reduce to "Select All" and "OK" and must both be found.
    // Otherwise the clean result below could come from a comparison that never matches.
    Walk probe;
    probe.qtText("probe", QStringLiteral("Select &All\tCtrl+A"));
    probe.qtText("probe", QStringLiteral("&OK"));
    EXPECT_EQ(probe.found().size(), 2u) << "the walk must see Qt's English words";

    Walk walk;
    // The box is never shown. Its standard buttons exist once it is constructed, so the walk finds
    // them as children.
    QMessageBox box(QMessageBox::Question, "TavikKey", "退出登录？",
                    QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No | QMessageBox::Close |
                        QMessageBox::Discard | QMessageBox::Save | QMessageBox::Apply | QMessageBox::Reset |
                        QMessageBox::Help | QMessageBox::Retry | QMessageBox::Ignore | QMessageBox::Abort);
    walk.view("message box", box);
    QWidget fields;
    // Owned by its parent, as are the other fields; the pointer is kept for the menu check at the
    // end.
    auto* line = new QLineEdit("今天", &fields);
    new QTextEdit("今天", &fields);
    (new QPlainTextEdit("今天", &fields))->setReadOnly(true);
    walk.view("fields", fields);
    EXPECT_GT(walk.seen(), 30);
    EXPECT_TRUE(clean(walk));
    // A clean walk proves only that no listed English word appeared. This asks for the Chinese
    // paste item itself, by its start, since a mnemonic and keys may follow the word.
    bool paste = false;
    const std::unique_ptr<QMenu> menu(line->createStandardContextMenu());
    for (QAction* a : menu->actions())
        paste |= a->text().startsWith(QStringLiteral("粘贴"));
    EXPECT_TRUE(paste);
}

}  // namespace
}  // namespace tavik::app
