// Running this test binary again as a fresh process: with AddressSanitizer's options changed, for
// binaries that run third-party code the sanitizers complain about; or one test of it as a child,
// for tests that need a second process (a bare fork copies the parent's locks and queues but not
// the threads that serve them).
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace tavik::testing {

// `adjust` gets the current ASAN_OPTIONS and answers the options to run with, or none to run as
// we are (it must answer none for options it already adjusted). Returns only when no relaunch
// happened.
inline void relaunchWithAsanOptions(const std::function<std::optional<std::string>(const std::string&)>& adjust) {
    const char* options = std::getenv("ASAN_OPTIONS");
    if (!options) return;
    const auto changed = adjust(options);
    if (!changed) return;
    ::setenv("ASAN_OPTIONS", changed->c_str(), 1);
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    for (std::size_t begin = 0; begin < all.size();) {
        std::size_t end = all.find('\0', begin);
        if (end == std::string::npos) end = all.size();
        args.push_back(all.substr(begin, end - begin));
        begin = end + 1;
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv("/proc/self/exe", argv.data());  // on failure: run as we are
}

// Starts this binary afresh running only `test` (disabled tests included, so a test that exists
// only to be a child can be named DISABLED_ and stay out of ordinary runs), with `env` added to
// the environment and its standard output discarded. The child's pid, or -1.
inline pid_t spawnTest(const std::string& test, const std::vector<std::pair<std::string, std::string>>& env) {
    std::vector<std::string> args = {"/proc/self/exe", "--gtest_filter=" + test, "--gtest_also_run_disabled_tests"};
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) vars.emplace_back(*e);
    for (const auto& [name, value] : env) vars.push_back(name + "=" + value);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

}  // namespace tavik::testing
