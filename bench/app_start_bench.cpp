// tavikkey from exec to its tray registration (median of 10 starts), and its resident and
// proportional memory 10 s after the last start (the sign-in's web view never loaded). Three
// scenarios: a first run (empty home, no sound server or accessibility bus: the onboarding window
// opens after the tray); the daily start of a signed-in, onboarded user with a microphone and
// the accessibility bus, against the loopback fake cloud, which leaves only the tray (the run is
// refused when that start shows a window: xdotool looks); and that user's day: another
// application's text field takes the focus once the tray is up (the app follows focus through
// accessibility), then 20 dictations by the program itself, right Alt held through XTest while
// speech plays into the sound server's virtual microphone, each awaited in the field. Memory is
// read 10 s after start, 10 s after the first dictation's text and 10 s after the 20th's; that day
// also runs with no tray host, where the app shows its main window and the tray's stand-in. Runs
// its own Xvfb (-displayfd), session bus and stand-in tray host; everything it starts is stopped
// by process id. With TAVIK_BENCH_SMAPS=DIR each reading also copies the process's smaps there.
#include "os/defaults/defaults.h"
#include "platform/account/account_keychain.h"
#include "platform/account/local_account.h"
#include "platform/settings/tavik_settings.h"
#include "testing/audio/pulse_server.h"
#include "testing/desktop/a11y_bus.h"
#include "testing/desktop/desktop_helper.h"
#include "testing/fake_cloud/fake_cloud.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Proc {
    pid_t pid = -1;
    int out = -1;
};

Proc spawn(std::vector<std::string> argv, bool capture) {
    int fds[2] = {-1, -1};
    if (capture && ::pipe(fds) != 0) return {};
    Proc p;
    p.pid = ::fork();
    if (p.pid == 0) {
        if (capture) {
            ::dup2(fds[1], 1);
            ::close(fds[0]);
        }
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    if (capture) {
        ::close(fds[1]);
        p.out = fds[0];
    }
    return p;
}

void stop(Proc& p) {
    if (p.pid > 0) {
        ::kill(p.pid, SIGTERM);
        ::waitpid(p.pid, nullptr, 0);
    }
    if (p.out >= 0) ::close(p.out);
    p = {};
}

// Reads from `fd` until a line starting with `prefix` arrives (kept in `matched`); false after `ms`.
bool waitLine(int fd, const std::string& prefix, int ms, std::string& buffer, std::string* matched = nullptr) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        size_t nl;
        while ((nl = buffer.find('\n')) != std::string::npos) {
            const std::string line = buffer.substr(0, nl);
            buffer.erase(0, nl + 1);
            if (line.rfind(prefix, 0) == 0) {
                if (matched) *matched = line;
                return true;
            }
        }
        const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
        if (left <= 0) return false;
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, left) <= 0) return false;
        char buf[1024];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        buffer.append(buf, size_t(n));
    }
}

long kib(const std::string& file, const std::string& key) {
    std::ifstream in(file);
    std::string k;
    long v = 0;
    std::string unit;
    while (in >> k) {
        if (k == key) {
            in >> v;
            return v;
        }
        std::getline(in, unit);
    }
    return -1;
}

