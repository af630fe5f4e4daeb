// The main window offscreen: the controller, the sign-in gate, the layout's sizes, the sidebar,
// the top bar and its notices, and the sign-in page.
#include "app/kit/buttons.h"
#include "app/kit/hover_highlight.h"
#include "app/kit/spaced_label.h"
#include "app/shell/app_events.h"
#include "app/testing/fake_account_model.h"
#include "app/testing/fake_app_model.h"
#include "app/testing/fake_history_save_model.h"
#include "app/testing/fake_history_usage_store.h"
#include "app/testing/fake_url_opener.h"
#include "app/pages/kit/page_kit.h"
#include "app/pages/kit/web_addresses.h"
#include "app/window/main_view.h"
#include "app/window/main_window_controller.h"
#include "app/window/sidebar.h"
#include "app/window/sign_in_page.h"
#include "app/window/tavik_key_logo.h"
#include "app/window/top_bar.h"
#include "os/dispatch/manual_executor.h"
#include "testing/qt/contrast.h"
#include "testing/qt/qt_fixture.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QActionGroup>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

namespace tavik::app {
namespace {

namespace qt = tavik::testing::qt;
using kit::MacAppearance;
using Phase = VoiceControllerInterface::Phase;

using tavik::testing::qt::contrast;

// Supplies what a MainView or a MainWindowController asks for, from fakes and in-memory stores.
// Work posted to the main executor waits until a test advances it. Each test starts signed in as
// u1 with no page builder registered.
class WindowViewsTest : public ::testing::Test {
protected:
    WindowViewsTest() : scoped(main) {
        model.setAccount(account);
        model.setHistorySaves(saves);
        account.setSignedIn("u1");
        WebAddresses::setOriginForTesting("https://site.example");
    }
    // The origin and the applied appearance belong to the process, not to the fixture. Without
    // this a test that ends in dark would change the pixels the next one compares.
    ~WindowViewsTest() override {
        WebAddresses::setOriginForTesting(std::nullopt);
        MacAppearance::apply(MacAppearance::light);
    }

    MainWindowController::Services services() {
        return {model, usage, events, opener, defaults, pages};
    }
    // A view with no window or controller round it. It is bound to the model's own page value, so
    // setting that value switches the page; the caller owns the view.
    std::unique_ptr<MainView> view() {
        return std::make_unique<MainView>(
            MainView::Services{model, model.mainWindow().page(), pages, usage, events, opener, defaults});
    }
    // The fake account logs each call by name, so counting one name gives the number of refreshes
    // asked for, whatever else was called.
    int refreshes() const {
        return static_cast<int>(std::count(account.calls().begin(), account.calls().end(), "refreshIfStale"));
    }

    // Declared before scoped, which is constructed from it and, by C++ member order, also
    // destroyed before it.
    os::dispatch::ManualExecutor main;
    os::dispatch::ScopedMainExecutor scoped;
    FakeAppModel model;
    FakeAccountModel account;
    FakeHistorySaveModel saves;
    FakeHistoryUsageStore usage;
    AppEvents events;
    FakeUrlOpener opener;
    std::shared_ptr<os::defaults::MemoryDefaults> defaults = std::make_shared<os::defaults::MemoryDefaults>();
    PageTable pages;
};

TEST_F(WindowViewsTest, ShowMakesOneWindowAndCloseOnlyHides) {
    int made = 0;
    // The factory counts and then hands over to the controller's own makeWindow, so the window
    // under test is the real one.
    MainWindowController controller(services(), [&](MainWindowController& c) {
        ++made;
        return c.makeWindow();
    });
    controller.show(std::nullopt);
    controller.show(std::nullopt);
    controller.show(std::nullopt);
    EXPECT_EQ(made, 1);
    // Each show asks for a refresh, the two that only bring the existing window back included.
    EXPECT_EQ(refreshes(), 3);
    QWidget* window = controller.window();
    ASSERT_NE(window, nullptr);
    // The width is 1080 cut to the screen's 800, then raised to the least width of 900. The height
    // of 720 fits in 800 and stays.
    EXPECT_EQ(window->size(), QSize(900, 720));  // 1080 × 720 where the screen allows: this one is 800 wide
    EXPECT_EQ(window->minimumSize(), QSize(900, 600));

    window->close();
    EXPECT_FALSE(window->isVisible());
    // Closing has stored the frame, so a later window can take it up.
    EXPECT_TRUE(defaults->data(MainWindow::frameKey).has_value());
    controller.show(MainPage::settings);
    EXPECT_EQ(controller.window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(*controller.page(), MainPage::settings);
    // No builder is registered for settings, so the page area falls back to a scaffold that
    // carries the page's title.
    auto* page = qobject_cast<PageScaffold*>(static_cast<MainWindow*>(window)->view()->pageArea()->page());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->heading()->titleLabel()->text(), QString::fromUtf8("设置"));
}

// A screen smaller than the window's default size: the window is no larger than the screen's free
// area where its minimum size allows, and its top (the top bar) is on the screen.
TEST_F(WindowViewsTest, TheWindowFitsAScreenSmallerThanItsDefaultSize) {
    struct Case {
        const char* what;
        QRect frame, available, placed;
    };
    // The size is cut to the free area but not below 900 × 600, then the frame is moved inside. In
    // the last row 1500 + 1080 passes 1920, so x becomes 1920 − 1080 = 840 and y goes from −40 to
    // 0. Under a panel 573 are free but 600 are needed, so the window hangs over the bottom and
    // keeps its top at 27.
    const Case cases[] = {
        {"1024 × 600, the first open's frame", {-28, -60, 1080, 720}, {0, 0, 1024, 600}, {0, 0, 1024, 600}},
        {"a panel above", {-28, -33, 1080, 720}, {0, 27, 1024, 573}, {0, 27, 1024, 600}},
        {"narrower than the least width", {-140, -60, 1080, 720}, {0, 0, 800, 600}, {0, 0, 900, 600}},
        {"a second screen at the right", {1540, 0, 1080, 720}, {1280, 0, 1024, 600}, {1280, 0, 1024, 600}},
        {"large enough", {420, 180, 1080, 720}, {0, 0, 1920, 1080}, {420, 180, 1080, 720}},
        {"partly off a large screen", {1500, -40, 1080, 720}, {0, 0, 1920, 1080}, {840, 0, 1080, 720}},
    };
    for (const Case& c : cases) EXPECT_EQ(fittedFrame(c.frame, c.available, QSize(900, 600)), c.placed) << c.what;

    // The window as made: the offscreen screen is 800 × 800, narrower than 1080 and than the least
    // width. The first open, then a frame saved off the screen.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The figures below hold for this screen size only, so any other stops the test here.
    ASSERT_EQ(available, QRect(0, 0, 800, 800));
    MainWindow first(defaults, nullptr);
    // Centred in height: (800 − 720) / 2 = 40. The width of 900 is more than the screen's 800, so
    // the left edge stays at 0 and the right one hangs over.
    EXPECT_EQ(first.geometry(), QRect(0, 40, 900, 720)) << first.geometry().x() << "," << first.geometry().y();
    // Moved to (−400, −300) and saved as it is. The correction has to come when the next window
    // reads the frame from the same defaults.
    first.move(available.left() - 400, available.top() - 300);
    first.saveFrame();
    MainWindow again(defaults, nullptr);
    EXPECT_TRUE(available.contains(again.geometry().topLeft()))
        << again.geometry().x() << "," << again.geometry().y();
    // max(900, 800) is 900: on this screen the least width wins over the screen's.
    EXPECT_LE(again.width(), std::max(900, available.width()));
}

TEST_F(WindowViewsTest, SignedOutShowsOnlyTheSignInPage) {
    account.setSignedIn(std::nullopt);
    model.setReady(false);
    model.setStatusLine("未登录");
    auto v = view();
    ASSERT_NE(v->signInPage(), nullptr);
    EXPECT_EQ(v->layoutView(), nullptr);
    int refreshed = 0;
    // The notice centre exists while signed out too, and changed fires at each refresh, so this
    // count is the number of refreshes.
    auto sub = v->notices().changed().connect([&] { ++refreshed; });
    events.becameActive().emit();
    model.announceChange();
    // Neither activation nor a model change refreshes while the sign-in page is up.
    EXPECT_EQ(refreshed, 0);

    account.setSignedIn("u1");
    EXPECT_EQ(v->signInPage(), nullptr);
    ASSERT_NE(v->layoutView(), nullptr);
    // Signing in swaps the sign-in page for the layout and refreshes once, which lists the setup
    // notice because the model is not ready.
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(v->notices().items().size(), 1u);
    auto* home = qobject_cast<PageScaffold*>(v->pageArea()->page());
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->heading()->titleLabel()->text(), QString::fromUtf8("首页"));

