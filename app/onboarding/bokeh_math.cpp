/*
 * Computes the colours, positions, gradient stops and grain of the backdrop as plain numbers. A
 * tone acts in two ways: its hue shift goes through bokehPalette into the colours, and its x and y
 * go through bokehPan into the ellipse positions. Spots are stored as fractions of the field, so
 * one table serves every view size. The functions keep no state except the grain, which is
 * computed on first use and then shared.
 */
#include "app/onboarding/bokeh_math.h"

#include <algorithm>
#include <cmath>

namespace tavik::app {
namespace {

using Tokens = platform::DesignTokens::Color;

// Centre and radii as fractions of the whole field, not of the view: x and rx of its width, y and
// ry of its height.
struct Spot {
    double x, y, rx, ry;
};
constexpr Spot deepSpots[] = {
    {0.48, 0.24, 0.22, 0.17}, {0.08, 0.42, 0.19, 0.22}, {0.4, 0.74, 0.24, 0.17}, {0.9, 0.92, 0.17, 0.19}, {0.82, 0.48, 0.14, 0.12}};
constexpr Spot glowSpot = {0.5, 0.08, 0.08, 0.075};
constexpr Spot creamSpots[] = {{0.92, 0.3, 0.09, 0.085}, {0.28, 0.92, 0.12, 0.11}};
constexpr Spot creamCoreSpots[] = {{0.16, 0.14, 0.14, 0.13}, {0.7, 0.68, 0.17, 0.15}};
constexpr Spot goldSpots[] = {
    {0.36, 0.34, 0.04, 0.036}, {0.14, 0.62, 0.026, 0.024}, {0.82, 0.08, 0.024, 0.022}, {0.6, 0.56, 0.03, 0.028}, {0.9, 0.7, 0.022, 0.02}};

// Converts to hue, saturation and brightness, turns the hue and converts back. Pure red turned by
// 120 degrees goes from hue 0 to 1/3, lands in sector 2 with p and t both 0, and comes out pure
// green.
BokehRgb turnHue(BokehRgb c, double shiftDegrees) {
    const double mx = std::max({c.red, c.green, c.blue});
    const double mn = std::min({c.red, c.green, c.blue});
    const double delta = mx - mn;
    double hue = 0;
    // A grey has no hue and would divide by zero here. Its hue stays 0 and its saturation is 0, so
    // a shift gives the same grey back.
    if (delta > 0) {
        if (mx == c.red) hue = std::fmod((c.green - c.blue) / delta, 6.0);
        else if (mx == c.green) hue = (c.blue - c.red) / delta + 2;
        else hue = (c.red - c.green) / delta + 4;
        hue /= 6;
        // Negative when red leads and blue exceeds green: (1, 0, 0.5) gives −0.5 / 6, about
        // −0.083, which becomes 0.917.
        if (hue < 0) hue += 1;
    }
    const double saturation = mx > 0 ? delta / mx : 0;
    const double brightness = mx;
    hue = hue + shiftDegrees / 360;
    // Drops whole turns. trunc rounds toward zero, so a negative hue stays negative until the next
    // line lifts it: −0.1 becomes 0.9.
    hue -= std::trunc(hue);
    if (hue < 0) hue += 1;

    const double h6 = hue * 6;
    // Adding 1 to a tiny negative hue can round to exactly 1, which makes h6 equal 6; the modulo
    // brings that back to sector 0.
    const int sector = static_cast<int>(std::floor(h6)) % 6;
    const double f = h6 - std::floor(h6);
    const double p = brightness * (1 - saturation);
    const double q = brightness * (1 - saturation * f);
    const double t = brightness * (1 - saturation * (1 - f));
    switch (sector) {
        case 0: return {brightness, t, p};
        case 1: return {q, brightness, p};
        case 2: return {p, brightness, t};
        case 3: return {p, q, brightness};
        case 4: return {t, p, brightness};
        default: return {brightness, p, q};
    }
}

}  // namespace

platform::DesignTokens::RGB BokehRgb::bytes() const {
    auto byte = [](double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    return {byte(red), byte(green), byte(blue)};
}

BokehRgb bokehColor(const platform::DesignTokens::Pair& token, platform::Appearance appearance, double shiftDegrees) {
    const auto rgb = token.resolve(appearance).components();
    const BokehRgb plain{rgb.red, rgb.green, rgb.blue};
    // Skips the conversion, so an unshifted colour keeps the token's exact components without
    // rounding errors.
    if (shiftDegrees == 0) return plain;
    return turnHue(plain, shiftDegrees);
}

BokehPalette bokehPalette(const BokehTone& tone, platform::Appearance appearance) {
    return {bokehColor(Tokens::macBokehBase, appearance, tone.hueShift),
            bokehColor(Tokens::macBokehDeep, appearance, tone.hueShift),
            bokehColor(Tokens::macBokehCream, appearance, tone.hueShift * 0.5),
            bokehColor(Tokens::macBokehGold, appearance, tone.hueShift * 0.5)};
}

BokehPan bokehPan(double w, double h, const BokehTone& tone) {
    const double W = 1.6 * w;
    const double H = 1.6 * h;
    // The field overhangs the view by 0.6 of its size. For a width of 880 the field is 1408 wide,
    // and x = 0.5 puts its left edge at −264; from x = 0 to 1 the view stays covered.
    return {W, H, -(W - w) * tone.x, -(H - h) * tone.y};
}

std::vector<BokehStop> bokehStops(BokehLayer layer) {
    switch (layer) {
        case BokehLayer::deep: return {{0, 0.6}, {1, 0}};
        case BokehLayer::glow: return {{0, 0.55}, {1, 0}};
        case BokehLayer::cream: return {{0, 0.95}, {0.55, 0.55}, {1, 0}};
        case BokehLayer::creamCore: return {{0, 0.95}, {0.3, 0.95}, {0.6, 0.55}, {1, 0}};
        case BokehLayer::gold: return {{0, 0.95}, {0.55, 0.4}, {1, 0}};
    }
    return {};
}

std::vector<BokehEllipse> bokehEllipses(double w, double h, const BokehTone& tone) {
    const BokehPan pan = bokehPan(w, h, tone);
    std::vector<BokehEllipse> out;
    out.reserve(15);
    auto add = [&](BokehLayer layer, const Spot& s) {
        // In an 880 × 580 view at the default tone, the first deep spot is centred at 0.48 × 1408
        // − 264 = 411.84 across and 0.24 × 928 − 174 = 48.72 down.
        out.push_back({layer, s.x * pan.width + pan.dx, s.y * pan.height + pan.dy, s.rx * pan.width, s.ry * pan.height});
    };
    // paintBokeh draws in this order, so later layers cover earlier ones and gold ends up on top.
    for (const auto& s : deepSpots) add(BokehLayer::deep, s);
    add(BokehLayer::glow, glowSpot);
    for (const auto& s : creamSpots) add(BokehLayer::cream, s);
    for (const auto& s : creamCoreSpots) add(BokehLayer::creamCore, s);
    for (const auto& s : goldSpots) add(BokehLayer::gold, s);
    return out;
}

const std::array<std::uint8_t, grainSide * grainSide>& grainBytes() {
    static const auto bytes = [] {
        std::array<std::uint8_t, grainSide * grainSide> out{};
        // Any seed but zero works: xorshift would stay at zero for good. Another seed gives
        // another grain.
        std::uint32_t state = 0x9E3779B9u;
        for (auto& b : out) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // The mean of two bytes stays within 0 to 255 and gathers around middle grey, so
            // extreme specks are rare: 200 and 101 give 150.
            b = static_cast<std::uint8_t>(((state & 0xFFu) + ((state >> 8) & 0xFFu)) / 2);
        }
        return out;
    }();
    return bytes;
}

}  // namespace tavik::app
