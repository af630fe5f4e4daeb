// The real tavikkey on the test display and session bus: its tray menu as a tray host reads it,
// and the single instance. Every wait has a deadline.
#include "app/shell/menu_content.h"
#include "app/shell/tests/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavik::app {
namespace {

using namespace std::chrono_literals;
using testing::Child;
using testing::run;

class TrayX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no display or bus";
        dir_ = std::filesystem::temp_directory_path() / ("tavik-tray-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_ / "config/tavik");
        std::filesystem::create_directories(dir_ / "runtime");
        std::filesystem::permissions(dir_ / "runtime", std::filesystem::perms::owner_all);
        std::ofstream(dir_ / "config/tavik/service.json")
            << R"({"googleClientId": "123-abc.apps.googleusercontent.com", "googleClientIdEnding": ".apps.googleusercontent.com"})";
        env_ = {"HOME=" + (dir_ / "home").string(),          "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                "XDG_DATA_HOME=" + (dir_ / "data").string(), "XDG_RUNTIME_DIR=" + (dir_ / "runtime").string(),
                "TAVIK_LOG_STDERR=1",                        "QT_QPA_PLATFORM=xcb",
                // xkbcommon-x11 inside Qt's xcb platform trips the strict string checks; the
                // program's own leaks are the unit tests' business.
                "ASAN_OPTIONS=detect_leaks=0:strict_string_checks=0"};
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::unique_ptr<Child> app(std::vector<std::string> args = {}) {
        args.insert(args.begin(), TAVIK_KEY_PATH);
        return std::make_unique<Child>(args, env_);
    }

    std::filesystem::path dir_;
    std::vector<std::string> env_;
};

TEST_F(TrayX11, MenuReachesTheTrayHostAndASecondStartReopens) {
    Child host({TAVIK_FAKE_TRAY_HOST_PATH}, {});
    ASSERT_TRUE(host.waitFor("ready"));
    auto first = app();
    ASSERT_TRUE(host.waitFor("registered ")) << "the tray never registered:\n" << first->transcript();
    std::string name;
    for (const auto& l : host.lines())
        if (l.rfind("registered ", 0) == 0) name = l.substr(11);

    // The exported menu, as a tray host reads it, holds MenuContent's items for this state
    // (signed out, nothing dictated).
    std::vector<std::string> labels;
    for (int attempt = 0; attempt < 100 && labels.empty(); ++attempt) {
        const std::string layout = run("gdbus call --session --dest " + name +
                                       " --object-path /MenuBar --method com.canonical.dbusmenu.GetLayout 0 -- -1 '@as []' 2>/dev/null");
        const std::regex label("'label': <'([^']*)'>");
        for (auto it = std::sregex_iterator(layout.begin(), layout.end(), label); it != std::sregex_iterator(); ++it)
            labels.push_back((*it)[1]);
        if (labels.empty()) std::this_thread::sleep_for(50ms);  // the menu is exported after registration
    }
    std::vector<std::string> expected;
    for (const MenuItem& item : MenuContent::items({.statusLine = "", .email = std::nullopt}))
        if (item.kind == MenuItem::Kind::action) expected.push_back(item.title);
    std::vector<std::string> actions(labels.begin() + (labels.empty() ? 0 : 1), labels.end());  // after the status line
    EXPECT_FALSE(labels.empty());
    if (!labels.empty()) {
        EXPECT_EQ(labels.front(), "未登录");
    }
    EXPECT_EQ(actions, expected);

    auto second = app();
    EXPECT_EQ(second->waitExit(), 0);
    EXPECT_TRUE(first->waitFor("Mac 又启动了一次"));

    auto callback = app({"com.googleusercontent.apps.123-abc:/oauth2redirect?code=1&state=s"});
    EXPECT_EQ(callback->waitExit(), 0);
    EXPECT_TRUE(first->waitFor("Mac 收到登录回调"));
}

// Without a tray host the menu moves into a window of its own, and a second start shows it again.
TEST_F(TrayX11, WithoutATrayHostTheStandInWindowShows) {
    auto first = app();
    ASSERT_TRUE(first->waitFor("没有系统托盘，改用窗口")) << first->transcript();
    const auto standInShown = [] {
        for (int attempt = 0; attempt < 200; ++attempt) {
            const std::string roles = run(
                "for w in $(xdotool search --onlyvisible --name '^TavikKey$' 2>/dev/null); do xprop -id $w WM_WINDOW_ROLE; done");
            if (roles.find("tavik-tray-stand-in") != std::string::npos) return true;
            std::this_thread::sleep_for(50ms);  // the window maps after the trace line
        }
        return false;
    };
    EXPECT_TRUE(standInShown());

    auto second = app();
    EXPECT_EQ(second->waitExit(), 0);
    EXPECT_TRUE(first->waitFor("Mac 又启动了一次"));
    EXPECT_TRUE(standInShown());
}

}  // namespace
}  // namespace tavik::app
