// "退出 TavikKey" ends the real tavikkey at the first click, from the stand-in window (no tray
// host) and from the tray's exported menu, after each kind of round (a dictation written into a
// field, a refused one, the AI permission prompt still open) with the main window shown or closed,
// with a call to the service still on its way, and in the middle of a round; the stop signals
// (SIGTERM, SIGINT, SIGHUP) end it the same way. The program runs against the loopback fake cloud,
// the accessibility bus and the test's sound server, as a signed-in user's files seeded in a
// private container say; each quit ends with status 0 and leaves neither the round's recording nor
// the single-instance socket behind.
#include "app/shell/tests/child_process.h"
#include "app/shell/tests/program_rig.h"
#include "os/defaults/defaults.h"
#include "platform/account/account_keychain.h"
#include "platform/account/local_account.h"
#include "platform/settings/tavik_settings.h"
#include "testing/audio/pulse_server.h"
#include "testing/desktop/desktop_helper.h"
#include "testing/desktop/qt_desktop_environment.h"
#include "testing/desktop/relaxed_asan.h"
#include "testing/fake_cloud/fake_cloud.h"
#include "testing/qt/serve_until.h"
#include "testing/temp_container.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <poll.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

namespace tavik::app {
namespace {

using namespace std::chrono_literals;
using testing::nowMs;
using testing::typeKeys;
using tavik::testing::DesktopHelper;
using tavik::testing::PulseServer;
using Desktop = tavik::testing::QtDesktopEnvironment;

const bool relaxed = tavik::testing::relaunchWithoutStrictStringChecks();

constexpr const char* kTidied = "你好，世界。";  // what the fake cloud answers for any speech
constexpr const char* kUser = "user-1";
constexpr const char* kStandInRole = "tavik-tray-stand-in";
constexpr const char* kOverlayRole = "tavik-voice-overlay";

using Sound = testing::ProgramSound;
const bool registered = testing::registerProgramEnvironments();


bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline = 30s) {
    return testing::pollUntil(done, deadline);
}

void seedSignedInUser(tavik::testing::TempContainer& temp, tavik::testing::FakeCloud& cloud, bool aiDecided) {
    testing::seedSignedInUser(temp, cloud, kUser, aiDecided);
}

// The program's mapped windows: X id and role ("" for none); the main window is the one named
// "TavikKey" without the stand-in's role.
struct ShownWindow {
    unsigned long id = 0;
    std::string role;
    std::string name;
};
std::vector<ShownWindow> shownWindows() {
    const std::string listing = testing::run(
        "for w in $(xdotool search --onlyvisible --class tavikkey 2>/dev/null); do "
        "echo \"$w|$(xprop -id $w WM_WINDOW_ROLE 2>/dev/null)|$(xdotool getwindowname $w 2>/dev/null)\"; done");
    std::vector<ShownWindow> out;
    std::istringstream lines(listing);
    const std::regex quoted("\"([^\"]*)\"");
    for (std::string line; std::getline(lines, line);) {
        const auto bar = line.find('|');
        const auto last = line.rfind('|');
        if (bar == std::string::npos || last == bar) continue;
        ShownWindow w;
        w.id = std::stoul(line.substr(0, bar));
        const std::string roleText = line.substr(bar + 1, last - bar - 1);
        if (std::smatch m; std::regex_search(roleText, m, quoted)) w.role = m[1];
        w.name = line.substr(last + 1);
        out.push_back(std::move(w));
    }
    return out;
}
std::optional<ShownWindow> shown(const std::function<bool(const ShownWindow&)>& match) {
    for (const auto& w : shownWindows())
        if (match(w)) return w;
    return std::nullopt;
}
bool isMainWindow(const ShownWindow& w) { return w.name == "TavikKey" && w.role != kStandInRole; }
bool isStandIn(const ShownWindow& w) { return w.role == kStandInRole; }
bool isOverlay(const ShownWindow& w) { return w.role == kOverlayRole; }

// Closes a window as a window manager's close button does.
void closeWindow(unsigned long window) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, window, False, NoEventMask, &event);
    XSync(d, False);
    XCloseDisplay(d);
}

// The tray's exported menu, as a tray host reads and clicks it.
struct TrayMenu {
    std::string name;  // the tray item's bus name

