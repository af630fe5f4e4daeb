// Read-only access to large data files: a private mapping with read-ahead advice, and a whole-file
// read for tables that keep their own copy. Both accept regular files only and check them through
// a non-blocking descriptor first, so a path naming a FIFO or a device fails at once instead of
// waiting for a writer, and a file over the caller's size limit fails before any byte is read.
#pragma once

#include "os/files/files.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

namespace tavik::os::files {

inline constexpr std::uint64_t kNoSizeLimit = std::numeric_limits<std::uint64_t>::max();

// Opens `path` for reading without blocking and checks it: a non-regular file fails with EINVAL,
// a size of `size_limit` bytes or more with EFBIG. On success returns the descriptor (the caller
// closes it) and stores the size.
[[nodiscard]] Result<int> open_regular_file(const std::filesystem::path& path, std::uint64_t size_limit,
                                            std::uint64_t& size);

// The whole of a regular file smaller than `size_limit` bytes (a file that grows past the limit
// while being read fails as well).
[[nodiscard]] Result<std::string> read_regular_file(const std::filesystem::path& path,
                                                    std::uint64_t size_limit = kNoSizeLimit);

// A private, read-only mapping of a whole regular file, advised MADV_WILLNEED. The mapping lives
// as long as the object. The file must only ever be replaced by rename: truncating a mapped file
// in place makes a later read of the lost pages fault.
class MappedFile {
public:
    [[nodiscard]] static Result<MappedFile> open(const std::filesystem::path& path,
                                                 std::uint64_t size_limit = kNoSizeLimit);

    MappedFile() = default;
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    const unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::string_view bytes() const { return {reinterpret_cast<const char*>(data_), size_}; }

    // Reads one byte of every page, so later reads do not wait for the disk. Returns the number
    // of pages touched.
    std::size_t warm() const;

private:
    MappedFile(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
    void reset();

    const unsigned char* data_ = nullptr;  // null for an empty file
    std::size_t size_ = 0;
};

}  // namespace tavik::os::files
