#include "app/dictation/shortcut_monitor.h"

#include "os/dispatch/manual_executor.h"
#include "os/keys/fake_key_source.h"
#include "os/keys/key_layout.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavik::app {
namespace {

using Event = ShortcutEngine::Event;
using os::keys::FakeKeySource;
using os::keys::KeyCombination;
using os::keys::KeyKind;
using os::keys::KeySourceError;

// macOS codes and flags
constexpr std::uint16_t kRightOption = 61;
constexpr std::uint16_t kLeftControl = 59;
constexpr std::uint16_t kE = 14, kT = 17, kK = 40, kA = 0, kV = 9, kEscape = 53;
constexpr std::uint64_t kOption = 0x80000, kRightOptionDown = 0x80040;
constexpr std::uint64_t kControl = 0x40000, kLeftControlDown = 0x40001;
constexpr std::uint64_t kCommand = 0x100000;

struct Report {
    VoiceAction action;
    Event event;
    bool operator==(const Report&) const = default;
};

class ShortcutMonitorTest : public ::testing::Test {
protected:
    ShortcutMonitorTest() : scope_(executor_) {
        auto g = std::make_unique<FakeKeySource>();
        auto l = std::make_unique<FakeKeySource>();
        global_ = g.get();
        local_ = l.get();
        ShortcutMonitor::Options options;
        options.mode = RecordMode::hold;
        options.uptime = [this] { return static_cast<std::uint64_t>(executor_.monotonic_ms()) * 1'000'000; };
        options.trace = [this](std::string_view line) { traces_.emplace_back(line); };
        monitor_ = ShortcutMonitor::create(std::move(g), std::move(l), std::move(options));
        monitor_->handler = [this](VoiceAction a, Event e) { reports_.push_back({a, e}); };
        auto us = os::keys::KeyLayout::from_names({});
        os::keys::install_key_layout(us.ok() ? us.value() : nullptr);
    }
    ~ShortcutMonitorTest() override { os::keys::install_key_layout(nullptr); }

    // Right Option held alone until confirmed.
    void holdRightOption(FakeKeySource& source) {
        source.send(KeyKind::flagsChanged, kRightOption, kRightOptionDown);
        executor_.advance(ShortcutEngine::confirmDelayMs);
    }

