// xkbcommon-x11 (under Qt's xcb platform) copies atom names with strndup from buffers that are
// not terminated, which AddressSanitizer's strict string checks report. A test binary that runs
// Qt on X11 calls this before anything else happens: it runs the binary again without them.
#pragma once

#include "testing/relaunch.h"

#include <optional>
#include <string>

namespace tavik::testing {

// Returns only when no relaunch was needed or the exec failed (then it runs as it is).
inline bool relaunchWithoutStrictStringChecks() {
    relaunchWithAsanOptions([](const std::string& options) -> std::optional<std::string> {
        const auto at = options.find("strict_string_checks=1");
        if (at == std::string::npos) return std::nullopt;
        return std::string(options).replace(at, 22, "strict_string_checks=0");
    });
    return true;
}

}  // namespace tavik::testing