    // Signed in, activation and readiness changes refresh; a change that keeps readiness does not.
    events.becameActive().emit();
    EXPECT_EQ(refreshed, 2);
    model.announceChange();
    // Readiness is still false, as at the last refresh, so the announcement alone adds nothing.
    EXPECT_EQ(refreshed, 2);
    model.setReady(true);
    model.announceChange();
    EXPECT_EQ(refreshed, 3);
    // A permission is watched on its own: this change refreshes without announceChange being
    // called.
    model.permissions().accessibility().set(false);
    EXPECT_EQ(refreshed, 4);

    account.setSignedIn(std::nullopt);
    EXPECT_NE(v->signInPage(), nullptr);
    // Signed out again, so activation is ignored as at the start and the count stays at 4.
    events.becameActive().emit();
    EXPECT_EQ(refreshed, 4);
}

TEST_F(WindowViewsTest, SwitchBuildsAFreshPageFromTheTable) {
    int built = 0;
    pages.add(MainPage::history, [&](const PageContext& c) -> QWidget* {
        ++built;
        // Compared by address: the page must get the very store the view was given, not another
        // one.
        EXPECT_EQ(&c.usage, &usage);
        auto* label = new QLabel("history");
        label->setObjectName("registered-history");
        return label;
    });
    auto v = view();
    v->resize(1080, 720);
    const int before = v->pagesBuilt();
    QWidget* first = v->pageArea()->page();
    model.mainWindow().page().set(MainPage::history);
    EXPECT_EQ(built, 1);
    EXPECT_EQ(v->pageArea()->page()->objectName(), "registered-history");
    model.mainWindow().page().set(MainPage::home);
    model.mainWindow().page().set(MainPage::history);
    EXPECT_EQ(built, 2);
    // History, home, history make three builds. The registered builder ran for two of them; the
    // home page has none registered and is counted all the same.
    EXPECT_EQ(v->pagesBuilt(), before + 3);
    EXPECT_NE(v->pageArea()->page(), first);

    // The sidebar writes the page.
    v->sidebar()->items()[1]->click();
    // The second row is the second page of the section. The click writes the shared page value,
    // and the rows' selection follows that value.
    EXPECT_EQ(*model.mainWindow().page(), MainPage::insights);
    EXPECT_TRUE(v->sidebar()->items()[1]->isSelected());
    v->sidebar()->accountRow()->click();
    EXPECT_EQ(*model.mainWindow().page(), MainPage::account);
    EXPECT_TRUE(v->sidebar()->accountRow()->isSelected());
}

// A page that knows whom it was built for and counts its showings (where a page starts its
// on-appear work).
class ProbePage : public QWidget {
public:
    ProbePage(int serial, std::optional<std::string> user) : serial(serial), user(std::move(user)) {
        auto* column = new QVBoxLayout(this);
        column->addWidget(new QLabel(QStringLiteral("probe")));
    }
    const int serial;
    const std::optional<std::string> user;
    int shows = 0;

protected:
    // Counts show events, so a page hidden and shown again would reach 2 while one built and shown
    // once stays at 1.
    void showEvent(QShowEvent*) override { ++shows; }
};

// The builder holds the counter by reference, so the counter must outlive the use of the table.
// Its new value becomes the page's serial, the first page being 1. The user is read at build time,
// and is none when signed out.
PageBuilder probes(int& built) {
    return [&built](const PageContext& c) -> QWidget* {
        const auto& info = *c.model.account().account();
        return new ProbePage(++built, info ? std::optional<std::string>(info->userId) : std::nullopt);
    };
}

// Each switch builds the page it shows, then, and only that one: the page before goes, nothing
// is built while the window waits, closes or opens again, and signed out none is built.
TEST_F(WindowViewsTest, EverySwitchBuildsThePageItShowsThen) {
    int built = 0;
    pages.add(MainPage::history, probes(built));
    pages.add(MainPage::home, probes(built));
    MainWindowController controller(services());
    controller.show(MainPage::home);
    // The reference stays good for the whole test because closing the window hides it and does not
    // destroy the view.
    MainView& v = *static_cast<MainWindow*>(controller.window())->view();
    QApplication::processEvents();
    EXPECT_EQ(built, 1);
    // A QPointer turns null when its widget is destroyed. That lets the loop tell a page that is
    // gone from one that is only hidden.
    QPointer<QWidget> home = v.pageArea()->page();
    for (int i = 0; i < 3; ++i) {
        controller.page().set(MainPage::history);
        auto* shown = static_cast<ProbePage*>(v.pageArea()->page());
        EXPECT_EQ(shown->serial, built);
        // One showing per build: a second one would run a page's on-appear work twice.
        EXPECT_EQ(shown->shows, 1);
        EXPECT_TRUE(shown->isVisible());
        EXPECT_TRUE(home.isNull());
        controller.page().set(MainPage::home);
        home = v.pageArea()->page();
    }
    // One build at the first show, then two switches in each of three rounds: 1 + 3 × 2 = 7.
    EXPECT_EQ(built, 7);
    // Waiting, closing and opening again build nothing; the page shown stays.
    main.advance(10 * 60 * 1000);
    QApplication::processEvents();
    controller.window()->close();
    QApplication::processEvents();
    controller.show(std::nullopt);
    QApplication::processEvents();
    EXPECT_EQ(built, 7);
    EXPECT_EQ(v.pageArea()->page(), home.data());
    // Only direct children are counted, so an earlier page still kept in the area, even hidden,
    // would show up here.
    EXPECT_EQ(v.pageArea()->findChildren<ProbePage*>(Qt::FindDirectChildrenOnly).size(), 1u);
    // The page value may still change while signed out, but with no layout there is nowhere to
    // show a page and none is built.
    account.setSignedIn(std::nullopt);
    controller.page().set(MainPage::history);
    EXPECT_EQ(built, 7);
}

// The app model hears of another user before the view and switches to home, which may be the page
// shown already: the page shown is built for the new user either way.
TEST_F(WindowViewsTest, APageBuiltForOneUserIsNeverShownToAnother) {
    int built = 0;
    pages.add(MainPage::home, probes(built));
    pages.add(MainPage::history, probes(built));
    // Subscribed before the view below is made, so on a change of user the switch to home comes
    // before the view hears of it. From history that is a real switch; from home the value set
    // equals the old one.
    const auto toHome = account.account().subscribe([this](const auto&) { model.mainWindow().page().set(MainPage::home); });
    for (const MainPage from : {MainPage::history, MainPage::home}) {
        SCOPED_TRACE(std::string(from.rawValue()));
        // The second round starts with u2 signed in. Signing in runs toHome, so the starting page
        // has to be set after this line.
        account.setSignedIn("u1");
        model.mainWindow().page().set(from);
        MainView v(MainView::Services{model, model.mainWindow().page(), pages, usage, events, opener, defaults});
        v.resize(1080, 720);
        v.show();
        QApplication::processEvents();
        ASSERT_EQ(static_cast<ProbePage*>(v.pageArea()->page())->user, std::optional<std::string>("u1"));
        account.setSignedIn("u2");
        ASSERT_NE(v.pageArea()->page(), nullptr);
        EXPECT_EQ(static_cast<ProbePage*>(v.pageArea()->page())->user, std::optional<std::string>("u2"));
    }
}

TEST_F(WindowViewsTest, LayoutSizes) {
    auto v = view();
    v->resize(900, 600);
    qt::capture(*v, MacAppearance::light);
    EXPECT_EQ(v->sidebar()->width(), 216);
    const QRect area = v->pageArea()->geometry();
    EXPECT_EQ(area.left(), 216);
    // The page area takes what the sidebar's 216 and a margin of 10 at the right leave: 674 of
    // 900.
    EXPECT_EQ(area.width(), 900 - 216 - 10);
    // QRect::bottom is the last row inside the rectangle, one less than top plus height: with a
    // margin of 10 below, 600 − 10 − 1 = 589.
    EXPECT_EQ(area.bottom(), 600 - 10 - 1);
    EXPECT_EQ(area.top(), TopBar::barHeight);

    v->resize(2000, 800);
    qt::capture(*v, MacAppearance::light);
    auto* page = qobject_cast<PageScaffold*>(v->pageArea()->page());
    ASSERT_NE(page, nullptr);
    // The area is now 2000 − 216 − 10 = 1774 wide, more than the column may be, so the column
    // stops at its limit.
    EXPECT_EQ(page->column()->width(), 1280);
    EXPECT_TRUE(qt::textFits(*v));
}

TEST_F(WindowViewsTest, BadgePopoverAndOpeningANotice) {
    model.setReady(false);
    model.setStatusLine("缺少麦克风权限");
    auto v = view();
    v->resize(1080, 720);
    qt::capture(*v, MacAppearance::light);
    TopBar& bar = *v->topBar();
    EXPECT_TRUE(bar.bell()->badge());

    bar.bell()->click();
    EXPECT_TRUE(bar.showingNotices());
    // Opening the notices marks them seen, which clears the badge and puts the id in the seen set
    // while the notice itself stays listed.
    EXPECT_FALSE(bar.bell()->badge());
    EXPECT_EQ(v->notices().seen(), std::set<std::string>{"setup"});
    ASSERT_NE(bar.popover(), nullptr);
    // Under the bell, clear of the window's edges.
    const QRect window(v->mapToGlobal(QPoint(0, 0)), v->size());
    const int m = TopBar::popoverMargin;
    // The list keeps its fixed width and the popover's edge is added on both sides.
    EXPECT_EQ(bar.popover()->width(), NoticeList::listWidth + 2 * NoticePopover::edge);
    EXPECT_GT(bar.popover()->height(), 0);
    // Its edge stands out at 3:1 from whatever it opens over, in both appearances; inside, the
    // list's raised surface.
    using Color = platform::DesignTokens::Color;
    for (MacAppearance a : {MacAppearance::light, MacAppearance::dark}) {
        const QImage shot = qt::capture(*bar.popover(), a);
        // The last row is height − 1, so this is the first pixel inside the bottom edge, where the
        // list's surface begins.
        const QPoint inner(shot.width() / 2, shot.height() - 1 - NoticePopover::edge);
        // Points on the outermost pixels, the top left corner among them. Each is held against
        // four surfaces, because the popover may lie over any of them.
        for (QPoint edge : {QPoint(0, 0), QPoint(shot.width() - 1, shot.height() / 2), QPoint(shot.width() / 2, shot.height() - 1)})
            for (const auto& [name, surface] : {std::pair{"raised", Color::macRaised}, std::pair{"surface", Color::macSurface},
                                                std::pair{"canvas", Color::macCanvas}, std::pair{"card", Color::macCard}})
                EXPECT_GE(contrast(shot.pixelColor(edge), kit::color(surface)), 3.0) << name << ", " << a.rawValue();
        EXPECT_EQ(shot.pixelColor(inner), kit::color(Color::macRaised)) << a.rawValue();
    }
    MacAppearance::apply(MacAppearance::light);
    // The margin is asked for at the left, the right and the bottom. The top is bound by the bell
    // instead, in the next check.
    EXPECT_TRUE(window.adjusted(m, 0, -m, -m).contains(bar.popover()->geometry()));
    EXPECT_GT(bar.popover()->geometry().top(), bar.bell()->mapToGlobal(QPoint(0, bar.bell()->height())).y());
    ASSERT_EQ(bar.popover()->list()->lines().size(), 1u);
    EXPECT_EQ(bar.popover()->list()->lines()[0]->textLabel()->text(), QString::fromUtf8("缺少麦克风权限"));

    // The popover is closed by the time the setup runs.
    std::vector<bool> showingAtSetup;
    // The callback asks the bar that is running it, so what it records is the state at the moment
    // of the setup. It captures probe by reference, which is good because it runs only on a later
    // click.
    TopBar probe(v->notices(), [&] { showingAtSetup.push_back(probe.showingNotices()); }, defaults);
    probe.setShowingNotices(true);
    probe.popover()->list()->lines()[0]->click();
    EXPECT_EQ(showingAtSetup, std::vector<bool>{false});
    EXPECT_FALSE(probe.popover()->isVisible());

    // The main view's setup action continues the setup.
    bar.popover()->list()->lines()[0]->click();
    // One call in all: the probe bar's click ran only its own callback and did not reach the
    // model.
    EXPECT_EQ(model.calls(), std::vector<std::string>{"openSetup"});

    // Everything granted: no notice, no badge, the empty state.
    model.setReady(true);
    model.announceChange();
    EXPECT_FALSE(bar.bell()->badge());
    // Opening marks as seen whatever is listed, here nothing, so the stored list becomes empty and
    // a later setup notice would count as new.
    bar.setShowingNotices(true);
    EXPECT_TRUE(bar.popover()->list()->lines().empty());
    EXPECT_EQ(defaults->string_list(MainNotices::seenKey), os::defaults::StringList{});
}

TEST_F(WindowViewsTest, EmptyNoticeListFollowsAnAppearanceSwitchWhileShown) {
    // Shown in light, then switched: drawn as a list built in the new appearance, its bell too.
    MacAppearance::apply(MacAppearance::light);
    // No notices and no action: the list shows its empty state.
    NoticeList shown({}, {});
    shown.resize(shown.sizeHint());
    shown.show();
    QApplication::processEvents();
    MacAppearance::apply(MacAppearance::dark);
    QApplication::processEvents();
    // Built once dark is applied, so it serves as the reference. A colour that the first list had
    // kept from light would make the two images differ.
    NoticeList fresh({}, {});
    fresh.resize(shown.size());
    fresh.show();
    QApplication::processEvents();
    EXPECT_EQ(shown.grab().toImage(), fresh.grab().toImage());
    MacAppearance::apply(MacAppearance::light);
}

TEST_F(WindowViewsTest, AppearanceMenuStoresAndAppliesOnlyOnChange) {
    MacAppearance::apply(MacAppearance::system);  // as at launch with nothing stored
    MainNotices notices(defaults);
    TopBar bar(notices, {}, defaults);
    QActionGroup* group = bar.appearanceActions();
    // The rows stand as system, light, dark; the indexes 0, 1 and 2 below rely on that order.
    ASSERT_EQ(group->actions().size(), 3);
    EXPECT_TRUE(group->actions()[0]->isChecked());
    EXPECT_EQ(group->actions()[0]->text(), QString::fromUtf8("跟随系统"));
    group->actions()[0]->trigger();  // already chosen: nothing stored
    EXPECT_FALSE(defaults->string(MacAppearance::storageKey));
    group->actions()[2]->trigger();
    // One click does three things: it stores the raw value, applies the appearance and moves the
    // check mark.
    EXPECT_EQ(defaults->string(MacAppearance::storageKey), "dark");
    EXPECT_EQ(MacAppearance::applied(), MacAppearance::dark);
    EXPECT_TRUE(group->actions()[2]->isChecked());
}

TEST_F(WindowViewsTest, AppearanceMenuFollowsTheKeyTheSettingsPageWrites) {
    MacAppearance::apply(MacAppearance::system);
    MainNotices notices(defaults);
    TopBar bar(notices, {}, defaults);
    QActionGroup* group = bar.appearanceActions();
    ASSERT_TRUE(group->actions()[0]->isChecked());

    // 设置 stores 深色 and applies it: the bar checks 深色.
    ASSERT_TRUE(defaults->set(MacAppearance::storageKey, std::string("dark")));
    // The apply is what tells the bar. The check moves with it, without the menu being opened.
    MacAppearance::apply(MacAppearance::dark);
    EXPECT_TRUE(group->actions()[2]->isChecked());
    EXPECT_FALSE(group->actions()[0]->isChecked());

    // 跟随系统 in the bar is a change: stored and applied.
    group->actions()[0]->trigger();
    EXPECT_EQ(defaults->string(MacAppearance::storageKey), "system");
    EXPECT_EQ(MacAppearance::applied(), MacAppearance::system);
    EXPECT_TRUE(group->actions()[0]->isChecked());

    // A key written without an apply (another copy of the settings) shows when the menu opens.
    ASSERT_TRUE(defaults->set(MacAppearance::storageKey, std::string("light")));
    // Emitted by hand, so the menu need not pop up. The bar reads the stored key again at this
    // signal, which catches a write that came with no apply.
    Q_EMIT bar.appearanceMenu()->menu()->aboutToShow();
    EXPECT_TRUE(group->actions()[1]->isChecked());
}

// A click on `action`'s row of the open `menu`: the pointer moves there, presses and lets go.
void clickRow(QMenu& menu, QAction* action) {
    const QPoint at = menu.actionGeometry(action).center();
    QCursor::setPos(menu.mapToGlobal(at));
    // The events are sent straight to the menu with no mouse move before them, so the row is made
    // the active one by hand.
    menu.setActiveAction(action);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        // By Qt's convention buttons() is the state after the event: the left button is held at
        // the press and none at the release.
        QMouseEvent event(type, QPointF(at), QPointF(menu.mapToGlobal(at)), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&menu, &event);
    }
}

