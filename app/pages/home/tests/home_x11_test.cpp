// The home page in a window on an X server of the test's own (no window manager), read back from
// the root window as the user sees it: a feed row under a pointer that rests where it appears shows
// its hover fill if and only if it shows its copy, ··· and delete controls, whether the rows came
// with the window's first show or into a window already shown; and after a wheel notch down and one
// back up, the screen shows the feed as the page paints it afresh there. A row that counts its
// controls as shown has them on screen, with its fill, as a row hovered afresh (never faded) shows
// them: under the resting pointer after a real wheel notch (home and history), at the window's
// first show, and while a copy's check stays after the pointer left. Every wait has a deadline.
#include "app/kit/appearance.h"
#include "app/kit/kit_style.h"
#include "app/kit/motion.h"
#include "app/kit/typography.h"
#include "app/pages/history/history_feed.h"
#include "app/pages/history/history_page.h"
#include "app/pages/history/history_row.h"
#include "app/pages/home/home_page.h"
#include "app/pages/kit/page_kit.h"
#include "app/window/main_view.h"
#include "app/testing/fake_account_model.h"
#include "app/testing/fake_app_model.h"
#include "app/testing/fake_history_save_model.h"
#include "app/testing/fake_history_usage_store.h"
#include "app/testing/paper_feed_services.h"
#include "os/defaults/defaults.h"
#include "os/dispatch/qt_main_executor.h"
#include "os/pasteboard/pasteboard.h"
#include "testing/desktop/private_display.h"
#include "testing/desktop/relaxed_asan.h"
#include "testing/qt/root_image.h"
#include "testing/qt/serve_until.h"

#include <QApplication>
#include <QDateTime>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWindow>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

// Last: Xlib's macros (None, Bool, Status) clash with other headers' names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace tavik::app {
namespace {

const bool relaxed = testing::relaunchWithoutStrictStringChecks();

using platform::InputHistory;
using testing::qt::serveUntil;

HistoryUsageStoreInterface::Snapshot snapshot(std::size_t entries) {
    const char* texts[] = {"明天下午三点的会改到四点，记得带上季度报表。", "好的，没问题，我晚点回复你。",
                           "Could you send me the slides before the meeting?", "帮我写一封请假邮件。"};
    HistoryUsageStoreInterface::Snapshot s;
    s.userId = "u1";
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    for (std::size_t i = 0; i < entries; ++i) {
        InputHistory::Entry e;
        e.id = "e" + std::to_string(i);
        e.result = texts[i % 4];
        e.createdAt = now - std::int64_t(i) * 60 * 1000;  // one day: rows down to the feed's foot
        s.history.push_back(e);
    }
    return s;
}

class HomeX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = testing::PrivateDisplay::start(std::chrono::seconds(10), "1280x800x24").release();
        if (!server) return;
        ::setenv("DISPLAY", server->name().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "home_x11_tests";
        static char* argv[] = {name, nullptr};
        application = new QApplication(argc, argv);
        kit::installKitStyle();
        kit::applyAppFont();
        executor = new os::dispatch::QtMainExecutor;
        os::dispatch::install_main_executor(executor);
    }
    static void TearDownTestSuite() {
        os::dispatch::install_main_executor(nullptr);
        delete executor;
        executor = nullptr;
        delete application;
        application = nullptr;
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(server, nullptr) << "no private X server";
        display = XOpenDisplay(server->name().c_str());
        ASSERT_NE(display, nullptr);
        account.setSignedIn("u1");
        app.setAccount(account);
        app.setHistorySaves(saves);
    }
    void TearDown() override {
        if (display) XCloseDisplay(display);
        kit::MacAppearance::apply(kit::MacAppearance::light);
    }