// What a program prints, after it ended.
std::string output(std::vector<std::string> argv) {
    Proc p = spawn(std::move(argv), true);
    std::string out;
    char buf[256];
    for (ssize_t n; p.out >= 0 && (n = ::read(p.out, buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    ::close(p.out);
    p.out = -1;
    if (p.pid > 0) ::waitpid(p.pid, nullptr, 0);
    return out;
}

// The ids of `pid`'s mapped windows (xdotool reads _NET_WM_PID); empty when it shows none.
std::string visibleWindows(pid_t pid) {
    return output({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)});
}

// Polls a condition of another process every 50 ms (nothing tells us when it changes); false at
// the deadline.
bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    const auto end = Clock::now() + deadline;
    for (;;) {
        if (done()) return true;
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

struct Memory {
    double rss = 0;
    double pss = 0;
};

// The process's resident and proportional memory in MB. For a look at where it goes: with
// TAVIK_BENCH_SMAPS=DIR its smaps by mapping is kept as DIR/<moment>.smaps, and with
// TAVIK_BENCH_HOOK=PROGRAM that program runs with the process id and the moment's name after the
// reading (e.g. a debugger printing malloc_info).
Memory memoryOf(pid_t pid, const std::string& moment) {
    const std::string proc = "/proc/" + std::to_string(pid);
    if (const char* dir = std::getenv("TAVIK_BENCH_SMAPS")) {
        std::filesystem::create_directories(dir);
        std::ifstream in(proc + "/smaps");
        std::ofstream(std::filesystem::path(dir) / (moment + ".smaps")) << in.rdbuf();
    }
    const Memory m{double(kib(proc + "/smaps_rollup", "Rss:")) / 1024,
                   double(kib(proc + "/smaps_rollup", "Pss:")) / 1024};
    std::fprintf(stderr, "%s: RSS %.1f MB, PSS %.1f MB\n", moment.c_str(), m.rss, m.pss);
    if (const char* hook = std::getenv("TAVIK_BENCH_HOOK")) {
        Proc p = spawn({hook, std::to_string(pid), moment}, false);
        if (p.pid > 0) ::waitpid(p.pid, nullptr, 0);
    }
    return m;
}

// Right Alt through XTest, from a connection of the bench's own.
void typeRightAlt(bool down) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Alt_R), down ? True : False, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
}

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The files of a user who signed in and finished the first run.
bool seedSignedInUser() {
    constexpr const char* user = "user-1";
    if (!tavik::platform::AccountKeychain::save(
            {"refresh-1", "access-1", nowMs() + 3'600'000, user, "session-1", "u@example.test", std::nullopt}))
        return false;
    tavik::platform::TavikSettings::setAiProcessing(true, user);
    if (!tavik::platform::LocalAccount::setCurrentPartition(tavik::platform::LocalAccount::partition(user))) return false;
    auto standard = tavik::os::defaults::open_standard_domain();
    return standard->set("mac.onboarded", true).ok() && standard->set("mac.recordMode", std::string("hold")).ok();
}

enum class Scenario { firstRun, signedIn, dictations };

constexpr int kDictations = 20;
constexpr const char* kTidied = "你好，世界。";  // what the fake cloud answers for any speech

struct DayMemory {
    Memory idle, first, last;
};

// One dictation by the program: right Alt held until the tray's status line says it listens,
// speech and half a second of quiet played into the microphone, released; true once the field
// shows `expected` and the capsule is gone again (the round's release of memory has run then).
bool dictate(pid_t app, const std::string& trayName, tavik::testing::PulseServer& pulse,
             const tavik::testing::DesktopHelper& field, const std::filesystem::path& speech,
             const std::filesystem::path& quiet, const std::string& expected, std::string& why) {
    const auto statusLine = [&] {
        return output({"gdbus", "call", "--session", "--dest", trayName, "--object-path", "/MenuBar", "--method",
                       "com.canonical.dbusmenu.GetLayout", "0", "--", "-1", "@as []"});
    };
    // Without a tray host nothing exports the status line: the capsule's window appearing beside
    // the main window and the stand-in says it listens.
    const std::string shown = visibleWindows(app);
    const auto listening = [&] {
        return trayName.empty() ? visibleWindows(app) != shown : statusLine().find("正在听") != std::string::npos;
    };
    typeRightAlt(true);
    if (!pollUntil(listening, std::chrono::seconds(10))) {
        typeRightAlt(false);
        why = "never listened: " + (trayName.empty() ? visibleWindows(app) : statusLine());
        return false;
    }
    const bool played = pulse.run({"paplay", "-d", "micfeed", speech.string()}) == 0 &&
                        pulse.run({"paplay", "-d", "micfeed", quiet.string()}) == 0;
    typeRightAlt(false);
    if (!played) {
        why = "paplay failed";
        return false;
    }
    if (!field.waitForText(expected, std::chrono::seconds(30))) {
        why = "the field shows \"" + field.text() + "\"";
        return false;
    }
    if (!pollUntil([&] { return visibleWindows(app) == shown; }, std::chrono::seconds(10))) {
        why = "the capsule stayed";
        return false;
    }
    return true;
}

// The signed-in user's day: a field of another program focused after the tray is up, then the
// dictations; memory at 10 s after start and 10 s after the first and the last text.
bool day(pid_t app, Clock::time_point started, const std::string& trayName, tavik::testing::PulseServer& pulse,
         const std::filesystem::path& tmp, DayMemory& memory, std::string& why) {
    auto field = tavik::testing::DesktopHelper::start({});
    if (!field) {
        why = "the desktop helper's field never took the focus";
        return false;
    }
    const auto speech = tmp / "speech.wav";
    const auto quiet = tmp / "quiet.wav";
    if (pulse.run({"espeak-ng", "-w", speech.string(), "Hello, world."}) != 0 ||
        pulse.run({"sox", "-n", "-r", "22050", "-c", "1", "-b", "16", quiet.string(), "trim", "0", "0.5"}) != 0) {
        why = "espeak-ng or sox failed";
        return false;
    }
    std::this_thread::sleep_until(started + std::chrono::seconds(10));
    memory.idle = memoryOf(app, "idle");
    if (!trayName.empty() && !visibleWindows(app).empty()) {
        why = "the signed-in start opened a window: not the idle tray app";
        return false;
    }
    std::string expected;
    for (int round = 1; round <= kDictations; ++round) {
        expected += kTidied;
        if (!dictate(app, trayName, pulse, *field, speech, quiet, expected, why)) {
            why = "dictation " + std::to_string(round) + ": " + why;
            return false;
        }
        if (round != 1 && round != kDictations) continue;
        std::this_thread::sleep_for(std::chrono::seconds(10));  // the figure is "10 s after the text"
        (round == 1 ? memory.first : memory.last) = memoryOf(app, "dictation-" + std::to_string(round));
    }
    return true;
}

void AppStartRun(benchmark::State& state, Scenario scenario, bool trayHost = true) {
    const bool signedIn = scenario != Scenario::firstRun;
    const int runs = scenario == Scenario::dictations ? 1 : 10;
    const auto tmp = std::filesystem::temp_directory_path() /
                     ("tavik-start-" + std::to_string(::getpid()) + "-" + std::to_string(int(scenario)));
    std::filesystem::create_directories(tmp / "runtime");
    std::filesystem::permissions(tmp / "runtime", std::filesystem::perms::owner_all);
    const auto useOwnHome = [&tmp] {
        ::setenv("HOME", (tmp / "home").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (tmp / "runtime").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (tmp / "config").c_str(), 1);
        ::setenv("TAVIK_GROUP_CONTAINER", (tmp / "group").c_str(), 1);
    };
    useOwnHome();
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    std::unique_ptr<tavik::testing::FakeCloud> cloud;
    if (signedIn) {
        cloud = std::make_unique<tavik::testing::FakeCloud>();
        ::setenv("TAVIK_API_BASE_GLOBAL", cloud->baseUrl().c_str(), 1);
        ::setenv("TAVIK_ANON_KEY", "anon-key", 1);
        ::setenv("TAVIK_KEYCHAIN", "file", 1);
        if (!seedSignedInUser()) return state.SkipWithError("could not seed the signed-in user");
    }

    int displayPipe[2];
    if (::pipe(displayPipe) != 0) return state.SkipWithError("pipe");
    Proc xvfb = spawn({"Xvfb", "-displayfd", std::to_string(displayPipe[1]), "-screen", "0", "1280x800x24", "-nolisten",
                       "tcp"},
                      false);
    ::close(displayPipe[1]);
    char buf[32] = {};
    pollfd pfd{displayPipe[0], POLLIN, 0};
    std::string number;
    if (::poll(&pfd, 1, 10000) > 0) {
        const ssize_t n = ::read(displayPipe[0], buf, sizeof buf - 1);
        if (n > 0) number.assign(buf, size_t(n));
    }
    number.erase(std::remove(number.begin(), number.end(), '\n'), number.end());
    if (number.empty()) return state.SkipWithError("Xvfb did not start");
    ::setenv("DISPLAY", (":" + number).c_str(), 1);

    Proc bus = spawn({"dbus-daemon", "--session", "--nofork", "--print-address"}, true);
    std::string busLine;
    {
        pollfd b{bus.out, POLLIN, 0};
        while (busLine.find('\n') == std::string::npos && ::poll(&b, 1, 5000) > 0) {
            const ssize_t n = ::read(bus.out, buf, sizeof buf);
            if (n <= 0) break;
            busLine.append(buf, size_t(n));
        }
    }
    busLine = busLine.substr(0, busLine.find('\n'));
    ::setenv("DBUS_SESSION_BUS_ADDRESS", busLine.c_str(), 1);

    // A microphone and accessibility: otherwise the onboarding opens again to ask for them.
    std::unique_ptr<tavik::testing::A11yBus> a11yBus;
    std::unique_ptr<tavik::testing::PulseServer> pulse;
    if (signedIn) {
        a11yBus = tavik::testing::A11yBus::start();
        if (!a11yBus) return state.SkipWithError("no accessibility bus");
        pulse = std::make_unique<tavik::testing::PulseServer>();
        if (!pulse->running()) return state.SkipWithError("no PulseAudio");
        // Both point HOME and the XDG directories at fresh ones of their own while they live: the
        // app would start as a first run, away from the seeded user.
        useOwnHome();
    }

    Proc host;
    std::string hostBuffer;
    if (trayHost) {
        host = spawn({TAVIK_FAKE_TRAY_HOST_PATH}, true);
        if (!waitLine(host.out, "ready", 5000, hostBuffer)) return state.SkipWithError("no tray host");
    }

    std::vector<double> ms;
    DayMemory memory;
    bool openedWindow = false;
    std::string failure;
    for (auto _ : state) {
        for (int run = 0; run < runs; ++run) {
            const auto t0 = Clock::now();
            Proc app = spawn({TAVIK_KEY_PATH}, false);
            std::string registered;
            if (trayHost && !waitLine(host.out, "registered ", 10000, hostBuffer, &registered)) {
                stop(app);
                return state.SkipWithError("tavikkey never registered its tray");
            }
            // With no tray host the app opens its main window and the tray's stand-in instead.
            if (!trayHost && !pollUntil([&] { return !visibleWindows(app.pid).empty(); }, std::chrono::seconds(10))) {
                stop(app);
                return state.SkipWithError("with no tray host, tavikkey showed no window");
            }
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            if (scenario == Scenario::dictations) {
                day(app.pid, t0, trayHost ? registered.substr(11) : std::string(), *pulse, tmp, memory, failure);
            } else if (run == runs - 1) {
                std::this_thread::sleep_until(t0 + std::chrono::seconds(10));  // the figure is "10 s after start"
                memory.idle = memoryOf(app.pid, signedIn ? "tray" : "first-run");
                // Otherwise the figure would hold a window's fonts and buffers.
                openedWindow = signedIn && !visibleWindows(app.pid).empty();
            }
            stop(app);
        }
    }
    std::sort(ms.begin(), ms.end());
    state.counters["tray_ms_median"] = ms.empty() ? 0 : (ms[(ms.size() - 1) / 2] + ms[ms.size() / 2]) / 2;
    state.counters["rss_mb_10s"] = memory.idle.rss;
    state.counters["pss_mb_10s"] = memory.idle.pss;
    if (scenario == Scenario::dictations) {
        state.counters["rss_mb_dictation_1"] = memory.first.rss;
        state.counters["pss_mb_dictation_1"] = memory.first.pss;
        state.counters["rss_mb_dictation_20"] = memory.last.rss;
        state.counters["pss_mb_dictation_20"] = memory.last.pss;
        state.counters["growth_mb_1_to_20"] = memory.last.rss - memory.first.rss;
        state.counters["pss_growth_mb_1_to_20"] = memory.last.pss - memory.first.pss;
    }
    stop(host);
    pulse.reset();
    a11yBus.reset();
    stop(bus);
    stop(xvfb);
    ::close(displayPipe[0]);
    for (const char* name : {"TAVIK_API_BASE_GLOBAL", "TAVIK_ANON_KEY", "TAVIK_KEYCHAIN"}) ::unsetenv(name);
    cloud.reset();
    std::filesystem::remove_all(tmp);
    if (openedWindow) state.SkipWithError("the signed-in start opened a window: not the idle tray app");
    if (!failure.empty()) state.SkipWithError(failure.c_str());
}

// 0: first run; 1: signed-in and onboarded (the idle tray app).
void AppStart(benchmark::State& state) {
    AppStartRun(state, state.range(0) == 1 ? Scenario::signedIn : Scenario::firstRun);
}
BENCHMARK(AppStart)->ArgName("signed_in")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// The signed-in user's start, a focused field of another program and 20 dictations. tray_host 1:
// the stand-in tray host runs, the app stays a tray icon; 0: no host (a bare desktop), so the app
// opens its main window and the tray's stand-in window at start, as a desktop without a tray sees it.
void AppDictations(benchmark::State& state) { AppStartRun(state, Scenario::dictations, state.range(0) == 1); }
BENCHMARK(AppDictations)->ArgName("tray_host")->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