    os::dispatch::ManualExecutor executor_;
    os::dispatch::ScopedMainExecutor scope_;
    FakeKeySource* global_ = nullptr;
    FakeKeySource* local_ = nullptr;
    std::shared_ptr<ShortcutMonitor> monitor_;
    std::vector<std::string> traces_;
    std::vector<Report> reports_;
};

TEST_F(ShortcutMonitorTest, AppliedBindingsStartTheDesktopSourceOnceAndGrabOnlyCombinations) {
    monitor_->apply(ShortcutStore::defaultBindings());
    EXPECT_EQ(monitor_->source(), ShortcutMonitor::Source::global);
    EXPECT_TRUE(global_->running());
    EXPECT_FALSE(local_->running());
    EXPECT_EQ(global_->combinations(),
              (std::vector<KeyCombination>{{kE, kControl | kOption}, {kT, kControl | kOption}}));
    EXPECT_TRUE(traces_.empty());

    // Applying again only replaces the bindings and grabs.
    monitor_->apply({{VoiceAction::dictate, Shortcut{kK, kCommand}}});
    EXPECT_EQ(global_->starts(), 1);
    EXPECT_EQ(local_->starts(), 0);
    EXPECT_EQ(global_->combinations(), (std::vector<KeyCombination>{{kK, kCommand}}));

    // Events of the desktop reach the engine and its answers go back.
    EXPECT_TRUE(global_->send(KeyKind::keyDown, kK, kCommand));
    EXPECT_TRUE(global_->send(KeyKind::keyUp, kK, kCommand));
    executor_.run_pending();
    EXPECT_EQ(reports_, (std::vector<Report>{{VoiceAction::dictate, Event::pressed},
                                             {VoiceAction::dictate, Event::released}}));
}

TEST_F(ShortcutMonitorTest, WithoutTheDesktopSourceTheInAppSourceIsUsedAndSaysWhy) {
    struct Case {
        const char* name;
        bool untrusted;
    };
    for (const Case& c : {Case{"untrusted", true}, Case{"thread did not start", false}}) {
        SCOPED_TRACE(c.name);
        monitor_->stop();
        traces_.clear();
        global_->setUntrusted(c.untrusted ? std::optional(KeySourceError{"Wayland 会话"}) : std::nullopt);
        global_->setStartFailure(c.untrusted ? std::nullopt : std::optional(KeySourceError{"按键线程没有启动"}));
        monitor_->start();
        EXPECT_EQ(monitor_->source(), ShortcutMonitor::Source::local);
        EXPECT_FALSE(global_->running());
        EXPECT_TRUE(local_->running());
        std::string why = c.untrusted ? "Wayland 会话" : "按键线程没有启动";
        EXPECT_EQ(traces_, std::vector<std::string>{"Mac 全局快捷键用不了（" + why + "），只在本 App 窗口里有效"});
    }

    // The in-app source feeds the same engine; keys of other applications are not seen at all.
    monitor_->apply(ShortcutStore::defaultBindings());
    EXPECT_FALSE(global_->send(KeyKind::keyDown, kE, kControl | kOption));
    EXPECT_TRUE(local_->send(KeyKind::keyDown, kE, kControl | kOption));
    executor_.run_pending();
    EXPECT_EQ(reports_, (std::vector<Report>{{VoiceAction::rewrite, Event::pressed}}));

    // Trust arrives: a restart ends with the desktop source alone, and the press is interrupted.
    global_->setStartFailure(std::nullopt);
    monitor_->restart();
    executor_.run_pending();
    EXPECT_EQ(monitor_->source(), ShortcutMonitor::Source::global);
    EXPECT_TRUE(global_->running());
    EXPECT_FALSE(local_->running());
    EXPECT_EQ(reports_.back(), (Report{VoiceAction::rewrite, Event::interrupted}));
}

// A display that does not answer a check in time (a stalled server) gives no verdict: the desktop
// source stays; where it could not come up meanwhile either, the app's windows serve until it
// comes back by itself, with one trace line.
TEST_F(ShortcutMonitorTest, ADisplayThatDoesNotAnswerInTimeIsNoVerdict) {
    struct Row {
        const char* name;
        std::optional<KeySourceError> startFailure;  // the start, during the stall
        ShortcutMonitor::Source during;
        std::vector<std::string> traces;
    };
    const std::string fellBack = "Mac 全局快捷键用不了（X 显示没有回应），只在本 App 窗口里有效";
    const Row rows[] = {
        {"the key thread runs on", std::nullopt, ShortcutMonitor::Source::global, {}},
        {"the key thread comes up late", KeySourceError{"按键线程没有及时启动"}, ShortcutMonitor::Source::local,
         {fellBack}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        global_->setUntrusted(std::nullopt);
        global_->setStartFailure(std::nullopt);
        monitor_->restart();
        ASSERT_EQ(monitor_->source(), ShortcutMonitor::Source::global);
        traces_.clear();

        // A change of trust restarts the monitor while the display is stopped.
        global_->setUntrusted(os::keys::kNoAnswer);
        global_->setStartFailure(row.startFailure);
        monitor_->restart();
        EXPECT_EQ(monitor_->source(), row.during);
        executor_.advance(ShortcutMonitor::kRetryMs);
        EXPECT_EQ(monitor_->source(), row.during);

        // The display answers again.
        global_->setUntrusted(std::nullopt);
        global_->setStartFailure(std::nullopt);
        executor_.advance(ShortcutMonitor::kRetryMs);
        EXPECT_EQ(monitor_->source(), ShortcutMonitor::Source::global);
        EXPECT_TRUE(global_->running());
        EXPECT_FALSE(local_->running());
        EXPECT_EQ(traces_, row.traces);
    }
    // A verdict during the retries ends them: the app's windows serve on, nothing more said.
    global_->setUntrusted(os::keys::kNoAnswer);
    global_->setStartFailure(KeySourceError{"按键线程没有及时启动"});
    monitor_->restart();
    global_->setUntrusted(KeySourceError{"打不开 X 显示"});
    traces_.clear();
    executor_.advance(3 * ShortcutMonitor::kRetryMs);
    global_->setUntrusted(std::nullopt);
    global_->setStartFailure(std::nullopt);
    executor_.advance(3 * ShortcutMonitor::kRetryMs);
    EXPECT_EQ(monitor_->source(), ShortcutMonitor::Source::local);
    EXPECT_TRUE(traces_.empty());
}

TEST_F(ShortcutMonitorTest, StopAndRestartLeaveNoneOrExactlyOneSource) {
    monitor_->stop();  // nothing runs: nothing happens
    EXPECT_EQ(global_->stops(), 0);
    EXPECT_EQ(monitor_->source(), ShortcutMonitor::Source::none);

    monitor_->restart();
    EXPECT_EQ(monitor_->source(), ShortcutMonitor::Source::global);
    monitor_->restart();
    EXPECT_EQ(global_->starts(), 2);
    EXPECT_TRUE(global_->running());
    EXPECT_FALSE(local_->running());
    monitor_->stop();
    EXPECT_FALSE(global_->running());
    EXPECT_EQ(monitor_->source(), ShortcutMonitor::Source::none);
}

TEST_F(ShortcutMonitorTest, ALostGrabOrALostDisplayInterruptsAConfirmedPress) {
    monitor_->apply(ShortcutStore::defaultBindings());
    holdRightOption(*global_);
    global_->fireReset();  // a re-grab failed on the key thread
    executor_.run_pending();
    EXPECT_EQ(reports_, (std::vector<Report>{{VoiceAction::dictate, Event::pressed},
                                             {VoiceAction::dictate, Event::interrupted}}));

    // The display goes away: the in-app source takes over and says why.
    reports_.clear();
    holdRightOption(*global_);
    global_->fireLost(KeySourceError{"X 显示断开了"});
    executor_.run_pending();
    EXPECT_EQ(reports_, (std::vector<Report>{{VoiceAction::dictate, Event::pressed},
                                             {VoiceAction::dictate, Event::interrupted}}));
    EXPECT_EQ(monitor_->source(), ShortcutMonitor::Source::local);
    EXPECT_TRUE(local_->running());
    EXPECT_EQ(traces_, std::vector<std::string>{"Mac 全局快捷键用不了（X 显示断开了），只在本 App 窗口里有效"});
}

TEST_F(ShortcutMonitorTest, ALossReportedByAnEarlierRunIsIgnored) {
    monitor_->apply(ShortcutStore::defaultBindings());
    global_->fireLost(KeySourceError{"X 显示断开了"});  // posted, not yet handled
    monitor_->restart();                               // a new run has started meanwhile
    executor_.run_pending();
    EXPECT_EQ(monitor_->source(), ShortcutMonitor::Source::global);
    EXPECT_FALSE(local_->running());
}

TEST_F(ShortcutMonitorTest, ListeningGrabsAPlainEscapeThatCancels) {
    monitor_->apply(ShortcutStore::defaultBindings());
    EXPECT_FALSE(global_->escapeGrab());
    EXPECT_FALSE(global_->send(KeyKind::keyDown, kEscape));

    monitor_->setListening(true);
    EXPECT_TRUE(global_->escapeGrab());
    EXPECT_TRUE(monitor_->engine()->locked().listening());
    EXPECT_TRUE(global_->send(KeyKind::keyDown, kEscape));
    EXPECT_FALSE(global_->send(KeyKind::keyDown, kEscape, kCommand));
    executor_.run_pending();
    EXPECT_EQ(reports_, (std::vector<Report>{{VoiceAction::dictate, Event::cancelled}}));

    monitor_->setListening(false);
    EXPECT_FALSE(global_->escapeGrab());
    EXPECT_FALSE(global_->send(KeyKind::keyDown, kEscape));

    // A source started later gets the grabs in force.
    monitor_->setListening(true);
    monitor_->restart();
    EXPECT_TRUE(global_->escapeGrab());
}

TEST_F(ShortcutMonitorTest, ACaptureGrabsEveryKeyUntilItEnds) {
    monitor_->apply(ShortcutStore::defaultBindings());
    std::vector<ShortcutEngine::Recording> results;
    monitor_->beginRecording([&](const ShortcutEngine::Recording& r) { results.push_back(r); });
    EXPECT_TRUE(global_->captureGrab());

    // A plain letter needs a modifier: it passes and the capture goes on with its recorder.
    EXPECT_FALSE(global_->send(KeyKind::keyDown, kA));
    executor_.run_pending();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<ShortcutEngine::Recording::needsModifier>(results[0].value));
    EXPECT_TRUE(global_->captureGrab());

    // Command+K is captured and swallowed; the capture and its grab end.
    EXPECT_TRUE(global_->send(KeyKind::keyDown, kK, kCommand));
    executor_.run_pending();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1], (ShortcutEngine::Recording{ShortcutEngine::Recording::captured{Shortcut{kK, kCommand}}}));
    EXPECT_FALSE(global_->captureGrab());
    EXPECT_FALSE(monitor_->engine()->locked().recording());

    // A result with no recorder left is dropped.
    monitor_->engine()->locked().setRecording(true);
    EXPECT_TRUE(global_->send(KeyKind::keyDown, kEscape));
    executor_.run_pending();
    EXPECT_EQ(results.size(), 2u);
}

