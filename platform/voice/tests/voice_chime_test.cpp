// Chime samples against values rendered independently by tools/chime_golden.py.
#include "platform/voice/voice_chime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <unordered_map>

namespace tavik::platform {
namespace {

// 64-bit FNV-1a over the raw float bits, so one changed bit in one sample, even 0.0 turning into
// -0.0, alters the result. The XOR comes before the multiply; swapping them gives a different hash
// and breaks the stored checksums.
std::uint64_t fnv1a64(const std::vector<float>& samples) {
    std::uint64_t h = 0xCBF29CE484222325ULL;
    for (float v : samples) {
        std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
        for (int b = 0; b < 4; ++b) {  // little-endian byte order, as the script packs them
            h ^= (bits >> (8 * b)) & 0xFF;
            h *= 0x100000001B3ULL;
        }
    }
    return h;
}

// One chime's expected rendering. The checksum covers the whole buffer but cannot say where a
// difference lies; the listed samples and the peak narrow that down.
struct Golden {
    VoiceChime chime;
    std::uint64_t checksum;
    std::size_t peakIndex;
    double unfadedLast;  // normalised value of the last sample before the release fade
    std::vector<std::pair<std::size_t, std::uint32_t>> samples;  // index, float bits
};

const std::vector<Golden>& goldens() {
    static const std::vector<Golden> table{
        {VoiceChime::start, 0xDA47F8DD2EA9363EULL, 4338, -0.0020936536680824526,
         {{1, 0x32CFAF68}, {100, 0x3C1E0421}, {575, 0xBD89683C}, {576, 0xBD8E395B}, {4080, 0xBD24A9EF},
          {4656, 0xBCE43962}, {9600, 0xBCD44A13}, {9601, 0xBCC95C6F}, {12959, 0xAFFB8E82}}},
        {VoiceChime::stop, 0x7372BD9C1E8D9FBAULL, 4845, 0.0013336329867713165,
         {{1, 0x3327A502}, {100, 0xBD04A467}, {575, 0xBD998F7F}, {576, 0xBD8E16FB}, {4080, 0xBBB2911B},
          {4656, 0xBB899C42}, {9600, 0x3C32FFE7}, {9601, 0x3C49EC5E}, {12959, 0x2FA03D19}}},
    };
    return table;
}

TEST(VoiceChime, SamplesMatchIndependentRendering) {
    for (const Golden& g : goldens()) {
        SCOPED_TRACE(g.chime == VoiceChime::start ? "start" : "stop");
        const std::vector<float> out = g.chime.samples();
        // 0.27 s at 48000 samples per second gives 12960, so the last valid index is 12959.
        ASSERT_EQ(out.size(), 12960u);
        EXPECT_EQ(out.front(), 0.0f);
        for (auto [index, bits] : g.samples) {
            // Compared as bit patterns, because a float comparison would accept a zero of the
            // wrong sign.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(out[index]), bits) << "sample " << index;
        }
        EXPECT_EQ(fnv1a64(out), g.checksum);

        // max_element returns the first of equal maxima, so peakIndex is the earliest sample with
        // the largest magnitude, whichever its sign.
        const auto peak = std::max_element(out.begin(), out.end(),
                                           [](float a, float b) { return std::fabs(a) < std::fabs(b); });
        EXPECT_EQ(static_cast<std::size_t>(peak - out.begin()), g.peakIndex);
        EXPECT_EQ(std::fabs(*peak), static_cast<float>(VoiceChime::peak));
        EXPECT_LE(g.peakIndex, 9600u);  // the peak falls before the release fade

        // The last sample carries the smallest step of the raised-cosine release.
        const double fade = 0.5 - 0.5 * std::cos(std::numbers::pi / 3360);
        // The release spans the 12960 - 9600 = 3360 samples at the end. One step from silence, the
        // factor is about (pi / 3360)² / 4 = 2.186e-7, inside the tolerance around 2.19e-7.
        EXPECT_NEAR(fade, 2.19e-7, 0.005e-7);
        // The product is formed in double and rounded to float once; rounding either factor
        // earlier could change the last bit and fail this exact comparison.
        EXPECT_EQ(out.back(), static_cast<float>(fade * g.unfadedLast));
    }
}

TEST(VoiceChime, RenderingIsDeterministicAndChimesDiffer) {
    EXPECT_EQ(VoiceChime::start.samples(), VoiceChime::start.samples());
    EXPECT_NE(VoiceChime::start.samples(), VoiceChime::stop.samples());
}

TEST(VoiceChime, TablesAndCases) {
    ASSERT_EQ(VoiceChime::allCases.size(), 2u);
    EXPECT_EQ(VoiceChime::allCases[0], VoiceChime::start);
    EXPECT_EQ(VoiceChime::allCases[1], VoiceChime::stop);
    EXPECT_EQ(VoiceChime::start.duration(), 0.27);
    const auto startNotes = VoiceChime::start.notes();
    ASSERT_EQ(startNotes.size(), 2u);
    EXPECT_EQ(startNotes[1], (VoiceChime::Note{329.63, 0.085, 1.0}));
    const auto stopNotes = VoiceChime::stop.notes();
    ASSERT_EQ(stopNotes.size(), 2u);
    EXPECT_EQ(stopNotes[1], (VoiceChime::Note{220.0, 0.095, 0.85}));
    EXPECT_EQ(VoiceChime::partials[1], (VoiceChime::Partial{3.9, 0.1, 0.015}));

    // Also needs std::hash to work for VoiceChime, so this stops compiling if that support is
    // lost.
    std::unordered_map<VoiceChime, int> byChime{{VoiceChime::start, 1}, {VoiceChime::stop, 2}};
    EXPECT_EQ(byChime.at(VoiceChime::stop), 2);
}

}  // namespace
}  // namespace tavik::platform
