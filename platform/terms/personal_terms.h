// The personal vocabulary of the current account partition: accounts/<partition>/personal-terms.json,
// read afresh and written whole on every change. Terms are sent as hints with transcriptions.
#pragma once

#include "base/result.h"
#include "os/files/files.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavik::platform {

class PersonalTerms {
public:
    PersonalTerms() = delete;

    struct Term {
        std::string id;
        std::string text;
        std::string note;
        std::int64_t addedAt = 0;  // ms since 1970 UTC
        bool operator==(const Term&) const = default;
    };

    enum class AddOutcome { added, empty, tooLong, duplicate, full };

    struct ImportSummary {
        std::int64_t added = 0;
        std::int64_t duplicate = 0;
        std::int64_t tooLong = 0;
        std::int64_t overLimit = 0;
        bool operator==(const ImportSummary&) const = default;
    };

    using Error = os::files::FileError;

    static constexpr std::size_t maxLength = 32;
    static constexpr std::size_t maxCount = 1000;
    static constexpr std::size_t transcribeLimit = 200;
    static constexpr std::string_view fileName = "personal-terms.json";

    static std::string normalize(std::string_view text);

    // Newest first (stable for equal times); empty when the file is missing or undecodable.
    static std::vector<Term> load();
    // The file's modification time, ms since 1970.
    static std::optional<std::int64_t> modifiedAt();
    // The texts of the newest `transcribeLimit` terms, newest first.
    static std::vector<std::string> forTranscribe();

    // The outcome of the insertion rule; an `added` term that could not be stored is an error.
    [[nodiscard]] static base::Result<AddOutcome, Error> add(std::string_view text, std::string_view note,
                                                            std::int64_t now);
    // One term per line ("text, note" or "text<TAB>note"), line i stamped now + i ms. A failed
    // write of the accepted lines is an error.
    [[nodiscard]] static base::Result<ImportSummary, Error> importLines(std::string_view text, std::int64_t now);
    [[nodiscard]] static base::Result<void, Error> delete_(const std::set<std::string>& ids);
    // The existing terms in order, then the incoming ones (newest first) whose lowercase key is
    // new, while fewer than `maxCount` terms are held. Pure.
    static std::vector<Term> merge(const std::vector<Term>& existing, const std::vector<Term>& incoming);
    // Adds each text with an empty note (text i stamped now + i ms); the count added, or an error
    // when they could not be stored.
    [[nodiscard]] static base::Result<std::int64_t, Error> addTexts(const std::vector<std::string>& texts,
                                                                   std::int64_t now);

    // One import line as (text, note).
    static std::pair<std::string, std::string> splitLine(std::string_view line);

    // The file of the current partition (directory created); nullopt without a shared container.
    static std::optional<std::filesystem::path> file();

    // File coding, shared with the activation's merge.
    static std::optional<std::vector<Term>> decodeList(std::string_view bytes);
    static std::optional<std::string> encodeList(const std::vector<Term>& terms);

    // A list as read from a file: `undecodable` when the file exists but could not be read as a
    // list, in which case it is moved aside before anything is written over it.
    struct Stored {
        std::vector<Term> terms;
        bool undecodable = false;
    };
    static Stored read(const std::filesystem::path& file);
    [[nodiscard]] static base::Result<void, Error> write(const std::filesystem::path& file,
                                                         const std::vector<Term>& terms, bool undecodable,
                                                         std::int64_t now);
};

}  // namespace tavik::platform
