// The in-app key source under an offscreen Qt application: key and mouse events sent to a window
// as the platform would deliver them, through the shortcut monitor.
#include <gtest/gtest.h>

#include "app/dictation/local_key_source.h"
#include "app/dictation/shortcut_monitor.h"
#include "os/dispatch/manual_executor.h"
#include "os/keys/fake_key_source.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

#include <vector>

namespace tavik::app {
namespace {

using Event = ShortcutEngine::Event;

// X keycodes (evdev + 8)
constexpr quint32 kControlL = 37, kAltL = 64, kAltR = 108, kE = 26, kX = 53;

// Receives whatever the key source doesn't consume. Repeated presses count too and releases aren't
// recorded, so `keys` lists just the presses that passed.
class Window : public QWindow {
public:
    std::vector<quint32> keys;  // scan codes of the key presses that got through
    int clicks = 0;

protected:
    void keyPressEvent(QKeyEvent* e) override { keys.push_back(e->nativeScanCode()); }
    void mousePressEvent(QMouseEvent*) override { ++clicks; }
};

struct Report {
    VoiceAction action;
    Event event;
    bool operator==(const Report&) const = default;
};

// Runs a ShortcutMonitor with a LocalKeySource on a manual clock. executor_ is declared before
// scope_ because members are built in declaration order and scope_ takes it.
class LocalKeySourceTest : public ::testing::Test {
protected:
    LocalKeySourceTest() : scope_(executor_) {
        auto global = std::make_unique<os::keys::FakeKeySource>();
        // With the global source refused, the monitor falls back to the local one, the source
        // under test.
        global->setUntrusted(os::keys::KeySourceError{"Wayland 会话"});
        ShortcutMonitor::Options o;
        o.mode = RecordMode::hold;
        // Turns the executor's milliseconds into nanoseconds (250 ms gives 250,000,000), so event
        // times follow the same clock the tests advance.
        o.uptime = [this] { return static_cast<std::uint64_t>(executor_.monotonic_ms()) * 1'000'000; };
        o.trace = [](std::string_view) {};
        monitor_ = ShortcutMonitor::create(std::move(global), std::make_unique<LocalKeySource>(), std::move(o));
        monitor_->handler = [this](VoiceAction a, Event e) { reports_.push_back({a, e}); };
        monitor_->apply(ShortcutStore::defaultBindings());
    }

    // The Qt key is 0 and the modifiers stay empty even while Control is held, so only the scan
    // code identifies a key. sendEvent delivers before it returns, but reports are read after
    // run_pending().
    void key(QEvent::Type type, quint32 scanCode, bool autorepeat = false) {
        QKeyEvent e(type, 0, Qt::NoModifier, scanCode, 0, 0, QString(), autorepeat);
        QCoreApplication::sendEvent(&window_, &e);
    }
    void click() {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(&window_, &e);
    }

    os::dispatch::ManualExecutor executor_;
    os::dispatch::ScopedMainExecutor scope_;
    Window window_;
    std::shared_ptr<ShortcutMonitor> monitor_;
    std::vector<Report> reports_;
};

TEST_F(LocalKeySourceTest, CombinationPressedInTheAppIsConsumedWithItsRepeats) {
    ASSERT_EQ(monitor_->source(), ShortcutMonitor::Source::local);
    key(QEvent::KeyPress, kControlL);
    key(QEvent::KeyPress, kAltL);
    key(QEvent::KeyPress, kE);
    // Qt sends auto-repeat as release and press pairs. This release must not end the hold; the
    // real one below does.
    key(QEvent::KeyRelease, kE, true);
    key(QEvent::KeyPress, kE, true);
    key(QEvent::KeyRelease, kE);
    key(QEvent::KeyRelease, kAltL);
    key(QEvent::KeyRelease, kControlL);
    // X, pressed after the combination is let go, shows that consuming ends with it.
    key(QEvent::KeyPress, kX);
    executor_.run_pending();
    EXPECT_EQ(reports_, (std::vector<Report>{{VoiceAction::rewrite, Event::pressed},
                                             {VoiceAction::rewrite, Event::released}}));
    EXPECT_EQ(window_.keys, (std::vector<quint32>{kControlL, kAltL, kX}));
}

TEST_F(LocalKeySourceTest, ModifierHoldAndClicksReachTheEngineButPass) {
    key(QEvent::KeyPress, kAltR);
    // A modifier held alone is confirmed after this delay; advancing the manual clock gets there
    // without waiting.
    executor_.advance(ShortcutEngine::confirmDelayMs);
    click();  // interrupts the confirmed hold, and still reaches the window
    key(QEvent::KeyRelease, kAltR);
    executor_.run_pending();
    EXPECT_EQ(reports_, (std::vector<Report>{{VoiceAction::dictate, Event::pressed},
                                             {VoiceAction::dictate, Event::interrupted}}));
    EXPECT_EQ(window_.keys, (std::vector<quint32>{kAltR}));
    EXPECT_EQ(window_.clicks, 1);
}

TEST_F(LocalKeySourceTest, OwnPasteAndStoppedSourcePassUntouched) {
    monitor_->apply({{VoiceAction::dictate, Shortcut{9, 0x40000}}});  // Control+V
    // The same keys as the binding above (55 is V, evdev 47 + 8), so without this announcement
    // they would count as the dictate shortcut.
    const std::uint32_t own[] = {kControlL, 55};
    monitor_->expectOwnInjection(own);
    key(QEvent::KeyPress, kControlL);
    key(QEvent::KeyPress, 55);
    key(QEvent::KeyRelease, 55);
    key(QEvent::KeyRelease, kControlL);
    executor_.run_pending();
    EXPECT_TRUE(reports_.empty());
    EXPECT_EQ(window_.keys, (std::vector<quint32>{kControlL, 55}));

    monitor_->stop();
    // Once stopped, even the bound combination passes: these two presses take `keys` from 2 to 4.
    key(QEvent::KeyPress, kControlL);
    key(QEvent::KeyPress, 55);
    executor_.run_pending();
    EXPECT_TRUE(reports_.empty());
    EXPECT_EQ(window_.keys.size(), 4u);
}

}  // namespace
}  // namespace tavik::app

int main(int argc, char** argv) {
    // Must come before QGuiApplication is constructed, which is when Qt loads its platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
