// The settings page offscreen: group and row shape, controls reaching the stores, the enabled
// states, the shortcut help following the record mode; PNGs signed in and out, light and dark.
#include "app/kit/appearance.h"
#include "app/kit/buttons.h"
#include "app/kit/help.h"
#include "app/pages/kit/page_kit.h"
#include "app/pages/settings/settings_view.h"
#include "app/pages/settings/shortcut_field.h"
#include "app/testing/fake_account_model.h"
#include "app/testing/fake_app_model.h"
#include "app/testing/fake_update_engine.h"
#include "app/testing/fake_url_opener.h"
#include "os/dispatch/manual_executor.h"
#include "testing/qt/qt_fixture.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>

#include <cstdlib>
#include <filesystem>

namespace tavik::app {
namespace {

namespace qt = testing::qt;
using platform::TavikSettings;

// Only a null result selects the temp folder, so a variable that is set but empty is still used
// and gives an empty path.
std::filesystem::path pngDir() {
    if (const char* dir = std::getenv("TAVIK_PNG_DIR")) return dir;
    return std::filesystem::temp_directory_path() / "tavik-settings-png";
}

// Backs the page with in-memory stores and fakes, so a test can act on a control and then read the
// result from the member behind it. The ports capture this fixture, so a view or model must be
// gone before the fixture is. Views held in a test body meet that, because locals die first.
class SettingsViewTest : public ::testing::Test {
protected:
    // The body runs after all members are built, so suite and account can be used here although
    // they are declared further down. The store is swapped before any test can build a model.
    SettingsViewTest() {
        TavikSettings::setStoreForTesting(suite);
        app.setAccount(account);
    }
    // The store override is static and would outlive this fixture, so it is cleared for whatever
    // runs next in the process.
    ~SettingsViewTest() override { TavikSettings::setStoreForTesting(std::nullopt); }

    // Each call builds a fresh model over the same stores and fakes, so a second view starts from
    // what the first one left there.
    std::unique_ptr<SettingsView> make() { return std::make_unique<SettingsView>(makeModel(), app); }

    // The microphone list has a single entry, which makes "usb-1" the id a test expects after
    // picking it. Autostart is a plain flag read and written through two lambdas, and the setter
    // answers with an error text or nullopt for success.
    std::unique_ptr<SettingsModel> makeModel() {
        return std::make_unique<SettingsModel>(SettingsModel::Ports{
            app, account, standard, [] { return std::vector<os::audio::Microphone>{{"usb-1", "USB 麦克风"}}; },
            [this] { return autostart; },
            [this](bool on) -> std::optional<std::string> {
                // Returns before the flag changes, so the getter keeps reporting the old value
                // after a refusal, as a failed write would.
                if (refuse) return std::string("Read-only file system");
                autostart = on;
                return std::nullopt;
            },
            nullptr, nullptr, nullptr, &urls, std::string("https://tavik.test/privacy"),
            std::string("https://tavik.test/terms"), [this](std::string_view line) { traces.emplace_back(line); }});
    }