// The top bar's buttons after their popups close (the 外观 menu, the notices): each button's hover
// plate is gone unless the pointer is on it, so the bar then equals one built fresh, in the
// appearance chosen.
TEST_F(WindowViewsTest, TheTopBarsButtonsAreLitOnlyUnderThePointerAfterTheirPopupsClose) {
    // The pointer belongs to the whole process, so it goes back to where it was at the end of the
    // test.
    const QPoint pointerBefore = QCursor::pos();
    MainNotices notices(defaults);
    TopBar bar(notices, {}, defaults);
    bar.resize(400, TopBar::barHeight);
    bar.show();
    QApplication::processEvents();
    QToolButton* appearance = bar.appearanceMenu();
    QMenu* menu = appearance->menu();
    struct Row {
        const char* name;
        QWidget* button;
        std::function<QWidget*()> open;  // answers the popup
        int choice;                      // the menu's row clicked; -1: the popup is dismissed
        bool pointerOnButton;
    };
    const auto openMenu = [&]() -> QWidget* {
        // popup() returns at once where exec() would block, so the test can go on and click in the
        // open menu.
        menu->popup(appearance->mapToGlobal(QPoint(0, appearance->height())));
        return menu;
    };
    const auto openNotices = [&]() -> QWidget* {
        bar.bell()->click();
        return bar.popover();
    };
    // The rows share one bar, so their order matters. The last two end with a lit button, after
    // which the bar no longer equals a fresh one.
    const Row rows[] = {
        {"深色 chosen", appearance, openMenu, 2, false},
        {"浅色 chosen", appearance, openMenu, 1, false},
        {"跟随系统 chosen", appearance, openMenu, 0, false},
        {"menu dismissed elsewhere", appearance, openMenu, -1, false},
        {"notices dismissed elsewhere", bar.bell(), openNotices, -1, false},
        {"menu dismissed on the button", appearance, openMenu, -1, true},  // lit from here on
        {"notices dismissed on the bell", bar.bell(), openNotices, -1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The hover plate is the button's parent widget, so the lit state is read there and not
        // from the button.
        auto* plate = qobject_cast<kit::HoverHighlight*>(row.button->parentWidget());
        ASSERT_NE(plate, nullptr);
        const QPoint centre = row.button->rect().center();
        QCursor::setPos(row.button->mapToGlobal(centre));
        // The cursor is on the button when the enter event is sent, so event and pointer position
        // agree. The next assertion makes sure the plate is lit before the popup opens; otherwise
        // finding it unlit later would prove nothing.
        QEnterEvent enter{QPointF(centre), QPointF(centre), QPointF(row.button->mapToGlobal(centre))};
        QApplication::sendEvent(row.button, &enter);
        ASSERT_TRUE(plate->isHovered());
        QWidget* popup = row.open();
        QApplication::processEvents();
        ASSERT_TRUE(popup && popup->isVisible());
        if (row.choice >= 0) {
            // clickRow moves the pointer onto the menu's row, so it is off the button by the time
            // the menu closes.
            clickRow(*menu, menu->actions()[row.choice]);
        } else {
            // Moves the pointer off the button before the popup goes. In the other rows it stays
            // where it was, on the button, and the plate has to be lit after the close.
            if (!row.pointerOnButton) QCursor::setPos(popup->mapToGlobal(popup->rect().center()));
            popup->hide();
        }
        QApplication::processEvents();
        EXPECT_FALSE(popup->isVisible());
        EXPECT_EQ(plate->isHovered(), row.pointerOnButton);
        if (row.pointerOnButton) continue;
        // Reads the same defaults, so it checks the row just chosen, and it is drawn in the
        // appearance now applied. Only a leftover plate or colour can make the two images differ.
        TopBar fresh(notices, {}, defaults);
        fresh.resize(bar.size());
        fresh.show();
        QApplication::processEvents();
        EXPECT_TRUE(bar.grab().toImage() == fresh.grab().toImage()) << "the bar differs from one built fresh";
    }
    QCursor::setPos(pointerBefore);
}

// The strongest ink in `area` of `image` (logical coordinates): the pixel furthest from `paper`.
QColor strongestInk(const QImage& image, const QRect& area, const QColor& paper) {
    // The area is in logical units and the image in device pixels. At a ratio of 2, an area with
    // top 10 and height 5 covers pixel rows 20 to 29; bottom() + 1 takes in the last logical row.
    // Distance is the sum of the three channels' differences, and an area with nothing but paper
    // returns paper itself.
    const qreal dpr = image.devicePixelRatio();
    QColor best = paper;
    int bestDistance = 0;
    for (int y = int(area.top() * dpr); y < int((area.bottom() + 1) * dpr); ++y)
        for (int x = int(area.left() * dpr); x < int((area.right() + 1) * dpr); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int d = std::abs(c.red() - paper.red()) + std::abs(c.green() - paper.green()) +
                          std::abs(c.blue() - paper.blue());
            if (d > bestDistance) {
                bestDistance = d;
                best = c;
            }
        }
    return best;
}

TEST_F(WindowViewsTest, AppearanceMenuIconsTakeTheirTextsColourInBothAppearances) {
    MainNotices notices(defaults);
    TopBar bar(notices, {}, defaults);  // 跟随系统 chosen: its row shows the check, the others their icons
    QMenu* menu = bar.appearanceMenu()->menu();
    for (MacAppearance a : {MacAppearance::light, MacAppearance::dark}) {
        SCOPED_TRACE(std::string(a.rawValue()));
        const QImage image = qt::capture(*menu, a);
        for (QAction* action : {bar.appearanceActions()->actions()[1], bar.appearanceActions()->actions()[2]}) {
            SCOPED_TRACE(action->text().toStdString());
            const QRect row = menu->actionGeometry(action);
            // The icon stands in the 24 wide column after the row's 4 inset; the text follows it.
            const QRect icon(row.left() + 4, row.top(), 24, row.height());
            // Starts one column after the icon's last, so the two samples share no pixel.
            const QRect text(icon.right() + 1, row.top(), 40, row.height());
            const qreal dpr = image.devicePixelRatio();
            // Taken 8 in from the row's right end, away from the icon and the start of the text,
            // so it is the bare background.
            const QColor paper = image.pixelColor(int((row.right() - 8) * dpr), int(row.center().y() * dpr));
            const QColor iconInk = strongestInk(image, icon, paper);
            const QColor textInk = strongestInk(image, text, paper);
            // If no text were found, its ink would equal the paper and the comparison below would
            // say nothing about the text.
            ASSERT_NE(textInk, paper);
            // The same channel sum as in strongestInk. The icon's ink has to be less than a
            // quarter as far from the text's as from the paper: with the paper 400 away, less than
            // 100.
            const auto distance = [](const QColor& a, const QColor& b) {
                return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
            };
            // The icon's thin strokes never cover a whole pixel: its ink stands near the text's, far from the paper.
            EXPECT_LT(4 * distance(iconInk, textInk), distance(iconInk, paper))
                << "icon " << iconInk.name().toStdString() << ", text " << textInk.name().toStdString() << " on "
                << paper.name().toStdString();
        }
    }
}

TEST_F(WindowViewsTest, SidebarRowsAndChip) {
    // The chip: orange while anything is missing, live exactly while listening.
    struct Row {
        bool ready;
        Phase phase;
        StatusChip::Look look;
    };
    // The two flags are independent. Orange is the opposite of ready whatever the phase, and live
    // is the listening phase whatever the readiness. A failed round while ready therefore gives
    // neither.
    const Row rows[] = {
        {false, Phase::idle(), {true, false}},       {false, Phase::listening(), {true, true}},
        {false, Phase::transcribing(), {true, false}}, {true, Phase::transcribing(), {false, false}},
        {true, Phase::listening(), {false, true}},   {true, Phase::idle(), {false, false}},
        {true, Phase::thinking(), {false, false}},   {true, Phase::done(), {false, false}},
        {true, Phase::failed("x"), {false, false}},
    };
    for (const Row& row : rows) EXPECT_EQ(StatusChip::look(row.ready, row.phase), row.look);

    auto v = view();
    StatusChip& chip = *v->sidebar()->statusChip();
    model.setReady(true);
    model.setStatusLine("按 Alt Space 开始说话");
    // The phase change is enough for the chip to show both its live look and the new line; no
    // announceChange is needed.
    model.voice().setPhase(Phase::listening());
    EXPECT_TRUE(chip.currentLook().live);
    EXPECT_EQ(chip.textLabel()->text(), QString::fromUtf8("按 Alt Space 开始说话"));
    chip.click();
    EXPECT_TRUE(model.calls().empty());  // ready: nothing
    // A new dictation shortcut or record mode changes the line the model words: read at once.
    model.voice().setPhase(Phase::idle());
    model.setStatusLine("按 右 Ctrl 开始说话");
    // A change of shortcuts, and of the record mode below, makes the chip read the line again with
    // no announceChange. The line is set first so that it is there to be read.
    model.setShortcuts({{VoiceAction::dictate, Shortcut{62, 0}}});
    EXPECT_EQ(chip.textLabel()->text().toStdString(), "按 右 Ctrl 开始说话");
    model.setStatusLine("按住 右 Ctrl 说话");
    model.setRecordMode(RecordMode::hold);
    EXPECT_EQ(chip.textLabel()->text().toStdString(), "按住 右 Ctrl 说话");
    // Empties the log so that the comparison after the click sees that click's call alone.
    model.clearCalls();
    model.setReady(false);
    model.announceChange();
    EXPECT_TRUE(chip.currentLook().orange);
    chip.click();
    EXPECT_EQ(model.calls(), std::vector<std::string>{"openSetup"});

    // Avatar letters.
    struct Letter {
        const char* email;
        std::optional<std::string> letter;
    };
    // The letter is the first character as a reader sees it, in upper case, and not the first byte
    // or code point. An e with a combining accent keeps the accent, a joined emoji stays whole,
    // and ß becomes the two letters SS. An empty address gives none.
    const Letter letters[] = {
        {"émile@x", "É"}, {"e\xCC\x81mile@x", "E\xCC\x81"}, {"👩‍💻dev@x", "👩‍💻"}, {"", std::nullopt}, {"ßa@x", "SS"},
    };
    for (const Letter& l : letters) EXPECT_EQ(avatarLetter(l.email), l.letter) << l.email;

    AccountRow& row = *v->sidebar()->accountRow();
    // With an empty address the row has no letter and an empty name, and nothing is put in their
    // place.
    account.setAccount(bind::AccountInfo{"u1", "s", ""});
    EXPECT_FALSE(row.letter());
    EXPECT_EQ(row.nameLabel()->text(), QString());
    // 72 characters, too many for the sidebar's width. The name is shortened in the middle, so the
    // start and the end of the address stay readable.
    account.setAccount(bind::AccountInfo{"u1", "s", std::string(60, 'a') + "@example.com"});
    v->resize(1080, 720);
    // The shortening depends on the width the label is given, so the view is laid out and drawn
    // before the text is read.
    qt::capture(*v, MacAppearance::light);
    EXPECT_TRUE(row.nameLabel()->text().contains(QChar(0x2026)));
    EXPECT_TRUE(row.nameLabel()->text().startsWith("aaa"));
    EXPECT_TRUE(row.nameLabel()->text().endsWith(".com"));
    EXPECT_FALSE(row.nameLabel()->wordWrap());

    // The hint with the longest names a recording gives, in both record modes and at the window's
    // sizes: drawn whole in a chip as tall as its lines (two at most), shortened in the middle
    // beyond that with the whole line in the tooltip, and no key name split across lines.
    model.setReady(true);
    const char* const names[] = {"Ctrl Alt Shift Num Enter", "Ctrl Alt Shift Super Volume Down", "Ctrl Num 1",
                                 "Ctrl Shift Insert", "右 Ctrl",
                                 "Ctrl Alt Shift Super Volume Down Volume Up"};  // longer than any recording gives
    // Key names with a blank inside, where ordinary word wrapping could break them in two.
    const QStringList spacedNames = {"Num Enter", "Volume Down", "Num 1", "右 Ctrl"};
    // Null when the variable is not set; the pictures at the end of the loop are then skipped and
    // only the checks run.
    const char* pngs = std::getenv("TAVIK_PNG_DIR");
    for (QSize size : {QSize(1080, 720), QSize(900, 600)})
        for (const char* name : names)
            for (bool hold : {true, false}) {
                const std::string line = hold ? std::string("按住 ") + name + " 说话" : std::string("按 ") + name + " 开始说话";
                SCOPED_TRACE(line + " at " + std::to_string(size.width()));
                model.setStatusLine(line);
                model.announceChange();
                v->resize(size);
                qt::capture(*v, MacAppearance::light);
                QLabel* text = chip.textLabel();
                // Its lines' boxes inside the label, and the label inside the chip.
                EXPECT_LE(text->heightForWidth(text->width()), text->height());
                EXPECT_TRUE(chip.rect().contains(text->geometry())) << text->geometry().y() << "+" << text->height()
                                                                     << " in " << chip.height();
                EXPECT_TRUE(v->sidebar()->rect().contains(chip.geometry()));
                // The cast is needed for lines(), which gives the breaks that the drawn text has
                // at a width.
                auto* spaced = qobject_cast<SpacedLabel*>(text);
                ASSERT_NE(spaced, nullptr);
                const int width = spaced->contentsRect().width();
                const QStringList lines = spaced->lines(width);
                // Joined with nothing in between: the blanks at the breaks remain in the lines, so
                // a text drawn whole gives the model's line again, character for character.
                const QString shown = lines.join(QString());
                EXPECT_LE(lines.size(), 2) << lines.join('|').toStdString();
                for (const QString& spacedName : spacedNames) {
                    // A shortened line may have lost this name from its middle. Only a name that
                    // is still there has to stand whole on one of the lines.
                    if (!shown.contains(spacedName)) continue;
                    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(spacedName); }))
                        << spacedName.toStdString() << " split: " << lines.join('|').toStdString();
                }
                // The tooltip is there only when something was cut, and then holds the full line;
                // a chip that shows it all has none.
                EXPECT_EQ(chip.toolTip(), shown == QString::fromStdString(line) ? QString() : QString::fromStdString(line));
                if (shown != QString::fromStdString(line)) {
                    // What is cut comes out of the middle: the verb and first key at one end and
                    // the closing words at the other have to survive.
                    EXPECT_TRUE(shown.startsWith(hold ? QString::fromUtf8("按住 Ctrl") : QString::fromUtf8("按 Ctrl")));
                    EXPECT_TRUE(shown.endsWith(hold ? QString::fromUtf8("说话") : QString::fromUtf8("开始说话")));
                }
                // The names are compared as pointers, which works because name is copied from the
                // same array. Three of the six names are pictured.
                if (pngs && (name == names[0] || name == names[1] || name == names[5]))
                    for (MacAppearance a : {MacAppearance::light, MacAppearance::dark}) {
                        // The whole view is drawn and the sidebar cut out of it, so the picture
                        // has the background that the window gives it.
                        const QImage sidebar = qt::capture(*v, a).copy(v->sidebar()->geometry());
                        sidebar.save(QString::fromStdString(std::string(pngs) + "/sidebar-" + (name == names[0] ? "numenter-" : name == names[1] ? "volume-" : "longer-") +
                                                            (hold ? "hold-" : "toggle-") +
                                                            std::to_string(size.width()) + "-" +
                                                            std::string(a.rawValue()) + ".png"));
                    }
            }
    MacAppearance::apply(MacAppearance::light);
}

