// The backdrop's geometry and colours without a toolkit: the token colours under a tone, the pan
// of the field, the ellipses in drawing order and the grain texture's bytes.
#pragma once

#include "platform/design/design_tokens.h"

#include <array>
#include <cstdint>
#include <vector>

namespace tavik::app {

// Which part of the larger field shows (0 left/top to 1 right/bottom) and how far its hues turn.
struct BokehTone {
    double x = 0.5;
    double y = 0.5;
    double hueShift = 0;
    bool operator==(const BokehTone&) const = default;
};

struct BokehRgb {
    double red = 0;  // 0 to 1
    double green = 0;
    double blue = 0;
    // Channels rounded to bytes.
    platform::DesignTokens::RGB bytes() const;
    bool operator==(const BokehRgb&) const = default;
};

// The token's colour in `appearance`, its hue turned by `shiftDegrees` (0 leaves it untouched).
BokehRgb bokehColor(const platform::DesignTokens::Pair& token, platform::Appearance appearance, double shiftDegrees);

// The drawing's four colours: base and deep turned by the tone's shift, cream and gold by half.
struct BokehPalette {
    BokehRgb base, deep, cream, gold;
};
BokehPalette bokehPalette(const BokehTone& tone, platform::Appearance appearance);

// The field is 1.6 times the view in each direction; the tone pans it.
struct BokehPan {
    double width = 0, height = 0;  // of the whole field
    double dx = 0, dy = 0;         // where its top-left corner lies, relative to the view's
};
BokehPan bokehPan(double w, double h, const BokehTone& tone);

enum class BokehLayer : std::uint8_t { deep, glow, cream, creamCore, gold };
struct BokehStop {
    double position;
    double opacity;
};
// The gradient stops of a layer, centre first.
std::vector<BokehStop> bokehStops(BokehLayer layer);

struct BokehEllipse {
    BokehLayer layer;
    double cx, cy, rx, ry;  // in view coordinates
};
// The 15 ellipses (14 spots and the glow) in drawing order.
std::vector<BokehEllipse> bokehEllipses(double w, double h, const BokehTone& tone);

// The grain: 160 × 160 grey bytes, row by row, from a fixed-seed xorshift, so it never changes.
inline constexpr int grainSide = 160;
const std::array<std::uint8_t, grainSide * grainSide>& grainBytes();

}  // namespace tavik::app
