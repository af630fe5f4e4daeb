// Text insertion times against the desktop helper's field, on an X server, a session bus and an
// accessibility bus of the benchmark's own (each started and stopped by process id):
//   focus_cached  finding the focused field when the focus listener already holds it;
//   focus_walk    finding it by walking the application's tree (a listener that missed the focus);
//   write_reread  an accessibility write and the re-read that checks it;
//   paste_to_text from the paste until the field reports the text (clipboard served by our loop).
#include "app/dictation/qt_own_selection.h"
#include "app/dictation/text_inserter.h"
#include "os/accessibility/atspi_accessibility.h"
#include "os/dispatch/qt_main_executor.h"
#include "os/frontmost/x11_frontmost.h"
#include "os/keys/xtest_key_synth.h"
#include "os/pasteboard/qt_pasteboard.h"
#include "testing/desktop/a11y_bus.h"
#include "testing/desktop/desktop_helper.h"
#include "testing/desktop/private_display.h"
#include "testing/desktop/session_bus.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDeadlineTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace {

namespace os = tavik::os;
namespace app = tavik::app;
using tavik::testing::DesktopHelper;
using tavik::testing::SessionBus;

bool serveUntil(const std::function<bool()>& done, int deadlineMs = 10'000) {
    QDeadlineTimer deadline(deadlineMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

// Members end in reverse order: the helpers, our clients, Qt, then the buses and the server.
struct Desk {
    std::unique_ptr<tavik::testing::PrivateDisplay> display;
    std::unique_ptr<SessionBus> session;
    std::unique_ptr<tavik::testing::A11yBus> a11yBus;
    std::unique_ptr<QApplication> app;
    std::unique_ptr<os::dispatch::QtMainExecutor> executor;
    std::unique_ptr<os::accessibility::AtspiAccessibility> a11y;
    std::unique_ptr<os::frontmost::X11Frontmost> frontmost;
    std::unique_ptr<os::pasteboard::QtPasteboard> pasteboard;
    std::unique_ptr<os::keys::XTestKeySynth> keys;
    std::unique_ptr<app::QtOwnSelection> own;
    std::unique_ptr<app::TextInserter> inserter;
    std::unique_ptr<DesktopHelper> plain;   // started after a11y: its focus reached the listener
    std::unique_ptr<DesktopHelper> pasted;  // undoes foreign writes: the paste path
    std::string error;

    Desk() {
        display = tavik::testing::PrivateDisplay::start();
        if (!display) {
            fail("no Xvfb");
            return;
        }
        ::setenv("DISPLAY", display->name().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        os::accessibility::AtspiAccessibility::prepareProcess();
        session = SessionBus::start();
        if (!session) {
            fail("no dbus-daemon");
            return;
        }
        a11yBus = tavik::testing::A11yBus::start();
        if (!a11yBus) {
            fail("no accessibility bus");
            return;
        }
        static int argc = 1;
        static char name[] = "text_insertion_bench";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        executor = std::make_unique<os::dispatch::QtMainExecutor>();
        os::dispatch::install_main_executor(executor.get());
        a11y = std::make_unique<os::accessibility::AtspiAccessibility>();
        frontmost = std::make_unique<os::frontmost::X11Frontmost>();
        pasteboard = std::make_unique<os::pasteboard::QtPasteboard>();
        keys = std::make_unique<os::keys::XTestKeySynth>(nullptr);
        own = std::make_unique<app::QtOwnSelection>();
        inserter = std::make_unique<app::TextInserter>(
            app::TextInserter::Parts{*a11y, *frontmost, *pasteboard, *keys, *own, [](std::string_view) {}});
    }
    ~Desk() {
        pasted.reset();
        plain.reset();
        inserter.reset();
        own.reset();
        keys.reset();
        pasteboard.reset();
        frontmost.reset();
        a11y.reset();
        os::dispatch::install_main_executor(nullptr);
        executor.reset();
        app.reset();
        a11yBus.reset();
        session.reset();
        display.reset();
    }
    void fail(const char* why) { error = why; }

    // A helper whose field is focused and found on the bus.
    std::unique_ptr<DesktopHelper> helper(DesktopHelper::Options options) {
        auto h = DesktopHelper::start(options);
        if (h && !serveUntil([&] { return a11y->focusedElement(h->pid()).has_value(); })) h.reset();
        return h;
    }
};

Desk& desk() {
    static Desk d;
    return d;
}

bool ready(benchmark::State& state) {
    if (desk().error.empty()) return true;
    state.SkipWithError(desk().error.c_str());
    return false;
}

DesktopHelper* plainHelper(benchmark::State& state) {
    if (!ready(state)) return nullptr;
    if (!desk().plain) desk().plain = desk().helper({});
    if (!desk().plain) state.SkipWithError("the helper's field never reached the bus");
    return desk().plain.get();
}

void focus_cached(benchmark::State& state) {
    DesktopHelper* h = plainHelper(state);
    if (!h) return;
    for (auto _ : state) {
        auto element = desk().a11y->focusedElement(h->pid());
        if (!element) return state.SkipWithError("focus lost");
        benchmark::DoNotOptimize(element);
    }
}

void focus_walk(benchmark::State& state) {
    DesktopHelper* h = plainHelper(state);
    if (!h) return;
    // Made after the field took the focus, so its listener never saw it: every call walks.
    os::accessibility::AtspiAccessibility late;
    for (auto _ : state) {
        auto element = late.focusedElement(h->pid());
        if (!element) return state.SkipWithError("walk found nothing");
        benchmark::DoNotOptimize(element);
    }
}

void write_reread(benchmark::State& state) {
    DesktopHelper* h = plainHelper(state);
    if (!h) return;
    auto& a11y = *desk().a11y;
    auto element = a11y.focusedElement(h->pid());
    if (!element) return state.SkipWithError("no field");
    for (auto _ : state) {
        auto before = a11y.selectedRange(*element);
        if (!before || !a11y.replace(*element, before, "词")) return state.SkipWithError("write refused");
        auto text = a11y.text(*element, os::accessibility::TextRange{before->location, 1});
        if (text != "词") return state.SkipWithError("re-read differs");
    }
}

void paste_to_text(benchmark::State& state) {
    if (!ready(state)) return;
    auto& d = desk();
    if (!d.pasted) {
        DesktopHelper::Options o;
        o.undoForeign = true;
        d.pasted = d.helper(o);
    }
    if (!d.pasted) return state.SkipWithError("the helper's field never reached the bus");
    int n = 0;
    for (auto _ : state) {
        std::string word = "w" + std::to_string(n++);
        std::string expected = d.pasted->text() + word;
        d.inserter->paste(word);
        if (!serveUntil([&] { return d.pasted->text() == expected; })) return state.SkipWithError("paste never arrived");
    }
}

BENCHMARK(focus_cached)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(focus_walk)->Unit(benchmark::kMicrosecond)->Iterations(100);
BENCHMARK(write_reread)->Unit(benchmark::kMicrosecond)->Iterations(100);
BENCHMARK(paste_to_text)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
