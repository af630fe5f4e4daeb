// POSIX implementation of os/files.
#include "os/files/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace tavik::os::files {
namespace {


// Reads errno, so call it directly after the failing call, before anything else can change errno.
base::Failure<FileError> fail(std::string_view what, const std::filesystem::path& path) {
    return base::failure(file_error(errno, what, path));
}

// write() may take fewer bytes than asked, so the loop carries on with the rest. On false, errno
// still holds the cause for the caller.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

void sync_directory(const std::filesystem::path& dir) {
    // A bare file name has an empty parent path, which stands for the current directory.
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);  // best effort: the rename already happened
    ::close(fd);
}

// Keeps names made within one process distinct even if two random parts are equal.
std::atomic<uint64_t> temp_counter{0};

}  // namespace

FileError file_error(int code, std::string_view what, const std::filesystem::path& path) {
    std::string message(what);
    message += ' ';
    message += path.string();
    message += ": ";
    message += std::strerror(code);
    return FileError{code, std::move(message)};
}

Result<std::string> read_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail("cannot open", path);
    std::string out;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first because close() may overwrite errno.
            int code = errno;
            ::close(fd);
            return base::failure(file_error(code, "cannot read", path));
        }
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

std::filesystem::path temporary_path_for(const std::filesystem::path& path) {
    uint32_t random = 0;
    // Does not wait for the system's random pool. If no bytes are available, a stack address mixed
    // with processor time stands in, and the process id and counter still separate the names.
    if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random) {
        random = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&random)) ^ static_cast<uint32_t>(::clock());
    }
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%ld-%llu-%08x.tmp", static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(temp_counter.fetch_add(1) + 1), random);
    std::filesystem::path temp = path;
    temp += suffix;
    return temp;
}

Result<void> write_atomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    std::filesystem::path temp = temporary_path_for(path);
    // O_EXCL makes a name clash an error instead of writing into a file someone else is using. The
    // file sits beside the target because rename() cannot cross file systems.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return fail("cannot create a temporary file for", path);
    // Common exit for each failure after the open: it keeps the errno of the failed step, since
    // the close and unlink that follow may change it.
    auto abandon = [&](std::string_view what) {
        int code = errno;
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return base::failure(file_error(code, what, path));
    };
    // open() masks the mode with the umask, so the exact mode is set here.
    if (::fchmod(fd, mode) != 0) return abandon("cannot set the mode of");
    if (!write_all(fd, bytes)) return abandon("cannot write");
    // The data must reach the disk before the rename; otherwise a crash could leave the final name
    // pointing at an empty or partial file.
    if (::fsync(fd) != 0) return abandon("cannot sync");
    int closed = ::close(fd);
    // The descriptor is gone even if close() reported an error. Closing it again in abandon could
    // hit a number another thread has since been given.
    fd = -1;
    if (closed != 0) return abandon("cannot write");
    if (::rename(temp.c_str(), path.c_str()) != 0) return abandon("cannot replace");
    // The rename is a change to the directory, so it is the directory that needs syncing for the
    // new name to survive a crash.
    sync_directory(path.parent_path());
    return {};
}

Result<void> ensure_directory(const std::filesystem::path& path, mode_t mode) {
    if (path.empty()) return base::failure(FileError{ENOENT, "cannot create an empty directory path"});
    std::filesystem::path current;
    // Builds the path up one component at a time: "/a/b" is checked as "/", "/a" and then "/a/b",
    // and each missing level is created before the next is looked at.
    for (const auto& part : path.lexically_normal()) {
        if (part.empty()) continue;  // trailing separator
        current /= part;
        struct stat st;
        if (::stat(current.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return base::failure(file_error(ENOTDIR, "cannot create directory", current));
            continue;
        }
        if (errno != ENOENT) return fail("cannot inspect", current);
        if (::mkdir(current.c_str(), mode) != 0) {
            // Another process or thread made the directory between the stat and the mkdir. It
            // counts as existing, so its mode is not touched.
            if (errno == EEXIST && ::stat(current.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;  // a racing creator
            return fail("cannot create directory", current);
        }
        // mkdir() applies the umask, so the mode is set again on the directory just created.
        if (::chmod(current.c_str(), mode) != 0) return fail("cannot set the mode of", current);
    }
    return {};
}

Result<std::filesystem::path> move_aside(const std::filesystem::path& path, int64_t now_ms) {
    std::filesystem::path base_name = path;
    base_name += ".corrupt-" + std::to_string(now_ms);
    // The first try has no number, then "-1" to "-999" follow; if all of them are taken, the
    // result is EEXIST.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::filesystem::path target = base_name;
        if (attempt > 0) target += "-" + std::to_string(attempt);
        // RENAME_NOREPLACE has the kernel check for the target and rename in one step, so a file
        // appearing at the last moment is not overwritten.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
        if (errno == EEXIST) continue;
        if (errno == EINVAL || errno == ENOSYS) {
            // The file system cannot refuse replacement atomically: check, then rename.
            struct stat st;
            // lstat() does not follow links, so even a dangling symbolic link counts as a name
            // already taken.
            if (::lstat(target.c_str(), &st) == 0) continue;
            if (::rename(path.c_str(), target.c_str()) == 0) return target;
        }
        return fail("cannot move aside", path);
    }
    return base::failure(file_error(EEXIST, "cannot move aside", path));
}

// ---- FileLock

namespace {

Result<int> open_lock_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return fail("cannot open lock file", path);
    return fd;
}

}  // namespace

Result<FileLock> FileLock::acquire(const std::filesystem::path& path) {
    int fd = TAVIK_TRY(open_lock_file(path));
    // A blocking flock() can be interrupted by a signal before the lock is granted; it is then
    // simply asked for again.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        int code = errno;
        ::close(fd);
        return base::failure(file_error(code, "cannot lock", path));
    }
    return FileLock(fd, path);
}

Result<std::optional<FileLock>> FileLock::try_acquire(const std::filesystem::path& path) {
    int fd = TAVIK_TRY(open_lock_file(path));
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        int code = errno;
        ::close(fd);
        // A lock held elsewhere is a normal outcome, returned as success with an empty optional,
        // so callers can tell it from a real error.
        if (code == EWOULDBLOCK) return std::optional<FileLock>();
        return base::failure(file_error(code, "cannot lock", path));
    }
    return std::optional<FileLock>(FileLock(fd, path));
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs to
// this object.
FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    // Without this check, assigning an object to itself would release the lock it holds.
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release() {
    if (fd_ < 0) return;
    // Closing the only descriptor of this open file description drops the lock.
    ::close(fd_);
    // Makes a second release(), or the destructor after an explicit one, do nothing.
    fd_ = -1;
}

}  // namespace tavik::os::files
