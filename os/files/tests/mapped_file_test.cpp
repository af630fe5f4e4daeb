/*
 * Checks the mapping and the whole-file read side by side, since both must accept and refuse the
 * same files. The cases cover content, moves, empty and missing files, things that are not regular
 * files, and sizes at the limit. Files come from write_atomically except the huge one, which is
 * only given a length.
 */
#include "os/files/mapped_file.h"

#include "testing/temp_container.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

namespace tavik::os::files {
namespace {

namespace fs = std::filesystem;

class MappedFileTest : public tavik::testing::TempContainerTest {
protected:
    fs::path path(const char* name) const { return temp_.root() / name; }
    void write(const fs::path& p, const std::string& bytes) { ASSERT_TRUE(write_atomically(p, bytes).ok()); }
};

TEST_F(MappedFileTest, MapsAndReadsRegularFiles) {
    // 12305 bytes: three pages of 4096 and 17 bytes of a fourth, which is why warm() is expected
    // to return 4.
    std::string bytes(3 * 4096 + 17, 'x');
    // Lies in the second page, so a mapping that repeated the first page would not compare equal.
    bytes[5000] = 'y';
    write(path("table"), bytes);
    auto mapped = MappedFile::open(path("table"));
    ASSERT_TRUE(mapped.ok()) << mapped.error().message;
    EXPECT_EQ(mapped->bytes(), bytes);
    EXPECT_EQ(mapped->warm(), 4u);
    MappedFile moved = std::move(mapped.value());
    EXPECT_EQ(moved.size(), bytes.size());
    // The source of a move must be empty, or both objects would unmap the same pages.
    EXPECT_EQ(mapped->size(), 0u);

    auto read = read_regular_file(path("table"));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, bytes);

    write(path("empty"), "");
    auto empty = MappedFile::open(path("empty"));
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty->size(), 0u);
    EXPECT_EQ(empty->warm(), 0u);
    EXPECT_EQ(read_regular_file(path("empty")).value(), "");

    EXPECT_EQ(MappedFile::open(path("missing")).error().code, ENOENT);
    EXPECT_EQ(read_regular_file(path("missing")).error().code, ENOENT);
}

TEST_F(MappedFileTest, RefusesWhatIsNotARegularFileWithoutBlocking) {
    // Nobody ever writes to this FIFO: a blocking open would wait for ever.
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    fs::create_directory(path("dir"));
    // One FIFO, one directory and one character device; each opens for reading, so the refusal
    // comes from the file type check.
    for (const fs::path& p : {path("fifo"), path("dir"), fs::path("/dev/null")}) {
        EXPECT_EQ(MappedFile::open(p).error().code, EINVAL) << p;
        EXPECT_EQ(read_regular_file(p).error().code, EINVAL) << p;
    }
}

TEST_F(MappedFileTest, RefusesFilesAtTheSizeLimitBeforeReading) {
    // A sparse file of exactly 4 GiB takes no disk space; reading it would take minutes.
    constexpr std::uint64_t k4GiB = std::uint64_t{1} << 32;
    int fd = ::open(path("huge").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(k4GiB)), 0);
    ::close(fd);
    // The limit equals the size here, which is the smallest size that must be refused.
    EXPECT_EQ(read_regular_file(path("huge"), k4GiB).error().code, EFBIG);
    EXPECT_EQ(MappedFile::open(path("huge"), k4GiB).error().code, EFBIG);

    write(path("small"), "12345");
    EXPECT_EQ(read_regular_file(path("small"), 5).error().code, EFBIG);
    EXPECT_EQ(read_regular_file(path("small"), 6).value(), "12345");
}

}  // namespace
}  // namespace tavik::os::files
