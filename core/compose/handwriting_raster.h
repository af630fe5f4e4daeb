// Handwriting: selected strokes drawn into the recogniser's 64 x 64 greyscale input. The ink is
// scaled so the longer side of its box is 54 pixels, centred, and drawn 3.5 pixels wide with a
// one-pixel anti-aliased edge.
#pragma once

#include <cstdint>
#include <vector>

#include "core/interface/records.h"

namespace tavik::core::handwriting {

inline constexpr std::uint32_t HANDWRITING_RASTER_SIDE = 64;

// 64 rows of 64 bytes, top row first, 0 background and 255 full ink. `indices` pick the strokes in
// order (repeats draw again, out-of-range ones are skipped). Points with a non-finite coordinate
// are dropped, and segments touching them are not drawn, so any input gives an image.
std::vector<std::uint8_t> raster(const std::vector<InkStroke>& strokes, const std::vector<std::uint32_t>& indices);

}  // namespace tavik::core::handwriting