    // A frameless window at the screen's corner holding the page, at the page area of a window of
    // `windowSize`.
    std::unique_ptr<HomePage> makePage(QSize windowSize) {
        HomePage::Options options;
        options.refresh = [](std::int64_t, const os::locale::Calendar&, std::function<void(bool)>) {};
        options.flushSoon = [] {};
        options.pasteboard = &pasteboard;
        options.feed = paperFeedServices();
        auto page = std::make_unique<HomePage>(app, store, defaults, [](MainPage) {}, std::move(options));
        page->setWindowFlag(Qt::FramelessWindowHint);
        page->setGeometry(QRect(QPoint(0, 0), windowSize - QSize(216 + 10, 34 + 10)));
        return page;
    }
    // Shown, and on screen as it paints itself.
    ::testing::AssertionResult showAndWait(HomePage& page) {
        page.show();
        if (!serveUntil([&] { return page.windowHandle() && page.windowHandle()->isExposed(); }))
            return ::testing::AssertionFailure() << "never exposed";
        if (!serveUntil([&] { return screen(page) == fresh(page); }))
            return ::testing::AssertionFailure() << "the screen never showed the page";
        return ::testing::AssertionSuccess();
    }

    // The screen as the root window has it, over `area`.
    QImage screen(const QRect& area) { return testing::qt::rootImage(display, area); }
    QImage screen(QWidget& window) { return screen(window.geometry()); }
    static QImage fresh(QWidget& window) { return window.grab().toImage().convertToFormat(QImage::Format_RGB32); }
    void pointAt(QPoint at) {
        XWarpPointer(display, 0, DefaultRootWindow(display), 0, 0, 0, 0, at.x(), at.y());
        XSync(display, False);
    }


    enum class Kind { home, history };
    // A page of `kind` at the page area of a window of `windowSize`, frameless, not shown yet.
    std::unique_ptr<QWidget> makeAny(Kind kind, QSize windowSize) {
        if (kind == Kind::home) return makePage(windowSize);
        auto page = std::make_unique<HistoryPage>(app, store, nullptr, [] {}, &pasteboard, paperFeedServices());
        page->setWindowFlag(Qt::FramelessWindowHint);
        page->setGeometry(QRect(QPoint(0, 0), windowSize - QSize(216 + 10, 34 + 10)));
        return page;
    }
    static HistoryFeed* feedOf(QWidget& page) {
        if (auto* home = qobject_cast<HomePage*>(&page)) return home->feed();
        return qobject_cast<HistoryPage*>(&page)->feed();
    }
    static QScrollArea* scrollOf(QWidget& page) {
        if (auto* home = qobject_cast<HomePage*>(&page)) return home->historyScroll();
        return qobject_cast<HistoryPage*>(&page)->scaffold();
    }
    // A row's place in its feed: its day and its index there.
    using Place = std::pair<int, int>;
    // The shown row the global point `at` is over, and its place; none when over no row.
    static std::pair<HistoryRow*, Place> rowUnder(QWidget& page, QPoint at) {
        HistoryFeed* feed = feedOf(page);
        for (int d = 0; d < feed->dayCount(); ++d) {
            const auto rows = feed->rowsOf(d);
            for (int i = 0; i < int(rows.size()); ++i)
                if (rows[i]->isVisible() && rows[i]->rect().contains(rows[i]->mapFromGlobal(at)))
                    return {rows[i], {d, i}};
        }
        return {nullptr, {-1, -1}};
    }
    // What of `row` is compared, in `page`'s coordinates: the row within its scroll view, but for
    // the view's rounded corners.
    static QRect comparedPart(QWidget& page, HistoryRow& row) {
        QWidget* viewport = scrollOf(page)->viewport();
        const QRect view(viewport->mapTo(&page, QPoint(0, 0)), viewport->size());
        return QRect(row.mapTo(&page, QPoint(0, 0)), row.size()).intersected(view.adjusted(14, 0, -14, 0));
    }
    // The row at `place` of a page of `kind` built afresh (never on screen) at `windowSize`,
    // scrolled by `scrolled`, hovered with motion reduced so no fade ever ran, and copied if asked:
    // how the row looks over its page, cut to `part` (the page's coordinates).
    QImage freshlyHovered(Kind kind, QSize windowSize, int scrolled, Place place, const QRect& part, bool copied = false) {
        const bool reduced = kit::reduceMotion();
        kit::setReduceMotion(true);
        auto page = makeAny(kind, windowSize);
        page->setAttribute(Qt::WA_DontShowOnScreen);
        page->show();
        QScrollBar* bar = scrollOf(*page)->verticalScrollBar();
        HistoryRow* row = nullptr;
        const bool placed = serveUntil([&] {
            bar->setValue(scrolled);
            HistoryFeed* feed = feedOf(*page);
            row = place.first < feed->dayCount() && place.second < int(feed->rowsOf(place.first).size())
                      ? feed->rowsOf(place.first).at(place.second)
                      : nullptr;
            return row && row->isVisible() && bar->value() == scrolled && comparedPart(*page, *row) == part;
        });
        QImage out;
        if (placed) {
            row->setHovering(true);
            if (copied) row->model().copy();
            QApplication::processEvents();
            out = fresh(*page).copy(part);
        }
        kit::setReduceMotion(reduced);
        return out;
    }
    // The screen over `part` of `page` (its coordinates).
    QImage screenOf(QWidget& page, const QRect& part) {
        return screen(QRect(page.mapToGlobal(part.topLeft()), part.size()));
    }
    void wheelNotchDown() {
        XTestFakeButtonEvent(display, 5, True, 0);
        XTestFakeButtonEvent(display, 5, False, 0);
        XSync(display, False);
    }
    void click() {
        XTestFakeButtonEvent(display, 1, True, 0);
        XTestFakeButtonEvent(display, 1, False, 0);
        XSync(display, False);
    }
    // Keeps a PNG where TAVIK_PNG_DIR says, if it says.
    static void keep(const QImage& image, const std::string& name) {
        if (const char* dir = std::getenv("TAVIK_PNG_DIR")) image.save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
    }