TEST_F(ShortcutMonitorTest, EndingACaptureKeepsAHoldPress) {
    monitor_->apply(ShortcutStore::defaultBindings());
    holdRightOption(*global_);
    monitor_->endRecording();
    EXPECT_FALSE(global_->captureGrab());
    global_->send(KeyKind::flagsChanged, kRightOption, 0);
    executor_.run_pending();
    EXPECT_EQ(reports_, (std::vector<Report>{{VoiceAction::dictate, Event::pressed},
                                             {VoiceAction::dictate, Event::released}}));

    // Beginning a capture, by contrast, interrupts a confirmed press.
    reports_.clear();
    holdRightOption(*global_);
    monitor_->beginRecording([](const ShortcutEngine::Recording&) {});
    executor_.run_pending();
    EXPECT_EQ(reports_.back(), (Report{VoiceAction::dictate, Event::interrupted}));
}

TEST_F(ShortcutMonitorTest, ChangingTheBindingOfAConfirmedPressInterruptsIt) {
    monitor_->apply(ShortcutStore::defaultBindings());
    holdRightOption(*global_);
    monitor_->apply(ShortcutStore::defaultBindings());  // the same: the press stays
    executor_.run_pending();
    EXPECT_EQ(reports_, (std::vector<Report>{{VoiceAction::dictate, Event::pressed}}));
    monitor_->apply({{VoiceAction::dictate, Shortcut{kK, kCommand}}});
    executor_.run_pending();
    EXPECT_EQ(reports_.back(), (Report{VoiceAction::dictate, Event::interrupted}));
}

