// The tray's stand-in window on the test display, as the app shows it: shown first, then rebuilt by
// the model's changes while on screen, then measured. Pictures of it as the X server holds it go to
// build/.../app/shell/views/. Every wait has a deadline.
#include "app/kit/appearance.h"
#include "app/kit/typography.h"
#include "app/shell/tray.h"
#include "app/shell/tests/tray_model_rig.h"
#include "app/window/main_window_controller.h"
#include "os/dispatch/manual_executor.h"
#include "testing/desktop/relaxed_asan.h"
#include "testing/qt/serve_until.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

// Last: Xlib's macros (None, Bool, Status) clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace tavik::app {
namespace {

const bool relaxed = testing::relaunchWithoutStrictStringChecks();

struct XcbApplication : ::testing::Environment {
    static inline QApplication* app = nullptr;
    void SetUp() override {
        if (!std::getenv("DISPLAY")) return;
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "tavik-stand-in-test";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
        kit::applyAppFont();
        kit::MacAppearance::apply(kit::MacAppearance::light);
    }
    void TearDown() override { delete app; }
};
const bool registered = (::testing::AddGlobalTestEnvironment(new XcbApplication), true);

using os::audio::MicrophoneStatus;
using Phase = VoiceControllerInterface::Phase;

class StandInX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (!XcbApplication::app) GTEST_SKIP() << "no display";
        if (Tray::hostAvailable()) GTEST_SKIP() << "a tray host is running on this display";
    }

    TrayModelRig rig_{MicrophoneStatus::authorized, false};
    os::dispatch::ManualExecutor& executor_ = rig_.executor;
    std::shared_ptr<FakeAccountModel>& account_ = rig_.account;
    std::shared_ptr<FakePermissions>& permissions_ = rig_.permissions;
    std::shared_ptr<FakeVoiceController>& voice_ = rig_.voice;
    std::shared_ptr<AppModel>& model_ = rig_.model;
    std::unique_ptr<MenuContent>& content_ = rig_.content;
};

// What is wrong with the window as it stands: a row of the state not shown or outside the card,
// a card or window shorter than its content. Empty when it is whole.
std::string faults(TrayStandIn& window) {
    std::string out;
    QWidget* card = nullptr;
    for (QLayout* l : window.findChildren<QLayout*>())
        if (l != window.layout() && l->parentWidget() != &window) card = l->parentWidget();
    if (!card) return "no card";
    QLayout* column = window.layout();
    const int needed = column->hasHeightForWidth() ? column->heightForWidth(window.width()) : column->sizeHint().height();
    if (window.height() < needed)
        out += "window " + std::to_string(window.height()) + " high, needs " + std::to_string(needed) + "\n";
    int rows = 0;
    for (int i = 0; i < card->layout()->count(); ++i) {
        QWidget* row = card->layout()->itemAt(i)->widget();
        if (row->isHidden()) continue;  // an item of another state, kept for when it comes back
        ++rows;
        if (!row->isVisible()) out += "row " + std::to_string(i) + " not shown\n";
        if (row->geometry().bottom() >= card->height() || row->height() <= 0)
            out += "row " + std::to_string(i) + " outside the card\n";
    }
    if (rows < 5) out += "only " + std::to_string(rows) + " rows\n";
    return out;
}

