// Account partitions: each signed-in user's files live in "accounts/<partition>/" of the group
// container, and nobody signed in uses "guest". The current partition is kept in the shared
// suite so that every process agrees; it is read afresh on every call.
#pragma once

#include "os/defaults/defaults.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavik::platform {

class LocalAccount {
public:
    static constexpr std::string_view guest = "guest";
    static constexpr std::string_view partitionKey = "local.partition";

    // The current partition. A stored value that is not a partition name reads as "guest", so
    // nothing ever builds a path from it.
    static std::string partition();
    // "u-" and the lowercase hex of the first 12 bytes of the SHA-256 of the user id's UTF-8.
    static std::string partition(std::string_view userId);
    // "guest", or "u-" followed by exactly 24 lowercase hex digits.
    static bool isValidPartition(std::string_view name);

    // "<root>/accounts/<partition>/" of the current partition; created (0700) when asked, and
    // returned even when it could not be created. None without a container.
    static std::optional<std::filesystem::path> directory(bool create);
    // The same for a named partition; none for a name that is not a partition name.
    static std::optional<std::filesystem::path> partitionDirectory(std::string_view name, bool create);

    // Makes "guest" current. No file is touched and no notice posted.
    static void lock();
    // Makes `name` current (used by activation); refuses names that are not partition names.
    static bool setCurrentPartition(std::string_view name);

    // The container root: the root override, else the group container.
    static std::optional<std::filesystem::path> root();
    // The suite holding "local.partition": the defaults override, else the shared suite opened
    // anew; nullptr when unavailable.
    static std::shared_ptr<os::defaults::Defaults> defaults();

    // Test hooks, absent in normal running.
    static std::optional<std::filesystem::path> rootOverride();
    static void setRootOverride(std::optional<std::filesystem::path> root);
    static std::optional<std::shared_ptr<os::defaults::Defaults>> defaultsOverride();
    // A nullptr inside makes the suite unavailable.
    static void setDefaultsOverride(std::optional<std::shared_ptr<os::defaults::Defaults>> defaults);
};

}  // namespace tavik::platform
