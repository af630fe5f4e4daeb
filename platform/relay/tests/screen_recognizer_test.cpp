// Recognition of drawn chat screens, through segmentation and the scroll collector.
#include "platform/relay/screen_recognizer.h"

#include "chat_picture.h"
#include "platform/relay/scroll_collector.h"
#include "platform/relay/segmenter.h"
#include "testing/qt/qt_fixture.h"
#include "testing/temp_container.h"

#include <QTransform>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

namespace tavik::platform {
namespace {

// Tesseract's OpenMP threads spin while they wait; on a machine shared by parallel tests that
// makes one recognition take minutes. The thread limit is read when the runtime loads, so the
// binary restarts itself once with it set.
const bool singleThreaded = [] {
    // The variable is set before the restart, so the second run leaves here. Without this test the
    // binary would restart itself forever.
    if (std::getenv("OMP_THREAD_LIMIT")) return true;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    // Arguments in this file end with a zero byte, and at moves past it each time. For "t\0-x\0"
    // the loop yields "t" and "-x", then at equals the size and it ends. An empty argument is kept
    // as an empty string, so positions do not shift.
    for (std::size_t at = 0, end; at < all.size(); at = end + 1) {
        end = all.find('\0', at);
        if (end == std::string::npos) end = all.size();
        args.push_back(all.substr(at, end - at));
    }
    std::vector<char*> argv;
    // Pointers are taken only once args is complete, because a growing vector may move its strings
    // and leave earlier pointers dangling. execv needs the null pointer as the end mark.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    setenv("OMP_THREAD_LIMIT", "1", 1);
    // On success execv does not return: the process starts again with the same arguments, before
    // any test has run.
    execv("/proc/self/exe", argv.data());
    return false;  // exec failed: run as we are
}();

using Side = SegmentSnapshot::Side;
using testing::ChatLine;

// Sides alternate and the scripts are mixed, so one picture exercises both text models and both
// bubble edges.
const std::vector<ChatLine> chat = {
    {"你好今天有空吗", false}, {"有空怎么了", true},  {"Let us have lunch", false},
    {"Sounds great", true},     {"我们去吃面条吧", false}, {"好的中午见", true},
};

std::vector<std::pair<std::string, Side>> messages(const std::vector<SegmentSnapshot>& segments) {
    std::vector<std::pair<std::string, Side>> out;
    // A segment without a side is counted as other, so a side that was not found shows up as a
    // mismatch only for lines that are mine.
    for (const auto& s : segments) out.emplace_back(s.text, s.side.value_or(Side::other));
    return out;
}

std::vector<std::pair<std::string, Side>> expected(const std::vector<ChatLine>& lines) {
    std::vector<std::pair<std::string, Side>> out;
    for (const auto& l : lines) out.emplace_back(l.text, l.mine ? Side::me : Side::other);
    return out;
}

std::vector<TextBlock> recognize(const QImage& image, int orientation = 1) {
    // The converted image stays in a local variable because the pixel buffer receives only a
    // pointer into it. The row length is passed on its own, since rows of an image may be padded.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);  // BGRA bytes on this machine
    auto blocks = ScreenRecognizer::recognize(
        PixelBuffer{argb.constBits(), argb.width(), argb.height(), static_cast<std::size_t>(argb.bytesPerLine())},
        orientation);
    // A failure is recorded with its message and yields an empty list, so the caller goes on
    // without reading a value that is not there.
    EXPECT_TRUE(blocks.ok()) << (blocks.ok() ? "" : blocks.error().message);
    return blocks.ok() ? blocks.value() : std::vector<TextBlock>{};
}

class ScreenRecognizerTest : public tavik::testing::TempContainerTest {};

TEST(ScreenRecognizerLanguagesTest, TargetsAndModels) {
    // The target language is appended to the Chinese and English pair, and English as a target is
    // not listed twice.
    EXPECT_EQ(ScreenRecognizer::languages("ja"), (std::vector<std::string>{"zh-Hans", "en-US", "ja-JP"}));
    EXPECT_EQ(ScreenRecognizer::languages("en"), (std::vector<std::string>{"zh-Hans", "en-US"}));
    EXPECT_EQ(ScreenRecognizer::models(ScreenRecognizer::languages("ja")), "chi_sim+eng+jpn");
    // Blanks between Chinese characters and around full-width punctuation go, while those between
    // English words and where the two scripts meet stay.
    EXPECT_EQ(ScreenRecognizer::cleanLine("你 好 ， 世界\n"), "你好，世界");
    EXPECT_EQ(ScreenRecognizer::cleanLine("Hello world 你 好 ok\n"), "Hello world 你好 ok");
}

TEST_F(ScreenRecognizerTest, AChatComesBackAsItsMessagesWithTheirSides) {
    const QImage picture = testing::drawChat(chat, 720, 1400);
    const auto blocks = recognize(picture);
    // No keyboard cut is passed, so the whole picture goes through segmentation.
    EXPECT_EQ(messages(Segmenter::segment(blocks, "cap", std::nullopt)), expected(chat));
    for (const auto& b : blocks) {
        EXPECT_GE(b.x, 0);
        // Coordinates are fractions of the picture, and the small slack absorbs rounding when x
        // and width are added.
        EXPECT_LE(b.x + b.width, 1 + 1e-9);
        ASSERT_TRUE(b.confidence);
        EXPECT_GT(*b.confidence, 0.5);
    }
    ASSERT_FALSE(blocks.empty());
    // The first line's box: baseline 260 of 1400, so its bottom edge lies near 1 - 268/1400.
    EXPECT_NEAR(blocks.front().y, 1 - 268.0 / 1400, 0.01);
    // Text from the other side starts 48 pixels in, about 0.067 of the width of 720.
    EXPECT_NEAR(blocks.front().x, 48.0 / 720, 0.01);

    // Stored a quarter turn to the left, shown turned right: orientation 6 restores it.
    const QImage stored = picture.transformed(QTransform().rotate(-90));
    // The stored picture is 1400 wide and 720 high. The sides come out right only if the blocks
    // are given in the coordinates of the upright picture.
    EXPECT_EQ(messages(Segmenter::segment(recognize(stored, 6), "cap", std::nullopt)), expected(chat));

    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    // Orientations follow the EXIF numbering from 1 to 8, so 9 has to be an error rather than be
    // read as upright.
    EXPECT_FALSE(ScreenRecognizer::recognize(
                     Bitmap{rgba.constBits(), rgba.width(), rgba.height(), static_cast<std::size_t>(rgba.bytesPerLine())}, 9)
                     .ok());
    EXPECT_FALSE(ScreenRecognizer::recognize(Bitmap{nullptr, 0, 0, 0}, 1).ok());
}

TEST_F(ScreenRecognizerTest, MissingModelsAreAnError) {
    // Tesseract looks for its models under this variable, so it has to be set before the new
    // thread loads an engine.
    temp_.set_env("TESSDATA_PREFIX", temp_.root().string());
    // Four bytes for each of 16 by 16 pixels, which makes the row length passed below 64.
    const std::vector<std::uint8_t> white(16 * 16 * 4, 255);
    std::optional<bool> failed;
    // A fresh thread loads its own engine, from the empty model folder.
    std::thread([&] { failed = !ScreenRecognizer::recognize(Bitmap{white.data(), 16, 16, 64}, 1).ok(); }).join();
    // The optional stays empty if the thread never stored a result, so this also proves that the
    // call finished.
    EXPECT_EQ(failed, true);
}

TEST_F(ScreenRecognizerTest, TwoOverlappingScreensJoinIntoOneTranscript) {
    std::vector<ChatLine> longer = chat;
    longer.push_back({"明天再说吧", false});
    longer.push_back({"知道了谢谢", true});
    // The first screen holds messages 0 to 5 and the second 2 to 7. Four are shared, so the join
    // reports two new ones.
    const std::vector<ChatLine> first(longer.begin(), longer.begin() + 6);
    const std::vector<ChatLine> second(longer.begin() + 2, longer.end());
    ScrollCollector collector;
    EXPECT_EQ(collector.add(Segmenter::segment(recognize(testing::drawChat(first, 720, 1400)), "a", std::nullopt)).kind,
              ScrollCollector::Outcome::Kind::started);
    EXPECT_EQ(collector.add(Segmenter::segment(recognize(testing::drawChat(second, 720, 1400)), "b", std::nullopt)),
              (ScrollCollector::Outcome{ScrollCollector::Outcome::Kind::joined, 2}));
    EXPECT_EQ(messages(collector.snapshots("col")), expected(longer));
}

}  // namespace
}  // namespace tavik::platform
