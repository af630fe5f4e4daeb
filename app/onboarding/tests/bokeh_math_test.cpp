// The backdrop's numbers, against figures computed apart from this code (Python's colorsys and a
// plain xorshift loop).
#include "app/onboarding/bokeh_math.h"

#include <gtest/gtest.h>

#include <numeric>

namespace tavik::app {
namespace {

using platform::Appearance;
using platform::DesignTokens;
using RGB = DesignTokens::RGB;

// The first eight bytes pin the seed and the order of the generator, and the sum pins the bytes
// after them. The sum starts from a 64-bit zero because accumulate adds in the type of its start
// value, and a byte-sized one would wrap.
TEST(BokehMath, GrainIsTheFixedSeedSequence) {
    const auto& grain = grainBytes();
    const std::uint8_t first[] = {47, 73, 100, 174, 70, 132, 124, 214};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(grain[i], first[i]) << i;
    EXPECT_EQ(std::accumulate(grain.begin(), grain.end(), std::uint64_t{0}), 3'263'673u);
}

TEST(BokehMath, TokenColourUnderATone) {
    struct Case {
        DesignTokens::Pair token;
        Appearance appearance;
        double shift;
        RGB expected;
    };
    // A hue turn of 120 degrees hands each channel's value to the next one, which lets a row be
    // checked by eye: light base (200, 220, 158) becomes (158, 200, 220), which is 9E C8 DC, and
    // dark (44, 58, 33) becomes (33, 44, 58).
    const Case cases[] = {
        {DesignTokens::Color::macBokehBase, Appearance::light, 0, {200, 220, 158}},
        {DesignTokens::Color::macBokehBase, Appearance::dark, 0, {44, 58, 33}},
        {DesignTokens::Color::macBokehBase, Appearance::light, 120, {0x9E, 0xC8, 0xDC}},
        {DesignTokens::Color::macBokehBase, Appearance::light, -30, {0xDC, 0xD1, 0x9E}},  // wraps below zero
        {DesignTokens::Color::macBokehDeep, Appearance::light, 120, {0x47, 0x7E, 0xAD}},
        {DesignTokens::Color::macBokehCream, Appearance::light, 60, {0xE5, 0xFA, 0xE2}},
        {DesignTokens::Color::macBokehBase, Appearance::dark, 120, {33, 44, 58}},
    };
    for (const auto& c : cases) {
        const RGB got = bokehColor(c.token, c.appearance, c.shift).bytes();
        EXPECT_EQ(got, c.expected) << "shift " << c.shift << " got " << int(got.red) << "," << int(got.green) << ","
                                   << int(got.blue);
    }
    // Cream and gold turn by half the tone's shift.
    const auto palette = bokehPalette({0, 0, 120}, Appearance::light);
    // The palette is asked for a shift of 120, so cream must equal the token turned by 60 while
    // base takes the full 120.
    EXPECT_EQ(palette.cream.bytes(), bokehColor(DesignTokens::Color::macBokehCream, Appearance::light, 60).bytes());
    EXPECT_EQ(palette.base.bytes(), (RGB{0x9E, 0xC8, 0xDC}));
}

TEST(BokehMath, PanShowsOppositeCornersAndTheEllipsesFollow) {
    const auto topLeft = bokehPan(400, 500, {0, 0, 0});
    const auto bottomRight = bokehPan(400, 500, {1, 1, 0});
    // The field is 1.6 times the view on each side, so 240 by 300 of it lies outside. A pan of 0
    // shows its top left, a pan of 1 moves it by the whole excess, and 0.5 by half, -120.
    EXPECT_DOUBLE_EQ(topLeft.width, 640);
    EXPECT_DOUBLE_EQ(topLeft.height, 800);
    EXPECT_DOUBLE_EQ(topLeft.dx, 0);
    EXPECT_DOUBLE_EQ(topLeft.dy, 0);
    EXPECT_DOUBLE_EQ(bottomRight.dx, -240);
    EXPECT_DOUBLE_EQ(bottomRight.dy, -300);
    const auto centre = bokehPan(400, 500, {0.5, 0.5, 0});
    EXPECT_DOUBLE_EQ(centre.dx, -120);

    const auto ellipses = bokehEllipses(400, 500, {1, 1, 0});
    ASSERT_EQ(ellipses.size(), 15u);  // 14 spots and the glow
    EXPECT_EQ(ellipses[5].layer, BokehLayer::glow);
    EXPECT_EQ(ellipses[14].layer, BokehLayer::gold);
    // The first deep spot (0.48, 0.24, 0.22, 0.17) of a 640 × 800 field moved by (−240, −300).
    EXPECT_DOUBLE_EQ(ellipses[0].cx, 0.48 * 640 - 240);
    // This gives 192 - 300 = -108: a centre may lie outside the view. The pan moves centres only;
    // the radii below scale with the field and take no offset.
    EXPECT_DOUBLE_EQ(ellipses[0].cy, 0.24 * 800 - 300);
    EXPECT_DOUBLE_EQ(ellipses[0].rx, 0.22 * 640);
    EXPECT_DOUBLE_EQ(ellipses[0].ry, 0.17 * 800);
}

}  // namespace
}  // namespace tavik::app