    std::string layout() const {
        return testing::run("gdbus call --session --dest " + name +
                            " --object-path /MenuBar --method com.canonical.dbusmenu.GetLayout 0 -- -1 '@as []' 2>&1");
    }
    // The id of the item with that label in `menu` (a layout as read); none when it has none.
    static std::optional<std::string> id(const std::string& menu, const std::string& label) {
        std::smatch m;
        if (!std::regex_search(menu, m, std::regex("\\((\\d+), \\{[^}]*'label': <'" + label + "'>"))) return std::nullopt;
        return m[1].str();
    }
    // One click on the item of that id, as a host sends it.
    void clickId(const std::string& item) const {
        testing::run("gdbus call --session --dest " + name + " --object-path /MenuBar --method com.canonical.dbusmenu.Event " +
                     item + " clicked '<0>' 0 2>&1");
    }
    // One click on the item by its label in the menu as it stands.
    bool click(const std::string& label) const {
        const auto item = id(layout(), label);
        if (item) clickId(*item);
        return item.has_value();
    }
};

// A row of the stand-in, by its key equivalent (Control and `key`) once the stand-in has the focus.
void pressInStandIn(KeySym key) {
    const auto standIn = shown(isStandIn);
    ASSERT_TRUE(standIn);
    testing::run("xdotool windowfocus --sync " + std::to_string(standIn->id) + " 2>&1");
    ASSERT_NO_FATAL_FAILURE(typeKeys({{XK_Control_L, true}, {key, true}, {key, false}, {XK_Control_L, false}}));
}

enum class Round { dictated, refused, permissionAsked };
enum class MainWindowState { shown, closed };
enum class QuitFrom { standIn, trayMenu };
// A call to the service held by the fake cloud until the program's windows start to go, so that
// it is surely on its way when the loop ends: the consent sync (each activation, the click's too,
// starts one) or the dictation's upload.
enum class Held { nothing, consentSync, upload };

struct Case {
    const char* name;
    Round round;
    MainWindowState window;
    QuitFrom from;
    Held held = Held::nothing;
};

constexpr const char* kConsentPath = "/functions/v1/record_compliance_event";
constexpr const char* kTranscribePath = "/functions/v1/ai_transcribe_proxy";

// The moment the program's windows start to go, its loop having ended: watched from before the
// click, so that the held answer is let out while the program is still taking itself down.
class WindowsGoing {
public:
    explicit WindowsGoing(const std::vector<ShownWindow>& windows) : display_(XOpenDisplay(nullptr)) {
        if (!display_) return;
        previous_ = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // a window may go meanwhile
        for (const auto& w : windows) {
            XSelectInput(display_, w.id, StructureNotifyMask);
            XWindowAttributes a{};
            if (XGetWindowAttributes(display_, w.id, &a) && a.map_state != IsUnmapped) mapped_.insert(w.id);
        }
        XSync(display_, False);
    }
    ~WindowsGoing() {
        if (!display_) return;
        XCloseDisplay(display_);
        XSetErrorHandler(previous_);
    }
    WindowsGoing(const WindowsGoing&) = delete;
    WindowsGoing& operator=(const WindowsGoing&) = delete;

    // Waits for the unmapping (or destruction) of one of the windows mapped at the start.
    bool wait(std::chrono::milliseconds deadline) {
        if (!display_) return false;
        const auto end = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            while (XPending(display_)) {
                XEvent e;
                XNextEvent(display_, &e);
                if (e.type == UnmapNotify && mapped_.count(e.xunmap.window)) return true;
                if (e.type == DestroyNotify && mapped_.count(e.xdestroywindow.window)) return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (mapped_.empty() || left.count() <= 0) return false;
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(left.count()));
        }
    }

private:
    Display* display_;
    XErrorHandler previous_ = nullptr;
    std::set<unsigned long> mapped_;
};

// Opens the gate when the test ends, however it ends, so that the fake cloud can stop.
struct OpenAtEnd {
    std::shared_ptr<tavik::testing::FakeCloud::Gate> gate = std::make_shared<tavik::testing::FakeCloud::Gate>();
    ~OpenAtEnd() { gate->open(); }
};

bool requested(const tavik::testing::FakeCloud& cloud, const std::string& path, const std::string& method) {
    for (const auto& r : cloud.requests())
        if (r.path == path && r.method == method) return true;
    return false;
}

