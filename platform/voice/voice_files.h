// What the voice hand-off files share: the clock that says "now", the container file of a name,
// and whole-file JSON writes and reads that never report errors.
#pragma once

#include "base/json.h"
#include "os/dispatch/clock.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace tavik::platform {

struct VoiceFiles {
    // The system clock unless a test installed another (nullptr puts it back).
    static os::dispatch::Clock& clock();
    static void setClockForTesting(os::dispatch::Clock* clock);
    // Seconds since 1970 UTC on that clock.
    static double now();

    // `name` directly in the group container, looked up anew; none without a container.
    static std::optional<std::filesystem::path> containerFile(std::string_view name);
    // Writes the JSON whole and atomically (0600); failures are ignored.
    static void write(const std::filesystem::path& file, const base::OrderedJson& json);
    // The file parsed strictly; none when it is missing, unreadable or not JSON.
    static std::optional<base::Json> read(const std::filesystem::path& file);
};

}  // namespace tavik::platform
