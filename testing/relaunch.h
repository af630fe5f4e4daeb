// For test binaries that run third-party code the sanitizers complain about: run the binary again,
// before anything else happens, with AddressSanitizer's options changed.
#pragma once

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace tavik::testing