TEST_F(ShortcutMonitorTest, CombinationsHeldByAnotherProgramAreTraced) {
    monitor_->apply(ShortcutStore::defaultBindings());
    global_->fireTaken({{kE, kControl | kOption}});
    executor_.run_pending();
    EXPECT_EQ(traces_, std::vector<std::string>{"Mac 快捷键被别的程序占着，只能听不能拦：Ctrl Alt E"});
}

TEST_F(ShortcutMonitorTest, AClaimedModifierIsMaskedByTheSourceThatRuns) {
    monitor_->apply(ShortcutStore::defaultBindings());
    global_->send(KeyKind::flagsChanged, kRightOption, kRightOptionDown);
    executor_.advance(ShortcutEngine::confirmDelayMs - 1);
    EXPECT_TRUE(global_->masks().empty());
    executor_.advance(1);
    EXPECT_EQ(global_->masks(), std::vector<std::uint16_t>{kRightOption});
    global_->send(KeyKind::flagsChanged, kRightOption, 0);

    // In toggle mode at the key-down, on the source's own thread, before its answer.
    (void)monitor_->engine()->locked().setMode(RecordMode::toggle);
    global_->send(KeyKind::flagsChanged, kRightOption, kRightOptionDown);
    EXPECT_EQ(global_->masks(), (std::vector<std::uint16_t>{kRightOption, kRightOption}));
    global_->send(KeyKind::flagsChanged, kRightOption, 0);
    EXPECT_TRUE(local_->masks().empty());
    executor_.run_pending();

    // The engine may outlive the monitor and its sources: a confirmation due after them masks nothing.
    (void)monitor_->engine()->locked().setMode(RecordMode::hold);
    auto engine = monitor_->engine();
    global_->send(KeyKind::flagsChanged, kRightOption, kRightOptionDown);
    monitor_.reset();
    global_ = local_ = nullptr;
    executor_.advance(ShortcutEngine::confirmDelayMs);
}

TEST_F(ShortcutMonitorTest, InjectedKeysNeverReachTheEngine) {
    // Even with Control+V bound, the paste step's own Control+V is neither judged nor swallowed.
    monitor_->apply({{VoiceAction::dictate, Shortcut{kV, kControl}}});
    const std::uint32_t ownKeys[] = {37, 55};  // X keycodes of left Control and V
    monitor_->expectOwnInjection(ownKeys);
    EXPECT_FALSE(global_->send(KeyKind::flagsChanged, kLeftControl, kLeftControlDown));
    EXPECT_FALSE(global_->send(KeyKind::keyDown, kV, kLeftControlDown));
    EXPECT_FALSE(global_->send(KeyKind::keyUp, kV, kLeftControlDown));
    EXPECT_FALSE(global_->send(KeyKind::flagsChanged, kLeftControl, 0));
    executor_.run_pending();
    EXPECT_TRUE(reports_.empty());
    for (const auto& answer : global_->answers()) EXPECT_FALSE(answer.handled);

    // The user's own Control+V afterwards is the shortcut again.
    EXPECT_TRUE(global_->send(KeyKind::keyDown, kV, kLeftControlDown));
    executor_.run_pending();
    EXPECT_EQ(reports_, (std::vector<Report>{{VoiceAction::dictate, Event::pressed}}));
}

}  // namespace
}  // namespace tavik::app
