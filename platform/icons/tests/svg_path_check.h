// A strict reader of the icon table's path strings, for tests: the compact SVG path grammar the
// table is written in, one subpath per string, and the exact extent of what each string draws.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavik::platform::testing {

struct PathCheck {
    std::vector<std::string> errors;  // empty when the string is well formed
    // Exact extent of every drawn point (curve and arc extremes included).
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool circle = false;       // the two-half-arc circle form
    bool roundedRect = false;  // the clockwise rounded-rectangle form
    bool freeSegment = false;  // "M x y L x y"
    bool scaledArc = false;    // some arc's radii are too small to span its end points

    bool ok() const { return errors.empty(); }
};

PathCheck checkPath(std::string_view d);

}  // namespace tavik::platform::testing
