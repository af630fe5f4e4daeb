// The look shared by every front end: colours with a light and a dark variant, surfaces (a fill
// with the ink drawn on it), sizes and animation timings. Plain values; a toolkit adapter turns a
// Pair into its own colour by resolving it for the appearance being drawn.
#pragma once

#include <array>
#include <cstdint>

namespace tavik::platform {

// The appearance a colour is drawn in. `other` stands for anything that is neither the standard
// light nor the standard dark appearance (and for "not known"); it resolves like light.
enum class Appearance { light, dark, other };

// Holds no state: the tokens are static constexpr members of the nested structs. That makes them
// implicitly inline, so the header can be included in many translation units. RGB, Pair, Surface
// and Bezier have to stay above Color and Motion, whose constants are built from them.
struct DesignTokens {
    // sRGB colour with 8-bit channels.
    struct RGB {
        // The type keeps a channel within 0 to 255. A constant such as 256 inside the braces is a
        // narrowing conversion and does not compile.
        std::uint8_t red = 0;
        std::uint8_t green = 0;
        std::uint8_t blue = 0;

        // Channels as fractions of 255, opaque.
        struct Components {
            double red;
            double green;
            double blue;
            double alpha;
            // Compares doubles exactly. That works for results of components(), because equal
            // channels give equal quotients, but not for values that went through other
            // arithmetic.
            bool operator==(const Components&) const = default;
        };
        // The divisor has to be 255.0: integer division would turn each channel below 255 into 0.
        // For example {170, 219, 107} gives about 0.667, 0.859 and 0.420.
        constexpr Components components() const { return {red / 255.0, green / 255.0, blue / 255.0, 1.0}; }

        bool operator==(const RGB&) const = default;
    };

    // Light comes first in the braces, and since both members have one type a swapped pair still
    // compiles. Color::keyPressed, for example, resolves to {127, 127, 128} for dark and to {208,
    // 208, 208} for light and for other.
    struct Pair {
        RGB light;
        RGB dark;

        // The dark channels in the dark appearance, the light ones in every other.
        constexpr RGB resolve(Appearance appearance) const { return appearance == Appearance::dark ? dark : light; }

        bool operator==(const Pair&) const = default;
    };

    // Fill and ink have to be resolved for the same appearance. Taking the light fill of
    // Color::key with its dark ink would draw white on white.
    struct Surface {
        Pair fill;  // background of the element
        Pair ink;   // its text and symbols
        bool operator==(const Surface&) const = default;
    };

    // Inner control points of a cubic timing curve from (0, 0) to (1, 1).
    struct Bezier {
        // With all four values at 0 the curve is x = t³ and y = t³, so y equals x and the default
        // is linear. The x values should stay within 0 to 1, or one moment could have several
        // positions.
        double c0x = 0;
        double c0y = 0;
        double c1x = 0;
        double c1y = 0;
        bool operator==(const Bezier&) const = default;
    };

