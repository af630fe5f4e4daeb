// Making a signed-in user's partition current, and deleting a partition's files. On activation,
// files of the older layout without partitions (in the container root) and the personal terms
// collected while nobody was signed in are carried into the user's partition. A source is removed
// only once its content is safely in the partition; one that cannot be read is set aside
// ("<name>.corrupt-<ms>") rather than deleted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace tavik::platform {

class AccountActivation {
public:
    AccountActivation() = delete;

    // Makes the user's partition current, then moves the legacy root files and merges the guest
    // partition's personal terms into it.
    static void activate(std::string_view userId, std::int64_t now);
    static void activate(std::string_view userId);

    // Each step on its own: the legacy "history/" entries (the partition's own file wins a name
    // clash), "usage-stats.json" (summed day by day into the partition's book) and
    // "personal-terms.json" (merged). True when every source was carried over and removed.
    static bool moveLegacyFiles(const std::filesystem::path& root, const std::filesystem::path& target,
                                std::int64_t now);

    // Moves `source` to `target` when there is no target; otherwise merges the source's terms
    // after the target's, writes the target and then removes the source. True when the source is
    // gone because its terms are in the target.
    static bool mergeTerms(const std::filesystem::path& source, const std::filesystem::path& target,
                           std::int64_t now);

    // Clears the keyboard's personal-terms inbox (shared by every partition) and deletes the
    // partition's directory with everything in it; the current partition stays as it is. A name
    // that is not a partition name ("guest" or "u-" and 24 lowercase hex digits) is refused
    // (false) and nothing is touched.
    static bool erase(std::string_view partition, std::int64_t now);
    static bool erase(std::string_view partition);
};

}  // namespace tavik::platform