// What a quit may leave behind in the program's runtime directory: the round's recording, the
// single-instance socket.
std::vector<std::string> leftBehind(const tavik::testing::TempContainer& temp) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(temp.runtime_dir() / "tavik", ec)) {
        const auto name = entry.path().filename().string();
        if (entry.path().extension() == ".m4a" || name == "tavikkey.socket") out.push_back(name);
    }
    return out;
}

// The program up against `cloud`, with a tray host when asked (the menu then read over the bus),
// else with its stand-in shown; and its main window open.
struct Running {
    std::unique_ptr<testing::Child> host;
    std::unique_ptr<testing::Child> program;
    TrayMenu tray;
};
void startProgram(Running& run, bool withHost) {
    if (withHost) {
        run.host = std::make_unique<testing::Child>(std::vector<std::string>{TAVIK_FAKE_TRAY_HOST_PATH},
                                                    std::vector<std::string>{});
        ASSERT_TRUE(run.host->waitFor("ready"));
    }
    run.program = std::make_unique<testing::Child>(
        std::vector<std::string>{TAVIK_KEY_PATH},
        std::vector<std::string>{"TAVIK_LOG_STDERR=1", "QT_QPA_PLATFORM=xcb",
                                 "ASAN_OPTIONS=detect_leaks=0:strict_string_checks=0"});
    testing::Child& program = *run.program;
    if (run.host) {
        ASSERT_TRUE(run.host->waitFor("registered ")) << program.transcript();
        for (const auto& l : run.host->lines())
            if (l.rfind("registered ", 0) == 0) run.tray.name = l.substr(11);
        ASSERT_TRUE(pollUntil([&] { return run.tray.layout().find("退出 TavikKey") != std::string::npos; }))
            << program.transcript();
    } else {
        ASSERT_TRUE(program.waitFor("没有系统托盘，改用窗口")) << program.transcript();
        ASSERT_TRUE(pollUntil([] { return shown(isStandIn).has_value(); })) << program.transcript();
    }

    // The main window. Without a tray host the program opens it at start, unless a permission it
    // measured missing sent it to the setup instead (a loaded machine may answer late); otherwise,
    // and with a tray host, the menu's "打开 TavikKey" does.
    if (run.host) {
        ASSERT_TRUE(run.tray.click("打开 TavikKey")) << run.tray.layout();
    } else {
        const auto setup = [&] { return program.transcript().find("Mac 启动：引导走完过，缺") != std::string::npos; };
        ASSERT_TRUE(pollUntil([&] { return shown(isMainWindow) || setup(); })) << program.transcript();
        if (setup()) {
            ASSERT_NO_FATAL_FAILURE(pressInStandIn(XK_o));
        }
    }
    ASSERT_TRUE(pollUntil([&] { return shown(isMainWindow).has_value(); })) << program.transcript();
}

