/*
 * Draws strokes by way of a distance field. raster copies the chosen strokes, measures their box,
 * maps every point onto the grid and lets draw_segment record in a shared float field how far each
 * cell centre lies from the nearest line. Only when all segments are in does a last pass turn
 * distances into grey levels, so the order of the strokes does not affect the image.
 */
#include "core/compose/handwriting_raster.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>

namespace tavik::core::handwriting {
namespace {

constexpr int kSide = static_cast<int>(HANDWRITING_RASTER_SIDE);
// Leaves 5 pixels free at either end of the longer side, more than the 2.25 pixels that ink
// reaches beyond a point.
constexpr float kBox = 54.0f;         // the longer side of the ink's box, in pixels
constexpr float kHalfWidth = 1.75f;   // half the line's width
constexpr float kEdge = 1.0f;         // the anti-aliased edge beyond it
// kHalfWidth plus half of kEdge: ink fades from full at 1.25 to none at 2.25 and is about half at
// 1.75.
constexpr float kInkEnd = 2.25f;      // no ink from this distance on

struct Point {
    float x, y;
};

bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// floor/ceil results become cell numbers; huge or NaN values must not reach a float-to-int
// conversion, which is undefined outside int's range.
long cell_bound(float v) {
    // NaN fails every comparison, so clamp would hand it back unchanged.
    if (std::isnan(v)) return 0;
    return static_cast<long>(std::clamp(v, -1024.0f, 1024.0f));
}

void draw_segment(std::vector<float>& field, Point a, Point b) {
    // The box is padded by 2.75 pixels, more than kInkEnd, so a skipped cell would have had no ink
    // from this segment anyway. A segment wholly off the grid gives an empty range.
    const long r0 = std::max(0L, cell_bound(std::floor(std::fmin(a.y, b.y) - kHalfWidth - kEdge)));
    const long r1 = std::min(long{kSide - 1}, cell_bound(std::ceil(std::fmax(a.y, b.y) + kHalfWidth + kEdge)));
    const long c0 = std::max(0L, cell_bound(std::floor(std::fmin(a.x, b.x) - kHalfWidth - kEdge)));
    const long c1 = std::min(long{kSide - 1}, cell_bound(std::ceil(std::fmax(a.x, b.x) + kHalfWidth + kEdge)));
    if (r0 > r1 || c0 > c1) return;
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float len2 = dx * dx + dy * dy;
    for (long r = r0; r <= r1; ++r) {
        for (long c = c0; c <= c1; ++c) {
            const float qx = static_cast<float>(c) + 0.5f;
            const float qy = static_cast<float>(r) + 0.5f;
            float ex, ey;
            if (len2 > 0.0f) {
                // Position of the nearest point along the segment; the clamp gives round ends.
                // From (10, 10) to (20, 10), the cell at column 21, row 10 has t = 1.15, cut to 1,
                // so it is 1.58 from the end and later becomes 171.
                const float t = std::clamp(((qx - a.x) * dx + (qy - a.y) * dy) / len2, 0.0f, 1.0f);
                ex = (a.x + t * dx) - qx;
                ey = (a.y + t * dy) - qy;
            } else {
                ex = a.x - qx;
                ey = a.y - qy;
            }
            const float d = std::sqrt(ex * ex + ey * ey);
            float& cell = field[static_cast<std::size_t>(r * kSide + c)];
            // Keeping the minimum means crossing or repeated strokes do not add up to darker ink.
            if (d < cell) cell = d;
        }
    }
}

}  // namespace

std::vector<std::uint8_t> raster(const std::vector<InkStroke>& strokes, const std::vector<std::uint32_t>& indices) {
    std::vector<std::uint8_t> image(std::size_t{kSide} * kSide, 0);

    // A dropped point stays in its stroke as a gap, so the segments on either side go undrawn.
    std::vector<std::vector<std::optional<Point>>> selected;
    for (std::uint32_t index : indices) {
        if (index >= strokes.size()) continue;
        const InkStroke& s = strokes[index];
        std::vector<std::optional<Point>> points;
        const std::size_t n = std::min(s.xs.size(), s.ys.size());
        for (std::size_t k = 0; k < n; ++k) {
            const Point p{s.xs[k], s.ys[k]};
            points.push_back(finite(p) ? std::optional<Point>(p) : std::nullopt);
        }
        selected.push_back(std::move(points));
    }

    float min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
    bool any = false;
    for (const auto& stroke : selected) {
        for (const auto& p : stroke) {
            if (!p) continue;
            any = true;
            min_x = std::fmin(min_x, p->x);
            min_y = std::fmin(min_y, p->y);
            max_x = std::fmax(max_x, p->x);
            max_y = std::fmax(max_y, p->y);
        }
    }
    if (!any) return image;

    const float centre_x = (min_x + max_x) / 2.0f;
    const float centre_y = (min_y + max_y) / 2.0f;
    const float extent = std::fmax(max_x - min_x, max_y - min_y);
    // The floor avoids dividing by zero when all points coincide; they then land in the middle of
    // the grid.
    const float scale = kBox / std::fmax(extent, 0.001f);
    const float middle = static_cast<float>(kSide) / 2.0f;
    auto to_grid = [&](Point p) {
        return Point{(p.x - centre_x) * scale + middle, (p.y - centre_y) * scale + middle};
    };

    std::vector<float> field(image.size(), FLT_MAX);
    for (const auto& stroke : selected) {
        // The pair loop below would draw nothing for a single point, so it becomes a zero-length
        // segment, a round dot.
        if (stroke.size() == 1) {
            if (stroke[0]) draw_segment(field, to_grid(*stroke[0]), to_grid(*stroke[0]));
            continue;
        }
        for (std::size_t k = 1; k < stroke.size(); ++k) {
            if (stroke[k - 1] && stroke[k]) draw_segment(field, to_grid(*stroke[k - 1]), to_grid(*stroke[k]));
        }
    }

    for (std::size_t k = 0; k < field.size(); ++k) {
        const float ink = std::clamp(kInkEnd - field[k], 0.0f, 1.0f) * 255.0f;
        image[k] = static_cast<std::uint8_t>(std::clamp(std::round(ink), 0.0f, 255.0f));
    }
    return image;
}

}  // namespace tavik::core::handwriting
