// Files as the stores need them: whole-file reads, atomic replacement, directories with fixed
// modes, moving an undecodable file aside, and an exclusive lock file shared by processes.
#pragma once

#include "base/result.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavik::os::files {

struct FileError {
    int code = 0;         // errno; ENOENT when the file is missing
    std::string message;  // names the path and the failing step

    bool operator==(const FileError&) const = default;
};

template <class T>
using Result = base::Result<T, FileError>;

// An error for errno `code` while doing `what` to `path`: "<what> <path>: <strerror>".
FileError file_error(int code, std::string_view what, const std::filesystem::path& path);

// The whole file. A missing file fails with code ENOENT.
[[nodiscard]] Result<std::string> read_file(const std::filesystem::path& path);

// Writes `bytes` to a uniquely named temporary file beside `path` ("<name>.<pid>-<n>-<random>.tmp"),
// syncs it and renames it over `path`, so readers see the old file or the new one, never a mix.
// On failure the temporary file is removed and the old file is left as it was.
[[nodiscard]] Result<void> write_atomically(const std::filesystem::path& path, std::string_view bytes,
                                            mode_t mode = 0600);

// mkdir -p. Directories it creates get exactly `mode` (whatever the umask); existing ones are
// left alone. Fails with ENOTDIR when something on the way is not a directory.
[[nodiscard]] Result<void> ensure_directory(const std::filesystem::path& path, mode_t mode = 0700);

// Renames `path` to "<name>.corrupt-<now_ms>" in the same directory and returns the new path.
// Never replaces an earlier file of that name: a clash gets "-1", "-2", ... appended.
[[nodiscard]] Result<std::filesystem::path> move_aside(const std::filesystem::path& path, int64_t now_ms);

// The unique temporary name write_atomically uses for `path` (exposed for stores that write
// through their own descriptor).
std::filesystem::path temporary_path_for(const std::filesystem::path& path);

// An exclusive flock(2) on a lock file (created 0600 when missing, never deleted). Because each
// holder opens the file itself, the lock also excludes other threads of this process.
// The lock is released when the object dies (or its holder process ends). Not reentrant: a thread
// that acquires a lock it already holds waits for itself. A child forked while the lock is held
// shares it until the child closes it (exec closes it).
class FileLock {
public:
    // Waits until the lock is free.
    [[nodiscard]] static Result<FileLock> acquire(const std::filesystem::path& path);
    // nullopt when someone else holds it.
    [[nodiscard]] static Result<std::optional<FileLock>> try_acquire(const std::filesystem::path& path);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    const std::filesystem::path& path() const { return path_; }
    void release();

private:
    FileLock(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    std::filesystem::path path_;
};

}  // namespace tavik::os::files
