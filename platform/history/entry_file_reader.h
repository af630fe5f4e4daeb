// Reads many small files of one directory. A batch's opens, reads and closes go to the kernel in
// one io_uring submission, on descriptors that never enter the process's file table; where
// io_uring is missing or refused (an old kernel, a seccomp filter, the sysctl, a descriptor limit
// below a batch's slots), and for a file that does not fit its first read or that the batch could
// not read, the file is read with plain calls. Either way only regular files are read: a symlink
// is not followed, and a FIFO or a device never holds the reader up.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tavik::platform {

class EntryFileReader {
public:
    enum class Mode { batched, plain };
    struct File {
        const char* name;    // a name in the directory
        unsigned char type;  // its d_type; DT_UNKNOWN where the listing could not tell
    };
    static constexpr std::size_t kBatch = 32;
    static constexpr std::size_t kFirstRead = 4096;  // entry files are a few hundred bytes

    // `dirfd` stays the caller's and must outlive the reader. A reader belongs to one thread.
    explicit EntryFileReader(int dirfd, Mode mode = Mode::batched);
    ~EntryFileReader();
    EntryFileReader(const EntryFileReader&) = delete;
    EntryFileReader& operator=(const EntryFileReader&) = delete;

    // Whether batches go through io_uring.
    bool batched() const { return ring_ != nullptr; }
    // How many files were read with plain calls so far.
    std::size_t plainReads() const { return plainReads_; }

    // Reads `files` (at most kBatch) and hands each one's whole content, or nullopt when it is not
    // a regular file or cannot be read, to visit(index in files, bytes); the bytes are valid
    // during that call only.
    using Visit = std::function<void(std::size_t, std::optional<std::string_view>)>;
    void read(std::span<const File> files, const Visit& visit);

private:
    struct Ring;
    std::optional<std::string_view> readPlain(const File& file, bool checkType);

    int dirfd_;
    std::unique_ptr<Ring> ring_;
    std::vector<char> buf_;  // the plain reads', grown only by a file that fills it
    std::size_t plainReads_ = 0;
};

}  // namespace tavik::platform
