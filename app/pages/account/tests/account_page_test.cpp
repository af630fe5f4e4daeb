// The account page offscreen over the fake account model: the explanation line's three texts, the
// e-mail or id, the route row, the switch that shows only the model's value, sign-out while busy,
// the web deletion, the status line, and PNGs.
#include "app/kit/buttons.h"
#include "app/pages/account/account_page.h"
#include "app/pages/kit/controlled_switch.h"
#include "app/pages/kit/web_addresses.h"
#include "app/testing/fake_account_model.h"
#include "app/testing/fake_url_opener.h"
#include "testing/qt/qt_fixture.h"

#include <QLabel>
#include "testing/qt/input.h"

#include <cstdlib>
#include <map>

namespace tavik::app {
namespace {

namespace qt = testing::qt;

// A set variable wins even when it is empty, which gives an empty path. Only an unset one falls
// back to the temp directory.
std::filesystem::path pngDir() {
    if (const char* dir = std::getenv("TAVIK_PNG_DIR")) return dir;
    return std::filesystem::temp_directory_path() / "tavik-account-png";
}

// The three texts are spelled out here instead of being taken from the page's code, so changing a
// word on the page fails these tests until the constant follows.
const std::string kAllowed = "翻译、回复建议、存到 Tavik、语音会把选中内容交给 AI 处理。关掉即撤回同意。";
const std::string kUndecided = "还没允许：第一次用语音、改一改、帮我写或存到 Tavik 时会先问你。";
const std::string kWithdrawn = "已撤回同意：翻译、回复建议、存到 Tavik 和语音转写都不能用。打开时会先请你确认。";

TEST(AccountExplanation, ChoosesByGrantAndStoredAnswer) {
    struct Case {
        bool ai;
        bool signedIn;
        AiPermission permission;
        const std::string& text;
    };
    // The rows pin an order of precedence. The switch being on decides first, whatever the stored
    // answer. With it off, only a signed-in user whose answer is undecided gets the "will ask
    // first" text. Every other row with it off reads as withdrawn, including undecided while
    // signed out.
    const Case cases[] = {
        {true, true, AiPermission::granted, kAllowed},
        {true, true, AiPermission::undecided, kAllowed},
        {false, true, AiPermission::undecided, kUndecided},
        {false, true, AiPermission::off, kWithdrawn},
        {false, true, AiPermission::granted, kWithdrawn},  // recorded granted while the switch is off
        {false, false, AiPermission::undecided, kWithdrawn},
    };
    for (const auto& c : cases) EXPECT_EQ(accountExplanation(c.ai, c.signedIn, c.permission), c.text);
}

class AccountPageTest : public ::testing::Test {
protected:
    // The origin is static state shared by the whole process, so TearDown clears it again.
    // Otherwise later tests in the same binary would inherit this address.
    void SetUp() override { WebAddresses::setOriginForTesting("https://tavik.example"); }
    void TearDown() override { WebAddresses::setOriginForTesting(std::nullopt); }

    // The default size is the page area that Pngs computes for a 1080x720 window: 1080 - 216 - 10
    // = 854 and 720 - 34 - 10 = 676. The callbacks look the maps up when called, so a test can
    // change an answer after the page exists. A user missing from a map gets a value-initialised
    // entry, which is false for tidy. The callbacks capture the fixture, so the page must not
    // outlive it.
    std::unique_ptr<AccountPage> makePage(QSize size = {854, 676}) {
        AccountPage::Settings settings{
            .aiPermission = [this](const std::string& user) { return permissions[user]; },
            .voiceTidy = [this](const std::string& user) { return tidy[user]; },
        };
        auto page = std::make_unique<AccountPage>(
            account, opener, [this](MainPage p) { opened.push_back(p); }, settings);
        page->resize(size);
        page->show();
        QCoreApplication::processEvents();
        return page;
    }