    // A Pair is written {light, dark}. A Surface nests one level deeper: {{light fill, dark fill},
    // {light ink, dark ink}}.
    struct Color {
    static constexpr Pair keyboardBackground{{226,228,232}, {27,27,29}};
    static constexpr Surface key{{{255,255,255}, {64,64,65}}, {{0,0,0}, {255,255,255}}};
    // Pressing moves away from the key's fill in opposite directions: darker in light, from 255 to
    // 208, and lighter in dark, from 64 to 127.
    static constexpr Pair keyPressed{{208,208,208}, {127,127,128}};
    // Inverts the key: black fill in light, white in dark. The ink repeats the channels of
    // keyboardBackground, so a change there has to be made here by hand.
    static constexpr Surface keySelected{{{0,0,0}, {255,255,255}}, {{226,228,232}, {27,27,29}}};
    static constexpr Pair secondaryText{{110,110,110}, {179,179,179}};
    static constexpr Pair separator{{208,210,215}, {56,56,59}};
    // Nearly black in both appearances, so what is drawn on it must be light in both; voiceCapsule
    // is.
    static constexpr Pair voiceCard{{11,11,11}, {0,0,0}};
    static constexpr Pair voiceCapsule{{255,255,255}, {237,237,234}};
    static constexpr Pair voiceCardButton{{38,38,38}, {30,30,32}};
    static constexpr Pair voiceCardSecondary{{154,154,154}, {142,142,144}};
    // Equal in both appearances. The green {170, 219, 107} is written out again in appGlow,
    // presence, macAccent and macAccentText, and a new value has to be entered in each.
    static constexpr Surface send{{{170,219,107}, {170,219,107}}, {{26,36,16}, {26,36,16}}};
    static constexpr Surface notePermanent{{{246,246,238}, {38,35,26}}, {{107,95,62}, {207,196,165}}};
    static constexpr Surface noteLiterature{{{239,243,246}, {30,40,51}}, {{77,83,137}, {174,179,226}}};
    static constexpr Pair appBackground{{244,244,244}, {11,11,12}};
    // The dark variant equals the dark appBackground, so the glow is visible in light only.
    static constexpr Pair appGlow{{170,219,107}, {11,11,12}};
    // appTile has the same ink in both appearances, so text looks alike on a card and on a tile.
    static constexpr Surface appCard{{{255,255,255}, {28,29,31}}, {{17,17,17}, {237,237,234}}};
    // The light variant is the card's own white fill, so the outline shows in dark only, where 44,
    // 45, 48 stands against 28, 29, 31.
    static constexpr Pair appCardStroke{{255,255,255}, {44,45,48}};
    static constexpr Surface appTile{{{243,243,243}, {42,43,46}}, {{17,17,17}, {237,237,234}}};
    static constexpr Pair appHeat{{79,122,58}, {183,214,163}};
    // Darker in light and brighter in dark, which keeps it apart from the background in both.
    static constexpr Pair presence{{82,122,31}, {170,219,107}};
    static constexpr Pair recording{{229,72,77}, {229,72,77}};
    static constexpr Pair appPendingRing{{199,199,204}, {99,99,102}};
    static constexpr Pair selectionRing{{127,154,124}, {138,170,134}};
    static constexpr Pair macSurface{{252,251,249}, {27,26,28}};
    static constexpr Pair macInk{{25,23,28}, {243,241,238}};
    // Meant to be drawn on macInk as a fill: white on near black in light, near black on off-white
    // in dark. The dark variant repeats the light macInk.
    static constexpr Pair macOnInk{{255,255,255}, {25,23,28}};
    static constexpr Pair macMuted{{109,106,102}, {162,159,154}};
    static constexpr Pair macCard{{244,242,238}, {36,35,38}};
    static constexpr Pair macLine{{232,229,224}, {50,48,53}};
    // This and macAccentInk carry the same channels as the fill and ink of send, as two separate
    // Pairs instead of one Surface.
    static constexpr Pair macAccent{{170,219,107}, {170,219,107}};
    static constexpr Pair macAccentInk{{26,36,16}, {26,36,16}};
    static constexpr Pair macBokehBase{{200,220,158}, {44,58,33}};
    static constexpr Pair macBokehDeep{{126,173,71}, {22,34,14}};
    static constexpr Pair macBokehCream{{250,247,226}, {74,91,53}};
    static constexpr Pair macBokehGold{{248,200,78}, {156,127,61}};
    // The darkest of the desktop backgrounds in both appearances. By red channel, light goes
    // canvas 241, card 244, surface 252, raised 255; dark goes canvas 18, surface 27, card 36,
    // raised 42. Card and surface change places, so the order of one appearance cannot be assumed
    // for the other.
    static constexpr Pair macCanvas{{241,239,234}, {18,17,19}};
    static constexpr Pair macRaised{{255,255,255}, {42,41,45}};
    // Light needs a deeper green for text: by the WCAG formula macAccent reaches a contrast of
    // only about 1.6 to 1 on white, this one about 5.1 to 1. On dark backgrounds the accent itself
    // is bright enough and is used unchanged.
    static constexpr Pair macAccentText{{76,122,28}, {170,219,107}};
    static constexpr Pair macHover{{235,232,226}, {42,41,45}};
    // Dark in both appearances, which is why macOnHero can be one light ink for both.
    static constexpr Pair macHero{{28,26,31}, {43,42,47}};
    static constexpr Pair macOnHero{{246,244,240}, {246,244,240}};
    };

