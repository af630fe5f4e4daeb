// Group container location from the environment.
#include "os/container/container.h"

#include "os/files/files.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tavik::os::container {
namespace {

// An empty HOME counts as unset, and the password entry of the real user id then supplies the
// directory. The result is nullopt only when both sources give nothing.
std::optional<std::filesystem::path> home_directory() {
    const char* home = std::getenv("HOME");
    if (home && *home) return std::filesystem::path(home);
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) return std::filesystem::path(pw->pw_dir);
    return std::nullopt;
}

std::optional<std::filesystem::path> data_home() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // With XDG_DATA_HOME=/x the result is /x even if no home is known, since the home lookup runs
    // only after this test fails.
    if (xdg && *xdg == '/') return std::filesystem::path(xdg);
    auto home = home_directory();
    if (!home) return std::nullopt;
    return *home / ".local" / "share";
}

}  // namespace

std::optional<std::filesystem::path> group_container() {
    std::filesystem::path path;
    if (const char* explicit_path = std::getenv("TAVIK_GROUP_CONTAINER")) {
        if (!*explicit_path) return std::nullopt;
        path = explicit_path;
    } else {
        auto data = data_home();
        if (!data) return std::nullopt;
        path = *data / "tavik" / "group.app.tavik";
    }
    // Both branches meet here, so a directory named explicitly is created too.
    if (!files::ensure_directory(path, 0700).ok()) return std::nullopt;
    return path;
}

}  // namespace tavik::os::container
