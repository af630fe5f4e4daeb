// Key latency to the focused window with no grab and with every key grabbed and replayed by the
// X11 key source: from just before the XTest press to the window's KeyPress, CLOCK_MONOTONIC.
// Reports the median and the 95th percentile of 500 presses per case, in microseconds.
#include "os/keys/x11_key_source.h"
#include "testing/desktop/private_display.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include <poll.h>

namespace {

using tavik::os::keys::KeyEvent;
using tavik::os::keys::X11KeySource;

constexpr int kPresses = 500;

std::unique_ptr<tavik::testing::PrivateDisplay>& display() {
    static auto d = tavik::testing::PrivateDisplay::start();
    return d;
}

// The focused window and the typist, each a client of its own.
struct Desk {
    Display* window = nullptr;
    Display* typist = nullptr;
    Window w = 0;
    unsigned key = 0;

    bool open(const std::string& name) {
        window = XOpenDisplay(name.c_str());
        typist = XOpenDisplay(name.c_str());
        if (!window || !typist) return false;
        w = XCreateSimpleWindow(window, DefaultRootWindow(window), 0, 0, 100, 40, 0, 0, 0);
        XSelectInput(window, w, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
        XMapWindow(window, w);
        for (XEvent e;;) {
            XNextEvent(window, &e);
            if (e.type == MapNotify) break;
        }
        XSetInputFocus(window, w, RevertToPointerRoot, CurrentTime);
        XSync(window, False);
        key = XKeysymToKeycode(typist, XK_a);
        return true;
    }
    ~Desk() {
        if (window) XCloseDisplay(window);
        if (typist) XCloseDisplay(typist);
    }

    // Waits for the window's next event of `type`; false after a second without it.
    bool await(int type) {
        for (;;) {
            while (XPending(window) > 0) {
                XEvent e;
                XNextEvent(window, &e);
                if (e.type == type) return true;
            }
            pollfd p{ConnectionNumber(window), POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0) return false;
        }
    }

    // One press: the time to the window's KeyPress, in microseconds; negative when it never came.
    double press() {
        auto t0 = std::chrono::steady_clock::now();
        XTestFakeKeyEvent(typist, key, True, CurrentTime);
        XFlush(typist);
        if (!await(KeyPress)) return -1;
        auto t1 = std::chrono::steady_clock::now();
        XTestFakeKeyEvent(typist, key, False, CurrentTime);
        XFlush(typist);
        await(KeyRelease);
        return std::chrono::duration<double, std::micro>(t1 - t0).count();
    }
};

void run(benchmark::State& state, bool grabbed) {
    if (!display()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    Desk desk;
    if (!desk.open(display()->name())) {
        state.SkipWithError("no connection to the private display");
        return;
    }
    X11KeySource source({.display = display()->name(), .installLayout = false});
    if (grabbed) {
        // Every key grabbed, every key passed on: each press is frozen, judged and replayed.
        source.setCaptureGrab(true);
        if (!source.start({.event = [](const KeyEvent&) { return false; }}).ok() || !source.settle()) {
            state.SkipWithError("the key source did not start");
            return;
        }
    }
    std::vector<double> samples;
    for (auto _ : state) {
        double us = desk.press();
        if (us < 0) {
            state.SkipWithError("a key never reached the window");
            return;
        }
        samples.push_back(us);
        state.SetIterationTime(us / 1e6);
    }
    std::sort(samples.begin(), samples.end());
    state.counters["median_us"] = samples[samples.size() / 2];
    state.counters["p95_us"] = samples[samples.size() * 95 / 100];
    state.counters["max_us"] = samples.back();
}

void BM_KeyToWindow_NoGrab(benchmark::State& state) { run(state, false); }
void BM_KeyToWindow_GrabReplay(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_KeyToWindow_NoGrab)->Iterations(kPresses)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyToWindow_GrabReplay)->Iterations(kPresses)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    tavik::os::keys::initX11Threads();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    display().reset();  // stops Xvfb by its process id
    return 0;
}
