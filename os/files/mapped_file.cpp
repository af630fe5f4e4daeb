/*
 * Opens regular files for reading and returns their content either as a string or as a memory
 * mapping. Both routes start in open_regular_file, which yields a descriptor and the size from
 * fstat; a Descriptor then closes it on each way out. read_regular_file takes that size as a first
 * guess and reads on to the end of the file, while MappedFile::open fixes the length of the
 * mapping at it. A MappedFile owns its pages: a move hands them over and reset() unmaps them.
 */
#include "os/files/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace tavik::os::files {
namespace {

// Closes at scope exit, so early returns need no close of their own. Keep one object per
// descriptor, since a copy would close it too.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

void advise_huge_pages(void* data, std::size_t size) {
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    if (size < 2 * kHuge) return;
    // Rounds inwards to 2 MiB borders, so the advice covers no memory outside the buffer: 5 MiB
    // starting at address 1 MiB gives the range from 2 to 6 MiB.
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHuge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);  // advice only
}

Result<int> open_regular_file(const std::filesystem::path& path, std::uint64_t size_limit, std::uint64_t& size) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return base::failure(file_error(errno, "cannot open", path));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved first because close() may overwrite errno.
        int code = errno;
        ::close(fd);
        return base::failure(file_error(code, "cannot inspect", path));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return base::failure(file_error(EINVAL, "not a regular file:", path));
    }
    // The limit itself is refused: with a limit of 5, a file of 5 bytes fails and one of 4 passes.
    if (static_cast<std::uint64_t>(st.st_size) >= size_limit) {
        ::close(fd);
        return base::failure(file_error(EFBIG, "too large:", path));
    }
    // Regular files ignore O_NONBLOCK for reads, but clear it so nothing depends on that.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    size = static_cast<std::uint64_t>(st.st_size);
    return fd;
}

Result<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t size_limit) {
    std::uint64_t size = 0;
    Descriptor d{TAVIK_TRY(open_regular_file(path, size_limit, size))};
    // Sized once from fstat: growing a large buffer would touch (and copy) its pages again.
    std::string out;
    out.reserve(static_cast<std::size_t>(size));
    // Must come between reserve and resize: resize writes zeros to the buffer, and the advice
    // helps only pages not yet touched.
    advise_huge_pages(out.data(), out.capacity());
    out.resize(static_cast<std::size_t>(size));
    std::size_t have = 0;
    while (have < out.size()) {
        ssize_t n = ::read(d.fd, out.data() + have, out.size() - have);
        if (n < 0) {
            if (errno == EINTR) continue;
            return base::failure(file_error(errno, "cannot read", path));
        }
        if (n == 0) break;  // shrank since fstat
        have += static_cast<std::size_t>(n);
    }
    out.resize(have);
    // Grown since fstat: read on in small steps, within the limit.
    char more[65536];
    for (;;) {
        ssize_t n = ::read(d.fd, more, sizeof more);
        if (n < 0) {
            if (errno == EINTR) continue;
            return base::failure(file_error(errno, "cannot read", path));
        }
        if (n == 0) break;
        // Tested before appending, so the result stays below the limit: 90 bytes held plus 10 read
        // fail at a limit of 100.
        if (out.size() + static_cast<std::size_t>(n) >= size_limit)
            return base::failure(file_error(EFBIG, "too large:", path));
        out.append(more, static_cast<std::size_t>(n));
    }
    return out;
}

Result<MappedFile> MappedFile::open(const std::filesystem::path& path, std::uint64_t size_limit) {
    std::uint64_t size = 0;
    Descriptor d{TAVIK_TRY(open_regular_file(path, size_limit, size))};
    // mmap rejects a length of zero, so an empty file becomes a default object with null data.
    if (size == 0) return MappedFile();
    if (size > static_cast<std::uint64_t>(SIZE_MAX)) return base::failure(file_error(EFBIG, "too large:", path));
    // The mapping stays valid after the descriptor is closed on return.
    void* p = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, d.fd, 0);
    if (p == MAP_FAILED) return base::failure(file_error(errno, "cannot map", path));
    ::madvise(p, static_cast<std::size_t>(size), MADV_WILLNEED);  // advice only: failure is harmless
    return MappedFile(static_cast<const unsigned char*>(p), static_cast<std::size_t>(size));
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    // Without this test a self-move would unmap the pages it is about to keep.
    if (this != &other) {
        reset();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

MappedFile::~MappedFile() { reset(); }

void MappedFile::reset() {
    if (data_) ::munmap(const_cast<unsigned char*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
}

std::size_t MappedFile::warm() const {
    long page = ::sysconf(_SC_PAGESIZE);
    std::size_t stride = page > 4096 ? static_cast<std::size_t>(page) : 4096;
    std::size_t pages = 0;
    unsigned char sink = 0;
    // The volatile read stops the compiler from dropping the load. With 4096-byte pages, 12305
    // bytes are touched at 0, 4096, 8192 and 12288, which returns 4.
    for (std::size_t at = 0; at < size_; at += stride, ++pages)
        sink ^= *static_cast<const volatile unsigned char*>(data_ + at);
    (void)sink;
    return pages;
}

}  // namespace tavik::os::files
