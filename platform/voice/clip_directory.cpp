/*
 * Picks the first usable candidate for the clip directory, the runtime directory before the group
 * container, and puts each through the same check, which creates it or narrows its mode. A
 * candidate that fails the check falls through to the next one rather than ending the search.
 */
#include "platform/voice/clip_directory.h"

#include "os/container/container.h"
#include "os/files/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace tavik::platform {

bool privateDirectory(const std::filesystem::path& dir) {
    if (!os::files::ensure_directory(dir, 0700)) return false;
    struct stat st{};
    // lstat describes a symbolic link itself, so a link to a directory fails S_ISDIR here.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    if ((st.st_mode & 0077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return false;
    return true;
}

std::optional<std::filesystem::path> voiceClipDirectory() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
        std::error_code ec;
        if (std::filesystem::is_directory(runtime, ec)) {
            auto dir = std::filesystem::path(runtime) / "tavik";
            if (privateDirectory(dir)) return dir;
        }
    }
    if (auto container = os::container::group_container()) {
        auto dir = *container / "voice-clips";
        if (privateDirectory(dir)) return dir;
    }
    return std::nullopt;
}

}  // namespace tavik::platform