TEST_F(WindowViewsTest, AssistiveToolsReadWhichSidebarRowIsSelected) {
    model.mainWindow().page().set(MainPage::history);
    auto v = view();
    Sidebar& bar = *v->sidebar();
    auto selected = [](QWidget* row) {
        // A row without an accessible interface counts as not selected. The selectable state is
        // asked for too, since selected means little to a screen reader without it.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(row);
        return a && a->state().selectable && a->state().selected;
    };
    // The page rows and the account row are taken together, so the comparisons below also prove
    // that no second row is selected.
    std::vector<QWidget*> rows(bar.items().begin(), bar.items().end());
    rows.push_back(bar.accountRow());
    auto selectedNames = [&] {
        QStringList names;
        for (QWidget* row : rows) {
            if (selected(row)) names << QAccessible::queryAccessibleInterface(row)->text(QAccessible::Name);
        }
        return names;
    };
    EXPECT_EQ(selectedNames(), QStringList{QString::fromUtf8("历史记录")});
    // Pressing a row through its accessible action selects it.
    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(bar.accountRow());
    ASSERT_TRUE(row->actionInterface());
    // The accessible press has to do what a click does: it writes the page value, and the
    // selection moves with it.
    row->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(*model.mainWindow().page(), MainPage::account);
    EXPECT_EQ(selectedNames(), QStringList{QString::fromUtf8("账号")});
    EXPECT_EQ(row->role(), QAccessible::Button);
    account.setAccount(bind::AccountInfo{"u1", "s", "ann@example.com"});
    // The interface fetched before the account changed is asked again and gives the new address,
    // so the value is read when asked for.
    EXPECT_EQ(row->text(QAccessible::Value), QString::fromUtf8("ann@example.com"));
}

