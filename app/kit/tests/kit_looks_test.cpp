// The kit's rules as pure functions: no application, no painting.
#include "app/kit/appearance.h"
#include "app/kit/buttons.h"
#include "app/kit/icon_image.h"
#include "app/kit/keycap.h"
#include "app/kit/motion.h"
#include "app/kit/typography.h"
#include "os/defaults/defaults.h"

#include <gtest/gtest.h>

namespace tavik::app::kit {
namespace {

using Color = platform::DesignTokens::Color;

// Disabled wins over the other two flags: all four pressed and hovered combinations keep full
// scale, the faded opacity and, for the secondary style, the resting fill.
TEST(ButtonLook, DisabledButtonsKeepTheirDisabledLook) {
    for (bool pressed : {false, true})
        for (bool hovered : {false, true}) {
            const ButtonState state{.enabled = false, .pressed = pressed, .hovered = hovered};
            EXPECT_EQ(buttonLook(ButtonStyle::primary, state).opacity, 0.3);
            EXPECT_EQ(buttonLook(ButtonStyle::primary, state).scale, 1.0);
            const ButtonLook secondary = buttonLook(ButtonStyle::secondary, state);
            EXPECT_EQ(secondary.opacity, 0.35);
            EXPECT_EQ(secondary.fill, Color::macRaised) << "hovered " << hovered;
        }
    // The contrast case: with enabled left at its default, hovering does change the secondary
    // fill, so the loop above really shows a suppressed effect.
    EXPECT_EQ(buttonLook(ButtonStyle::secondary, {.hovered = true}).fill, Color::macHover);
}

// Each row gives a style, a state and the five measures expected of it. Compact takes the primary
// and secondary styles from 14/22/40 (font, padding, height) to 13/16/32; quiet and icon buttons
// have no padding or height of their own.
TEST(ButtonLook, StylesPressedAndCompact) {
    struct Row {
        ButtonStyle style;
        ButtonState state;
        double opacity, scale, fontSize, padding, height;
    };
    const Row rows[] = {
        {ButtonStyle::primary, {}, 1, 1, 14, 22, 40},
        {ButtonStyle::primary, {.pressed = true}, 0.8, 0.98, 14, 22, 40},
        {ButtonStyle::primary, {.compact = true}, 1, 1, 13, 16, 32},
        {ButtonStyle::secondary, {.pressed = true}, 0.7, 1, 14, 22, 40},
        {ButtonStyle::secondary, {.compact = true}, 1, 1, 13, 16, 32},
        {ButtonStyle::quiet, {.pressed = true, .compact = true}, 0.6, 1, 13, 0, 0},
        {ButtonStyle::icon, {.pressed = true}, 0.6, 1, 13, 0, 0},
    };
    for (const Row& r : rows) {
        const ButtonLook look = buttonLook(r.style, r.state);
        // The trace prints only the style's number, which rows of one style share; the expected
        // values in the failure tell them apart.
        SCOPED_TRACE(static_cast<int>(r.style));
        EXPECT_EQ(look.opacity, r.opacity);
        EXPECT_EQ(look.scale, r.scale);
        EXPECT_EQ(look.fontSize, r.fontSize);
        EXPECT_EQ(look.horizontalPadding, r.padding);
        EXPECT_EQ(look.height, r.height);
    }
    EXPECT_EQ(buttonLook(ButtonStyle::primary, {}).label, Color::macOnInk);
    EXPECT_EQ(buttonLook(ButtonStyle::quiet, {}).label, Color::macMuted);
    EXPECT_EQ(buttonLook(ButtonStyle::quiet, {.hovered = true}).label, Color::macInk);
    // The fill is optional: an icon button paints no background at rest and gets one only under
    // the pointer.
    EXPECT_FALSE(buttonLook(ButtonStyle::icon, {}).fill.has_value());
    EXPECT_EQ(buttonLook(ButtonStyle::icon, {.hovered = true}).fill, Color::macHover);
    EXPECT_EQ(buttonLook(ButtonStyle::icon, {}).side, 28);
}

// The function returns a fraction of the font size, so it is multiplied by 28 here: -0.02 · 28 =
// -0.56 and -0.04 · 28 = -1.12. An empty code counts as a Latin script.
TEST(TitleTracking, TighterForLatinScripts) {
    EXPECT_DOUBLE_EQ(titleTracking("zh") * 28, -0.56);
    EXPECT_DOUBLE_EQ(titleTracking("ja") * 28, -0.56);
    EXPECT_DOUBLE_EQ(titleTracking("en") * 28, -1.12);
    EXPECT_DOUBLE_EQ(titleTracking("") * 28, -1.12);
}

// The shadow is 1 at heights 10 and 17 and 2 at height 34. A lit cap trades its shadow for an
// offset of 1 and changes both fill and label colour.
TEST(Keycap, ShadowGrowsWithHeightAndVanishesWhenLit) {
    EXPECT_EQ(keycapLook(10, false).shadowOffset, 1);
    EXPECT_EQ(keycapLook(17, false).shadowOffset, 1);
    EXPECT_EQ(keycapLook(34, false).shadowOffset, 2);
    EXPECT_EQ(keycapLook(34, false).shadowOpacity, 0.08);
    const KeycapLook lit = keycapLook(34, true);
    EXPECT_EQ(lit.shadowOffset, 0);
    EXPECT_EQ(lit.shadowOpacity, 0);
    EXPECT_EQ(lit.offset, 1);
    EXPECT_EQ(lit.fill, Color::macAccent);
    EXPECT_EQ(lit.label, Color::macAccentInk);
    EXPECT_EQ(keycapLook(34, false).fill, Color::macRaised);
    // Font size and corner stay fractional, 7.14 and 4.08 at height 17; neither is rounded to
    // whole pixels.
    EXPECT_DOUBLE_EQ(keycapLook(17, false).fontSize, 0.42 * 17);
    EXPECT_DOUBLE_EQ(keycapLook(17, false).corner, 0.24 * 17);
}

TEST(MacAppearance, StoredTextMatchesExactly) {
    EXPECT_EQ(MacAppearance::fromStored("light"), MacAppearance::light);
    EXPECT_EQ(MacAppearance::fromStored("dark"), MacAppearance::dark);
    // Matching respects case and spaces, and whatever is not an exact match, a missing value
    // included, falls back to system.
    for (const char* other : {"Light", "DARK", " dark", "dark ", "system", ""})
        EXPECT_EQ(MacAppearance::fromStored(other), MacAppearance::system) << other;
    EXPECT_EQ(MacAppearance::fromStored(std::nullopt), MacAppearance::system);

    os::defaults::MemoryDefaults defaults;
    EXPECT_EQ(MacAppearance::stored(defaults), MacAppearance::system);
    ASSERT_TRUE(defaults.set("mac.appearance", std::string("dark")).ok());
    EXPECT_EQ(MacAppearance::stored(defaults), MacAppearance::dark);
    // Overwrites the stored "dark" under the same key, so a value of the wrong type has to read as
    // system and not as the earlier choice.
    ASSERT_TRUE(defaults.set("mac.appearance", true).ok());  // not a string
    EXPECT_EQ(MacAppearance::stored(defaults), MacAppearance::system);

    // An ASSERT, since the lines below index into the list.
    ASSERT_EQ(MacAppearance::allCases.size(), 3u);
    EXPECT_EQ(MacAppearance::allCases[0].rawValue(), "system");
    EXPECT_EQ(MacAppearance::allCases[2].rawValue(), "dark");
}

// Arguments are time, response and damping. With damping 0.7 the value passes 1 and comes back;
// with 1.0 there is no bounce, and half the response gives 1 − (1 + π)·e^(−π) ≈ 0.821.
TEST(Motion, SpringAtRestMidWayAndSettled) {
    EXPECT_EQ(springValue(0, 0.18, 0.7), 0);
    EXPECT_NEAR(springValue(0.09, 0.18, 0.7), 0.9840874909713709, 1e-12);
    EXPECT_NEAR(springValue(0.18, 0.18, 0.7), 1.0144984216160449, 1e-12);  // the bounce
    EXPECT_NEAR(springValue(0.11, 0.22, 1.0), 0.821025553585931, 1e-12);
    for (auto [response, damping] : {std::pair{0.18, 0.7}, std::pair{0.22, 1.0}}) {
        // An animation may stop at the settle time: for the second after it, sampled every 0.05,
        // the value stays within a thousandth of 1.
        const double settle = springSettleTime(response, damping);
        for (double t = settle; t < settle + 1; t += 0.05)
            EXPECT_NEAR(springValue(t, response, damping), 1, 1e-3) << response << " at " << t;
    }
    EXPECT_EQ(easeOut(0), 0);
    EXPECT_EQ(easeOut(1), 1);
    EXPECT_GT(easeOut(0.5), 0.5);  // fast start, slow end
}

// The setting is shared by the whole process, so this holds only while nothing run earlier has
// switched it on.
TEST(Motion, ReduceMotionIsOffByDefault) { EXPECT_FALSE(reduceMotion()); }

TEST(VoiceGlyph, BarHeights) {
    // A glyph that is not live ignores the time, here 123, and shows its resting heights.
    const auto still = voiceGlyphBarHeights(20, false, 123.0);
    EXPECT_EQ(still, (std::array<double, 4>{0.46 * 20, 0.74 * 20, 20, 0.6 * 20}));
    // At t = 0 bar i scales by |sin(0.9 i)| · 0.45 + 0.55.
    const auto live = voiceGlyphBarHeights(20, true, 0);
    // Bar 0 has sin(0) = 0 and so sits at the lowest factor, 0.55; bar 1 gets 0.7833 · 0.45 + 0.55
    // ≈ 0.9025.
    EXPECT_NEAR(live[0], 0.46 * 20 * 0.55, 1e-9);
    EXPECT_NEAR(live[1], 0.74 * 20 * 0.9024971093323676, 1e-9);
    EXPECT_NEAR(live[2], 20 * 0.9882314338951879, 1e-9);
    EXPECT_NEAR(live[3], 0.6 * 20 * 0.7423209461052235, 1e-9);
}

}  // namespace
}  // namespace tavik::app::kit