    static inline testing::PrivateDisplay* server = nullptr;
    static inline QApplication* application = nullptr;
    static inline os::dispatch::QtMainExecutor* executor = nullptr;
    Display* display = nullptr;
    FakeAccountModel account;
    FakeHistorySaveModel saves;
    FakeAppModel app;
    FakeHistoryUsageStore store;
    os::pasteboard::FakePasteboard pasteboard;
    std::shared_ptr<os::defaults::MemoryDefaults> defaults = std::make_shared<os::defaults::MemoryDefaults>();
};

TEST_F(HomeX11, ARowMadeUnderARestingPointerShowsItsFillAndItsControlsTogether) {
    const QSize window(900, 600);
    // Where the first row appears: learnt from a page shown before, then gone.
    QPoint rest;
    {
        store.setSnapshot(snapshot(4));
        pointAt(QPoint(1270, 790));
        auto page = makePage(window);
        ASSERT_TRUE(showAndWait(*page));
        HistoryRow* first = page->feed()->rowsOf(0).at(0);
        rest = first->mapToGlobal(QPoint(first->width() / 2, first->height() / 2));
    }
    for (int run = 0; run < 4; ++run) {
        const bool reduce = run >= 2, withTheWindow = run % 2 == 0;
        SCOPED_TRACE(std::string(withTheWindow ? "rows with the window's first show" : "rows into a shown window") +
                     (reduce ? ", motion reduced" : ""));
        kit::setReduceMotion(reduce);
        store.setSnapshot(snapshot(withTheWindow ? 4 : 0));
        pointAt(rest);
        // As the main window shows a page: in its page area, fading in as it rises into place.
        PageArea area;
        area.setWindowFlag(Qt::FramelessWindowHint);
        area.setGeometry(QRect(QPoint(0, 0), window - QSize(216 + 10, 34 + 10)));
        auto made = makePage(window);
        made->setWindowFlags(Qt::Widget);
        HomePage* page = made.release();
        page->setParent(&area);
        page->hide();
        page->setGeometry(area.rect());
        {
            QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&pixel);
            for (int pass = 0; pass < 3; ++pass) {
                page->render(&painter, QPoint(), QRegion(0, 0, 1, 1));
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            }
        }
        area.setPage(page);
        ASSERT_TRUE(serveUntil([&] { return QCursor::pos() == rest; }));
        area.show();
        ASSERT_TRUE(serveUntil([&] { return area.windowHandle()->isExposed(); }));
        if (!withTheWindow) {
            ASSERT_TRUE(serveUntil([&] { return screen(area) == fresh(area); }));
            store.setSnapshot(snapshot(4));
        }
        ASSERT_TRUE(serveUntil([&] { return page->feed()->dayCount() > 0 && !page->feed()->rowsOf(0).empty(); }));
        HistoryRow* row = page->feed()->rowsOf(0).at(0);
        ASSERT_TRUE(serveUntil([&] { return row->isVisible() && !page->graphicsEffect() && screen(area) == fresh(area); }));
        ASSERT_TRUE(row->rect().contains(row->mapFromGlobal(rest)));
        // What the screen shows of the row: its fill (a corner clear of text and controls, against
        // the page round the feed) and its controls (ink in their place, against that corner).
        bool fill = false, controls = false;
        auto look = [&] {
            const QImage shown = screen(area);
            const QPoint corner = row->mapTo(&area, QPoint(row->width() - 3, row->height() - 3));
            const QPoint outside = page->feed()->mapTo(&area, QPoint(page->feed()->width() - 3, 1));
            fill = shown.pixel(corner) != shown.pixel(outside);
            // Where the copy, ··· and delete controls go: the row's top right, inside its padding.
            const QSize side(3 * HistoryRow::controlsSide + 2 * 2, HistoryRow::controlsSide);
            const QRect place(row->mapTo(&area, QPoint(row->width() - 16 - side.width(), 7)), side);
            controls = false;
            for (int y = place.top(); y <= place.bottom(); ++y)
                for (int x = place.left(); x <= place.right(); ++x)
                    controls = controls || shown.pixel(x, y) != shown.pixel(corner);
            return fill && controls;
        };
        // Both once the hover has eased in; a row showing neither gives up at the deadline.
        serveUntil(look, 3000);
        EXPECT_EQ(fill, controls) << "fill " << fill << ", controls " << controls;
        EXPECT_EQ(row->hovering(), controls);
    }
    pointAt(QPoint(1270, 790));
    kit::setReduceMotion(false);
}

