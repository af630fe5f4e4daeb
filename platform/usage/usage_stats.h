// Usage counters of an account partition, day by day (accounts/<partition>/usage-stats.json), the
// upload batches and cloud copy that let them be reported without sending a use twice, and the
// weekly summary the home and insights pages show.
#pragma once

#include "base/result.h"
#include "os/files/files.h"
#include "os/locale/calendar.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::platform {

class UsageStats {
public:
    UsageStats() = delete;

    enum class Kind { voice, translate, reply, write };
    static std::string_view rawValue(Kind kind);
    static std::optional<Kind> kindFromRaw(std::string_view raw);
    static const std::vector<Kind>& allKinds();

    // Counters of one calendar day. The maps are keyed by raw strings: a key that names no kind
    // (read from a file) is kept and written back.
    struct Day {
        std::map<std::string, std::int64_t> counts;
        std::map<std::string, std::int64_t> chars;
        std::int64_t voiceSeconds = 0;

        std::int64_t count(Kind kind) const;
        std::int64_t charCount(Kind kind) const;
        std::int64_t totalCount() const;
        std::int64_t totalChars() const;
        bool operator==(const Day&) const = default;
    };

    using Days = std::map<std::string, Day>;  // day key "yyyy-MM-dd" → day

    struct Book {
        Days days;
        bool operator==(const Book&) const = default;
    };

    struct Batch {
        std::string requestId;
        Book book;
        bool operator==(const Batch&) const = default;
    };

    struct CloudCopy {
        std::int64_t fetchedAt = 0;  // ms since 1970 UTC
        Book book;
        bool operator==(const CloudCopy&) const = default;
    };

    struct Summary {
        std::int64_t weekVoiceChars = 0;
        std::int64_t weekVoiceSeconds = 0;
        std::map<Kind, std::int64_t> weekCounts;
        std::map<Kind, std::int64_t> weekChars;
        std::int64_t activeDays = 0;
        std::int64_t streak = 0;
        std::int64_t totalVoiceChars = 0;
        // 12 week columns (0 = eleven weeks before this one) of 7 days (0 = the calendar's first
        // weekday); level 0 to 4, nullopt after today.
        std::vector<std::vector<std::optional<int>>> heatmap;

        std::int64_t weekMinutesSaved() const;
        std::int64_t weekAiCount() const;
        bool leadsWithVoice() const { return weekVoiceChars > 0; }
        bool isEmpty() const { return activeDays == 0; }
        bool operator==(const Summary&) const = default;
    };

    using Error = os::files::FileError;

    static constexpr std::size_t keepDays = 800;
    static constexpr int heatmapWeeks = 12;
    static constexpr double typingCharsPerMinute = 45.0;

    static constexpr std::string_view bookName = "usage-stats.json";
    static constexpr std::string_view pendingName = "usage-pending.json";
    static constexpr std::string_view reportedName = "usage-reported.json";
    static constexpr std::string_view cloudName = "usage-cloud.json";

    // Adds one use of `kind` producing `text` (its Unicode scalars, blanks left out) to the day of
    // `now` in `calendar`. A text of blanks only records nothing. A failed write is an error.
    [[nodiscard]] static base::Result<void, Error> record(Kind kind, std::string_view text, std::int64_t voiceSeconds,
                                                          std::int64_t now, const os::locale::Calendar& calendar);
    static Book load();
    static std::string dayKey(std::int64_t date, const os::locale::Calendar& calendar);
    static void removeAll();
    static std::optional<std::filesystem::path> bookFile();
    static void setFileOverride(std::optional<std::filesystem::path> file);
    static std::optional<std::filesystem::path> fileOverride();

    static Days sum(const Days& base, const Days& added);
    static Days unreported(const Days& local, const Days& reported);
    static Days pruned(Days days);

    // Upload batches and the cloud copy, in a partition directory chosen by the caller.
    static std::optional<Batch> nextBatch(const std::filesystem::path& directory,
                                          const std::function<std::string()>& newId);
    static void batchSettled(const Batch& batch, const std::filesystem::path& directory);
    static void storeCloud(const Book& book, const std::filesystem::path& directory, std::int64_t now);
    static std::optional<std::int64_t> cloudFetchedAt(const std::filesystem::path& directory);
    static Book shown();

    static Summary summary(const Book& book, std::int64_t now, const os::locale::Calendar& calendar);
    // Heatmap level 0 to 4 of a day's characters against the busiest day shown: 0 for no
    // characters (or no busiest day), else ⌈4 × value ÷ max⌉ within 1 ... 4.
    static int heatLevel(std::int64_t value, std::int64_t max);

    // File coding (exposed for the activation's fold and for tests).
    static std::optional<Book> decodeBook(std::string_view bytes);
    static std::optional<std::string> encodeBook(const Book& book);
    static std::optional<Batch> decodeBatch(std::string_view bytes);
    static std::optional<std::string> encodeBatch(const Batch& batch);
    static std::optional<CloudCopy> decodeCloud(std::string_view bytes);
    static std::optional<std::string> encodeCloud(const CloudCopy& copy);

    // A book as read from a file; `undecodable` when the file exists but could not be read, in
    // which case it is moved aside before anything is written over it.
    struct StoredBook {
        Book book;
        bool undecodable = false;
    };
    static StoredBook readBook(const std::filesystem::path& file);
    [[nodiscard]] static base::Result<void, Error> writeBook(const std::filesystem::path& file, const Book& book,
                                                             bool undecodable, std::int64_t now);
};

}  // namespace tavik::platform
