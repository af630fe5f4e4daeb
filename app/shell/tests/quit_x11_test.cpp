// "退出 TavikKey" ends the real tavikkey at the first click, from the stand-in window (no tray
// host) and from the tray's exported menu, after each kind of round (a dictation written into a
// field, a refused one, the AI permission prompt still open) with the main window shown or closed.
// The program runs against the loopback fake cloud, the accessibility bus and the test's sound
// server, as a signed-in user's files seeded in a private container say.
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

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>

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

struct Sound : ::testing::Environment {
    static inline std::unique_ptr<PulseServer> pulse;
    void SetUp() override { pulse = std::make_unique<PulseServer>(); }
    void TearDown() override { pulse.reset(); }
};
const bool registered = (::testing::AddGlobalTestEnvironment(new Desktop),
                          ::testing::AddGlobalTestEnvironment(new Sound), true);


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
    static std::optional<std::string> revision(const std::string& layout) {
        std::smatch m;
        if (!std::regex_search(layout, m, std::regex("^\\(uint32 (\\d+),"))) return std::nullopt;
        return m[1].str();
    }
    // Clicks the item by its id in the menu as it stands. The program rebuilds the menu at every
    // change of its model, and an id read before a rebuild names nothing: a click that met one
    // (the revision moved meanwhile and the program still answers) never landed, and is made
    // again on the new menu, as a host that reads the new layout would.
    bool click(const std::string& label) const {
        const std::regex item("\\((\\d+), \\{[^}]*'label': <'" + label + "'>");
        for (int attempt = 0; attempt < 5; ++attempt) {
            const std::string before = layout();
            std::smatch m;
            if (!std::regex_search(before, m, item)) return false;
            testing::run("gdbus call --session --dest " + name + " --object-path /MenuBar --method com.canonical.dbusmenu.Event " +
                         m[1].str() + " clicked '<0>' 0 2>&1");
            const auto after = revision(layout());
            if (!after || after == revision(before)) return true;
        }
        return false;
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

struct Case {
    const char* name;
    Round round;
    MainWindowState window;
    QuitFrom from;
};

class QuitX11 : public ::testing::TestWithParam<Case> {};

TEST_P(QuitX11, OneClickOnQuitEndsTheProgram) {
    if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no display or bus";
    ASSERT_TRUE(Desktop::bus) << "no accessibility bus";
    ASSERT_TRUE(Sound::pulse->running()) << Sound::pulse->error();
    const Case& c = GetParam();
    PulseServer& pulse = *Sound::pulse;

    tavik::testing::TempContainer temp;
    tavik::testing::FakeCloud cloud;
    ASSERT_NO_FATAL_FAILURE(seedSignedInUser(temp, cloud, c.round != Round::permissionAsked));

    std::unique_ptr<testing::Child> host;
    if (c.from == QuitFrom::trayMenu) {
        host = std::make_unique<testing::Child>(std::vector<std::string>{TAVIK_FAKE_TRAY_HOST_PATH},
                                                std::vector<std::string>{});
        ASSERT_TRUE(host->waitFor("ready"));
    }
    testing::Child program({TAVIK_KEY_PATH}, {"TAVIK_LOG_STDERR=1", "QT_QPA_PLATFORM=xcb",
                                              "ASAN_OPTIONS=detect_leaks=0:strict_string_checks=0"});
    TrayMenu tray;
    if (host) {
        ASSERT_TRUE(host->waitFor("registered ")) << program.transcript();
        for (const auto& l : host->lines())
            if (l.rfind("registered ", 0) == 0) tray.name = l.substr(11);
        ASSERT_TRUE(pollUntil([&] { return tray.layout().find("退出 TavikKey") != std::string::npos; }))
            << program.transcript();
    } else {
        ASSERT_TRUE(program.waitFor("没有系统托盘，改用窗口")) << program.transcript();
        ASSERT_TRUE(pollUntil([] { return shown(isStandIn).has_value(); })) << program.transcript();
    }

    // The main window. Without a tray host the program opens it at start, unless a permission it
    // measured missing sent it to the setup instead (a loaded machine may answer late); otherwise,
    // and with a tray host, the menu's "打开 TavikKey" does.
    if (host) {
        ASSERT_TRUE(tray.click("打开 TavikKey")) << tray.layout();
    } else {
        const auto setup = [&] { return program.transcript().find("Mac 启动：引导走完过，缺") != std::string::npos; };
        ASSERT_TRUE(pollUntil([&] { return shown(isMainWindow) || setup(); })) << program.transcript();
        if (setup()) {
            ASSERT_NO_FATAL_FAILURE(pressInStandIn(XK_o));
        }
    }
    std::optional<ShownWindow> main;
    ASSERT_TRUE(pollUntil([&] { return (main = shown(isMainWindow)).has_value(); })) << program.transcript();
    if (c.window == MainWindowState::closed) {
        ASSERT_NO_FATAL_FAILURE(closeWindow(main->id));
        ASSERT_TRUE(pollUntil([] { return !shown(isMainWindow); })) << program.transcript();
    }

    // The round. The helper's field takes the focus after the program is up.
    std::unique_ptr<DesktopHelper> field;
    if (c.round != Round::permissionAsked) {
        DesktopHelper::Options options;
        options.password = c.round == Round::refused;
        field = DesktopHelper::start(options);
        ASSERT_TRUE(field);
        ASSERT_TRUE(tavik::testing::qt::serveUntil(
            [&] { return Desktop::accessibility().focusedElement(field->pid()).has_value(); }, 10'000));
    }
    ASSERT_NO_FATAL_FAILURE(typeKeys({{XK_Alt_R, true}}));
    switch (c.round) {
        case Round::dictated: {
            const auto wav = temp.root() / "speech.wav";
            const auto quiet = temp.root() / "quiet.wav";
            ASSERT_EQ(pulse.run({"espeak-ng", "-w", wav.string(), "Hello, world."}), 0);
            ASSERT_EQ(pulse.run({"sox", "-n", "-r", "22050", "-c", "1", "-b", "16", quiet.string(), "trim", "0", "0.5"}), 0);
            const bool listening = pollUntil([] { return shown(isOverlay).has_value(); });
            if (!listening) typeKeys({{XK_Alt_R, false}});
            ASSERT_TRUE(listening) << program.transcript();
            ASSERT_EQ(pulse.run({"paplay", "-d", "micfeed", wav.string()}), 0);
            ASSERT_EQ(pulse.run({"paplay", "-d", "micfeed", quiet.string()}), 0);
            ASSERT_NO_FATAL_FAILURE(typeKeys({{XK_Alt_R, false}}));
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

    // Once the round is over (its capsule gone): every change of the model rebuilds the menu, and a
    // row rebuilt between a key press and the click it animates takes the click with it.
    if (c.round != Round::permissionAsked) {
        ASSERT_TRUE(pollUntil([] { return !shown(isOverlay); })) << program.transcript();
    }

    // One click on "退出 TavikKey".
    if (host) {
        ASSERT_TRUE(tray.click("退出 TavikKey")) << tray.layout();
    } else {
        ASSERT_NO_FATAL_FAILURE(pressInStandIn(XK_q));
    }
    EXPECT_EQ(program.waitExit(30s), 0) << "still running after one click on quit\n" << program.transcript();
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
                           QuitFrom::trayMenu}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavik::app
