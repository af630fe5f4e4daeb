// The batch reader against the plain reads it stands in for, over a directory of every kind of
// name a history directory can hold.
#include "platform/history/entry_file_reader.h"

#include "testing/temp_container.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace tavik::platform {
namespace {
namespace fs = std::filesystem;
using File = EntryFileReader::File;

class EntryFileReaderTest : public tavik::testing::TempContainerTest {
protected:
    void SetUp() override {
        dir_ = temp_.root() / "entries";
        fs::create_directories(dir_);
        // More than two batches of files, sized around the first read, each with its own bytes.
        const std::size_t first = EntryFileReader::kFirstRead;
        const std::size_t sizes[] = {0, 1, 200, first - 1, first, first + 1, 2 * first, 300000};
        for (int i = 0; i < 90; ++i) {
            std::string bytes(sizes[i % std::size(sizes)], static_cast<char>('a' + i % 26));
            bytes += std::to_string(i);
            put("f" + std::to_string(i) + ".json", bytes);
        }
        put("outside", "not through a link");
        fs::create_symlink(dir_ / "outside", dir_ / "link.json");
        fs::create_directories(dir_ / "dir.json");
        ASSERT_EQ(::mkfifo((dir_ / "fifo.json").c_str(), 0600), 0);
        dirfd_ = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(dirfd_, 0);
    }
    void TearDown() override {
        if (dirfd_ >= 0) ::close(dirfd_);
    }
    void put(const std::string& name, const std::string& bytes) {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
        expected_[name] = bytes;
    }

    // The directory's names with the types its listing gives (or DT_UNKNOWN for every one), and
    // a name that is gone.
    std::vector<std::pair<std::string, unsigned char>> listing(bool typed) const {
        std::vector<std::pair<std::string, unsigned char>> out;
        DIR* d = ::opendir(dir_.c_str());
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") out.emplace_back(name, typed ? e->d_type : static_cast<unsigned char>(DT_UNKNOWN));
        }
        ::closedir(d);
        out.emplace_back("gone.json", typed ? DT_REG : DT_UNKNOWN);
        return out;
    }

    // Every name's bytes as `reader` reads them, a batch at a time.
    std::map<std::string, std::optional<std::string>> readAll(EntryFileReader& reader, bool typed) const {
        auto names = listing(typed);
        std::map<std::string, std::optional<std::string>> out;
        for (std::size_t begin = 0; begin < names.size(); begin += EntryFileReader::kBatch) {
            std::vector<File> files;
            for (std::size_t i = begin; i < std::min(names.size(), begin + EntryFileReader::kBatch); ++i)
                files.push_back({names[i].first.c_str(), names[i].second});
            reader.read(files, [&](std::size_t k, std::optional<std::string_view> bytes) {
                EXPECT_FALSE(out.contains(files.at(k).name));
                out[files.at(k).name] = bytes ? std::optional<std::string>(*bytes) : std::nullopt;
            });
        }
        return out;
    }

    std::map<std::string, std::optional<std::string>> expected() const {
        std::map<std::string, std::optional<std::string>> out;
        for (const auto& [name, bytes] : expected_) out[name] = bytes;
        for (const char* name : {"link.json", "dir.json", "fifo.json", "gone.json"}) out[name] = std::nullopt;
        return out;
    }

    fs::path dir_;
    int dirfd_ = -1;
    std::map<std::string, std::string> expected_;
};

// Only regular files are read, whole whatever their size; a FIFO (even one listed without its
// type, which takes an open) never holds the reader up, and a symlink is not followed.
TEST_F(EntryFileReaderTest, PlainReadsRegularFilesOnly) {
    EntryFileReader reader(dirfd_, EntryFileReader::Mode::plain);
    EXPECT_FALSE(reader.batched());
    EXPECT_EQ(readAll(reader, true), expected());
    EXPECT_EQ(readAll(reader, false), expected());
}

// Batches read the same as plain reads, batch after batch on the same slots; only what did not
// fit the first read, or was not there, is left to plain reads.
TEST_F(EntryFileReaderTest, BatchedReadsMatchPlainReads) {
    EntryFileReader reader(dirfd_);
    if (!reader.batched()) GTEST_SKIP() << "io_uring is not available here";
    EXPECT_EQ(readAll(reader, true), expected());
    std::size_t large = 0;
    for (const auto& [name, bytes] : expected_) large += bytes.size() >= EntryFileReader::kFirstRead;
    EXPECT_EQ(reader.plainReads(), large + 1);  // and "gone.json"
    EXPECT_EQ(readAll(reader, false), expected());
    EXPECT_TRUE(reader.batched());
}

// Fewer descriptors allowed than a batch has slots: plain reads, and the process's limit is left
// as it was (liburing would raise it to register the slots).
TEST_F(EntryFileReaderTest, LowDescriptorLimitReadsPlainAndKeepsTheLimit) {
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit low = before;
    low.rlim_cur = EntryFileReader::kBatch - 1;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::optional<EntryFileReader> reader;
    reader.emplace(dirfd_);
    rlimit during{};
    ::getrlimit(RLIMIT_NOFILE, &during);
    const bool batched = reader->batched();
    const auto got = readAll(*reader, true);
    reader.reset();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
    EXPECT_EQ(during.rlim_cur, low.rlim_cur);
    EXPECT_FALSE(batched);
    EXPECT_EQ(got, expected());
}

// A listing is only a hint: a name listed as a file that is now a symlink or a FIFO is not
// followed, and does not hold the reader up, in either mode.
TEST_F(EntryFileReaderTest, NamesThatChangedSinceTheListing) {
    for (auto mode : {EntryFileReader::Mode::plain, EntryFileReader::Mode::batched}) {
        EntryFileReader reader(dirfd_, mode);
        const File files[] = {{"link.json", DT_REG}, {"fifo.json", DT_REG}, {"f2.json", DT_REG}};
        std::map<std::size_t, std::optional<std::string>> got;
        reader.read(files, [&](std::size_t k, std::optional<std::string_view> bytes) {
            got[k] = bytes ? std::optional<std::string>(*bytes) : std::nullopt;
        });
        EXPECT_EQ(got[0], std::nullopt);
        EXPECT_EQ(got[1].value_or(""), "");  // nothing to read from a FIFO without a writer
        EXPECT_EQ(got[2], expected_["f2.json"]);
    }
}

}  // namespace
}  // namespace tavik::platform