    // Points, except names ending in Opacity (alpha), Scale, MinScale, Ratio, Growth, Damping,
    // WaitingLow or Tracking (factors), and macMeterBars (a count of meter bars).
    struct Size {
    // Phone keyboard layout: letter, T9 and zhuyin keyboards, portrait and landscape
    static constexpr double letterKeyHeight = 43;
    static constexpr double letterKeyCornerRadius = 8.5;
    static constexpr double letterKeyHorizontalGap = 6;
    // Key heights, gaps and insets add up to the height of the keyboard, so they change together.
    // Four rows take 4 × 43 + 3 × 11 = 205, and with the insets of 8 and 3 the total is 216.
    static constexpr double letterKeyRowGap = 11;
    static constexpr double letterKeyHeightLandscape = 27.33;
    // The same sum in landscape: 4 × 27.33 + 3 × 8 = 133.32, and 143.32 with the landscape insets
    // of 6 and 4.
    static constexpr double letterKeyRowGapLandscape = 8;
    static constexpr double keyAreaSideInset = 6.5;
    static constexpr double keyAreaSideInsetLandscape = 4;
    static constexpr double keyAreaTopInset = 8;
    static constexpr double keyAreaBottomInset = 3;
    static constexpr double keyAreaTopInsetLandscape = 6;
    static constexpr double keyAreaBottomInsetLandscape = 4;
    static constexpr double shiftKeyGap = 13.67;
    static constexpr double shiftKeyGapLandscape = 19.67;
    static constexpr double t9KeyHeight = 47;
    // Four rows take 4 × 47 + 3 × 7 = 209, and the insets of 5 and 2 bring it to 216, the same as
    // four letter rows. Changing one set alone would make the height jump when the keyboards are
    // switched.
    static constexpr double t9RowGap = 7;
    static constexpr double zhuyinKeyGap = 6.3;
    static constexpr double zhuyinKeyHeight = 37;
    static constexpr double zhuyinRowGap = 6.2;
    // Valid indexes are 0 to 3. A fifth value would not compile, while a missing one would
    // silently become 0.
    static constexpr std::array<double, 4> zhuyinRowOffsets{0, 0.34, 0.64, 0};
    static constexpr double radicalThirdRowInset = 0.875;
    static constexpr double zhuyinRowGapLandscape = 5;
    static constexpr double t9SideInset = 7.33;
    static constexpr double t9TopInset = 5;
    static constexpr double t9BottomInset = 2;
    // Readable page width and the tablet keyboard layout
    static constexpr double appReadableWidth = 680;
    static constexpr double padMinimumWidth = 500;
    static constexpr double padKeyHeight = 55;
    static constexpr double padKeyGap = 10;
    // Four rows in portrait take 4 × 55 + 3 × 9 = 247, and 264 with the insets of 9 and 8.
    static constexpr double padRowGap = 9;
    static constexpr double padSideInset = 9;
    static constexpr double padTopInset = 9;
    static constexpr double padBottomInset = 8;
    static constexpr double padReferenceKeyWidth = 55;
    static constexpr double padLeftShiftWidth = 107;
    static constexpr double padBottomSmallKeyWidth = 58.5;
    static constexpr double padKeyHeightLandscape = 70;
    static constexpr double padKeyGapLandscape = 12;
    static constexpr double padRowGapLandscape = 11;
    // Landscape has its own side and bottom insets, but there is no separate top inset for it.
    static constexpr double padSideInsetLandscape = 11;
    static constexpr double padBottomInsetLandscape = 8;
    // Keys and gestures
    static constexpr double spaceTrackpadStep = 9;
    static constexpr double keyPopupLift = 50;
    static constexpr double keyPopupFontSize = 32;
    static constexpr double flickThreshold = 18;
    static constexpr double functionKeyWidth = 44;
    // Twice functionKeyWidth, which in turn equals minHit; the three are separate numbers and do
    // not follow each other.
    static constexpr double sendKeyWidth = 88;
    // Top bar, candidate strip, key labels and bar notices
    static constexpr double barHeight = 48;
    static constexpr double pinyinRowHeight = 36;
    static constexpr double candidateFontSize = 18;
    static constexpr double keycapFontSize = 22;
    static constexpr double suggestionCardCornerRadius = 12;
    static constexpr double suggestionCardPadding = 12;
    static constexpr double minHit = 44;
    static constexpr double iconSize = 20;
    static constexpr double iconStrokeWidth = 1.75;
    static constexpr double functionLabelSize = 15;
    static constexpr double aiLabelSize = 13;
    static constexpr double barNoticeActionHeight = 34;
    static constexpr double barNoticeActionCornerRadius = 10;
    static constexpr double barNoticeLeading = 14;
    static constexpr double barNoticeGap = 10;
    static constexpr double barNoticeMinScale = 0.85;
    static constexpr double expandCellPadding = 12;
    static constexpr double expandMinScale = 0.5;
    // Application pages
    static constexpr double appPagePadding = 16;
    static constexpr double appStackGap = 10;
    static constexpr double appGlowHeight = 360;
    static constexpr double appHaloSize = 132;
    static constexpr double appHaloIconSize = 52;
    static constexpr double appTabIconSize = 24;
    static constexpr double appHaloIconStrokeWidth = 1.5;
    static constexpr double appHaloRingWidth = 14;
    static constexpr double appHaloRingOpacity = 0.45;
    static constexpr double appHaloTopGap = 40;
    static constexpr double appTitleSize = 26;
    static constexpr double appBodySize = 15;
    static constexpr double appPrimaryButtonHeight = 50;
    // Half of appPrimaryButtonHeight, which makes the ends of the button full half circles. A new
    // height needs a new radius.
    static constexpr double appButtonCornerRadius = 25;
    static constexpr double appCardCornerRadius = 28;
    // Together with appPagePadding this sets the width left inside a card: on a page 390 wide, 390
    // - 2 × 16 - 2 × 20 = 318.
    static constexpr double appCardPadding = 20;
    static constexpr double appBulletIconSize = 18;
    static constexpr double appPressedOpacity = 0.6;
    static constexpr double appPageTitleSize = 30;
    static constexpr double appHeaderWordmarkHeight = 31;
    static constexpr double appHeaderHeight = 60;
    static constexpr double appCapsuleHeight = 38;
    static constexpr double appOutlineButtonStrokeWidth = 1.5;
    static constexpr double appStepDotSize = 7;
    static constexpr double appStepDotGap = 8;
    static constexpr double appVoiceOrbBreathScale = 1.08;
    static constexpr double appCapsulePadding = 16;
    static constexpr double appFeatureTileSize = 64;
    static constexpr double appFeatureTileCornerRadius = 20;
    static constexpr double appFeatureTileIconSize = 26;
    static constexpr double appFeatureLabelSize = 14;
    static constexpr double appCardTitleSize = 22;
    static constexpr double appStatusDotSize = 9;
    static constexpr double appPendingRingSize = 20;
    static constexpr double appPendingRingWidth = 1.5;
    static constexpr double appBadgeIconSize = 52;
    static constexpr double appCardStrokeWidth = 1;
    static constexpr double appListTextSize = 17;
    static constexpr double appListRowHeight = 56;
    static constexpr double appListIconWidth = 30;
    static constexpr double appStatValueSize = 28;
    static constexpr double appHeatCellMaxSize = 26;
    static constexpr double appGlassTileSize = 30;
    // A factor of the tile's size, not a length: 30 × 0.27 gives a corner radius of 8.1.
    static constexpr double appGlassTileRadiusRatio = 0.27;
    static constexpr double appHeatCellGap = 4;
    static constexpr double appHeatCellRadius = 6;
    static constexpr double appHeatSheenOpacity = 0.12;
    static constexpr double appHeatGlowOpacity = 0.55;
    static constexpr double appHeatGlowRadius = 6;
    static constexpr double appHeatIdleTopOpacity = 0.16;
    static constexpr double appHeatIdleBottomOpacity = 0.08;
    static constexpr double appHeatIdleStrokeOpacity = 0.1;
    static constexpr double appHeatEmptyStrokeOpacity = 0.05;
    static constexpr double appFootnoteMaxWidth = 290;
    static constexpr double appHeatLabelTracking = 1;
    // The four levels have to keep rising, 0.3, 0.5, 0.75 and 1, or a higher level would look
    // fainter than a lower one.
    static constexpr double appHeatLevel1Opacity = 0.3;
    static constexpr double appHeatLevel2Opacity = 0.5;
    static constexpr double appHeatLevel3Opacity = 0.75;
    static constexpr double appHeatLevel4Opacity = 1;
    static constexpr double appShareCardWidth = 360;
    // An image scale, so the 360 wide share card becomes 1080 pixels wide.
    static constexpr double appShareImageScale = 3;
    // Voice panel, language badges and voice capsule
    static constexpr double voiceRecordingDot = 8;
    static constexpr double barNewResultDot = 7;
    static constexpr double languageBadgeSize = 11;
    static constexpr double languageBadgeHit = 24;
    static constexpr double languageOrbitChipHeight = 28;
    static constexpr double languageOrbitChipPadding = 9;
    static constexpr double languageOrbitGap = 6;
    static constexpr double languageBadgeInset = 4;
    static constexpr double voicePanelPadding = 14;
    static constexpr double voicePanelGap = 12;
    static constexpr double voiceTranscriptSize = 17;
    static constexpr double voiceControlLabelSize = 12;
    static constexpr double voiceCardCornerRadius = 34;
    static constexpr double voiceCardInset = 6;
    static constexpr double voiceCardPadding = 14;
    static constexpr double voiceCardHugX = 26;
    static constexpr double voiceCardHugY = 12;
    static constexpr double voiceRailKey = 48;
    static constexpr double voicePresetPadding = 10;
    static constexpr double voicePresetGap = 4;
    static constexpr double voiceRailPillWidth = 100;
    static constexpr double voiceRailGap = 10;
    static constexpr double voiceCardButtonSize = 48;
    static constexpr double voiceCapsuleWidth = 26;
    // Short, mid and tall are 8 apart: 36, 44 and 52.
    static constexpr double voiceCapsuleShortHeight = 36;
    static constexpr double voiceCapsuleMidHeight = 44;
    static constexpr double voiceCapsuleTallHeight = 52;
    static constexpr double voiceCapsuleSeam = 2.5;
    static constexpr double voiceCapsuleOverlap = 3;
    static constexpr double voiceCapsuleLoudGrowth = 0.7;
    static constexpr double voiceCapsuleQuietScale = 0.45;
    static constexpr double voiceCapsuleWaitingLow = 0.6;
    static constexpr double voiceCapsuleSettleScale = 0.88;
    static constexpr double voiceChipHeight = 26;
    static constexpr double voicePillHeight = 40;
    static constexpr double voicePillPadding = 18;
    // Bar icons, bar capsule and press feedback
    static constexpr double barIconSize = 24;
    static constexpr double barCapsuleIconSize = 20;
    // Centred in a bar of barHeight 48 this leaves 6 above and below; barRecordDiameter leaves 4.
    static constexpr double barCapsuleHeight = 36;
    static constexpr double barCapsuleItemWidth = 38;
    static constexpr double barCapsuleEndPad = 8;
    static constexpr double barCapsuleInset = 4;
    static constexpr double barBrandLogoHeight = 22;
    static constexpr double barCompanionSize = 32;
    static constexpr double barRecordDiameter = 40;
    // A scale on the element's size: something 44 wide shrinks to 41.36 while pressed.
    static constexpr double pressScale = 0.94;
    // A damping ratio below 1 lets a spring overshoot before it settles; at 1 or above the bounce
    // would be gone.
    static constexpr double pressBounceDamping = 0.55;
    static constexpr double barTitleDetailSize = 12;
    // Recognition, AI result, tone, segment, translation, note-chip and help panels
    static constexpr double recognizePanelPadding = 10;
    static constexpr double recognizePanelGap = 8;
    static constexpr double recognizeCardGap = 6;
    static constexpr double recognizeSourceSize = 13.5;
    static constexpr double recognizeGistSize = 13;
    static constexpr double recognizeMetaSize = 12;
    static constexpr double recognizeRingWidth = 2;
    static constexpr double recognizeCheckIconSize = 16;
    static constexpr double recognizePrimaryHeight = 46;
    static constexpr double recognizeSkeletonLineHeight = 10;
    // A share of the available width, not points. In a panel 390 wide with recognizePanelPadding
    // on both sides, a bubble may take 0.8 × 370 = 296.
    static constexpr double recognizeBubbleMaxWidthRatio = 0.8;
    static constexpr double recognizeBubbleCornerRadius = 14;
    static constexpr double recognizeBubblePaddingHorizontal = 11;
    static constexpr double recognizeBubblePaddingVertical = 7;
    static constexpr double recognizeBubbleBorderWidth = 1;
    static constexpr double aiPanelGap = 10;
    static constexpr double resultPillHeight = 32;
    // Half of resultPillHeight, for round ends; toneHeight and toneCornerRadius stand in the same
    // relation, 30 to 15.
    static constexpr double resultPillCornerRadius = 16;
    static constexpr double resultTextSize = 13;
    static constexpr double resultActionPadding = 12;
    static constexpr double resultActionGap = 6;
    static constexpr double resultActionBorderWidth = 1;
    static constexpr double resultLinkIconSize = 12;
    static constexpr double resultTextMinWidth = 96;
    static constexpr double toneHeight = 30;
    static constexpr double toneCornerRadius = 15;
    static constexpr double segmentCornerRadius = 10;
    // The outer radius less the inset, 10 - 2 = 8, so that inner and outer corners share one
    // centre and the gap between them stays even. Change the three together.
    static constexpr double segmentInnerCornerRadius = 8;
    static constexpr double segmentInset = 2;
    static constexpr double translateLanguageHeight = 48;
    static constexpr double translateLanguageCornerRadius = 10;
    static constexpr double translatePreviewSize = 15;
    static constexpr double translateBackSize = 13;
    static constexpr double translateNoteSize = 12;
    static constexpr double translateChipHeight = 36;
    static constexpr double noteChipSize = 11.5;
    static constexpr double noteChipCornerRadius = 6;
    static constexpr double noteChipPaddingHorizontal = 8;
    static constexpr double noteChipPaddingVertical = 5;
    static constexpr double waitingControlOpacity = 0.4;
    static constexpr double helpIconSize = 16;
    static constexpr double helpScrimOpacity = 0.28;
    // The padding lies within this limit if it is applied inside the card, which leaves 380 - 2 ×
    // 16 = 348 for the text.
    static constexpr double helpCardMaxWidth = 380;
    static constexpr double helpCardPadding = 16;
    static constexpr double helpTitleSize = 16;
    static constexpr double helpBodySize = 14;
    // Desktop windows and pages
    static constexpr double macWindowWidth = 880;
    static constexpr double macWindowHeight = 580;
    static constexpr double macPagePadding = 48;
    static constexpr double macCornerRadius = 24;
    static constexpr double macTitleSize = 30;
    // Relative to the font size: at macTitleSize 30 it comes to -1.2 points between letters.
    static constexpr double macTitleTracking = -0.04;
    static constexpr double macBodySize = 15;
    static constexpr double macButtonHeight = 40;
    static constexpr double macButtonPadding = 22;
    static constexpr double macProgressHeight = 3;
    static constexpr double macProgressSegmentWidth = 18;
    // Twice the width of the other segments, so the whole bar keeps its length while the current
    // one moves on. Five segments take 4 × 18 + 36 + 4 × 5 = 128.
    static constexpr double macProgressCurrentWidth = 36;
    static constexpr double macProgressGap = 5;
    static constexpr double macSheetInset = 10;
    static constexpr double macSheetCornerRadius = 18;
    // At the window width of 880 this leaves 664 for the content, or 584 inside a
    // macContentPadding of 40 on both sides.
    static constexpr double macSidebarWidth = 216;
    static constexpr double macContentMaxWidth = 1280;
    static constexpr double macContentPadding = 40;
    static constexpr double macPageTitleSize = 24;
    static constexpr double macRowHeight = 44;
    static constexpr double macGroupCornerRadius = 14;
    static constexpr double macKeycapHeight = 34;
    // A count held in a double like its neighbours, so convert it before using it as a loop bound
    // or an array size.
    static constexpr double macMeterBars = 16;
    static constexpr double macOverlayBottom = 10;
    };

