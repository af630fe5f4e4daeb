// One dictation through the real tavikkey: a signed-in user's files seeded in a private container,
// the program started against the loopback fake cloud, the stand-in tray host, the accessibility
// bus and the test's sound server; right Alt held with XTest while speech plays into the virtual
// microphone; the tidied text must land in the desktop helper's field and in the history.
#include "app/shell/tests/child_process.h"
#include "app/shell/tests/program_rig.h"
#include "os/defaults/defaults.h"
#include "platform/account/account_keychain.h"
#include "platform/account/local_account.h"
#include "platform/history/input_history.h"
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
#include <map>
#include <regex>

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

using Sound = testing::ProgramSound;
const bool registered = testing::registerProgramEnvironments();

void typeRightAlt(bool down) { typeKeys({{XK_Alt_R, down}}); }

bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline = 20s) {
    return testing::pollUntil(done, deadline);
}

void seedSignedInUser(tavik::testing::TempContainer& temp, tavik::testing::FakeCloud& cloud) {
    testing::seedSignedInUser(temp, cloud, kUser, true);
}

// Whether a window of `role` is mapped on the display.
bool windowShown(const std::string& role) {
    const std::string roles = testing::run("for w in $(xdotool search --onlyvisible --class tavikkey 2>/dev/null); do xprop -id $w WM_WINDOW_ROLE; done");
    return roles.find(role) != std::string::npos;
}

// The shown items of the exported menu in a `GetLayout` answer, as a tray host holds them: by id,
// named by what the item is (the status line, the dictation item whatever its title, the n-th
// separator, else the label).
std::map<int, std::string> shownItems(const std::string& layout) {
    std::map<int, std::string> out;
    const std::regex child(R"(<\((\d+), (?:@a\{sv\} )?\{([^}]*)\})");
    const std::regex label("'label': <'([^']*)'>");
    int separators = 0;
    bool first = true;
    for (auto it = std::sregex_iterator(layout.begin(), layout.end(), child); it != std::sregex_iterator(); ++it) {
        const std::string properties = (*it)[2];
        if (properties.find("'visible': <false>") != std::string::npos) continue;
        std::smatch title;
        std::string name;
        if (properties.find("'type': <'separator'>") != std::string::npos) {
            name = "separator " + std::to_string(++separators);
        } else if (first) {
            name = "status line";
        } else if (std::regex_search(properties, title, label)) {
            name = title[1];
            if (name == "开始语音输入" || name == "结束录音") name = "dictation item";
        }
        first = false;
        out[std::stoi((*it)[1])] = name;
    }
    return out;
}

