// Keyboard geometry for touch correction: which key a touch most likely meant, and which point
// stands for each typed key.
#pragma once

#include <optional>
#include <utility>
#include <vector>

namespace tavik::core::assist {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

// One key: its centre, its size (both greater than 0) and the character it types.
struct KeyRect {
    double cx = 0;
    double cy = 0;
    double width = 0;
    double height = 0;
    char32_t label = 0;
};

// Same labels and exactly the same four reals, key by key.
bool same_keys(const std::vector<KeyRect>& a, const std::vector<KeyRect>& b);

// A typed key: its label and the touch point it came from, when one was recorded.
using TypedKey = std::pair<char32_t, std::optional<Point>>;

struct Layout {
    std::vector<KeyRect> keys;  // order decides ties and which of two equal labels is found first
    bool measured = false;      // reported by the keyboard (points), not a default grid (key units)

    // Log probability of every key for a touch at (x, y), best first (a log-softmax over Gaussians
    // whose deviations are each key's size times the spread). Equal values keep layout order.
    std::vector<std::pair<char32_t, double>> log_probs(double x, double y, double sx, double sy) const;

    // One point per typed key: the touch point on a measured layout, else the first key's centre
    // with that label. Absent when a label has no key.
    std::optional<std::vector<Point>> touch_points(const std::vector<TypedKey>& typed) const;
};

}  // namespace tavik::core::assist
