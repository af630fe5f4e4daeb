// The overlay panel on a real X server (no compositing manager, no window manager): the desktop
// helper's field keeps the input focus when the panel shows and when its exit control is clicked,
// the click still arrives, corners are masked, and an idle capsule runs no timer. Every wait has
// a deadline; the helper is started and stopped by pid.
#include "app/dictation/voice_capsule_card.h"
#include "app/dictation/voice_overlay.h"
#include "os/dispatch/clock.h"
#include "testing/desktop/desktop_helper.h"
#include "testing/desktop/relaxed_asan.h"
#include "testing/qt/serve_until.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>

#include <cstdlib>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

// Last: Xlib's macros (None, Bool, Status) clash with other headers' names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace tavik::app {
namespace {

const bool relaxed = testing::relaunchWithoutStrictStringChecks();

using Phase = OverlayPresenter::Phase;

using testing::qt::serveUntil;

struct StubController {
    int dismissed = 0;
    LevelMeter levels{0.5f, {0.4f, 0.6f, 0.8f, 0.5f}};
    void dismissFromOverlay() { ++dismissed; }
    const LevelMeter& meter() const { return levels; }
};

class VoiceOverlayX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "voice_overlay_x11_tests";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete app;
        app = nullptr;
    }
    void SetUp() override {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "no X display";
    }
    void TearDown() override {
        if (display) XCloseDisplay(display);
    }

    Window focus() {
        Window window = 0;
        int revert = 0;
        XGetInputFocus(display, &window, &revert);
        return window;
    }
    bool viewable(QWidget* panel) {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display, panel->winId(), &attributes) && attributes.map_state == IsViewable;
    }

    static inline QApplication* app = nullptr;
    Display* display = nullptr;
};

TEST_F(VoiceOverlayX11, KeepsTheFocusWhereTheUserTypesAndStillTakesTheClick) {
    auto helper = testing::DesktopHelper::start({});
    ASSERT_TRUE(helper) << "the desktop helper did not get the focus";
    const Window before = focus();
    ASSERT_NE(before, 0u);

    auto controller = std::make_shared<StubController>();
    VoiceOverlay overlay(os::dispatch::system_clock());
    overlay.setController(std::weak_ptr<StubController>(controller));
    overlay.show(Phase::listening(), std::nullopt);
    QWidget* panel = overlay.panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(serveUntil([&] { return viewable(panel); }));

    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(display, panel->winId(), &attributes));
    EXPECT_TRUE(attributes.override_redirect);
    EXPECT_EQ(focus(), before);
    // No compositing manager here: cut to the shapes, no fades.
    EXPECT_FALSE(overlay.composited());
    EXPECT_FALSE(panel->mask().isEmpty());
    EXPECT_FALSE(panel->mask().contains(QPoint(0, 0)));
    EXPECT_EQ(overlay.model().stage(), VoiceOverlayModel::Stage::shown);
    EXPECT_TRUE(serveUntil([&] { return overlay.view()->card()->isAnimating(); }));

    // A real pointer click on the exit control.
    QAbstractButton* exit = overlay.view()->exitButton();
    const QPoint at = exit->mapToGlobal(exit->rect().center());
    XTestFakeMotionEvent(display, -1, at.x(), at.y(), 0);
    XTestFakeButtonEvent(display, 1, True, 0);
    XTestFakeButtonEvent(display, 1, False, 0);
    XFlush(display);
    EXPECT_TRUE(serveUntil([&] { return controller->dismissed == 1; }));
    XSync(display, False);
    EXPECT_EQ(focus(), before);
    EXPECT_FALSE(QApplication::focusWindow());

    // Back to idle: the capsule settles, then its timer stops.
    overlay.sync(Phase::idle(), std::nullopt);
    EXPECT_TRUE(serveUntil([&] { return !overlay.view()->card()->isAnimating(); }, 2000));

    overlay.hide();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(overlay.model().stage(), VoiceOverlayModel::Stage::hidden);
    EXPECT_TRUE(serveUntil([&] { return !viewable(panel); }));
}

TEST_F(VoiceOverlayX11, AnIdleCapsuleRunsNoTimer) {
    auto controller = std::make_shared<StubController>();
    VoiceOverlay overlay(os::dispatch::system_clock());
    overlay.setController(std::weak_ptr<StubController>(controller));
    overlay.show(Phase::done(), std::nullopt);
    ASSERT_TRUE(serveUntil([&] { return viewable(overlay.panel()); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(overlay.view()->card()->isAnimating());
    // The failure pill joins the mask.
    const QRect without = overlay.panel()->mask().boundingRect();
    overlay.sync(Phase::failed("没听清，再说一次"), std::nullopt);
    EXPECT_TRUE(serveUntil([&] { return overlay.panel()->mask().boundingRect().height() > without.height(); }));
    EXPECT_FALSE(overlay.view()->card()->isAnimating());
}

}  // namespace
}  // namespace tavik::app