    // Seconds, except backspaceWordAfter (a count) and suggestionPanelBezier (a timing curve).
    struct Motion {
    static constexpr double barIdentityCrossfade = 0.2;
    static constexpr double barCapsuleSlide = 0.45;
    static constexpr double candidateExpand = 0.25;
    static constexpr double pressDown = 0.12;
    // Release takes almost three times as long as the press, so a touch answers at once and then
    // eases back.
    static constexpr double pressUp = 0.35;
    static constexpr double helpCardFade = 0.2;
    static constexpr double voiceOrbBreath = 1.6;
    // A step of 0.04 s is 25 steps a second.
    static constexpr double voiceWaveStep = 0.04;
    static constexpr double voiceCapsuleStage = 0.32;
    static constexpr double voiceCapsuleWave = 0.42;
    static constexpr double voiceCapsuleStagger = 0.12;
    static constexpr double voiceCapsuleSettle = 0.36;
    static constexpr double voiceCapsuleSpring = 0.7;
    static constexpr double voiceHoldToTranslate = 0.35;
    static constexpr double suggestionPanel = 0.3;
    // Starts fast and settles slowly. At t = 0.5 the curve is at x = 0.245 and y = 0.77, so over
    // the 0.3 s of suggestionPanel about 77% of the way is done after some 0.07 s.
    static constexpr Bezier suggestionPanelBezier{0.32, 0.72, 0, 1};
    static constexpr double keyPopupDismiss = 0.15;
    static constexpr double spaceTrackpadDelay = 0.4;
    // Equal to spaceTrackpadDelay but a separate constant; changing one does not move the other.
    static constexpr double keyLongPressDelay = 0.4;
    // Works with the three values below. With the first repeat after 0.5 s and the next ones 0.1 s
    // apart, the tenth falls at 0.5 + 9 × 0.1 = 1.4 s.
    static constexpr double backspaceRepeatDelay = 0.5;
    static constexpr double backspaceRepeatInterval = 0.1;
    // The only integer among these values, to be compared with a counter and not with a time.
    static constexpr int backspaceWordAfter = 10;
    // Longer than backspaceRepeatInterval, so the steps slow from ten to four a second.
    static constexpr double backspaceWordInterval = 0.25;
    };
};

}  // namespace tavik::platform
