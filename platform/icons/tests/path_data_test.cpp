#include "platform/icons/path_data.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

namespace tavik::platform {
namespace {

using Kind = PathElement::Kind;

PathElement move(double x, double y) { return {Kind::move, {x, y}, {}, {}}; }
PathElement line(double x, double y) { return {Kind::line, {x, y}, {}, {}}; }
PathElement cubic(double x1, double y1, double x2, double y2, double x, double y) {
    return {Kind::cubic, {x, y}, {x1, y1}, {x2, y2}};
}
PathElement close(double x, double y) { return {Kind::close, {x, y}, {}, {}}; }

void expectNear(const PathPoint& a, const PathPoint& b, const std::string& where) {
    EXPECT_NEAR(a.x, b.x, 1e-6) << where;
    EXPECT_NEAR(a.y, b.y, 1e-6) << where;
}

void expectPath(std::string_view text, const std::vector<PathElement>& expected) {
    PathData path = PathData::parse(text);
    ASSERT_EQ(path.elements.size(), expected.size()) << text;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        std::string where = std::string(text) + " #" + std::to_string(i);
        EXPECT_EQ(path.elements[i].kind, expected[i].kind) << where;
        expectNear(path.elements[i].to, expected[i].to, where);
        if (expected[i].kind == Kind::cubic) {
            expectNear(path.elements[i].control1, expected[i].control1, where);
            expectNear(path.elements[i].control2, expected[i].control2, where);
        }
    }
}

// 4/3 · tan(π/8): the control distance of a quarter circle of radius 1.
constexpr double kQuarter = 0.5522847498307936;

struct Case {
    const char* text;
    std::vector<PathElement> elements;
};

TEST(PathData, ReadsEveryCommandAndTheCompactForms) {
    const Case cases[] = {
        // Implicit repeats: after M a repeat is L.
        {"M20 6 9 17l-5-5", {move(20, 6), line(9, 17), line(4, 12)}},
        // Numbers run together: a sign or a second point starts the next one.
        {"M10 10h1.207l-7.086-7.086", {move(10, 10), line(11.207, 10), line(4.121, 2.914)}},
        {"M.707.707", {move(0.707, 0.707)}},
        {"m1 1l.5.5.5.5", {move(1, 1), line(1.5, 1.5), line(2, 2)}},
        // After m a repeat is a relative line.
        {"m1 1 2 2", {move(1, 1), line(3, 3)}},
        // Exponents, signs and separators of every kind.
        {"M1e1,2E-1\tL+3\n-1.5e2\r1e+1 2", {move(10, 0.2), line(3, -150), line(10, 2)}},
        {"M0 0H5V5h-1v-1", {move(0, 0), line(5, 0), line(5, 5), line(4, 5), line(4, 4)}},
        // A drawing command before any move starts at (0, 0).
        {"l5 5", {move(0, 0), line(5, 5)}},
        // Close returns to the subpath's start; a relative move after it starts from there.
        {"M1 1l2 0z m1 1l1 0Z", {move(1, 1), line(3, 1), close(1, 1), move(2, 2), line(3, 2), close(2, 2)}},
        // A line after close begins a new subpath at the closed one's start.
        {"M1 1h2zl1 1", {move(1, 1), line(3, 1), close(1, 1), move(1, 1), line(2, 2)}},
        // Cubic, smooth cubic (reflected control point), and a smooth one with nothing to reflect.
        {"M0 0C1 1 2 2 3 3S5 5 6 6", {move(0, 0), cubic(1, 1, 2, 2, 3, 3), cubic(4, 4, 5, 5, 6, 6)}},
        {"M0 0s1 1 2 0", {move(0, 0), cubic(0, 0, 1, 1, 2, 0)}},
        // Quadratics become cubics (control points two thirds of the way to the quadratic one).
        {"M0 0Q3 3 6 0T12 0", {move(0, 0), cubic(2, 2, 4, 2, 6, 0), cubic(8, -2, 10, -2, 12, 0)}},
        // Arc flags without separators: a quarter circle about (1, 0) (sweep 0), then about (0, 1).
        {"M0 0a1 1 0 00 1 1", {move(0, 0), cubic(0, kQuarter, 1 - kQuarter, 1, 1, 1)}},
        {"M0 0A1 1 0 0 1 1 1", {move(0, 0), cubic(kQuarter, 0, 1, 1 - kQuarter, 1, 1)}},
        // A zero radius makes a line; an arc to the current point adds nothing.
        {"M0 0A0 5 0 0 1 4 4", {move(0, 0), line(4, 4)}},
        {"M3 3A2 2 0 0 1 3 3L5 5", {move(3, 3), line(5, 5)}},
        // Negative radii count as their absolute values.
        {"M0 0A-1 -1 0 0 1 1 1", {move(0, 0), cubic(kQuarter, 0, 1, 1 - kQuarter, 1, 1)}},
    };
    for (const Case& c : cases) expectPath(c.text, c.elements);
}

TEST(PathData, StopsAtTheFirstErrorKeepingThePathSoFar) {
    const Case cases[] = {
        {"", {}},
        {"20 6", {}},                                  // a number with no command before it
        {"M1 2L3", {move(1, 2)}},                      // a missing coordinate
        {"M1 2 3 4 5", {move(1, 2), line(3, 4)}},      // a repeat short of its second number
        {"M1 2L3 4e", {move(1, 2)}},                   // an exponent with no digits
        {"M1 2L3 4e+", {move(1, 2)}},
        {"M1 2L1e999 5", {move(1, 2)}},                // does not fit a double
        {"M1 2L- 5", {move(1, 2)}},                    // a sign alone
        {"M1 2L. 5", {move(1, 2)}},                    // a point alone
        {"M1 2Z3 4", {move(1, 2), close(1, 2)}},       // a number right after close
        {"M1 2X3 4L5 6", {move(1, 2)}},                // not a command
        {"M1 2A1 1 0 2 1 5 5L0 0", {move(1, 2)}},      // a flag that is neither 0 nor 1
        {"M1 2A1 1 0 1", {move(1, 2)}},                // a missing flag
        {"M1 2A1 1 0 1 1 5", {move(1, 2)}},            // a missing end coordinate
        {"M1 2C1 1 2 2 3", {move(1, 2)}},
    };
    for (const Case& c : cases) expectPath(c.text, c.elements);
}

// Distance from p to the ellipse with centre c, radii rx, ry, rotated by `rotation` radians, to
// first order: |F| / |∇F| for F = (x/rx)² + (y/ry)² − 1 in the ellipse's own frame.
double ellipseDistance(PathPoint p, PathPoint c, double rx, double ry, double rotation) {
    double dx = p.x - c.x, dy = p.y - c.y;
    double x = std::cos(rotation) * dx + std::sin(rotation) * dy;
    double y = -std::sin(rotation) * dx + std::cos(rotation) * dy;
    double f = x * x / (rx * rx) + y * y / (ry * ry) - 1;
    double gx = 2 * x / (rx * rx), gy = 2 * y / (ry * ry);
    return std::fabs(f) / std::hypot(gx, gy);
}

PathPoint bezier(PathPoint p0, const PathElement& e, double t) {
    double u = 1 - t;
    double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return {a * p0.x + b * e.control1.x + c * e.control2.x + d * e.to.x,
            a * p0.y + b * e.control1.y + c * e.control2.y + d * e.to.y};
}

// Samples every cubic of the path and returns the largest distance from the ideal ellipse.
double worstDistance(const PathData& path, PathPoint c, double rx, double ry, double rotation) {
    double worst = 0;
    PathPoint current;
    for (const PathElement& e : path.elements) {
        if (e.kind == Kind::cubic)
            for (int i = 0; i <= 32; ++i)
                worst = std::max(worst, ellipseDistance(bezier(current, e, i / 32.0), c, rx, ry, rotation));
        current = e.to;
    }
    return worst;
}

int cubics(const PathData& path) {
    int n = 0;
    for (const PathElement& e : path.elements) n += e.kind == Kind::cubic;
    return n;
}

TEST(PathData, ArcsFollowTheirEllipse) {
    // A rotated ellipse about (12, 12), radii 8 and 4, rotation 30°, from 10° to 250° (a 240° sweep
    // in the positive direction: large arc, sweep 1). End points computed here, from the ellipse.
    const double rot = std::numbers::pi / 6, rx = 8, ry = 4;
    auto at = [&](double degrees) {
        double t = degrees * std::numbers::pi / 180;
        double ex = rx * std::cos(t), ey = ry * std::sin(t);
        return PathPoint{12 + std::cos(rot) * ex - std::sin(rot) * ey, 12 + std::sin(rot) * ex + std::cos(rot) * ey};
    };
    PathPoint from = at(10), to = at(250);
    char text[160];
    std::snprintf(text, sizeof text, "M%.17g %.17gA8 4 30 1 1 %.17g %.17g", from.x, from.y, to.x, to.y);
    PathData path = PathData::parse(text);
    EXPECT_EQ(cubics(path), 3);  // ⌈240° / 90°⌉
    EXPECT_LT(worstDistance(path, {12, 12}, rx, ry, rot), 0.01);
    expectNear(path.elements.back().to, to, text);
    EXPECT_EQ(path.scaledArcs, 0);

    // The same end points with sweep 0 and the small arc go the other way round: 120°, two parts.
    std::snprintf(text, sizeof text, "M%.17g %.17gA8 4 30 0 0 %.17g %.17g", from.x, from.y, to.x, to.y);
    path = PathData::parse(text);
    EXPECT_EQ(cubics(path), 2);
    EXPECT_LT(worstDistance(path, {12, 12}, rx, ry, rot), 0.01);
}

TEST(PathData, RadiiTooSmallToSpanTheEndPointsAreScaledUp) {
    // Radius 1 cannot reach from (0, 0) to (10, 0): it becomes 5, a half circle about (5, 0) in
    // exactly two quarter-turn parts.
    PathData path = PathData::parse("M0 0A1 1 0 0 1 10 0");
    EXPECT_EQ(path.scaledArcs, 1);
    EXPECT_EQ(cubics(path), 2);
    EXPECT_LT(worstDistance(path, {5, 0}, 5, 5, 0), 0.01);
    // Sweep 1 runs through negative y (the positive angle direction from 180°).
    expectNear(path.elements[1].to, {5, -5}, "mid-point");

    // An ellipse 2:1 scaled by the same factor keeps its ratio.
    path = PathData::parse("M0 0A2 1 0 0 0 8 0");
    EXPECT_EQ(path.scaledArcs, 1);
    EXPECT_LT(worstDistance(path, {4, 0}, 4, 2, 0), 0.01);

    EXPECT_EQ(PathData::parse("M0 0A5 5 0 0 1 10 0").scaledArcs, 0);
}

}  // namespace
}  // namespace tavik::platform