    FakeAccountModel account;
    FakeUrlOpener opener;
    std::vector<MainPage> opened;
    std::map<std::string, AiPermission> permissions;
    std::map<std::string, bool> tidy;
};

TEST_F(AccountPageTest, ShowsEmailOrIdAndTheRouteOnceKnown) {
    // The empty last field is the e-mail, so the row falls back to the id.
    account.setAccount(bind::AccountInfo{"user-42", "s", ""});
    auto page = makePage();
    EXPECT_EQ(page->signedInValue()->text(), "user-42");
    EXPECT_FALSE(page->routeValue()->isVisible());
    // No events are processed before the next check, so the row has to appear within this call.
    account.setRoute(bind::Route::cn);
    EXPECT_TRUE(page->routeValue()->isVisible());
    EXPECT_EQ(page->routeValue()->text(), "中国大陆");
    account.setAccount(bind::AccountInfo{"user-42", "s", "<b>me</b>@example.com"});
    EXPECT_EQ(page->signedInValue()->text(), "<b>me</b>@example.com");
    // QLabel's default format would detect the tags and render them as bold. text() returns the
    // raw string either way, so the format needs its own check.
    EXPECT_EQ(page->signedInValue()->textFormat(), Qt::PlainText);
}

TEST_F(AccountPageTest, DeclinedConsentLeavesTheSwitchOff) {
    account.setSignedIn("u1");
    permissions["u1"] = AiPermission::undecided;
    auto page = makePage();
    EXPECT_EQ(page->explanation()->text().toStdString(), kUndecided);
    // The answer is set before the click because the fake replies while the click is being
    // handled.
    account.setAiAnswer(false);  // "暂不"
    qt::click(page->aiSwitch());
    EXPECT_EQ(account.calls().back(), "askAiPermission");
    EXPECT_FALSE(page->aiSwitch()->value());
    EXPECT_EQ(page->explanation()->text().toStdString(), kUndecided);

    account.setAiAnswer(true);  // "允许"
    // The fake model knows nothing of this map, so the test moves the stored answer itself, before
    // the click that makes the page read it again.
    permissions["u1"] = AiPermission::granted;
    qt::click(page->aiSwitch());
    EXPECT_TRUE(page->aiSwitch()->value());
    EXPECT_EQ(page->explanation()->text().toStdString(), kAllowed);

    permissions["u1"] = AiPermission::off;
    qt::click(page->aiSwitch());
    // Turning the switch off goes straight to the model, with no question as the last call.
    EXPECT_EQ(account.calls().back(), "setAiProcessing off");
    EXPECT_FALSE(page->aiSwitch()->value());
    EXPECT_EQ(page->explanation()->text().toStdString(), kWithdrawn);
}

TEST_F(AccountPageTest, ButtonsAndRows) {
    account.setSignedIn("u1");
    tidy["u1"] = true;
    auto page = makePage();
    EXPECT_EQ(page->tidyState()->text(), "已开启");
    qt::click(page->tidyButton());
    qt::click(page->styleButton());
    EXPECT_EQ(opened, (std::vector<MainPage>{MainPage::settings, MainPage::style}));

    account.setBusy(true);
    EXPECT_FALSE(page->signOutButton()->isEnabled());
    qt::click(page->signOutButton());
    account.setBusy(false);
    qt::click(page->signOutButton());
    EXPECT_EQ(account.calls().back(), "confirmSignOut");
    // Checking the last call alone would also pass if the click made while busy had got through.
    // The count shows that only the second click did.
    EXPECT_EQ(std::count(account.calls().begin(), account.calls().end(), "confirmSignOut"), 1);

    qt::click(page->deleteAccountButton());
    EXPECT_EQ(opener.opened(), std::vector<std::string>{"https://tavik.example/settings?section=privacy"});
    EXPECT_TRUE(account.account()->has_value());  // nothing changes here

    // Called on the model directly, so the confirmation is not part of this step. The page has to
    // react to the account going away by itself.
    account.signOut(true);
    EXPECT_FALSE(page->accountCard()->isVisible());
    EXPECT_TRUE(page->statusLabel()->isVisible());
    EXPECT_EQ(page->statusLabel()->text(), "已退出，这台电脑上的记录已删除。");
}

TEST_F(AccountPageTest, ThePrivacyCardsDividerReachesAsFarAsItsRows) {
    account.setSignedIn("u1");
    auto page = makePage();
    auto* divider = page->privacyCard()->findChild<QWidget*>("account-divider");
    ASSERT_NE(divider, nullptr);
    const QImage image = qt::capture(*page, kit::MacAppearance::light);
    // The captured image is in device pixels while widget positions are logical, so each sample
    // point is scaled: at a ratio of 2, (100, 50) is read at (200, 100).
    const qreal dpr = image.devicePixelRatio();
    const int y = divider->mapTo(page.get(), QPoint(0, 0)).y();
    const QWidget* button = page->tidyButton();
    const int left = page->explanation()->mapTo(page.get(), QPoint(0, 0)).x();
    // The last pixel inside the button is at width - 1; width itself would already lie outside it.
    const int right = button->mapTo(page.get(), QPoint(button->width() - 1, 0)).x();
    const QColor line = kit::color(platform::DesignTokens::Color::macLine);
    // The samples near and at the right end catch a divider that stops short of the button's edge,
    // which the left and middle samples would miss.
    for (int x : {left, (left + right) / 2, right - 8, right})
        EXPECT_EQ(QColor(image.pixel(QPoint(x, y) * dpr)), line) << x;
}

TEST_F(AccountPageTest, Pngs) {
    for (QSize window : {QSize(1080, 720), QSize(900, 600)}) {
        // Takes off the parts of the window around the page, so 900x600 leaves 674x556.
        const QSize area(window.width() - 216 - 10, window.height() - 34 - 10);
        const std::string size = std::to_string(window.width()) + "x" + std::to_string(window.height());
        account.setSignedIn("u1");
        account.setRoute(bind::Route::global);
        // Both sizes share one account, and the previous round left the switch on, so the starting
        // state is set again each time.
        account.setAiProcessingValue(false);
        permissions["u1"] = AiPermission::undecided;
        tidy["u1"] = true;
        auto page = makePage(area);
        QCoreApplication::processEvents();
        EXPECT_TRUE(qt::textFits(*page));
        // One image for light and one for dark. The window size in the name keeps the second round
        // from overwriting the first.
        EXPECT_EQ(qt::captureLightAndDark(*page, pngDir(), "account-undecided-" + size).size(), 2u);
        account.setAiProcessingValue(true);
        account.setStatus("已退出。记录留在这台电脑上，下次登录同一账号原样回来。");
        QCoreApplication::processEvents();
        EXPECT_TRUE(qt::textFits(*page));
        EXPECT_EQ(qt::captureLightAndDark(*page, pngDir(), "account-allowed-" + size).size(), 2u);
        // Without this the next size's undecided capture would start with the status line still
        // showing.
        account.setStatus(std::nullopt);
    }
}

}  // namespace
}  // namespace tavik::app
