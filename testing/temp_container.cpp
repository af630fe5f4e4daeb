// Temporary container: mkdtemp, environment swap, recursive removal.
#include "testing/temp_container.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace tavik::testing {
namespace {

// Builds a private directory tree, points environment variables into it and undoes both on
// destruction. The constructor creates the directories first, then redirects the variables through
// set_env(), which records what each held before. The destructor puts those values back, then
// deletes the tree.
std::optional<std::string> get_env(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

constexpr const char* kEnclosingRoot = "TAVIK_TEST_CONTAINER_ROOT";

void make_private_dir(const std::filesystem::path& p) {
    // The umask can clear bits from the mode given to mkdir, so chmod sets 0700 exactly. A
    // directory that already exists also aborts.
    if (::mkdir(p.c_str(), 0700) != 0 || ::chmod(p.c_str(), 0700) != 0) {
        std::perror(("TempContainer: mkdir " + p.string()).c_str());
        std::abort();
    }
}

}  // namespace

TempContainer::TempContainer() {
    // A child process of a test (a forked or re-run death-test child) that dies without running
    // destructors leaves its container inside the enclosing one, which its parent removes.
    std::string base = get_env(kEnclosingRoot).value_or("");
    std::error_code ec;
    // With the error_code overload, a root that can't be examined leads to the fallback instead of
    // an exception.
    if (base.empty() || !std::filesystem::is_directory(base, ec)) base = get_env("TMPDIR").value_or("/tmp");
    if (base.empty()) base = "/tmp";
    std::string templ = base + "/tavik-test-XXXXXX";
    // mkdtemp replaces the X characters in place, so templ holds the real path afterwards.
    if (!::mkdtemp(templ.data())) {
        std::perror("TempContainer: mkdtemp");
        std::abort();
    }
    root_ = templ;
    ::chmod(root_.c_str(), 0700);
    for (const auto& dir : {container(), data_home(), config_home(), runtime_dir(), home()}) make_private_dir(dir);
    set_env("TAVIK_GROUP_CONTAINER", container().string());
    set_env("XDG_DATA_HOME", data_home().string());
    set_env("XDG_CONFIG_HOME", config_home().string());
    set_env("XDG_RUNTIME_DIR", runtime_dir().string());
    set_env("HOME", home().string());
    set_env(kEnclosingRoot, root_.string());
}

TempContainer::~TempContainer() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        // A variable that was set but empty is restored as empty; only one that was absent is
        // unset.
        if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
        else ::unsetenv(it->first.c_str());
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

void TempContainer::set_env(const std::string& name, const std::optional<std::string>& value) {
    bool seen = false;
    for (const auto& [n, _] : saved_) seen = seen || n == name;
    // Must run before the change below. Setting A to B and then C saves only A, which is what
    // comes back.
    if (!seen) saved_.emplace_back(name, get_env(name));
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
}

}  // namespace tavik::testing
