// SVG path data turned into a toolkit-neutral path of moves, lines, cubic curves and closes.
//
// Every SVG command is read (M L H V C S Q T A Z, absolute and relative), with implicit repeats,
// numbers written without separators where the grammar allows ("1.207l-7.086-7.086", ".707.707")
// and arc flags with or without a separator after them. Quadratic curves become cubics; arcs become
// one cubic per quarter turn or less. Numbers are read the same whatever the locale.
//
// Parsing stops at the first error (a missing or malformed number, an overflowing one, a flag that
// is not 0 or 1, a stray character) and the path read up to there is the result. One pass over the
// text, no recursion.
#pragma once

#include <string_view>
#include <vector>

namespace tavik::platform {

struct PathPoint {
    double x = 0;
    double y = 0;
    bool operator==(const PathPoint&) const = default;
};

struct PathElement {
    enum class Kind { move, line, cubic, close };
    Kind kind = Kind::move;
    PathPoint to;        // the end point (for close: the start of the subpath it returns to)
    PathPoint control1;  // cubic only
    PathPoint control2;  // cubic only
    bool operator==(const PathElement&) const = default;
};

struct PathData {
    std::vector<PathElement> elements;
    // Arcs whose radii were too small to reach from start to end and were scaled up to fit.
    int scaledArcs = 0;
    bool operator==(const PathData&) const = default;

    static PathData parse(std::string_view text);
};

}  // namespace tavik::platform
