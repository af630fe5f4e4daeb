// The shared diagnostic log: every note goes to the system log at once and, off the caller's
// thread, into this process's trace file in the group container, which keeps its newest 200
// lines so that one process can show another's recent trace.
#pragma once

#include "os/dispatch/clock.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::platform {

class TraceLog {
public:
    static constexpr std::size_t maxLines = 200;
    static constexpr std::string_view queueLabel = "app.tavik.tracelog";

    // Logs `message` to the system log on the calling thread, then queues the append of
    // "<HH:mm:ss.SSS> <tag> <message>" to this process's trace file. Never blocks on file work.
    static void note(std::string_view message);
    // The lines of `tag`'s trace file, oldest first; empty when there is none.
    static std::vector<std::string> lines(std::string_view tag);
    // Deletes `tag`'s trace file.
    static void clear(std::string_view tag);
    // This process's tag, fixed on first use from the bundle identifier.
    static std::string process();
    // "trace-<n>.log" in the container root: n is 0 for "主App", 1 for "键盘", 2 for "直播", else 9.
    static std::optional<std::filesystem::path> fileURL(std::string_view tag);

    // The tag of a bundle identifier ("?" for none).
    static std::string tagFor(std::optional<std::string_view> bundleIdentifier);
    // "HH:mm:ss.SSS" of a wall time, in the local time zone.
    static std::string stamp(std::int64_t wallMs);
    // Adds `line` (split at line feeds) to `file`, keeps the newest 200 lines and replaces the
    // file atomically. Runs on the trace queue; exposed for tools and tests.
    static void append(const std::filesystem::path& file, std::string_view line);

    // The bundle identifier this process reports: call before the first note. Without it the
    // environment variable TAVIK_BUNDLE_ID is used, and without that the tag is "?".
    static void setBundleIdentifier(std::string bundleIdentifier);
    // Blocks until every note queued so far is in its file.
    static void waitUntilWritten();

    // Tests: forget the computed tag, and take time from `clock` (nullptr: the system clock).
    static void resetProcessForTesting();
    static void setClockForTesting(os::dispatch::Clock* clock);
};

}  // namespace tavik::platform
