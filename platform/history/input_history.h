// The input history of the current account partition: one JSON file per delivered dictation,
// translation, reply, rewrite or composition under accounts/<partition>/history/, pruned by the
// user's retention setting whenever the history is recorded into or loaded.
#pragma once

#include "base/result.h"
#include "os/files/files.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::platform {

class InputHistory {
public:
    InputHistory() = delete;

    enum class Kind { translate, reply, voice, rewrite, compose };
    static std::string_view rawValue(Kind kind);
    static std::optional<Kind> kindFromRaw(std::string_view raw);
    static const std::vector<Kind>& allKinds();

    struct Entry {
        std::string id;
        Kind kind = Kind::voice;
        std::string source;
        std::string result;
        std::int64_t createdAt = 0;  // ms since 1970 UTC
        std::optional<std::string> raw;
        // The path of the file this entry was read from; deletion goes by it, never by a name built
        // from the file's content. Not part of the entry's value.
        std::optional<std::string> loadedFrom;

        bool operator==(const Entry& o) const {
            return id == o.id && kind == o.kind && source == o.source && result == o.result &&
                   createdAt == o.createdAt && raw == o.raw;
        }
    };

    enum class Retention { oneDay, sevenDays, thirtyDays, forever };
    static int rawValue(Retention retention);  // whole days: 1, 7, 30, 0
    static std::optional<Retention> retentionFromRaw(std::int64_t days);
    static const std::vector<Retention>& allRetentions();
    // The oldest creation time still kept; nullopt for forever.
    static std::optional<std::int64_t> cutoff(Retention retention, std::int64_t now);

    static constexpr std::string_view retentionKey = "settings.historyRetentionDays";
    static constexpr Retention defaultRetention = Retention::sevenDays;

    // Hooks through which recording feeds writing-style samples to whoever keeps them.
    struct StyleSink {
        std::function<bool(Kind, const std::string& source)> counts;
        std::function<void(const std::string& sampleId, Kind, const std::string& source, const std::string& result)> note;
        std::function<void(const std::string& sampleId, const std::string& text)> revise;
        std::function<void(const std::string& sampleId)> withdraw;
    };

    using Error = os::files::FileError;

    // Stores a new entry created at `now` (ms since 1970). Nothing is stored for a result of blanks
    // only (the answer is then nullopt, not an error). The answer is the style-sample id when the
    // sink took a sample; a failed write is an error, and then no sample is taken.
    [[nodiscard]] static base::Result<std::optional<std::string>, Error> record(
        Kind kind, std::string_view source, std::string_view result, std::optional<std::string_view> raw,
        std::int64_t now);

    // Prunes, then reads every entry, newest first. Files that cannot be read or decoded are skipped.
    static std::vector<Entry> load(std::int64_t now);

    // Deletes the entry files older than the retention.
    static void prune(std::int64_t now);

    // Deletes the entry's file: the file it was loaded from when that lies in the current history
    // directory, otherwise the file `fileName` names (only for ids that cannot leave the directory).
    static void delete_(const Entry& entry);

    // Deletes every entry file of the current partition; the directory and other files stay.
    static void removeAll();

    static void reviseStyleSample(const std::optional<std::string>& sampleId, const std::string& text);
    static void withdrawStyleSample(const std::optional<std::string>& sampleId);

    // The retention the settings page shows: sevenDays when the setting is absent or unreadable.
    static Retention retention();
    static void setRetention(Retention retention);

    // "<ms since 1970>-<id>.json".
    static std::string fileName(const Entry& entry);

    // The history directory (the override, else "history" in the current partition); nullopt
    // without a shared container.
    static std::optional<std::filesystem::path> historyDirectory(bool create);

    // Entry file coding (exposed for migration and tests).
    static std::optional<std::string> encode(const Entry& entry);
    static std::optional<Entry> decode(std::string_view bytes);

    // Test hooks and the host's sample sink; absent at start.
    static void setDirectoryOverride(std::optional<std::filesystem::path> dir);
    static std::optional<std::filesystem::path> directoryOverride();
    static void setStyleSink(std::optional<StyleSink> sink);
    static std::optional<StyleSink> styleSink();

private:
    static std::vector<std::filesystem::path> historyFiles();
    static std::optional<Retention> pruneRetention();
};

}  // namespace tavik::platform
