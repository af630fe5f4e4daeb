// xkbcommon-x11 (under Qt's xcb platform) copies atom names with strndup from buffers that are
// not terminated, which AddressSanitizer's strict string checks report. A test binary that runs
// Qt on X11 calls this before anything else happens: it runs the binary again without them.
#pragma once

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace tavik::testing {

// Returns only when no relaunch was needed or the exec failed (then it runs as it is).
inline bool relaunchWithoutStrictStringChecks() {
    const char* options = std::getenv("ASAN_OPTIONS");
    if (!options || !std::strstr(options, "strict_string_checks=1")) return true;
    std::string relaxed(options);
    relaxed.replace(relaxed.find("strict_string_checks=1"), 22, "strict_string_checks=0");
    ::setenv("ASAN_OPTIONS", relaxed.c_str(), 1);
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    for (std::size_t at = 0; at < all.size();) {
        std::size_t end = all.find('\0', at);
        if (end == std::string::npos) end = all.size();
        args.push_back(all.substr(at, end - at));
        at = end + 1;
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv("/proc/self/exe", argv.data());
    return false;
}

}  // namespace tavik::testing
