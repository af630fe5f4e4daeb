// The checks every update package passes before it is offered: its appcast entry, its size and
// its Ed25519 signature, made over the whole file with the key configured for this build.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::app {

inline constexpr std::uint64_t kMaxPackageBytes = 200ull * 1024 * 1024;

struct AppcastItem {
    std::string title;
    std::string url;
    std::uint64_t length = 0;
    std::string type;
    std::string version;       // the build number compared with ours
    std::string shortVersion;  // what the user sees
    std::string edSignature;   // base64 of 64 bytes
    std::string releaseNotes;  // the item's notes address, when it gives one

    bool operator==(const AppcastItem&) const = default;
};

// The 32 raw bytes of a base64 Ed25519 public key; none when it does not decode to 32 bytes.
std::optional<std::string> decodePublicKey(std::string_view base64);

// Orders dot-separated build numbers piece by piece, numerically where both pieces are numbers:
// negative, zero or positive.
int compareBuilds(std::string_view a, std::string_view b);

// The newest item whose build is above `currentBuild` (an unknown build counts as 0); none when
// there is no such item.
std::optional<AppcastItem> newestAbove(const std::vector<AppcastItem>& items, std::string_view currentBuild);

// Why an item may not be downloaded: not https, no length, over the size limit, no signature.
std::optional<std::string> itemProblem(const AppcastItem& item);

// Checks `file` against the item's length and signature from a read-only mapping; the problem's
// description when it fails.
std::optional<std::string> verifyPackage(const std::filesystem::path& file, const AppcastItem& item,
                                         std::string_view rawPublicKey);

// "$XDG_CACHE_HOME/tavik/updates" ($XDG_CACHE_HOME defaulting to ~/.cache), made 0700.
std::optional<std::filesystem::path> prepareUpdateDirectory();

// Checks a finished download ("<name>.part"): a bad one is deleted; a good one is renamed to
// "<name>" (0600, never executable) and its path returned.
struct CheckedPackage {
    std::optional<std::filesystem::path> file;
    std::string problem;
};
CheckedPackage acceptDownload(const std::filesystem::path& part, const AppcastItem& item, std::string_view rawPublicKey);

}  // namespace tavik::app