// Labels inside the button rows paint in their own ink, not the palette's button text, and
// follow an appearance switch.
TEST_F(WindowViewsTest, LabelsInsideButtonRowsPaintInTheirInk) {
    model.setReady(false);
    model.setStatusLine("缺少麦克风权限");
    // Makes the history row the selected one, so that a selected and an unselected row can be
    // compared below.
    model.mainWindow().page().set(MainPage::history);
    auto v = view();
    v->resize(1080, 720);
    TopBar& top = *v->topBar();
    top.setShowingNotices(true);
    ASSERT_EQ(top.popover()->list()->lines().size(), 1u);
    NoticeLine& line = *top.popover()->list()->lines()[0];
    QLabel* hint = nullptr;
    // The hint has no accessor of its own here, so it is found among the line's labels by its
    // text.
    for (QLabel* l : line.findChildren<QLabel*>()) {
        if (l->text() == QString::fromUtf8("去设置")) hint = l;
    }
    ASSERT_TRUE(hint);
    Sidebar& bar = *v->sidebar();
    // The colour a label draws its text with is that of its foreground role. Reading a fixed role
    // instead would miss a label that takes the button's text colour from the row round it.
    auto painted = [](const QLabel* l) { return l->palette().color(l->foregroundRole()); };
    for (MacAppearance a : {MacAppearance::light, MacAppearance::dark}) {
        // The same widgets are kept for both rounds, so the second one shows that existing labels
        // change their ink with the appearance.
        MacAppearance::apply(a);
        SCOPED_TRACE(a == MacAppearance::light ? "light" : "dark");
        EXPECT_EQ(painted(hint), kit::color(platform::DesignTokens::Color::macAccentText));
        EXPECT_EQ(painted(line.textLabel()), kit::color(platform::DesignTokens::Color::macInk));
        // Unselected titles, the account name and the chip's line use the ink at 0.86 opacity; the
        // selected row has it in full.
        const QColor muted = kit::color(platform::DesignTokens::Color::macInk, 0.86);
        EXPECT_EQ(painted(bar.items()[0]->titleLabel()), muted);                            // 首页, not shown
        EXPECT_EQ(painted(bar.items()[2]->titleLabel()), kit::color(platform::DesignTokens::Color::macInk));  // 历史记录
        EXPECT_EQ(painted(bar.accountRow()->nameLabel()), muted);
        EXPECT_EQ(painted(bar.statusChip()->textLabel()), muted);
    }
    top.setShowingNotices(false);
}

