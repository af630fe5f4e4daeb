// The home page in a window on an X server of the test's own (no window manager), read back from
// the root window as the user sees it: a feed row under a pointer that rests where it appears shows
// its hover fill if and only if it shows its copy, ··· and delete controls, whether the rows came
// with the window's first show or into a window already shown; and after a wheel notch down and one
// back up, the screen shows the feed as the page paints it afresh there. Every wait has a deadline.
#include "app/kit/appearance.h"
#include "app/kit/kit_style.h"
#include "app/kit/motion.h"
#include "app/kit/typography.h"
#include "app/pages/history/history_feed.h"
#include "app/pages/history/history_row.h"
#include "app/pages/home/home_page.h"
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

#include <gtest/gtest.h>

// Last: Xlib's macros (None, Bool, Status) clash with other headers' names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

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
                // Drawn once the loop is idle; a resize would paint it afresh, so nothing resizes.
                serveUntil([&] { return screen(*page) == fresh(*page); }, 2000);
                const QImage shown = screen(*page);
                const QImage painted = fresh(*page);
                EXPECT_TRUE(shown == painted) << "scrolled by " << delta;
            }
        }
    }
    kit::setReduceMotion(false);
}

}  // namespace
}  // namespace tavik::app
