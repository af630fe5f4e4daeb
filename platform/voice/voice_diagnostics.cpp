/*
 * Keeps a shared text log by rewriting it whole: a new entry is added to the lines already in the
 * file, the oldest beyond the limit are dropped, and the result replaces the file atomically.
 * Recording and clearing take the in-process mutex first and the lock file second, and hold both
 * until they return. Reading takes neither and relies on the atomic replacement to meet a complete
 * file.
 */
#include "platform/voice/voice_diagnostics.h"

#include "base/utf8.h"
#include "os/files/files.h"
#include "os/locale/calendar.h"
#include "platform/trace/trace_log.h"
#include "platform/voice/voice_files.h"

#include <cmath>
#include <mutex>

namespace tavik::platform {

namespace {

std::mutex& writeMutex() {
    static std::mutex m;
    return m;
}

// Steps past each newline and skips empty pieces: "a\n\nb\n" gives "a" and "b". At the end of the
// text `start` becomes size + 1, which ends the loop.
std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) out.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Text read as UTF-8; none when it is not well-formed.
std::optional<std::string> readUtf8(const std::filesystem::path& file) {
    auto bytes = os::files::read_file(file);
    if (!bytes) return std::nullopt;
    if (!base::is_valid_utf8(bytes.value())) return std::nullopt;
    return std::move(bytes).value();
}

}  // namespace

std::string VoiceDiagnostics::speechLabel(std::optional<double> seconds) {
    // A time that is not finite or not a whole 64-bit number after rounding has no label.
    if (!seconds || !std::isfinite(*seconds)) return "还没说过";
    const double rounded = std::round(*seconds);
    // Both bounds are exact doubles, -2^63 allowed and 2^63 not; outside them the cast below would
    // be undefined.
    if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0)) return "还没说过";
    // Halves round away from zero, so 2.5 seconds shows as 3s.
    return "距上次说话 " + std::to_string(static_cast<long long>(rounded)) + "s";
}

void VoiceDiagnostics::record(std::string_view message, std::optional<double> secondsSinceSpeech) {
    // Comes before the container lookup, so the trace gets the message even when there is no log
    // file to write.
    TraceLog::note(message);
    auto file = VoiceFiles::containerFile(fileName);
    if (!file) return;
    const std::string stamp =
        os::locale::format(VoiceFiles::clock().wall_ms(), "MM-dd HH:mm:ss.SSS", "en_US_POSIX", os::locale::current_zone_id());
    const std::string line = stamp + " | " + speechLabel(secondsSinceSpeech) + " | " + std::string(message);

    std::lock_guard lock(writeMutex());
    auto crossProcess = os::files::FileLock::acquire(file->parent_path() / lockName);
    std::vector<std::string> entries;
    // A missing, unreadable or malformed file counts as empty, and the log then starts again with
    // this line alone.
    if (auto text = readUtf8(*file)) entries = splitLines(*text);
    entries.push_back(line);
    // More than one line may have to go, since a message holding newlines comes back as several
    // entries on the next read.
    if (entries.size() > maxLines) entries.erase(entries.begin(), entries.end() - maxLines);
    std::string joined;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i) joined += '\n';
        joined += entries[i];
    }
    (void)os::files::write_atomically(*file, joined);
}

std::vector<std::string> VoiceDiagnostics::lines() {
    auto file = VoiceFiles::containerFile(fileName);
    if (!file) return {};
    auto text = readUtf8(*file);
    if (!text) return {};
    return splitLines(*text);
}

void VoiceDiagnostics::clear() {
    auto file = VoiceFiles::containerFile(fileName);
    if (!file) return;
    std::lock_guard lock(writeMutex());
    auto crossProcess = os::files::FileLock::acquire(file->parent_path() / lockName);
    std::error_code ec;
    // The error code overload keeps a missing file from throwing; the lock file itself stays in
    // place.
    std::filesystem::remove(*file, ec);
}

}  // namespace tavik::platform
