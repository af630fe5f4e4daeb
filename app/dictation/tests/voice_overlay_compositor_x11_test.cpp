// The overlay panel on an X server of the test's own, over a window of one colour: without a
// compositing manager it is cut to its shapes, and with one (xcompmgr, started and stopped by pid)
// it is left whole and translucent; either way the screen round the capsule shows the window under
// it, never black. Read back from the root window; every wait has a deadline.
#include "app/dictation/voice_capsule_card.h"
#include "app/dictation/voice_overlay.h"
#include "app/kit/compositing.h"
#include "app/kit/kit_style.h"
#include "app/kit/typography.h"
#include "os/dispatch/clock.h"
#include "testing/desktop/compositor.h"
#include "testing/desktop/private_display.h"
#include "testing/desktop/relaxed_asan.h"
#include "testing/qt/root_image.h"
#include "testing/qt/serve_until.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWindow>

#include <cstdlib>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

// Last: Xlib's macros (None, Bool, Status) clash with other headers' names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tavik::app {
namespace {

const bool relaxed = testing::relaunchWithoutStrictStringChecks();

using Phase = OverlayPresenter::Phase;
using testing::qt::serveUntil;

const QColor under(0x3c, 0xb3, 0x71);

struct StubController {
    LevelMeter levels{0.5f, {0.4f, 0.6f, 0.8f, 0.5f}};
    void dismissFromOverlay() {}
    const LevelMeter& meter() const { return levels; }
};

class Backdrop : public QWidget {
public:
    Backdrop() {
        setWindowFlag(Qt::FramelessWindowHint);
        setGeometry(0, 0, 640, 480);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), under); }
};

class VoiceOverlayCompositor : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = testing::PrivateDisplay::start().release();
        if (!server) return;
        ::setenv("DISPLAY", server->name().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "voice_overlay_compositor_x11_tests";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
        kit::installKitStyle();
        kit::applyAppFont();
    }
    static void TearDownTestSuite() {
        delete app;
        app = nullptr;
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(server, nullptr) << "no private X server";
        display = XOpenDisplay(server->name().c_str());
        ASSERT_NE(display, nullptr);
    }
    void TearDown() override {
        if (display) XCloseDisplay(display);
    }

    // The screen as the root window has it, over `area`.
    QImage screen(const QRect& area) { return testing::qt::rootImage(display, area); }

    // Shows the panel over the backdrop and checks the screen round its shapes (clear of them by
    // `clearance`, for the card's shadow).
    void showAndCheck(bool composited, int clearance) {
        Backdrop backdrop;
        backdrop.show();
        // On screen once a corner shows its colour (before its first paint it has the palette's).
        ASSERT_TRUE(serveUntil([&] {
            const QImage corner = screen(QRect(4, 4, 1, 1));
            return !corner.isNull() && corner.pixel(0, 0) == under.rgb();
        }));
        auto controller = std::make_shared<StubController>();
        VoiceOverlay overlay(os::dispatch::system_clock());
        overlay.setController(std::weak_ptr<StubController>(controller));
        overlay.show(Phase::failed("没听清，再说一次"), std::nullopt);
        QWidget* panel = overlay.panel();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(overlay.composited(), composited);
        EXPECT_EQ(panel->mask().isEmpty(), composited);
        ASSERT_TRUE(serveUntil([&] { return overlay.model().stage() == VoiceOverlayModel::Stage::shown; }));
        const QRect area = panel->geometry();
        const QRegion shapes = overlay.view()->shapes();
        std::vector<QPoint> round;
        for (int y = 0; y < area.height(); ++y)
            for (int x = 0; x < area.width(); ++x)
                if (!shapes.intersects(QRect(x - clearance, y - clearance, 2 * clearance + 1, 2 * clearance + 1)))
                    round.emplace_back(x, y);
        EXPECT_GT(round.size(), 1000u);
        // Shown once the middle of the capsule is drawn over the backdrop and nothing but the
        // backdrop is left round the shapes (a window just mapped can show its plain background).
        const QPoint middle = overlay.view()->card()->geometry().center();
        QPoint stray(-1, -1);
        QImage shot;
        const bool settled = serveUntil([&] {
            shot = screen(area);
            if (shot.isNull() || shot.pixel(middle) == under.rgb()) return false;
            for (const QPoint& p : round)
                if (shot.pixel(p) != under.rgb()) {
                    stray = p;
                    return false;
                }
            return true;
        });
        EXPECT_TRUE(settled) << "at " << stray.x() << "," << stray.y();
        overlay.hide();
    }

    static inline testing::PrivateDisplay* server = nullptr;
    static inline QApplication* app = nullptr;
    Display* display = nullptr;
};

TEST_F(VoiceOverlayCompositor, WithoutACompositorThePanelIsCutToItsShapes) {
    ASSERT_TRUE(serveUntil([] { return !kit::compositingManagerRunning(); }));
    showAndCheck(false, 2);
}

TEST_F(VoiceOverlayCompositor, WithACompositorThePanelIsTranslucentAndWhole) {
    auto compositor = testing::Compositor::start(server->name());
    ASSERT_TRUE(compositor) << "xcompmgr did not start (scripts/setup installs it)";
    ASSERT_TRUE(serveUntil([] { return kit::compositingManagerRunning(); })) << "xcompmgr took no selection";
    showAndCheck(true, 16);
    compositor->stop();
}

}  // namespace
}  // namespace tavik::app
