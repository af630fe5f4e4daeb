/*
 * Checks the autostart entry through real files, and the choice of the region settings command
 * through a fake program lookup. The entry tests write below the fixture's temporary config home
 * and read the result back with isEnabled, which depends on both the file's content and the
 * executable asked about.
 */
#include "app/pages/settings/launch_at_login.h"
#include "platform/trace/trace_log.h"
#include "testing/temp_container.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace tavik::app {
namespace {

class LaunchAtLoginTest : public testing::TempContainerTest {
protected:
    LaunchAtLoginTest() {
        temp_.set_env("TAVIK_BUNDLE_ID", "app.tavik.keyboard.mac");
        platform::TraceLog::resetProcessForTesting();
    }
    // The space in the path makes the entry's Exec line carry a name that must still be matched
    // when read back.
    const std::filesystem::path exe = "/opt/tavik key/bin/tavikkey";
};

TEST_F(LaunchAtLoginTest, WritesAndDeletesOurEntry) {
    EXPECT_EQ(LaunchAtLogin::entryFile(), temp_.config_home() / "autostart" / "tavikkey.desktop");
    EXPECT_FALSE(LaunchAtLogin::isEnabled(exe));
    EXPECT_EQ(LaunchAtLogin::setEnabled(true, exe), std::nullopt);
    EXPECT_TRUE(LaunchAtLogin::isEnabled(exe));
    // The entry exists at this point, but it starts another executable than the one asked about.
    EXPECT_FALSE(LaunchAtLogin::isEnabled("/usr/bin/other"));
    EXPECT_EQ(LaunchAtLogin::setEnabled(false, exe), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(LaunchAtLogin::entryFile()));
    EXPECT_EQ(LaunchAtLogin::setEnabled(false, exe), std::nullopt);  // already off
}

TEST_F(LaunchAtLoginTest, OnlyOurVisibleEntryCounts) {
    const std::string ours = LaunchAtLogin::entryText(exe);
    struct Case {
        const char* name;
        std::string text;
        bool enabled;
    };
    // Each text replaces the whole entry file. The last one moves the correct command, cut out
    // after the 5 characters of "Exec=", into another group, where it must not count.
    const Case cases[] = {
        {"ours", ours, true},
        {"hidden", ours + "Hidden=true\n", false},
        {"other program", "[Desktop Entry]\nType=Application\nExec=/usr/bin/evil\n", false},
        {"not an entry", "garbage without sections\n", false},
        {"broken line", "[Desktop Entry]\nType=Application\nExec=x\nnonsense\n", false},
        {"exec in another group", "[Desktop Entry]\nType=Application\n[Other]\nExec=" + ours.substr(ours.find("Exec=") + 5), false},
    };
    // An ofstream does not create missing folders, so the folder has to exist before the first
    // case is written.
    std::filesystem::create_directories(LaunchAtLogin::entryFile().parent_path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(LaunchAtLogin::entryFile(), std::ios::trunc) << c.text;
        EXPECT_EQ(LaunchAtLogin::isEnabled(exe), c.enabled);
    }
}

TEST_F(LaunchAtLoginTest, ReadOnlyFolderLeavesItOffAndTraces) {
    const auto folder = LaunchAtLogin::entryFile().parent_path();
    std::filesystem::create_directories(folder);
    ASSERT_EQ(chmod(folder.c_str(), 0500), 0);
    // Asks whether the folder is still writable after the chmod, as it is for root.
    if (access(folder.c_str(), W_OK) == 0) {
        // Root ignores the mode: a file where the folder should be fails the same way.
        chmod(folder.c_str(), 0700);
        std::filesystem::remove_all(folder);
        std::ofstream(folder) << "not a folder";
    }
    EXPECT_TRUE(LaunchAtLogin::setEnabled(true, exe).has_value());
    EXPECT_FALSE(LaunchAtLogin::isEnabled(exe));
    // Gives the folder its write permission back so that it can be cleaned up; in the fallback it
    // is a plain file and keeps its mode.
    if (std::filesystem::is_directory(folder)) chmod(folder.c_str(), 0700);
    // The trace lines are read back only after pending writes are done, or the search could miss
    // the message.
    platform::TraceLog::waitUntilWritten();
    bool traced = false;
    for (const auto& line : platform::TraceLog::lines(platform::TraceLog::process())) {
        traced = traced || line.find("Mac 开机启动没改成：") != std::string::npos;
    }
    EXPECT_TRUE(traced);
}

}  // namespace
}  // namespace tavik::app

#include "app/pages/settings/region_settings.h"

namespace tavik::app {
namespace {

TEST(RegionSettings, FirstInstalledPanelElseNothing) {
    using Command = std::optional<std::vector<std::string>>;
    // The returned lambda keeps its own copy of the list, since the parameter is gone once only()
    // returns.
    auto only = [](std::vector<std::string> present) {
        return [present](const std::string& p) { return std::find(present.begin(), present.end(), p) != present.end(); };
    };
    // With both programs present the GNOME panel wins; the next check removes it and gets the KDE
    // one.
    EXPECT_EQ(regionSettingsCommand(only({"gnome-control-center", "systemsettings"})),
              (Command{{"gnome-control-center", "region"}}));
    EXPECT_EQ(regionSettingsCommand(only({"systemsettings"})), (Command{{"systemsettings", "kcm_regionandlang"}}));
    EXPECT_EQ(regionSettingsCommand(only({})), std::nullopt);
}

}  // namespace
}  // namespace tavik::app