TEST_F(StandInX11, ShownThenRebuiltByTheModelKeepsEveryRow) {
    Tray tray(*model_, *content_);
    tray.showStandInIfNoTray();  // as show() does without a tray host, less its trace line
    TrayStandIn* window = tray.standIn();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(testing::qt::serveUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
    EXPECT_EQ(faults(*window), "");
    const int before = window->height();

    // The app's start: changes while the window is on screen, each a rebuild.
    account_->setSignedIn("lin.wei");
    permissions_->setAccessibility(true);
    voice_->setLastText("今天下午三点开会");
    executor_.run_pending();
    EXPECT_EQ(faults(*window), "") << "measured straight after the rebuild";
    bool found = false;
    for (QPushButton* b : window->findChildren<QPushButton*>()) found |= b->isVisible() && b->text() == "重新看引导…";
    EXPECT_TRUE(found);
    // The server's answer to the new size, and any queued work, change nothing.
    ASSERT_TRUE(testing::qt::serveUntil([&] {
        QApplication::sendPostedEvents();
        return window->windowHandle()->geometry().height() == window->height();
    }));
    EXPECT_EQ(faults(*window), "");
    EXPECT_GT(window->height(), before);  // e-mail and a copy row more than signed out

    // A click on one of its own rows rebuilds it from inside that row's click.
    for (QPushButton* b : window->findChildren<QPushButton*>())
        if (b->isVisible() && b->text() == "复制最近一段") {
            b->click();
            break;
        }
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(faults(*window), "");

    // What the display holds, light and dark.
    const auto dir = std::filesystem::path(TAVIK_SHELL_VIEWS_DIR);
    QDir().mkpath(QString::fromStdString(dir.string()));
    for (auto appearance : {kit::MacAppearance::light, kit::MacAppearance::dark}) {
        kit::MacAppearance::apply(appearance);
        window->update();
        ASSERT_TRUE(testing::qt::serveUntil([&] {
            const QImage shot = window->screen()->grabWindow(window->winId()).toImage();
            return shot.pixelColor(2, 2) == kit::color(platform::DesignTokens::Color::macCanvas);
        }));
        const QImage shot = window->screen()->grabWindow(window->winId()).toImage();
        EXPECT_EQ(shot.height(), window->height());
        const auto path = dir / ("stand-in-x11-" + std::string(appearance.rawValue()) + ".png");
        EXPECT_TRUE(shot.save(QString::fromStdString(path.string())));
    }
    kit::MacAppearance::apply(kit::MacAppearance::light);
}

// On the display, as the app shows it: after each change of two rounds, an error, a sign-out and a
// sign-in, the stand-in changed in place shows what one built for that state shows, row for row,
// at the same places and the same height: right after the change (a click may land on it then)
// and once the server has its new size.
TEST(StandInX11Rounds, ChangedInPlaceShowsWhatOneBuiltForTheStateShows) {
    if (!XcbApplication::app) GTEST_SKIP() << "no display";
    if (Tray::hostAvailable()) GTEST_SKIP() << "a tray host is running on this display";
    TrayModelRig rig{MicrophoneStatus::authorized, true, "lin.wei"};
    Tray tray(*rig.model, *rig.content);
    tray.showStandInIfNoTray();
    TrayStandIn& standIn = *tray.standIn();
    auto exposed = [](TrayStandIn& w) { return w.windowHandle() && w.windowHandle()->isExposed(); };
    ASSERT_TRUE(testing::qt::serveUntil([&] { return exposed(standIn); }));
    for (const TrayStep& step : roundSteps(rig)) {
        SCOPED_TRACE(step.state);
        step.change();
        const auto changed = standInSeen(standIn);
        TrayStandIn fresh(*rig.content);
        fresh.show();
        ASSERT_TRUE(testing::qt::serveUntil([&] { return exposed(fresh); }));
        const auto expected = standInSeen(fresh);
        EXPECT_EQ(changed, expected) << "straight after the change";
        ASSERT_TRUE(testing::qt::serveUntil([&] {
            QApplication::sendPostedEvents();
            return standIn.windowHandle()->geometry().height() == standIn.height();
        }));
        EXPECT_EQ(standInSeen(standIn), expected) << "once the server has its size";
    }
}

// A press the display holds but Qt has not handed to the row yet, as when the key source heard it
// first and the round it ended changed the model: the rows stay where they are until the mouse lets
// go, the release lands on the row pressed, and the change follows.
TEST(StandInX11Rounds, APressNotYetReadHoldsTheRowsUntilTheRelease) {
    if (!XcbApplication::app) GTEST_SKIP() << "no display";
    if (Tray::hostAvailable()) GTEST_SKIP() << "a tray host is running on this display";
    TrayModelRig rig{MicrophoneStatus::authorized, true, "lin.wei"};
    int quits = 0;
    MenuContent content(*rig.model, {.copyText = {}, .quit = [&] { ++quits; }});
    Tray tray(*rig.model, content);
    rig.voice->setPhase(Phase::listening());
    tray.showStandInIfNoTray();
    TrayStandIn& standIn = *tray.standIn();
    ASSERT_TRUE(testing::qt::serveUntil([&] { return standIn.windowHandle() && standIn.windowHandle()->isExposed(); }));
    QApplication::sendPostedEvents();
    auto row = [&](const QString& title) -> QPushButton* {
        for (QPushButton* b : standIn.findChildren<QPushButton*>())
            if (!b->isHidden() && b->text() == title) return b;
        return nullptr;
    };
    QPushButton* quit = row("退出 TavikKey");
    ASSERT_NE(quit, nullptr);
    const auto listening = standInSeen(standIn);

    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const QPoint at = quit->mapToGlobal(quit->rect().center());
    XTestFakeMotionEvent(display, -1, at.x(), at.y(), CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XSync(display, False);
    rig.voice->setPhase(Phase::transcribing());  // before Qt has read the press
    EXPECT_EQ(standInSeen(standIn), listening);
    EXPECT_TRUE(testing::qt::serveUntil([&] { return quit->isDown(); }));
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    EXPECT_TRUE(testing::qt::serveUntil([&] { return quits > 0; }));
    EXPECT_TRUE(testing::qt::serveUntil([&] { return row("取消录音") == nullptr; }));
    EXPECT_EQ(quits, 1);
}

// A window of another program (a connection of its own) over `area` of the screen, on top, taking
// the left button's presses as a text editor's window does.
class OtherProgramsWindow {
public:
    explicit OtherProgramsWindow(const QRect& area) : display_(XOpenDisplay(nullptr)) {
        if (!display_) return;
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.event_mask = ButtonPressMask | ButtonReleaseMask | ButtonMotionMask;
        window_ = XCreateWindow(display_, DefaultRootWindow(display_), area.x(), area.y(),
                                static_cast<unsigned>(area.width()), static_cast<unsigned>(area.height()), 0,
                                CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask,
                                &attributes);
        XMapRaised(display_, window_);
        XSync(display_, False);
    }
    ~OtherProgramsWindow() {
        if (!display_) return;
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    OtherProgramsWindow(const OtherProgramsWindow&) = delete;
    OtherProgramsWindow& operator=(const OtherProgramsWindow&) = delete;

    bool open() const { return display_ != nullptr; }
    // The left button through XTest, at `at` on the screen.
    void moveTo(const QPoint& at) {
        XTestFakeMotionEvent(display_, -1, at.x(), at.y(), CurrentTime);
        XSync(display_, False);
    }
    void button(bool down) {
        XTestFakeButtonEvent(display_, 1, down ? True : False, CurrentTime);
        XSync(display_, False);
    }
    // Whether this window has been handed a press (or a release) of the left button, within 10 s.
    bool receives(int type) {
        return testing::qt::serveUntil([&] {
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == type && event.xbutton.window == window_ && event.xbutton.button == 1) return true;
            }
            return false;
        });
    }

private:
    Display* display_;
    ::Window window_ = 0;
};

// The left button pressed in another program's window that lies over the stand-in, the round's
// text landing while it is held, and the button let go in that window, over the stand-in or after a
// drag off it: the press never was the stand-in's, so it shows the new state, as one built for it.
TEST(StandInX11Rounds, APressInAnotherWindowOverItHoldsNothingBack) {
    if (!XcbApplication::app) GTEST_SKIP() << "no display";
    if (Tray::hostAvailable()) GTEST_SKIP() << "a tray host is running on this display";
    struct Case {
        const char* name;
        bool dragFromBeside;  // pressed beside the stand-in and dragged over it, else pressed over it
        bool releaseOff;      // let go off the stand-in, else over it
    };
    for (const Case& c : {Case{"pressed and released over it", false, false},
                          Case{"dragged over it, released off it", true, true},
                          Case{"pressed over it, released off it", false, true}}) {
        SCOPED_TRACE(c.name);
        TrayModelRig rig{MicrophoneStatus::authorized, true, "lin.wei"};
        Tray tray(*rig.model, *rig.content);
        rig.voice->setPhase(Phase::listening());
        rig.voice->setPhase(Phase::transcribing());
        tray.showStandInIfNoTray();
        TrayStandIn& standIn = *tray.standIn();
        ASSERT_TRUE(testing::qt::serveUntil([&] { return standIn.windowHandle() && standIn.windowHandle()->isExposed(); }));
        QApplication::sendPostedEvents();
        const QRect over = standIn.frameGeometry();
        const QPoint beside(over.right() + 60, over.center().y());
        OtherProgramsWindow other(over.adjusted(0, 0, 120, 0));
        ASSERT_TRUE(other.open());

        other.moveTo(c.dragFromBeside ? beside : over.center());
        other.button(true);
        ASSERT_TRUE(other.receives(ButtonPress));
        other.moveTo(over.center());
        rig.voice->setLastText("今天下午三点开会");
        rig.voice->setPhase(Phase::done());
        if (c.releaseOff) other.moveTo(beside);
        other.button(false);
        ASSERT_TRUE(other.receives(ButtonRelease));

        TrayStandIn fresh(*rig.content);
        fresh.show();
        ASSERT_TRUE(testing::qt::serveUntil([&] { return fresh.windowHandle() && fresh.windowHandle()->isExposed(); }));
        const auto expected = standInSeen(fresh);
        auto lines = [](const std::vector<std::string>& seen) {
            std::string out;
            for (const auto& line : seen) out += line + "\n";
            return out;
        };
        EXPECT_TRUE(testing::qt::serveUntil([&] { return standInSeen(standIn) == expected; }, 5'000))
            << lines(standInSeen(standIn)) << "against one built for the state:\n" << lines(expected);
    }
}

// "退出 TavikKey" ends the loop at the first click with the main window on screen among others,
// and asks no window to close. A quit that asks them in turn (in the order of Qt's set of widgets)
// stops at the main window, which refuses and hides: the loop outlives the click unless the main
// window came last of the shown ones, and then it is hidden.
TEST_F(StandInX11, QuitEndsTheLoopAtTheFirstClickWhateverIsShown) {
    MenuContent content(*model_, {.copyText = {}, .quit = quitApplication});
    Tray tray(*model_, content);
    tray.showStandInIfNoTray();
    TrayStandIn* standIn = tray.standIn();
    ASSERT_NE(standIn, nullptr);
    MainWindow mainWindow(nullptr, nullptr);
    mainWindow.show();
    std::vector<std::unique_ptr<QWidget>> others;
    for (int i = 0; i < 28; ++i) {
        others.push_back(std::make_unique<QWidget>());
        others.back()->resize(40, 40);
        others.back()->show();
    }
    ASSERT_TRUE(testing::qt::serveUntil([&] {
        for (const auto& w : others)
            if (!w->windowHandle()->isExposed()) return false;
        return mainWindow.windowHandle()->isExposed() && standIn->windowHandle()->isExposed();
    }));
    QPushButton* quit = nullptr;
    for (QPushButton* b : standIn->findChildren<QPushButton*>())
        if (b->isVisible() && b->text() == "退出 TavikKey") quit = b;
    ASSERT_NE(quit, nullptr);

    QTimer::singleShot(0, quit, [quit] { quit->click(); });
    bool stillRunning = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] {
        stillRunning = true;
        QCoreApplication::exit(1);
    });
    deadline.start(10'000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(stillRunning) << "the loop outlived one click on quit";
    EXPECT_TRUE(mainWindow.isVisible());
}

}  // namespace
}  // namespace tavik::app
