// Terms typed on the keyboard side, carried over to the personal vocabulary. Two files in the
// container root, common to all partitions: the inbox (written by the keyboard side) and the
// absorbed record (written by the side that keeps the vocabulary). Each side reads the other's
// file before it writes its own, so every entry is taken once without a lock between processes.
#pragma once

#include "base/result.h"
#include "os/files/files.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::platform {

class PersonalTermsInbox {
public:
    PersonalTermsInbox() = delete;

    struct Entry {
        std::string id;
        std::string text;
        std::int64_t addedAt = 0;  // ms since 1970 UTC
        bool operator==(const Entry&) const = default;
    };

    struct Absorbed {
        std::vector<std::string> ids;
        std::optional<std::int64_t> clearedAt;  // ms since 1970 UTC
        bool operator==(const Absorbed&) const = default;
    };

    using Error = os::files::FileError;

    static constexpr std::string_view inboxName = "personal-terms-inbox.json";
    static constexpr std::string_view absorbedName = "personal-terms-inbox-absorbed.json";
    static constexpr std::size_t maxEntries = 1000;

    // Keyboard side: appends a term; false when it is empty or too long after normalising, when
    // there is no container, or when the inbox could not be written.
    static bool post(std::string_view text, std::int64_t now);
    static std::vector<std::string> pendingTexts();
    // The later modification time of the two files, ms since 1970.
    static std::optional<std::int64_t> modifiedAt();
    // Vocabulary side: adds the pending texts to the current partition's terms and lists every
    // inbox id as absorbed. When the vocabulary could not be written nothing is marked absorbed
    // and the error is returned, so the next absorb takes the same entries again.
    [[nodiscard]] static base::Result<std::int64_t, Error> absorb(std::int64_t now);
    // Deletes the inbox and records the clearing time.
    static void clear(std::int64_t now);

    // Entries newer than the clearing time whose ids the record does not list.
    static std::vector<Entry> pending(const std::vector<Entry>& inbox, const Absorbed& absorbed);

    // File coding (exposed for tests).
    static std::optional<std::vector<Entry>> decodeInbox(std::string_view bytes);
    static std::optional<std::string> encodeInbox(const std::vector<Entry>& entries);
    static std::optional<Absorbed> decodeAbsorbed(std::string_view bytes);
    static std::optional<std::string> encodeAbsorbed(const Absorbed& absorbed);
};

}  // namespace tavik::platform
