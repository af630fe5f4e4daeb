/*
 * Checks how environment variables choose the group container, and that the test fixture isolates
 * and restores them. The table test sets three variables per row and compares both the returned
 * path and the mode of the directory created. The remaining tests cover a path that cannot be
 * created, the fixture's own variables and its cleanup. Because the environment is shared by the
 * whole process, each case sets every variable it depends on before calling group_container().
 */
#include "os/container/container.h"

#include "testing/temp_container.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tavik::os::container {
namespace {

namespace fs = std::filesystem;

// The mask keeps the setuid, setgid and sticky bits beside the permissions, so a comparison with
// 0700 fails if one of those is set. A failed stat is reported and yields 0 from the zeroed
// struct.
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

class ContainerTest : public tavik::testing::TempContainerTest {};

TEST_F(ContainerTest, EnvironmentDecidesWhereTheContainerIs) {
    const fs::path root = temp_.root();
    struct Case {
        const char* label;
        // nullopt stands for an unset variable and an empty string for one set to nothing; for the
        // container variable these lead to different results.
        std::optional<std::string> container, xdg_data, home;
        std::optional<fs::path> expected;
    };
    const Case cases[] = {
        {"explicit", (root / "explicit").string(), (root / "xdg").string(), (root / "h").string(), root / "explicit"},
        {"set but empty: none", std::string(), (root / "xdg").string(), (root / "h").string(), std::nullopt},
        {"xdg data home", std::nullopt, (root / "xdg").string(), (root / "h").string(), root / "xdg/tavik/group.app.tavik"},
        {"xdg empty: home", std::nullopt, std::string(), (root / "h").string(), root / "h/.local/share/tavik/group.app.tavik"},
        {"xdg relative: home", std::nullopt, std::string("rel"), (root / "h").string(), root / "h/.local/share/tavik/group.app.tavik"},
        {"xdg unset: home", std::nullopt, std::nullopt, (root / "h2").string(), root / "h2/.local/share/tavik/group.app.tavik"},
    };
    for (const Case& c : cases) {
        temp_.set_env("TAVIK_GROUP_CONTAINER", c.container);
        temp_.set_env("XDG_DATA_HOME", c.xdg_data);
        temp_.set_env("HOME", c.home);
        EXPECT_EQ(group_container(), c.expected) << c.label;
        if (c.expected) {
            EXPECT_EQ(mode_of(*c.expected), 0700u) << c.label;
        }
    }
}

TEST_F(ContainerTest, AnUncreatablePathMeansNoContainer) {
    ::close(::creat((temp_.root() / "file").c_str(), 0600));
    // "file" is a regular file, so no directory can be made beneath it.
    temp_.set_env("TAVIK_GROUP_CONTAINER", (temp_.root() / "file" / "sub").string());
    EXPECT_EQ(group_container(), std::nullopt);
}

TEST_F(ContainerTest, TheFixturePointsEverythingIntoItsTree) {
    EXPECT_EQ(group_container(), temp_.container());
    EXPECT_EQ(mode_of(temp_.root()), 0700u);
    EXPECT_EQ(std::getenv("XDG_CONFIG_HOME"), temp_.config_home().string());
    EXPECT_EQ(std::getenv("XDG_RUNTIME_DIR"), temp_.runtime_dir().string());
}

TEST(TempContainer, RestoresTheEnvironmentAndRemovesItsTree) {
    const char* original = std::getenv("XDG_CONFIG_HOME");
    // The text is copied because the setenv below may invalidate the pointer that getenv returned.
    std::optional<std::string> saved = original ? std::optional<std::string>(original) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", "/before", 1);
    ::unsetenv("TAVIK_GROUP_CONTAINER");
    fs::path root;
    {
        tavik::testing::TempContainer temp;
        root = temp.root();
        EXPECT_TRUE(fs::is_directory(temp.container()));
    }
    EXPECT_STREQ(std::getenv("XDG_CONFIG_HOME"), "/before");
    // Unset must come back as unset: an empty value would mean "no container" to
    // group_container().
    EXPECT_EQ(std::getenv("TAVIK_GROUP_CONTAINER"), nullptr);
    EXPECT_FALSE(fs::exists(root));
    if (saved) ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace tavik::os::container