TEST_F(HomeX11, AfterAWheelNotchTheScreenShowsTheFeedAsAFreshPaint) {
    // The window's pixels as Qt scrolled them in place, against a rendering of the page afresh
    // (QWidget::grab), after a notch down and one back up. Motion reduced: no easing hover fill
    // paints the feed again after the scroll.
    kit::setReduceMotion(true);
    pointAt(QPoint(1270, 790));
    store.setSnapshot(snapshot(12));
    for (QSize window : {QSize(1080, 720), QSize(900, 600)}) {
        for (auto appearance : {kit::MacAppearance::light, kit::MacAppearance::dark}) {
            SCOPED_TRACE(std::to_string(window.width()) + " " + std::string(appearance.rawValue()));
            kit::MacAppearance::apply(appearance);
            auto page = makePage(window);
            ASSERT_TRUE(showAndWait(*page));
            QScrollArea* scroll = page->historyScroll();
            ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the feed scrolls";
            QWidget* viewport = scroll->viewport();
            // The pointer over the feed near its foot, as a wheel's is: the row under it hovered, its
            // fill cut to the feed's rounded corners there.
            for (int delta : {-120, 120}) {
                QPoint foot(viewport->width() / 2, viewport->height() - 20);
                for (int d = 0; d < page->feed()->dayCount(); ++d)
                    for (HistoryRow* row : page->feed()->rowsOf(d)) {
                        const QRect at(row->mapTo(viewport, QPoint(0, 0)), row->size());
                        const QRect near = at.intersected(QRect(0, viewport->height() - 40, viewport->width(), 38));
                        if (row->isVisible() && !near.isEmpty()) foot = near.center();
                    }
                pointAt(viewport->mapToGlobal(foot));
                auto hovered = [&] {
                    for (QWidget* w = QApplication::widgetAt(QCursor::pos()); w; w = w->parentWidget())
                        if (auto* row = qobject_cast<HistoryRow*>(w)) return row->hovering();
                    return false;
                };
                ASSERT_TRUE(serveUntil([&] { return hovered() && screen(*page) == fresh(*page); }));
                const QPointF at = viewport->mapFromGlobal(QCursor::pos().toPointF());
                QWheelEvent notch(at, QCursor::pos().toPointF(), QPoint(), QPoint(0, delta), Qt::NoButton,
                                  Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(viewport, &notch);
                EXPECT_EQ(scroll->verticalScrollBar()->value() > 0, delta < 0);
                // Drawn once the loop is idle (the hover moved to the row now under the pointer);
                // a resize would paint it afresh, so nothing resizes.
                serveUntil([&] { return screen(*page) == fresh(*page); });
                const QImage shown = screen(*page);
                const QImage painted = fresh(*page);
                EXPECT_TRUE(shown == painted) << "scrolled by " << delta;
                if (shown != painted) {
                    keep(shown, "wheel-page-shown");
                    keep(painted, "wheel-page-painted");
                }
            }
        }
    }
    kit::setReduceMotion(false);
}

// Runs plain posts on the Qt loop and holds every delayed one: timers of the models stand still.
class HeldClock final : public os::dispatch::MainExecutor {
public:
    explicit HeldClock(os::dispatch::MainExecutor& loop) : loop_(loop) {}
    void post(std::function<void()> work) override { loop_.post(std::move(work)); }
    os::dispatch::Cancellable post_after(int64_t, std::function<void()> work) override {
        held_.push_back(std::move(work));
        return os::dispatch::Cancellable::create();
    }

private:
    os::dispatch::MainExecutor& loop_;
    std::vector<std::function<void()>> held_;
};

// The window sizes and appearances the rows are looked at in.
struct Look {
    QSize window;
    kit::MacAppearance appearance;
    std::string name() const { return std::to_string(window.width()) + "-" + std::string(appearance.rawValue()); }
};
const Look looks[] = {{QSize(1080, 720), kit::MacAppearance::light}, {QSize(1080, 720), kit::MacAppearance::dark},
                      {QSize(900, 600), kit::MacAppearance::light}, {QSize(900, 600), kit::MacAppearance::dark}};

TEST_F(HomeX11, AfterAWheelNotchTheRowUnderTheRestingPointerShowsItsFillAndItsControls) {
    // The pointer rests on a row until its controls have faded in; a real wheel notch scrolls the
    // feed under it. The row it is over then shows on screen what a row hovered afresh shows: its
    // fill and its copy, ··· and delete controls; the row it left shows neither.
    store.setSnapshot(snapshot(12));
    for (Kind kind : {Kind::home, Kind::history}) {
        for (const Look& look : looks) {
            const std::string name = std::string(kind == Kind::home ? "home" : "history") + "-" + look.name();
            SCOPED_TRACE(name);
            kit::MacAppearance::apply(look.appearance);
            pointAt(QPoint(1270, 790));
            auto page = makeAny(kind, look.window);
            page->show();
            ASSERT_TRUE(serveUntil([&] { return page->windowHandle() && page->windowHandle()->isExposed(); }));
            ASSERT_TRUE(serveUntil([&] { return feedOf(*page)->dayCount() > 0 && feedOf(*page)->rowsOf(0).size() > 2; }));
            QScrollBar* bar = scrollOf(*page)->verticalScrollBar();
            ASSERT_TRUE(serveUntil([&] { return bar->maximum() > 0; }));
            HistoryRow* first = feedOf(*page)->rowsOf(0).at(2);
            pointAt(first->mapToGlobal(QPoint(first->width() / 2, first->height() / 2)));
            ASSERT_TRUE(serveUntil([&] { return first->hovering() && first->controlsOpacity() >= 1; }));
            wheelNotchDown();
            ASSERT_TRUE(serveUntil([&] { return bar->value() > 0; }));
            auto [row, place] = rowUnder(*page, QCursor::pos());
            ASSERT_NE(row, nullptr);
            const QRect part = comparedPart(*page, *row);
            const QImage hovered = freshlyHovered(kind, look.window, bar->value(), place, part);
            ASSERT_FALSE(hovered.isNull());
            const bool same = serveUntil([&] { return screenOf(*page, part) == hovered; }, 3000);
            EXPECT_TRUE(same) << "the screen shows the row under the pointer as a row hovered afresh";
            EXPECT_TRUE(row->hovering());
            EXPECT_EQ(first == row, first->hovering());
            serveUntil([&] { return first == row || first->hoverShown() == 0; }, 3000);
            keep(screen(*page), name + "-after-a-wheel-notch");
            if (!same) keep(hovered, name + "-row-hovered-afresh");
        }
    }
    pointAt(QPoint(1270, 790));
}

TEST_F(HomeX11, ACopiedRowShowsItsCheckAndFillAfterThePointerLeaves) {
    // Copied from its copy button, the row keeps its controls (the check) for a while after the
    // pointer leaves; the clock is held there. Once the leave has been handled and the hover has
    // eased out, the screen shows the row as a row hovered and copied afresh: the check and the fill.
    HeldClock held(*executor);
    os::dispatch::ScopedMainExecutor holding(held);
    store.setSnapshot(snapshot(4));
    for (const Look& look : looks) {
        SCOPED_TRACE(look.name());
        kit::MacAppearance::apply(look.appearance);
        pointAt(QPoint(1270, 790));
        auto page = makePage(look.window);
        ASSERT_TRUE(showAndWait(*page));
        HistoryRow* row = page->feed()->rowsOf(0).at(1);
        pointAt(row->mapToGlobal(QPoint(row->width() / 2, row->height() / 2)));
        ASSERT_TRUE(serveUntil([&] { return row->hovering() && row->controlsOpacity() >= 1; }));
        QWidget* copy = row->copyButton();
        pointAt(copy->mapToGlobal(QPoint(copy->width() / 2, copy->height() / 2)));
        click();
        ASSERT_TRUE(serveUntil([&] { return row->model().copied(); }));
        pointAt(QPoint(1270, 790));
        ASSERT_TRUE(serveUntil([&] { return !row->hovering() && row->hoverShown() == 0; }));
        const QRect part = comparedPart(*page, *row);
        const QImage copied = freshlyHovered(Kind::home, look.window, 0, {0, 1}, part, true);
        ASSERT_FALSE(copied.isNull());
        const bool same = serveUntil([&] { return screenOf(*page, part) == copied; }, 3000);
        EXPECT_TRUE(same) << "the screen shows the copied row's check and fill";
        EXPECT_TRUE(row->model().copied()) << "the clock was held";
        keep(screen(*page), "home-" + look.name() + "-copied-pointer-gone");
        if (!same) keep(copied, "home-" + look.name() + "-copied-afresh");
    }
}

TEST_F(HomeX11, AtTheWindowsFirstShowTheRowUnderTheRestingPointerShowsItsFillAndItsControls) {
    // As the main window opens with the pointer resting where the feed's first row appears: the
    // page in its page area, beside the sidebar and under the top bar, fading in as it rises. Once
    // settled the screen shows that row as a row hovered afresh.
    store.setSnapshot(snapshot(4));
    for (const Look& look : looks) {
        SCOPED_TRACE(look.name());
        kit::MacAppearance::apply(look.appearance);
        QPoint rest;
        QRect part;
        {
            pointAt(QPoint(1270, 790));
            auto page = makePage(look.window);
            page->move(216, 34);
            ASSERT_TRUE(showAndWait(*page));
            HistoryRow* first = page->feed()->rowsOf(0).at(0);
            rest = first->mapToGlobal(QPoint(first->width() / 2, first->height() / 2));
            part = comparedPart(*page, *first);
        }
        const QImage hovered = freshlyHovered(Kind::home, look.window, 0, {0, 0}, part);
        ASSERT_FALSE(hovered.isNull());
        pointAt(rest);
        QWidget frame;
        frame.setWindowFlag(Qt::FramelessWindowHint);
        frame.setGeometry(QRect(QPoint(0, 0), look.window));
        auto* area = new PageArea(&frame);
        area->setGeometry(QRect(QPoint(216, 34), look.window - QSize(216 + 10, 34 + 10)));
        auto made = makePage(look.window);
        made->setWindowFlags(Qt::Widget);
        HomePage* page = made.release();
        area->setPage(page);
        ASSERT_TRUE(serveUntil([&] { return QCursor::pos() == rest; }));
        frame.show();
        ASSERT_TRUE(serveUntil([&] { return frame.windowHandle() && frame.windowHandle()->isExposed(); }));
        ASSERT_TRUE(serveUntil([&] { return page->feed()->dayCount() > 0 && !page->feed()->rowsOf(0).empty(); }));
        HistoryRow* row = page->feed()->rowsOf(0).at(0);
        ASSERT_TRUE(serveUntil([&] { return !page->graphicsEffect() && row->hovering() && row->controlsOpacity() >= 1; }));
        ASSERT_EQ(comparedPart(*page, *row), part);
        const bool same = serveUntil([&] { return screenOf(*page, part) == hovered; }, 3000);
        EXPECT_TRUE(same) << "the screen shows the row under the pointer as a row hovered afresh";
        keep(screen(frame), "home-" + look.name() + "-first-show");
        if (!same) keep(hovered, "home-" + look.name() + "-first-show-afresh");
    }
    pointAt(QPoint(1270, 790));
}

}  // namespace
}  // namespace tavik::app
