// Token tables resolve light and dark as the front ends expect; a sample of each table.
#include "platform/design/design_tokens.h"

#include <gtest/gtest.h>

namespace tavik::platform {
namespace {

using T = DesignTokens;
using RGB = T::RGB;

// Each row runs through light, dark and other. A row with the same triple twice, such as
// recording, pins a colour that must not change with the appearance.
TEST(DesignTokens, PairsResolveByAppearance) {
    struct Case {
        const char* name;
        T::Pair pair;
        RGB light;
        RGB dark;
    };
    const Case cases[] = {
        {"recording", T::Color::recording, {229, 72, 77}, {229, 72, 77}},
        {"voiceCard", T::Color::voiceCard, {11, 11, 11}, {0, 0, 0}},
        {"voiceCapsule", T::Color::voiceCapsule, {255, 255, 255}, {237, 237, 234}},
        {"keyboardBackground", T::Color::keyboardBackground, {226, 228, 232}, {27, 27, 29}},
        {"macBokehGold", T::Color::macBokehGold, {248, 200, 78}, {156, 127, 61}},
        {"macOnHero", T::Color::macOnHero, {246, 244, 240}, {246, 244, 240}},
    };
    for (const Case& c : cases) {
        // The checks below are the same source lines for each row, so the trace adds the token's
        // name to a failure to tell which row it came from.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.pair.resolve(Appearance::light), c.light);
        EXPECT_EQ(c.pair.resolve(Appearance::dark), c.dark);
        EXPECT_EQ(c.pair.resolve(Appearance::other), c.light);  // no standard match reads as light
    }
}

TEST(DesignTokens, SurfacesHoldFillAndInkPerAppearance) {
    const T::Surface key = T::Color::key;
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(key.fill.resolve(Appearance::light), (RGB{255, 255, 255}));
    EXPECT_EQ(key.fill.resolve(Appearance::dark), (RGB{64, 64, 65}));
    EXPECT_EQ(key.ink.resolve(Appearance::light), (RGB{0, 0, 0}));
    EXPECT_EQ(key.ink.resolve(Appearance::dark), (RGB{255, 255, 255}));
    EXPECT_EQ(T::Color::appTile.ink.resolve(Appearance::dark), (RGB{237, 237, 234}));
    EXPECT_EQ(T::Color::noteLiterature.fill.resolve(Appearance::dark), (RGB{30, 40, 51}));
}

TEST(DesignTokens, EqualityIsFieldByField) {
    EXPECT_EQ(T::Color::macAccent, (T::Pair{{170, 219, 107}, {170, 219, 107}}));
    EXPECT_NE(T::Color::appGlow, T::Color::macAccent);  // same light, different dark
    // The fill also stands in for the ink, so only a comparison that reaches the ink can tell this
    // surface from send.
    const T::Surface sameFill{T::Color::send.fill, T::Color::send.fill};
    EXPECT_NE(sameFill, T::Color::send);
    EXPECT_EQ((T::Surface{T::Color::send.fill, T::Color::send.ink}), T::Color::send);
}

TEST(DesignTokens, ComponentsAreFractionsOf255) {
    const auto c = T::Color::recording.resolve(Appearance::dark).components();
    // The divisor is a double because 229 / 255 in integers would be 0; the check allows a few
    // units of rounding in the last place.
    EXPECT_DOUBLE_EQ(c.red, 229 / 255.0);
    EXPECT_DOUBLE_EQ(c.green, 72 / 255.0);
    EXPECT_DOUBLE_EQ(c.blue, 77 / 255.0);
    EXPECT_EQ(c.alpha, 1.0);
}

TEST(DesignTokens, SizeAndMotionSample) {
    EXPECT_EQ(T::Size::letterKeyHeight, 43);
    // 27.33 has no exact binary form, so this exact comparison needs the token to hold the same
    // rounded double; a float would fail.
    EXPECT_EQ(T::Size::letterKeyHeightLandscape, 27.33);
    // Arrays compare element by element, so the order of the offsets counts too.
    EXPECT_EQ(T::Size::zhuyinRowOffsets, (std::array<double, 4>{0, 0.34, 0.64, 0}));
    EXPECT_EQ(T::Size::voiceCapsuleQuietScale, 0.45);
    EXPECT_EQ(T::Size::macTitleTracking, -0.04);
    EXPECT_EQ(T::Size::macMeterBars, 16);
    EXPECT_EQ(T::Size::macOverlayBottom, 10);
    EXPECT_EQ(T::Motion::voiceCapsuleStage, 0.32);
    EXPECT_EQ(T::Motion::backspaceWordAfter, 10);
    EXPECT_EQ(T::Motion::suggestionPanelBezier, (T::Bezier{0.32, 0.72, 0, 1}));
    EXPECT_EQ(T::Motion::backspaceWordInterval, 0.25);
}

}  // namespace
}  // namespace tavik::platform