TEST(DictationX11, HoldingRightAltInTheRealProgramWritesIntoTheFocusedField) {
    if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no display or bus";
    ASSERT_TRUE(Desktop::bus) << "no accessibility bus";
    ASSERT_TRUE(Sound::pulse->running()) << Sound::pulse->error();
    PulseServer& pulse = *Sound::pulse;

    tavik::testing::TempContainer temp;
    tavik::testing::FakeCloud cloud;
    ASSERT_NO_FATAL_FAILURE(seedSignedInUser(temp, cloud));

    testing::Child host({TAVIK_FAKE_TRAY_HOST_PATH}, {});
    ASSERT_TRUE(host.waitFor("ready"));
    testing::Child program({TAVIK_KEY_PATH}, {"TAVIK_LOG_STDERR=1", "QT_QPA_PLATFORM=xcb",
                                              "ASAN_OPTIONS=detect_leaks=0:strict_string_checks=0"});
    ASSERT_TRUE(host.waitFor("registered ")) << program.transcript();
    std::string trayName;
    for (const auto& l : host.lines())
        if (l.rfind("registered ", 0) == 0) trayName = l.substr(11);
    // The status line of the exported tray menu says what the program is doing.
    const auto statusLine = [&] {
        return testing::run("gdbus call --session --dest " + trayName +
                            " --object-path /MenuBar --method com.canonical.dbusmenu.GetLayout 0 -- -1 '@as []' 2>&1");
    };

    // The helper's field takes the focus after the program is up.
    auto field = DesktopHelper::start({});
    ASSERT_TRUE(field);
    ASSERT_TRUE(tavik::testing::qt::serveUntil(
        [&] { return Desktop::accessibility().focusedElement(field->pid()).has_value(); }, 10'000));

    const auto wav = temp.root() / "speech.wav";
    const auto quiet = temp.root() / "quiet.wav";
    ASSERT_EQ(pulse.run({"espeak-ng", "-w", wav.string(), "Hello, world."}), 0);
    ASSERT_EQ(pulse.run({"sox", "-n", "-r", "22050", "-c", "1", "-b", "16", quiet.string(), "trim", "0", "0.5"}), 0);

    ASSERT_NO_FATAL_FAILURE(typeRightAlt(true));
    const bool listening = pollUntil([&] { return statusLine().find("正在听") != std::string::npos; });
    if (!listening) typeRightAlt(false);
    ASSERT_TRUE(listening) << statusLine() << "\n" << program.transcript();
    ASSERT_EQ(pulse.run({"paplay", "-d", "micfeed", wav.string()}), 0);
    // The end of the speech is still on its way through the server: half a second of quiet after it.
    ASSERT_EQ(pulse.run({"paplay", "-d", "micfeed", quiet.string()}), 0);
    ASSERT_NO_FATAL_FAILURE(typeRightAlt(false));

    EXPECT_TRUE(tavik::testing::qt::serveUntil([&] { return field->text() == kTidied; }, 30'000))
        << "field \"" << field->text() << "\"\n" << program.transcript();
    // The program records the round after writing it; the history is its file, read as it reads it.
    std::vector<platform::InputHistory::Entry> history;
    EXPECT_TRUE(pollUntil([&] {
        history = platform::InputHistory::load(nowMs() + 1000);
        return !history.empty();
    }));
    ASSERT_EQ(history.size(), 1u) << program.transcript();
    EXPECT_EQ(history[0].result, kTidied);

    // A second round, with 复制最近一段 in the menu now: every item a tray host read before the round
    // keeps its id while the recording's rows come, and after the text lands; a new item gets an id
    // of its own.
    std::vector<std::map<int, std::string>> reads;
    ASSERT_TRUE(pollUntil([&] {
        const auto items = shownItems(statusLine());
        for (const auto& [id, name] : items)
            if (name == "复制最近一段") return reads.push_back(items), true;
        return false;
    })) << statusLine();
    ASSERT_NO_FATAL_FAILURE(typeRightAlt(true));
    const bool listeningAgain = pollUntil([&] { return statusLine().find("正在听") != std::string::npos; });
    if (listeningAgain) reads.push_back(shownItems(statusLine()));
    ASSERT_EQ(pulse.run({"paplay", "-d", "micfeed", wav.string()}), 0);
    ASSERT_EQ(pulse.run({"paplay", "-d", "micfeed", quiet.string()}), 0);
    ASSERT_NO_FATAL_FAILURE(typeRightAlt(false));
    ASSERT_TRUE(listeningAgain) << statusLine() << "\n" << program.transcript();
    EXPECT_TRUE(tavik::testing::qt::serveUntil([&] { return field->text() == std::string(kTidied) + kTidied; }, 30'000))
        << "field \"" << field->text() << "\"\n" << program.transcript();
    reads.push_back(shownItems(statusLine()));
    std::map<std::string, int> idOf;
    std::map<int, std::string> itemOf;
    for (const auto& items : reads)
        for (const auto& [id, name] : items) {
            SCOPED_TRACE(name);
            EXPECT_EQ(idOf.emplace(name, id).first->second, id) << "the item's id moved";
            EXPECT_EQ(itemOf.emplace(id, name).first->second, name) << "another item had this id";
        }
    EXPECT_TRUE(idOf.contains("取消录音")) << statusLine();
    EXPECT_GE(idOf.size(), 11u);
}

// With the desktop's accessibility interface off and no tray host, right Alt typed as a virtual
// display's tools type it still reaches the program, and the failure capsule says why nothing can
// be written.
TEST(DictationX11, WithTheAccessibilityInterfaceOffRightAltShowsWhy) {
    if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no display or bus";
    ASSERT_TRUE(Desktop::bus) << "no accessibility bus";
    ASSERT_TRUE(tavik::testing::A11yBus::setEnabled(false));
    struct TurnBackOn {
        ~TurnBackOn() { tavik::testing::A11yBus::setEnabled(true); }
    } turnBackOn;

    tavik::testing::TempContainer temp;
    tavik::testing::FakeCloud cloud;
    ASSERT_NO_FATAL_FAILURE(seedSignedInUser(temp, cloud));
    testing::Child program({TAVIK_KEY_PATH}, {"TAVIK_LOG_STDERR=1", "QT_QPA_PLATFORM=xcb",
                                              "ASAN_OPTIONS=detect_leaks=0:strict_string_checks=0"});
    ASSERT_TRUE(program.waitFor("没有系统托盘，改用窗口")) << program.transcript();
    EXPECT_FALSE(windowShown("tavik-voice-overlay"));

    // Right Alt as xdotool types it on a virtual display: Left Alt first, to hold Mod1 for it.
    ASSERT_NO_FATAL_FAILURE(typeKeys({{XK_Alt_L, true}, {XK_Alt_R, true}, {XK_Alt_L, false}}));
    const bool shown = pollUntil([] { return windowShown("tavik-voice-overlay"); }, 10s);
    ASSERT_NO_FATAL_FAILURE(typeRightAlt(false));
    EXPECT_TRUE(shown) << program.transcript();
}

}  // namespace
}  // namespace tavik::app