TEST_F(WindowViewsTest, SignInPage) {
    SignInPage page(account, opener);
    page.resize(1080, 720);
    qt::capture(page, MacAppearance::light);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Sent to the page itself and not to a button: Return anywhere on the page starts the Google
    // sign-in.
    QApplication::sendEvent(&page, &enter);
    EXPECT_EQ(account.calls(), std::vector<std::string>{"signInWithGoogle"});

    account.setBusy(true);
    // While busy, the key and both buttons must start nothing, so the count stays at the one call
    // from before.
    QApplication::sendEvent(&page, &enter);
    page.choices()->googleButton()->click();
    page.choices()->webButton()->click();
    EXPECT_EQ(account.calls().size(), 1u);
    EXPECT_FALSE(page.choices()->isEnabled());
    // isHidden reads the row's own flag, so the answer does not depend on whether the page round
    // it is on the screen.
    EXPECT_FALSE(page.choices()->progressRow()->isHidden());

    account.setBusy(false);
    account.setStatus("<b>x</b>");
    EXPECT_TRUE(page.choices()->progressRow()->isHidden());
    EXPECT_EQ(page.choices()->statusLabel()->text(), "<b>x</b>");
    // The status is shown as plain text: tags in a message appear as typed and are not taken as
    // markup.
    EXPECT_EQ(page.choices()->statusLabel()->textFormat(), Qt::PlainText);

    // Sent by hand in place of a click on the link. A known name opens its page, an unknown one
    // nothing, so one address is opened in all.
    Q_EMIT page.choices()->legalNote()->linkActivated("terms");
    Q_EMIT page.choices()->legalNote()->linkActivated("elsewhere");
    EXPECT_EQ(opener.opened(), std::vector<std::string>{"https://site.example/terms"});
    EXPECT_TRUE(page.choices()->legalNote()->text().contains("href=\"privacy\""));
    // No Markdown link syntax may be left over in the note: its links have to be real anchors, as
    // the check above asks.
    EXPECT_FALSE(page.choices()->legalNote()->text().contains("]("));
    qt::capture(page, MacAppearance::dark);
    EXPECT_TRUE(qt::textFits(page));

    TavikKeyLogo logo(23);
    // Both sizes grow with the logo's: 23 × 0.43 = 9.89 for the spacing and 23 × 0.83 = 19.09 for
    // the word. The tolerance only takes up floating-point rounding.
    EXPECT_NEAR(logo.spacing(), 9.89, 1e-9);
    EXPECT_NEAR(logo.wordSize(), 19.09, 1e-9);
    EXPECT_EQ(logo.accessibleName(), "TavikKey");
}

}  // namespace
}  // namespace tavik::app
