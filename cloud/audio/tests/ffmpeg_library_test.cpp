// Opening FFmpeg by name: a broken or missing library file and a library without one of our
// functions are errors that name the library and say why, and the installed libraries open.
// Paths with a slash are opened as files even while FFmpeg is mapped (this binary links it).
// The table's fields are read by name here: FFmpeg's names stay unmapped.
#define TAVIK_FFMPEG_LIBRARY_IMPLEMENTATION
#include "cloud/audio/ffmpeg_library.h"

#include "testing/temp_container.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tavik::cloud {
namespace {

class FFmpegLibraryTest : public tavik::testing::TempContainerTest {};

TEST_F(FFmpegLibraryTest, AnUnusableLibraryIsAnErrorNamingItAndWhy) {
    const FFmpegLibraryNames installed = FFmpegLibraryNames::installed();
    const auto broken = temp_.root() / installed.avcodec;
    std::ofstream(broken) << std::string(256, 'x');
    const auto missing = temp_.root() / "gone" / installed.avformat;

    struct Row {
        const char* name;
        FFmpegLibraryNames names;
        std::string says;  // what the error says after the library's name
    };
    FFmpegLibraryNames brokenCodec = installed;
    brokenCodec.avcodec = broken.string();
    FFmpegLibraryNames missingFormat = installed;
    missingFormat.avformat = missing.string();
    // The utilities library in the codec library's place: it opens, and lacks the codec's functions.
    FFmpegLibraryNames wrongCodec = installed;
    wrongCodec.avcodec = installed.avutil;
    for (const Row& row : std::vector<Row>{
             {"broken file", brokenCodec, "FFmpeg 的 " + broken.string() + " 载入不了：" + broken.string() + ": invalid ELF header"},
             {"missing file", missingFormat, "FFmpeg 的 " + missing.string() + " 载入不了：" + missing.string() +
                                                 ": cannot open shared object file: No such file or directory"},
             {"missing function", wrongCodec, "FFmpeg 的 " + installed.avutil + " 里没有 av_packet_alloc"},
         }) {
        SCOPED_TRACE(row.name);
        auto opened = openFFmpeg(row.names);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), (AudioError{kLibraryError, row.says}));
    }

    auto opened = openFFmpeg(installed);
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_NE(opened.value().avcodec_open2, nullptr);
    EXPECT_NE(opened.value().swr_init, nullptr);
    ASSERT_TRUE(loadFFmpeg());
    EXPECT_EQ(ffmpeg().avformat_write_header, opened.value().avformat_write_header);
}

}  // namespace
}  // namespace tavik::cloud