// A field of the helper's own that takes the focus, for a round to write into.
std::unique_ptr<DesktopHelper> focusedField(bool password) {
    DesktopHelper::Options options;
    options.password = password;
    auto field = DesktopHelper::start(options);
    if (!field) return nullptr;
    if (!tavik::testing::qt::serveUntil(
            [&] { return Desktop::accessibility().focusedElement(field->pid()).has_value(); }, 10'000))
        return nullptr;
    return field;
}

// "Hello, world." and half a second of quiet into the program's microphone once its capsule shows
// for the round the held dictation key started; then the key goes up.
void speakAndLetGo(const tavik::testing::TempContainer& temp, testing::Child& program) {
    PulseServer& pulse = *Sound::pulse;
    const auto wav = temp.root() / "speech.wav";
    const auto quiet = temp.root() / "quiet.wav";
    std::error_code ec;
    if (!std::filesystem::exists(wav, ec)) {
        ASSERT_EQ(pulse.run({"espeak-ng", "-w", wav.string(), "Hello, world."}), 0);
        ASSERT_EQ(pulse.run({"sox", "-n", "-r", "22050", "-c", "1", "-b", "16", quiet.string(), "trim", "0", "0.5"}), 0);
    }
    const bool listening = pollUntil([] { return shown(isOverlay).has_value(); });
    if (!listening) typeKeys({{XK_Alt_R, false}});
    ASSERT_TRUE(listening) << program.transcript();
    ASSERT_EQ(pulse.run({"paplay", "-d", "micfeed", wav.string()}), 0);
    ASSERT_EQ(pulse.run({"paplay", "-d", "micfeed", quiet.string()}), 0);
    ASSERT_NO_FATAL_FAILURE(typeKeys({{XK_Alt_R, false}}));
}

void expectEndedCleanly(testing::Child& program, const tavik::testing::TempContainer& temp) {
    const int code = program.waitExit(30s);
    std::string windows;
    if (code == -1)
        for (const auto& w : shownWindows()) windows += "shown: \"" + w.name + "\" role \"" + w.role + "\"\n";
    EXPECT_EQ(code, 0) << "still running after one click on quit, or ended badly\n" << windows << program.transcript();
    EXPECT_EQ(leftBehind(temp), std::vector<std::string>{});
}

class QuitX11 : public ::testing::TestWithParam<Case> {};

TEST_P(QuitX11, OneClickOnQuitEndsTheProgram) {
    if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no display or bus";
    ASSERT_TRUE(Desktop::bus) << "no accessibility bus";
    ASSERT_TRUE(Sound::pulse->running()) << Sound::pulse->error();
    const Case& c = GetParam();

    tavik::testing::TempContainer temp;
    tavik::testing::FakeCloud cloud;
    OpenAtEnd held;
    ASSERT_NO_FATAL_FAILURE(seedSignedInUser(temp, cloud, c.round != Round::permissionAsked));
    if (c.held == Held::consentSync) {
        // Every sync asks to record the user's choice; none hears back.
        for (int i = 0; i < 16; ++i) cloud.script(kConsentPath, {.gate = held.gate});
    }
    if (c.held == Held::upload) {
        tavik::testing::FakeCloud::Reply reply;
        reply.contentType = "text/event-stream";
        reply.chunks = tavik::testing::FakeCloud::transcriptionEvents("你好世界", kTidied);
        reply.gate = held.gate;
        reply.gateBeforeChunk = 0;
        reply.method = "POST";  // the warm-ups' GETs pass by
        cloud.script(kTranscribePath, reply);
    }

    Running run;
    ASSERT_NO_FATAL_FAILURE(startProgram(run, c.from == QuitFrom::trayMenu));
    testing::Child& program = *run.program;
    if (c.window == MainWindowState::closed) {
        ASSERT_NO_FATAL_FAILURE(closeWindow(shown(isMainWindow)->id));
        ASSERT_TRUE(pollUntil([] { return !shown(isMainWindow); })) << program.transcript();
    }

    // The round. The helper's field takes the focus after the program is up.
    std::unique_ptr<DesktopHelper> field;
    if (c.round != Round::permissionAsked) {
        field = focusedField(c.round == Round::refused);
        ASSERT_TRUE(field);
    }
    ASSERT_NO_FATAL_FAILURE(typeKeys({{XK_Alt_R, true}}));
    switch (c.round) {
        case Round::dictated: {
            ASSERT_NO_FATAL_FAILURE(speakAndLetGo(temp, program));
            if (c.held == Held::upload) {
                ASSERT_TRUE(pollUntil([&] { return requested(cloud, kTranscribePath, "POST"); })) << program.transcript();
                break;
            }
            ASSERT_TRUE(tavik::testing::qt::serveUntil([&] { return field->text() == kTidied; }, 60'000))
                << "field \"" << field->text() << "\"\n" << program.transcript();
            break;
        }
        case Round::refused: {
            const bool capsule = pollUntil([] { return shown(isOverlay).has_value(); });
            ASSERT_NO_FATAL_FAILURE(typeKeys({{XK_Alt_R, false}}));
            ASSERT_TRUE(capsule) << program.transcript();
            break;
        }
        case Round::permissionAsked: {
            const bool asked = program.waitFor("Mac AI 处理许可：弹框");
            ASSERT_NO_FATAL_FAILURE(typeKeys({{XK_Alt_R, false}}));
            ASSERT_TRUE(asked) << program.transcript();
            ASSERT_TRUE(pollUntil([] { return shown([](const ShownWindow& w) { return w.name == "允许 AI 处理？"; }).has_value(); }))
                << program.transcript();
            break;
        }
    }
    if (c.held == Held::consentSync) {
        ASSERT_TRUE(pollUntil([&] { return requested(cloud, kConsentPath, "POST"); })) << program.transcript();
    }

    // One click on "退出 TavikKey", the round's capsule shown or not.
    std::optional<WindowsGoing> going;
    if (c.held != Held::nothing) {
        std::vector<ShownWindow> lasting;  // the capsule may go by itself
        for (const auto& w : shownWindows())
            if (!isOverlay(w)) lasting.push_back(w);
        ASSERT_FALSE(lasting.empty());
        going.emplace(lasting);
    }
    if (run.host) {
        ASSERT_TRUE(run.tray.click("退出 TavikKey")) << run.tray.layout();
    } else {
        ASSERT_NO_FATAL_FAILURE(pressInStandIn(XK_q));
    }
    if (c.held != Held::nothing) {
        ASSERT_TRUE(going->wait(30s)) << program.transcript();
        held.gate->open();
    }
    expectEndedCleanly(program, temp);
}

INSTANTIATE_TEST_SUITE_P(
    AfterEachRound, QuitX11,
    ::testing::Values(Case{"DictatedWindowShownTray", Round::dictated, MainWindowState::shown, QuitFrom::trayMenu},
                      Case{"DictatedWindowClosedStandIn", Round::dictated, MainWindowState::closed, QuitFrom::standIn},
                      Case{"RefusedWindowShownStandIn", Round::refused, MainWindowState::shown, QuitFrom::standIn},
                      Case{"RefusedWindowClosedTray", Round::refused, MainWindowState::closed, QuitFrom::trayMenu},
                      Case{"PermissionAskedWindowShownStandIn", Round::permissionAsked, MainWindowState::shown,
                           QuitFrom::standIn},
                      Case{"PermissionAskedWindowClosedTray", Round::permissionAsked, MainWindowState::closed,
                           QuitFrom::trayMenu},
                      Case{"RefusedWindowShownStandInConsentSyncHeld", Round::refused, MainWindowState::shown,
                           QuitFrom::standIn, Held::consentSync},
                      Case{"RefusedWindowShownTrayConsentSyncHeld", Round::refused, MainWindowState::shown,
                           QuitFrom::trayMenu, Held::consentSync},
                      Case{"DictatedWindowClosedStandInUploadHeld", Round::dictated, MainWindowState::closed,
                           QuitFrom::standIn, Held::upload},
                      Case{"DictatedWindowShownTrayUploadHeld", Round::dictated, MainWindowState::shown,
                           QuitFrom::trayMenu, Held::upload}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};
std::optional<Geometry> geometryOf(unsigned long window) {
    const std::string out = testing::run("xdotool getwindowgeometry --shell " + std::to_string(window) + " 2>/dev/null");
    Geometry g;
    int found = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        int* field = key == "X" ? &g.x : key == "Y" ? &g.y : key == "WIDTH" ? &g.width : key == "HEIGHT" ? &g.height : nullptr;
        if (!field) continue;
        *field = std::stoi(line.substr(eq + 1));
        ++found;
    }
    if (found != 4) return std::nullopt;
    return g;
}

// The window's geometry once two readings in a row agree (its rows follow the model, and the server
// the program's new size); none when it did not settle under the deadline.
std::optional<Geometry> settledGeometry(unsigned long window) {
    std::optional<Geometry> at;
    const bool settled = pollUntil([&, last = std::optional<Geometry>()]() mutable {
        at = geometryOf(window);
        const bool same = at && last && at->height == last->height && at->y == last->y;
        last = at;
        return same;
    });
    return settled ? at : std::nullopt;
}

// The middle of "退出 TavikKey" in the stand-in at `at`: the card's last row, 30 high, above the
// card's 8 and the window's 18.
struct Point {
    int x = 0, y = 0;
};
Point quitRowOf(const Geometry& at) { return {at.x + at.width / 2, at.y + at.height - 18 - 8 - 15}; }

void pointerMove(int x, int y) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
}

void pointerButton(int x, int y, bool down) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(d, 1, down ? True : False, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
}

// The program with its stand-in shown and its main window closed, and a field of the helper's own
// in focus for a round to write into.
void startWithAFieldInFocus(Running& run, std::unique_ptr<DesktopHelper>& field) {
    ASSERT_NO_FATAL_FAILURE(startProgram(run, false));
    testing::Child& program = *run.program;
    ASSERT_NO_FATAL_FAILURE(closeWindow(shown(isMainWindow)->id));
    ASSERT_TRUE(pollUntil([] { return !shown(isMainWindow); })) << program.transcript();
    field = focusedField(false);
    ASSERT_TRUE(field);
}

// A press on "退出 TavikKey" in the stand-in while the dictation key is held: the press ends the
// round (its capsule goes, the menu changes under the pointer), and the release after that still
// quits.
TEST(QuitX11DuringARound, StandInPressEndsTheRoundAndItsReleaseQuits) {
    if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no display or bus";
    ASSERT_TRUE(Desktop::bus) << "no accessibility bus";
    tavik::testing::TempContainer temp;
    tavik::testing::FakeCloud cloud;
    ASSERT_NO_FATAL_FAILURE(seedSignedInUser(temp, cloud, true));
    Running run;
    std::unique_ptr<DesktopHelper> field;
    ASSERT_NO_FATAL_FAILURE(startWithAFieldInFocus(run, field));
    testing::Child& program = *run.program;

    ASSERT_NO_FATAL_FAILURE(typeKeys({{XK_Alt_R, true}}));
    const bool listening = pollUntil([] { return shown(isOverlay).has_value(); });
    const auto standIn = shown(isStandIn);
    // The stand-in's rows follow the round: measured once its size has settled.
    const auto at = standIn ? settledGeometry(standIn->id) : std::nullopt;
    if (!listening || !at) typeKeys({{XK_Alt_R, false}});
    ASSERT_TRUE(listening) << program.transcript();
    ASSERT_TRUE(at) << program.transcript();
    testing::run("xdotool windowraise " + std::to_string(standIn->id) + " 2>&1");
    const auto [x, y] = quitRowOf(*at);
    ASSERT_NO_FATAL_FAILURE(pointerButton(x, y, true));
    const bool ended = pollUntil([] { return !shown(isOverlay); });
    ASSERT_NO_FATAL_FAILURE(pointerButton(x, y, false));
    ASSERT_NO_FATAL_FAILURE(typeKeys({{XK_Alt_R, false}}));
    ASSERT_TRUE(ended) << "the press did not end the round\n" << program.transcript();
    expectEndedCleanly(program, temp);
}

// The exported menu as a host read it before the model changed: an item keeps its id through the
// change (the dictation item with its new title does what it says), and one click with the quit's
// old id, in the middle of a round, quits.
TEST(QuitX11DuringARound, TrayIdsReadBeforeAChangeStillLand) {
    if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no display or bus";
    ASSERT_TRUE(Desktop::bus) << "no accessibility bus";
    tavik::testing::TempContainer temp;
    tavik::testing::FakeCloud cloud;
    ASSERT_NO_FATAL_FAILURE(seedSignedInUser(temp, cloud, true));
    Running run;
    ASSERT_NO_FATAL_FAILURE(startProgram(run, true));
    testing::Child& program = *run.program;
    const TrayMenu& tray = run.tray;
    const auto field = focusedField(false);
    ASSERT_TRUE(field);

    std::string before;
    ASSERT_TRUE(pollUntil([&] { return TrayMenu::id(before = tray.layout(), "开始语音输入").has_value(); })) << before;
    const std::string dictation = *TrayMenu::id(before, "开始语音输入");
    const auto quit = TrayMenu::id(before, "退出 TavikKey");
    ASSERT_TRUE(quit) << before;

    // A round: the dictation item now reads "结束录音", and one click on it ends the round.
    ASSERT_NO_FATAL_FAILURE(typeKeys({{XK_Alt_R, true}}));
    std::string during;
    const bool listening = pollUntil([&] { return TrayMenu::id(during = tray.layout(), "结束录音").has_value(); });
    if (!listening) typeKeys({{XK_Alt_R, false}});
    ASSERT_TRUE(listening) << during << program.transcript();
    EXPECT_EQ(TrayMenu::id(during, "结束录音"), dictation) << during;
    tray.clickId(dictation);
    const bool finished = pollUntil([&] { return !shown(isOverlay) && TrayMenu::id(tray.layout(), "开始语音输入"); });
    ASSERT_NO_FATAL_FAILURE(typeKeys({{XK_Alt_R, false}}));
    ASSERT_TRUE(finished) << "one click on the dictation item's old id did not end the round\n"
                          << tray.layout() << program.transcript();

    // Another round, and one click with the quit's id as read before any of it.
    ASSERT_NO_FATAL_FAILURE(typeKeys({{XK_Alt_R, true}}));
    const bool again = pollUntil([&] { return TrayMenu::id(tray.layout(), "结束录音").has_value(); });
    if (again) tray.clickId(*quit);
    ASSERT_NO_FATAL_FAILURE(typeKeys({{XK_Alt_R, false}}));
    ASSERT_TRUE(again) << program.transcript();
    expectEndedCleanly(program, temp);
}

int posts(const tavik::testing::FakeCloud& cloud, const std::string& path) {
    int n = 0;
    for (const auto& r : cloud.requests()) n += r.path == path && r.method == "POST";
    return n;
}

// The sign-out question, titled with its message.
bool signOutAsked() {
    return shown([](const ShownWindow& w) { return w.name == "退出登录？"; }).has_value();
}

// After one dictation the pointer rests on "退出 TavikKey" in the stand-in; the next round's
// transcription is held by the service, and one click there without moving quits: the rows did not
// move under the pointer as the status line changed (a stand-in sized for the round's recording
// state put "退出登录…" there, and the click asked "退出登录？").
TEST(QuitX11DuringARound, StandInClickWhileTranscribingQuits) {
    if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no display or bus";
    ASSERT_TRUE(Desktop::bus) << "no accessibility bus";
    ASSERT_TRUE(Sound::pulse->running()) << Sound::pulse->error();
    tavik::testing::TempContainer temp;
    tavik::testing::FakeCloud cloud;
    OpenAtEnd held;
    ASSERT_NO_FATAL_FAILURE(seedSignedInUser(temp, cloud, true));
    Running run;
    std::unique_ptr<DesktopHelper> field;
    ASSERT_NO_FATAL_FAILURE(startWithAFieldInFocus(run, field));
    testing::Child& program = *run.program;

    ASSERT_NO_FATAL_FAILURE(typeKeys({{XK_Alt_R, true}}));
    ASSERT_NO_FATAL_FAILURE(speakAndLetGo(temp, program));
    ASSERT_TRUE(tavik::testing::qt::serveUntil([&] { return field->text() == kTidied; }, 60'000))
        << "field \"" << field->text() << "\"\n" << program.transcript();
    ASSERT_TRUE(pollUntil([] { return !shown(isOverlay); })) << program.transcript();
    const auto standIn = shown(isStandIn);
    ASSERT_TRUE(standIn);
    const auto idle = settledGeometry(standIn->id);
    ASSERT_TRUE(idle) << program.transcript();
    testing::run("xdotool windowraise " + std::to_string(standIn->id) + " 2>&1");
    const auto [x, y] = quitRowOf(*idle);
    ASSERT_NO_FATAL_FAILURE(pointerMove(x, y));

    tavik::testing::FakeCloud::Reply reply;
    reply.contentType = "text/event-stream";
    reply.chunks = tavik::testing::FakeCloud::transcriptionEvents("你好世界", kTidied);
    reply.gate = held.gate;
    reply.gateBeforeChunk = 0;
    reply.method = "POST";
    cloud.script(kTranscribePath, reply);
    ASSERT_NO_FATAL_FAILURE(typeKeys({{XK_Alt_R, true}}));
    ASSERT_NO_FATAL_FAILURE(speakAndLetGo(temp, program));
    ASSERT_TRUE(pollUntil([&] { return posts(cloud, kTranscribePath) >= 2; })) << program.transcript();
    // The same rows as before the round: the same height.
    const auto transcribing = settledGeometry(standIn->id);
    ASSERT_TRUE(transcribing) << program.transcript();
    EXPECT_EQ(transcribing->height, idle->height);

    ASSERT_NO_FATAL_FAILURE(pointerButton(x, y, true));
    ASSERT_NO_FATAL_FAILURE(pointerButton(x, y, false));
    int code = -1;
    bool asked = false;
    ASSERT_TRUE(pollUntil([&] {
        code = program.waitExit(50ms);
        asked = code == -1 && signOutAsked();
        return code != -1 || asked;
    })) << "neither ended nor asked\n" << program.transcript();
    ASSERT_FALSE(asked) << "the click landed on another row: a window asks \"退出登录？\"\n" << program.transcript();
    EXPECT_EQ(code, 0) << program.transcript();
    EXPECT_EQ(leftBehind(temp), std::vector<std::string>{});
}

// SIGTERM, SIGINT and SIGHUP, idle or in the middle of a round, end the program as "退出 TavikKey"
// does: status 0, the round's recording and the socket gone, and the main window's moved frame
// there again at the next start, which also removes a recording a killed process left behind.
struct SignalCase {
    const char* name;
    int signal;
    const char* signalName;
    bool recording;
};

// Whether a trace file of the program holds a line with `part`.
bool traced(const tavik::testing::TempContainer& temp, const std::string& part) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(temp.container(), ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("trace-") || entry.path().extension() != ".log") continue;
        std::ifstream in(entry.path());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.find(part) != std::string::npos) return true;
    }
    return false;
}

class QuitX11OnSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(QuitX11OnSignal, EndsTheProgramAsQuitDoes) {
    if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no display or bus";
    ASSERT_TRUE(Desktop::bus) << "no accessibility bus";
    ASSERT_TRUE(Sound::pulse->running()) << Sound::pulse->error();
    const SignalCase& c = GetParam();
    tavik::testing::TempContainer temp;
    tavik::testing::FakeCloud cloud;
    ASSERT_NO_FATAL_FAILURE(seedSignedInUser(temp, cloud, true));
    Running run;
    ASSERT_NO_FATAL_FAILURE(startProgram(run, false));
    testing::Child& program = *run.program;

    // The main window moved away from where it opens. The program has seen the move once it has
    // handled a key pressed after it: "打开 TavikKey" in the stand-in gives the main window the focus.
    const auto window = shown(isMainWindow);
    ASSERT_TRUE(window);
    const auto opened = geometryOf(window->id);
    ASSERT_TRUE(opened);
    const Geometry moved{opened->x > 40 ? 20 : 60, opened->y > 40 ? 10 : 50, opened->width, opened->height};
    testing::run("xdotool windowmove " + std::to_string(window->id) + " " + std::to_string(moved.x) + " " +
                 std::to_string(moved.y) + " 2>&1");
    ASSERT_TRUE(pollUntil([&] {
        const auto g = geometryOf(window->id);
        return g && g->x == moved.x && g->y == moved.y;
    }));
    ASSERT_NO_FATAL_FAILURE(pressInStandIn(XK_o));
    ASSERT_TRUE(pollUntil([&] { return testing::run("xdotool getwindowfocus 2>/dev/null") == std::to_string(window->id) + "\n"; }))
        << program.transcript();

    std::unique_ptr<DesktopHelper> field;
    if (c.recording) {
        field = focusedField(false);
        ASSERT_TRUE(field);
        ASSERT_NO_FATAL_FAILURE(typeKeys({{XK_Alt_R, true}}));
        const bool recording = pollUntil([&] {
            for (const auto& name : leftBehind(temp))
                if (name.ends_with(".m4a")) return true;
            return false;
        });
        if (!recording) typeKeys({{XK_Alt_R, false}});
        ASSERT_TRUE(recording) << "no recording in the runtime folder\n" << program.transcript();
    }
    ASSERT_EQ(::kill(program.pid(), c.signal), 0);
    if (c.recording) {
        ASSERT_NO_FATAL_FAILURE(typeKeys({{XK_Alt_R, false}}));
    }
    expectEndedCleanly(program, temp);
    EXPECT_TRUE(traced(temp, std::string("收到 ") + c.signalName)) << "the trace's last lines are not in its file";
    field.reset();

    // The next start: the window where it was moved to, and no recording of an earlier process.
    const auto left = temp.runtime_dir() / "tavik" / "0B7E2C1A-5D4F-4A8B-9C3E-2F1D0A9B8C7D.m4a";
    std::ofstream(left) << "left by a process that was killed";
    Running again;
    ASSERT_NO_FATAL_FAILURE(startProgram(again, false));
    const auto reopened = shown(isMainWindow);
    ASSERT_TRUE(reopened);
    const auto at = geometryOf(reopened->id);
    ASSERT_TRUE(at);
    EXPECT_EQ(std::tuple(at->x, at->y, at->width, at->height), std::tuple(moved.x, moved.y, moved.width, moved.height))
        << "the frame was not kept";
    EXPECT_FALSE(std::filesystem::exists(left));
    ASSERT_NO_FATAL_FAILURE(pressInStandIn(XK_q));
    expectEndedCleanly(*again.program, temp);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, QuitX11OnSignal,
    ::testing::Values(SignalCase{"TermIdle", SIGTERM, "SIGTERM", false},
                      SignalCase{"TermRecording", SIGTERM, "SIGTERM", true},
                      SignalCase{"IntIdle", SIGINT, "SIGINT", false},
                      SignalCase{"HupRecording", SIGHUP, "SIGHUP", true}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavik::app
