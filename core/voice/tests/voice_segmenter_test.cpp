/*
 * Feeds made-up level sequences to a VoiceSegmenter and pins both the frame at which a cut is
 * reported and the frame where it lands. Each test starts a fresh segmenter, because floor, pause
 * and last cut carry over from one push to the next. Where the moment of discovery matters, levels
 * go in one at a time through feed; otherwise a whole batch is pushed.
 */
#include "core/voice/voice_segmenter.h"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tavik::core {
namespace {

// Pushes the levels one frame at a time; (frame count after the push, cut) for every cut returned.
std::vector<std::pair<std::uint64_t, std::uint64_t>> feed(VoiceSegmenter& s, const std::vector<float>& levels,
                                                          std::uint64_t& count) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> cuts;
    // The count belongs to the caller, so frame numbers run on when the same segmenter is fed
    // several times.
    for (float v : levels) {
        ++count;
        if (auto c = s.push(std::span<const float>(&v, 1))) cuts.emplace_back(count, *c);
    }
    return cuts;
}

std::vector<float> frames(std::size_t n, float level) { return std::vector<float>(n, level); }

TEST(VoiceSegmenter, EmptyBatchChangesNothing) {
    VoiceSegmenter s;
    EXPECT_EQ(s.push({}), std::nullopt);
    EXPECT_FALSE(s.tail_worth_sending());
}

TEST(VoiceSegmenter, ConstantLevelCutsLikeSilence) {
    VoiceSegmenter s;
    std::uint64_t count = 0;
    auto cuts = feed(s, frames(1600, -30.0f), count);
    using Cut = std::pair<std::uint64_t, std::uint64_t>;
    // The first frame sets the floor to -30, so no frame is loud and one pause runs from frame 0.
    // At 800 frames its middle reaches 400, but the cut is lifted to 800 - 100 = 700. The pause
    // restarts there, and the same happens 700 frames later.
    EXPECT_EQ(cuts, (std::vector<Cut>{{800, 700}, {1500, 1400}}));
}

TEST(VoiceSegmenter, ForcedCutAtQuietestWindow) {
    VoiceSegmenter s;
    std::uint64_t count = 0;
    // One quiet frame holds the floor down: rising 0.02 dB a frame from -60, it is still near -40
    // at frame 1000, so -20 stays loud.
    std::vector<float> levels{-60.0f};
    auto loud = frames(1100, -20.0f);
    levels.insert(levels.end(), loud.begin(), loud.end());
    auto cuts = feed(s, levels, count);
    ASSERT_FALSE(cuts.empty());
    // The last 100 frames are equally loud, so the earliest window, 900..909, wins and its middle
    // is 905.
    EXPECT_EQ(cuts.front(), (std::pair<std::uint64_t, std::uint64_t>{1000, 905}));
}

TEST(VoiceSegmenter, BatchReturnsItsLastCut) {
    VoiceSegmenter s;
    auto levels = frames(1600, -30.0f);
    EXPECT_EQ(s.push(levels), 1400u);
}

TEST(VoiceSegmenter, PauseNeedsNineQuietFramesAndTailNeedsFifteen) {
    VoiceSegmenter s;
    std::uint64_t count = 0;
    std::vector<float> levels{-60.0f};
    auto add = [&](std::size_t n, float v) { levels.insert(levels.end(), n, v); };
    add(499, -20.0f);  // frames 1..499 loud
    add(8, -70.0f);    // 500..507: a pause too short
    add(92, -20.0f);   // 508..599
    EXPECT_TRUE(feed(s, levels, count).empty());

    // The ninth quiet frame cuts in the pause's middle, five frames back.
    auto cuts = feed(s, frames(9, -70.0f), count);
    using Cut = std::pair<std::uint64_t, std::uint64_t>;
    EXPECT_EQ(cuts, (std::vector<Cut>{{609, 604}}));
    // Only 5 frames follow the cut at 604, and the last speech, frame 599, lies before it.
    EXPECT_FALSE(s.tail_worth_sending());
    feed(s, frames(9, -70.0f), count);  // 14 frames after the cut
    EXPECT_FALSE(s.tail_worth_sending());
    feed(s, frames(1, -70.0f), count);  // 15
    EXPECT_TRUE(s.tail_worth_sending());
}

TEST(VoiceSegmenter, NotANumberCountsAsFloorOfMinus120) {
    // After the NaN the floor sits at -120 dB, so -100 dB rises more than 6 dB above it.
    VoiceSegmenter with_nan;
    std::vector<float> a{-100.0f, std::numeric_limits<float>::quiet_NaN(), -100.0f};
    with_nan.push(a);
    EXPECT_TRUE(with_nan.tail_worth_sending());

    VoiceSegmenter without;
    std::vector<float> b{-100.0f, -100.0f, -100.0f};
    without.push(b);
    EXPECT_FALSE(without.tail_worth_sending());
}

TEST(VoiceSegmenter, SpeechAfterLastCutMakesShortTailWorthSending) {
    VoiceSegmenter s;
    std::vector<float> levels{-40.0f, -40.0f, -30.0f};
    // The third level is 10 dB above the floor of -40, which counts as speech although three
    // frames are far below the 15-frame minimum.
    s.push(levels);
    EXPECT_TRUE(s.tail_worth_sending());
}

}  // namespace
}  // namespace tavik::core
