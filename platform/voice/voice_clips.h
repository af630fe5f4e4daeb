// The keyboard side's dictation clips: files in the "tavik-voice" folder of the per-user clip
// directory, listed with their recording time and length, removed one by one, in bulk or by age,
// and published as the pending list ("voice-pending.json" in the group container) that the other
// processes read through VoicePending. Nothing here reports an error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::platform {

struct VoiceClips {
    static constexpr std::string_view folder = "tavik-voice";
    static constexpr std::string_view purgeQueueLabel = "app.tavik.voice-clips.purge";
    static constexpr std::string_view maxAgeKey = "tavik.voiceClipMaxAge";
    static constexpr std::string_view m4aKey = "tavik.voiceM4A";
    static constexpr double defaultMaxAge = 86400;

    struct Clip {
        std::string id;  // the file name, extension included
        std::filesystem::path url;
        double recordedAt = 0;  // seconds since 1970
        double seconds = 0;     // 0 when the audio cannot be read
        double expiresAt() const { return recordedAt + maxAge(); }
        bool operator==(const Clip&) const = default;
    };

    // The clip folder, made 0700 when missing; none when there is no private place for it.
    static std::optional<std::filesystem::path> directory();
    // The standard domain's settings, read on every call.
    static double maxAge();
    static bool recordsM4A();

    static std::string fileName(std::string_view id) { return std::string(id) + ".m4a"; }
    static std::string wavFileName(std::string_view id) { return std::string(id) + ".wav"; }
    // The M4A file of `id` when it exists, else its WAV file; none for an id that is not a plain
    // file name.
    static std::optional<std::filesystem::path> url(std::string_view id);
    static std::string mimeType(const std::filesystem::path& url);
    // The audio's length, rounded to whole milliseconds; none when unreadable or empty.
    static std::optional<std::uint64_t> durationMs(const std::filesystem::path& url);
    // "jmm" on the day of `now`, else "MMMdjmm", in the locale's own pattern.
    static std::string timeLabel(double date, double now, const std::string& localeId, const std::string& zoneId);

    // Every file of the folder with a creation date, newest first.
    static std::vector<Clip> list(const std::optional<std::string>& excluding = std::nullopt);
    static std::string requestId(const Clip& clip);
    // Deletes the file and notes it in the trace (even when the deletion failed).
    static void remove(const Clip& clip);
    static void removeAll(const std::optional<std::string>& excluding = std::nullopt);
    // Deletes the M4A and the WAV file of `id`; true when at least one went.
    static bool discard(std::string_view id);
    // Deletes the files created before now - maxAge whose name without extension is not kept.
    static bool purgeExpired(double now, const std::set<std::string>& keeping);
    // The same on the purge queue with the current time; `done` runs on the main executor.
    static void purgeExpiredInBackground(std::set<std::string> keeping, std::function<void(bool)> done);
    static void publishPending(const std::optional<std::string>& excluding = std::nullopt);

    // The creation date of a file in seconds since 1970: the birth time, else (noted once in the
    // trace) the modification time. Tests install their own dates; nullptr puts the real one back.
    using CreationDate = std::function<std::optional<double>(const std::filesystem::path&)>;
    static std::optional<double> creationDate(const std::filesystem::path& file);
    static void setCreationDateForTesting(CreationDate reader);
};

struct VoicePending {
    static constexpr std::string_view fileName = "voice-pending.json";

    struct Clip {
        std::string id;  // the request id: the file name without extension
        double recordedAt = 0;
        double seconds = 0;
        bool operator==(const Clip&) const = default;
    };
    std::vector<Clip> clips;
    bool operator==(const VoicePending&) const = default;

    static void write(const std::vector<Clip>& clips);
    // The listed clips recorded after now - maxAge, in file order; empty on any failure.
    static std::vector<Clip> read(double now);
};

}  // namespace tavik::platform