    // Shared pointers let a test read the very object the model writes to. Both stores are
    // declared before the fakes and so are destroyed after them.
    std::shared_ptr<os::defaults::MemoryDefaults> standard = std::make_shared<os::defaults::MemoryDefaults>();
    std::shared_ptr<os::defaults::MemoryDefaults> suite = std::make_shared<os::defaults::MemoryDefaults>();
    FakeAccountModel account;
    FakeAppModel app;
    FakeUrlOpener urls;
    bool autostart = false;
    bool refuse = false;
    std::vector<std::string> traces;
};

TEST_F(SettingsViewTest, GroupsRowsAndDividers) {
    auto view = make();
    std::vector<QString> titles;
    std::size_t rows = 0;
    for (SettingsGroup* group : view->groups()) {
        // A group without rows would fail the divider check too: its size is unsigned, so 0 - 1
        // wraps to a huge number that no divider count equals.
        rows += group->rows().size();
        // One divider between each two rows, none above the first.
        EXPECT_EQ(group->findChildren<RowDivider*>().size(), group->rows().size() - 1);
        for (SettingsRow* r : group->rows()) EXPECT_GE(r->minimumSizeHint().height(), 44);
    }
    EXPECT_EQ(view->groups().size(), 7u);  // and the update section
    // One term for each of the seven groups, 16 rows in all. Only the sum is compared, so adding a
    // row means raising its group's term.
    EXPECT_EQ(rows, 4u + 3 + 2 + 1 + 1 + 2 + 3);
    EXPECT_EQ(view->shortcutFields().size(), 4u);
    EXPECT_EQ(view->updateSection()->findChildren<RowDivider*>().size(), 3u);  // no release notes row here
}

// One view goes through all the steps, and each step starts from the state the last one left, so
// their order matters.
TEST_F(SettingsViewTest, ControlsWriteAndFollowTheirModels) {
    auto view = make();
    view->resize(760, 1800);
    view->show();
    // Compares the whole list, so building and showing the page must ask the account for exactly
    // one refresh and record nothing else.
    EXPECT_EQ(account.calls(), std::vector<std::string>{"refreshIfStale"});

    // Signed out: tidying and "删除…" disabled.
    EXPECT_FALSE(view->tidySwitch()->isEnabled());
    EXPECT_FALSE(view->tidyLevelPicker()->isEnabled());
    EXPECT_FALSE(view->removeButton()->isEnabled());
    // The view is not rebuilt: the same controls must follow the account when it signs in.
    account.setSignedIn("u1");
    EXPECT_TRUE(view->tidySwitch()->isChecked());
    EXPECT_TRUE(view->removeButton()->isEnabled());

    // Off is stored; on only asks.
    view->tidySwitch()->click();
    EXPECT_FALSE(view->tidySwitch()->isChecked());
    EXPECT_FALSE(view->tidyLevelPicker()->isEnabled());
    // The switch stays off because the click only puts the question. The call list below holds a
    // single entry, so the earlier click that turned tidying off recorded nothing in the app
    // model.
    view->tidySwitch()->click();
    EXPECT_FALSE(view->tidySwitch()->isChecked());
    EXPECT_EQ(app.calls(), std::vector<std::string>{"askTidyConsent"});

    view->chimesSwitch()->click();
    // An explicit false is expected, which differs from a missing key. One click storing false
    // also means the switch started on.
    EXPECT_EQ(standard->boolean("mac.voiceChimes"), std::optional<bool>(false));
    // Emits the signal a user's choice would send, without opening the list. Row 1 is the one
    // microphone from the port, so its id is stored.
    view->microphonePicker()->activated(1);
    EXPECT_EQ(standard->string("mac.microphone"), std::optional<std::string>("usb-1"));
    // Row 0 names no device: choosing it removes the key, and no empty id is left in the store.
    view->microphonePicker()->activated(0);
    EXPECT_FALSE(standard->object("mac.microphone").has_value());

    // A failed autostart write turns the switch back off.
    refuse = true;
    view->launchSwitch()->click();
    EXPECT_FALSE(view->launchSwitch()->isChecked());

    // The shortcut help follows the record mode at once.
    auto helpBody = [&] {
        // Looks the button up by topic id on each call, so the body read is the current one and
        // not a copy from before the mode changed.
        for (auto* help : view->groups().front()->findChildren<kit::HelpButton*>())
            if (help->topic().id == "shortcuts") return help->topic().body;
        // An empty string starts with neither expected text, so a missing help button fails the
        // checks below.
        return QString();
    };
    EXPECT_TRUE(helpBody().startsWith(QString::fromUtf8("按一下键")));
    // No events are processed between this signal and the next check, so the help text has to
    // change within the call itself.
    view->recordModePicker()->activated(1);
    EXPECT_TRUE(helpBody().startsWith(QString::fromUtf8("按住键说话")));

    // Without an updater: the switches off and disabled, the check answering with its note.
    UpdateSection* update = view->updateSection();
    EXPECT_FALSE(update->checksSwitch()->isEnabled());
    EXPECT_FALSE(update->downloadsSwitch()->isChecked());
    // Unlike the two switches, the check button still responds here, and its answer appears as the
    // row's note.
    update->checkButton()->click();
    EXPECT_EQ(update->checkRow()->noteLabel()->text(),
              QString::fromUtf8("这个版本还没开通自动更新，请到 Tavik 官网下载新版。"));
    // Comes last so that it also measures the texts that appeared along the way, such as the
    // update note.
    EXPECT_TRUE(qt::textFits(*view));
}

TEST_F(SettingsViewTest, Pictures) {
    for (bool signedIn : {false, true}) {
        // Account and shortcut note are set before the view is made, so each picture shows a page
        // built in that state.
        account.setSignedIn(signedIn ? std::optional<std::string>("u1") : std::nullopt);
        app.setShortcutNote(signedIn ? std::optional<std::string>("这个键原来给了「语音输入」，已改到「帮我写」；「语音输入」现在没有快捷键。")
                                     : std::nullopt);
        auto view = make();
        // The content width inside a 1000 wide window: 1000 - 216 - 10 leaves 774 for the page,
        // less its padding on both sides.
        view->setFixedWidth(1000 - 216 - 10 - 2 * PageScaffold::padding);
        view->resize(view->width(), view->sizeHint().height());  // its full height, as in the page's scroll area
        // Two results are expected, one for each appearance.
        EXPECT_EQ(qt::captureLightAndDark(*view, pngDir(), signedIn ? "settings-signed-in" : "settings-signed-out").size(),
                  2u);
        EXPECT_TRUE(qt::textFits(*view));
    }
}

// Each language under its own name where the installed fonts draw it, else under its Chinese name
// (with the fonts scripts/setup installs: Hindi and Thai), so the list shows no empty boxes.
TEST_F(SettingsViewTest, TargetLanguagesWithoutAFontShowTheirChineseNames) {
    auto view = make();
    QComboBox* picker = view->targetPicker();
    const auto& table = platform::TavikSettings::targetLanguages();
    // An assertion that stops the test, because the loop uses the picker's row number as an index
    // into the table.
    ASSERT_EQ(picker->count(), int(table.size()));
    for (int i = 0; i < picker->count(); ++i) {
        const auto& language = table[std::size_t(i)];
        SCOPED_TRACE(language.id);
        EXPECT_EQ(picker->itemData(i).toString().toStdString(), language.id);
        // The expected name is worked out from the fonts on the machine running the test, so the
        // check holds with or without a given script installed.
        const bool drawn = qt::drawsEveryCharacter(QString::fromStdString(language.name), picker->font());
        EXPECT_EQ(picker->itemText(i).toStdString(), drawn ? language.name : language.chinese);
        // Whichever name was chosen must be drawable, so the Chinese fallback is checked as well.
        EXPECT_TRUE(qt::drawsEveryCharacter(picker->itemText(i), picker->font()));
    }
    EXPECT_EQ(picker->itemText(picker->findData(QStringLiteral("en"))), QStringLiteral("English"));
    EXPECT_EQ(picker->itemText(picker->findData(QStringLiteral("ja"))), QStringLiteral("日本語"));
    // Runs only where no installed family covers the script. With such a font, the loop above has
    // already decided which name is right.
    if (QFontDatabase::families(QFontDatabase::Devanagari).isEmpty()) {
        EXPECT_EQ(picker->itemText(picker->findData(QStringLiteral("hi"))), QStringLiteral("印地文"));
    }
    if (QFontDatabase::families(QFontDatabase::Thai).isEmpty()) {
        EXPECT_EQ(picker->itemText(picker->findData(QStringLiteral("th"))), QStringLiteral("泰文"));
    }
}

// The page as the window shows it, at the window's largest and smallest sizes, and each picker's
// list opened over it.
TEST_F(SettingsViewTest, PagePicturesAndOpenPickers) {
    account.setSignedIn("u1");
    for (QSize window : {QSize(1080, 720), QSize(900, 600)}) {
        std::unique_ptr<QWidget> page(settingsPage(makeModel(), app));
        // The 1080 by 720 window leaves 854 by 676 for the page, and the 900 by 600 one leaves 674
        // by 556.
        page->resize(window.width() - 216 - 10, window.height() - 34 - 10);  // beside the sidebar, under the top bar
        // The window width goes into the name so the second size does not overwrite the pictures
        // of the first.
        const std::string stem = "settings-page-" + std::to_string(window.width());
        EXPECT_EQ(qt::captureLightAndDark(*page, pngDir(), stem).size(), 2u);
        EXPECT_TRUE(qt::textFits(*page));
    }
    auto view = make();
    view->setFixedWidth(700);
    view->resize(700, view->sizeHint().height());
    view->show();
    const std::pair<QComboBox*, const char*> pickers[] = {{view->recordModePicker(), "record-mode"},
                                                           {view->microphonePicker(), "microphone"},
                                                           {view->tidyLevelPicker(), "tidy-level"},
                                                           {view->targetPicker(), "target"},
                                                           {view->appearancePicker(), "appearance"}};
    for (auto [picker, name] : pickers) {
        for (auto appearance : {kit::MacAppearance::light, kit::MacAppearance::dark}) {
            kit::MacAppearance::apply(appearance);
            picker->showPopup();
            // Lets the popup handle its pending show and layout events before it is measured and
            // grabbed.
            QApplication::processEvents();
            // The list view sits inside a popup window of its own, so window() gives the whole
            // popup with its frame and not just the list.
            QWidget* popup = picker->view()->window();
            ASSERT_TRUE(popup->isVisible()) << name;
            EXPECT_GE(popup->width(), picker->width()) << name;
            const auto path = pngDir() / ("settings-popup-" + std::string(name) + "-" +
                                          std::string(appearance.rawValue()) + ".png");
            EXPECT_TRUE(popup->grab().save(QString::fromStdString(path.string()))) << name;
            // Closed before the next appearance is applied, so each picture comes from a newly
            // opened list.
            picker->hidePopup();
        }
    }
    // The appearance is shared by the whole process, so it is set back for later tests.
    kit::MacAppearance::apply(kit::MacAppearance::light);
}

// A help card open over the rows below its button (it is a window of its own: drawn where it
// opens, in its shape), at the window's largest size and where the window puts the page.
TEST_F(SettingsViewTest, PictureOfAHelpCardOverTheRows) {
    std::unique_ptr<QWidget> page(settingsPage(makeModel(), app));
    // The position matters as much as the 854 by 676 size: the page sits where a window at the
    // origin would place it, so the card opens at coordinates that fit the 1080 by 720 picture.
    page->setGeometry(216, 34, 1080 - 216 - 10, 720 - 34 - 10);
    kit::HelpButton* help = nullptr;
    for (auto* button : page->findChildren<kit::HelpButton*>())
        if (button->topic().title == QString::fromUtf8("语音输入")) help = button;
    ASSERT_NE(help, nullptr);
    for (auto appearance : {kit::MacAppearance::light, kit::MacAppearance::dark}) {
        // The page is captured before the card opens, and the two are joined by hand below.
        const QImage shown = qt::capture(*page, appearance);
        help->setShowing(true);
        kit::HelpPopover* card = help->popover();
        ASSERT_NE(card, nullptr);
        const QImage shot = qt::capture(*card, appearance);
        QImage image(1080, 720, QImage::Format_RGB32);
        image.fill(kit::color(platform::DesignTokens::Color::macCanvas));
        {
            // The inner scope ends the painter before the image is saved.
            QPainter painter(&image);
            painter.drawImage(page->pos(), shown);
            // Moves the origin to the card's corner first, because the mask is in the card's own
            // coordinates.
            painter.translate(card->pos());
            // An empty mask means the window has no special shape. Clipping to it would leave
            // nothing of the card in the picture.
            if (!card->mask().isEmpty()) painter.setClipRegion(card->mask());
            painter.drawImage(0, 0, shot);
        }
        help->setShowing(false);
        const auto path = pngDir() / ("settings-help-card-" + std::string(appearance.rawValue()) + ".png");
        EXPECT_TRUE(image.save(QString::fromStdString(path.string())));
    }
    kit::MacAppearance::apply(kit::MacAppearance::light);
}

}  // namespace
}  // namespace tavik::app
