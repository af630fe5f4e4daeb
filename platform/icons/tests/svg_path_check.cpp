/*
 * Checks one path string in two passes. The first reads the text left to right into segments, one
 * per command or implicit repetition, and adds a message to a shared error list for whatever
 * breaks the strict grammar. The second runs only while that list is empty: it walks the segments
 * with a current point and grows a bounding box, then matches the segments against a few known
 * shapes. Text that fails the first pass therefore leaves the extents and shape flags at their
 * defaults, while a degenerate arc, found in the second, is reported with the extents filled in.
 */
#include "platform/icons/tests/svg_path_check.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <optional>

namespace tavik::platform::testing {
namespace {

// Slack for the arc sweep test, so that an extreme lying exactly on an arc's end still counts, and
// for the side lengths of a rounded rectangle.
constexpr double eps = 1e-9;

// args and tokens run in parallel, the same numbers as values and as text. Only complete segments
// are stored, so code that walks them may index args by the command's count.
struct Segment {
    char command;   // as written (relative commands lower case)
    bool implicit;  // a repetition without its own letter
    std::vector<double> args;
    std::vector<std::string> tokens;
};

// Setting bit 0x20 lower-cases an ASCII letter, so both cases share an entry. The -1 is how a
// digit, point or blank in a command's place is caught.
int argCount(char c) {
    switch (c | 0x20) {
        case 'm': case 'l': return 2;
        case 'h': case 'v': return 1;
        case 'c': return 6;
        case 'a': return 7;
        case 'z': return 0;
        default: return -1;
    }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

struct Reader {
    std::string_view s;
    std::size_t i = 0;
    std::vector<std::string>& errors;

    // The position is the cursor's when the fault is noticed; for the spelling checks in number()
    // that is just past the token.
    void fail(std::string what) { errors.push_back(what + " at " + std::to_string(i)); }

    // A number as the grammar reads it, greedily: -?(digits[.digits*]|.digits).
    std::optional<std::string> number() {
        std::size_t start = i;
        if (i < s.size() && s[i] == '-') ++i;
        std::size_t intStart = i;
        while (i < s.size() && isDigit(s[i])) ++i;
        std::size_t intLen = i - intStart;
        std::size_t fracLen = 0;
        bool point = false;
        if (i < s.size() && s[i] == '.') {
            point = true;
            ++i;
            while (i < s.size() && isDigit(s[i])) ++i, ++fracLen;
        }
        // A lone "-" or "." is no number; the cursor goes back so that the caller's message points
        // at its start.
        if (intLen == 0 && fracLen == 0) {
            i = start;
            return std::nullopt;
        }
        std::string tok(s.substr(start, i - start));
        std::string_view intPart = s.substr(intStart, intLen);
        // These checks reject longer spellings of a value: "5." for 5, "05" for 5, "0.5" for .5,
        // "1.50" for 1.5 and "-0" for 0. The token is still returned; checkPath stops once the
        // segment is read.
        if (point && fracLen == 0) fail("number ends with a point: " + tok);
        if (intLen > 1 && intPart[0] == '0') fail("leading zero: " + tok);
        if (point && intLen == 1 && intPart[0] == '0') fail("zero before the point: " + tok);
        if (fracLen > 0 && s[i - 1] == '0') fail("trailing zero: " + tok);
        if (tok[0] == '-' && std::strtod(tok.c_str(), nullptr) == 0) fail("negative zero: " + tok);
        return tok;
    }
};

// Starts inside out, so the first point added sets all four sides. The other initialisers read
// minX, which must stay declared first.
struct Bounds {
    double minX = std::numeric_limits<double>::infinity(), minY = minX;
    double maxX = -minX, maxY = -minX;
    void add(double x, double y) {
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
};

// Roots in (0,1) of the derivative of a cubic Bezier coordinate.
void cubicExtremes(double p0, double p1, double p2, double p3, std::vector<double>& ts) {
    double a0 = p1 - p0, a1 = p2 - p1, a2 = p3 - p2;
    // The derivative is 3(at² + bt + c); the factor 3 does not move its roots.
    double a = a0 - 2 * a1 + a2, b = 2 * (a1 - a0), c = a0;
    // Roots at 0 and 1 are dropped because the end points are added to the bounds separately.
    auto keep = [&](double t) {
        if (t > 0 && t < 1) ts.push_back(t);
    };
    // Without a square term one root is left, and the formula below would divide by zero. Values
    // 0, 3, 3, 0 give a = 0, b = -6, c = 3 and the extreme at t = 0.5.
    if (std::abs(a) < 1e-12) {
        if (std::abs(b) > 1e-12) keep(-c / b);
        return;
    }
    double disc = b * b - 4 * a * c;
    if (disc < 0) return;
    double r = std::sqrt(disc);
    keep((-b + r) / (2 * a));
    keep((-b - r) / (2 * a));
}

double cubicAt(double p0, double p1, double p2, double p3, double t) {
    double u = 1 - t;
    return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
}

// Signed angle from u to v, between -π and π, from their cross and dot products; the vectors need
// not have unit length.
double angleBetween(double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
}

// Adds the extremes of an arc in end-point form; answers whether its radii had to be scaled up.
bool addArc(Bounds& b, double x1, double y1, double rx, double ry, double rotDeg, bool large, bool sweep,
            double x2, double y2, std::vector<std::string>& errors) {
    // Only the end point is added; the start is already in the bounds as the previous segment's
    // end.
    b.add(x2, y2);
    rx = std::abs(rx), ry = std::abs(ry);
    // With a zero radius or no chord, the centre computation below would divide by zero.
    if (rx == 0 || ry == 0 || (x1 == x2 && y1 == y2)) {
        errors.push_back("degenerate arc");
        return false;
    }
    const double phi = rotDeg * std::numbers::pi / 180;
    const double cp = std::cos(phi), sp = std::sin(phi);
    const double dx = (x1 - x2) / 2, dy = (y1 - y2) / 2;
    const double x1p = cp * dx + sp * dy, y1p = -sp * dx + cp * dy;
    // The squared half chord measured in radii, in the ellipse's own axes. Above 1 the ellipse
    // cannot span the ends: radius 1 over a chord of 10 gives 25, and its root scales the radius
    // to 5.
    const double lambda = x1p * x1p / (rx * rx) + y1p * y1p / (ry * ry);
    bool scaled = false;
    if (lambda > 1) {
        rx *= std::sqrt(lambda), ry *= std::sqrt(lambda);
        scaled = lambda > 1 + 1e-6;  // rounding on a half circle is not a drawing that relies on it
    }
    double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
    double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
    // After scaling, num is zero but for rounding and may come out negative, so it is clamped
    // before the root. The sign picks one of the two possible centres.
    double coef = std::sqrt(std::max(0.0, num / den)) * (large != sweep ? 1 : -1);
    double cxp = coef * rx * y1p / ry, cyp = -coef * ry * x1p / rx;
    double cx = cp * cxp - sp * cyp + (x1 + x2) / 2, cy = sp * cxp + cp * cyp + (y1 + y2) / 2;
    double theta1 = angleBetween(1, 0, (x1p - cxp) / rx, (y1p - cyp) / ry);
    double delta = angleBetween((x1p - cxp) / rx, (y1p - cyp) / ry, (-x1p - cxp) / rx, (-y1p - cyp) / ry);
    // angleBetween gives the shorter way round; a full turn makes the sign follow the sweep flag.
    // With sweep off, π/2 becomes -3π/2.
    if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
    if (sweep && delta < 0) delta += 2 * std::numbers::pi;

    auto point = [&](double t) {
        b.add(cx + rx * cp * std::cos(t) - ry * sp * std::sin(t), cy + rx * sp * std::cos(t) + ry * cp * std::sin(t));
    };
    // The angles where x or y is extreme, each with its opposite.
    const double tx = std::atan2(-ry * sp, rx * cp), ty = std::atan2(ry * cp, rx * sp);
    for (double base : {tx, ty}) {
        for (double t : {base, base + std::numbers::pi}) {
            // Is t inside the sweep from theta1 by delta?
            double off = std::remainder(t - theta1, 2 * std::numbers::pi);  // -pi..pi
            // The offset is first given delta's sign, so one comparison with the arc's end
            // decides. For a delta of 3π/2, an offset of -3π/4 becomes 5π/4 and lies inside.
            if (delta >= 0) {
                if (off < 0) off += 2 * std::numbers::pi;
                if (off <= delta + eps) point(t);
            } else {
                if (off > 0) off -= 2 * std::numbers::pi;
                if (off >= delta - eps) point(t);
            }
        }
    }
    return scaled;
}

bool near(double a, double b) { return std::abs(a - b) < 1e-9; }

// Both arcs need their own letter, the large flag on and sweep off. From 2 12 with radius 10, the
// first must end at 22 12 and the second back at 2 12.
bool isCircle(const std::vector<Segment>& segs) {
    if (segs.size() != 4 || segs[0].command != 'M' || segs[1].command != 'A' || segs[2].command != 'A' ||
        segs[2].implicit || segs[3].command != 'Z')
        return false;
    double x = segs[0].args[0], y = segs[0].args[1], r = segs[1].args[0];
    auto half = [&](const Segment& a, double ex) {
        const auto& v = a.args;
        return near(v[0], r) && near(v[1], r) && v[2] == 0 && v[3] == 1 && v[4] == 0 && near(v[5], ex) &&
               near(v[6], y);
    };
    return r > 0 && half(segs[1], x + 2 * r) && half(segs[2], x);
}

bool isRoundedRect(const std::vector<Segment>& segs) {
    static constexpr char shape[] = "MHAVAHAVAZ";
    if (segs.size() != 10) return false;
    for (std::size_t k = 0; k < 10; ++k) {
        if (segs[k].command != shape[k] || segs[k].implicit) return false;
    }
    const double r = segs[2].args[0];
    for (std::size_t k : {2u, 4u, 6u, 8u}) {
        const auto& v = segs[k].args;
        if (!near(v[0], r) || !near(v[1], r) || v[2] != 0 || v[3] != 0 || v[4] != 1) return false;
    }
    // The path starts on the top edge, right of the corner. M5 3H19 with radius 2 and then V19
    // gives left 3, top 3, right 21 and bottom 21; the remaining segments must agree with these.
    const double left = segs[0].args[0] - r, top = segs[0].args[1];
    const double right = segs[1].args[0] + r, bottom = segs[3].args[0] + r;
    auto at = [&](std::size_t k, double ex, double ey) { return near(segs[k].args[5], ex) && near(segs[k].args[6], ey); };
    // Straight sides may shrink to nothing but not run backwards.
    return r > 0 && right - r >= left + r - eps && bottom - r >= top + r - eps && at(2, right, top + r) &&
           at(4, right - r, bottom) && near(segs[5].args[0], left + r) && at(6, left, bottom - r) &&
           near(segs[7].args[0], top + r) && at(8, left + r, top);
}

}  // namespace

PathCheck checkPath(std::string_view d) {
    PathCheck out;
    auto& errors = out.errors;
    // A bad length does not return at once, so a wrong character or start is reported too, but it
    // keeps the parsing loop from starting.
    if (d.size() < 6 || d.size() > 327) errors.push_back("length " + std::to_string(d.size()));
    for (char c : d) {
        if (std::string_view("MLHVCAZmlhvcaz0123456789.- ").find(c) == std::string_view::npos) {
            errors.push_back(std::string("character not allowed: '") + c + "'");
            return out;
        }
    }
    if (d.empty() || (d[0] != 'M' && d[0] != 'm')) {
        errors.push_back("does not start with a moveto");
        return out;
    }

    // The reader writes to the same list, so the errors.empty() tests here also see faults found
    // inside number().
    Reader r{d, 0, errors};
    std::vector<Segment> segs;
    while (r.i < d.size() && errors.empty()) {
        char cmd = d[r.i];
        if (argCount(cmd) < 0) {
            r.fail("command expected");
            break;
        }
        if ((cmd | 0x20) == 'm' && r.i != 0) r.fail("second moveto");
        ++r.i;
        if ((cmd | 0x20) == 'z') {
            if (r.i != d.size()) r.fail("closepath before the end");
            segs.push_back({cmd, false, {}, {}});
            break;
        }
        const int n = argCount(cmd);
        bool first = true;
        std::string prev;
        for (;;) {
            // Further numbers without a letter repeat the command, except that a moveto repeats as
            // a line of the same case: "m1 1 2 2" gives m 1 1 and an implicit l 2 2.
            Segment seg{first ? cmd : ((cmd | 0x20) == 'm' ? static_cast<char>(cmd == 'M' ? 'L' : 'l') : cmd), !first, {}, {}};
            for (int k = 0; k < n; ++k) {
                if (!(first && k == 0)) {
                    // The separator before this number: one blank exactly when the number needs it.
                    bool blank = r.i < d.size() && d[r.i] == ' ';
                    if (blank) ++r.i;
                    if (r.i < d.size() && d[r.i] == ' ') {
                        r.fail("double blank");
                        return out;
                    }
                    if (r.i >= d.size() || !(isDigit(d[r.i]) || d[r.i] == '.' || d[r.i] == '-')) {
                        // At k = 0 this is the normal end of the repeats, and the unfinished seg
                        // is dropped; later it means a set of arguments cut short.
                        if (k > 0) r.fail("incomplete arguments");
                        else if (blank) r.fail("blank before a command");
                        goto next_command;
                    }
                    // A minus sign separates by itself, and so does a point if the previous number
                    // already has one: ".5.5" needs no blank, "1 .5" and ".5 5" do.
                    bool needed = isDigit(d[r.i]) || (d[r.i] == '.' && prev.find('.') == std::string::npos);
                    if (blank != needed) r.fail(blank ? "needless blank" : "missing blank");
                }
                auto tok = r.number();
                if (!tok) {
                    r.fail(r.i < d.size() && d[r.i] == ' ' ? "blank after a command" : "number expected");
                    return out;
                }
                double v = std::strtod(tok->c_str(), nullptr);
                if (v < -20 || v > 22) r.fail("number out of range: " + *tok);
                // Flags are read as ordinary numbers, so run-together flags such as "00" arrive as
                // one token and fail.
                if ((cmd | 0x20) == 'a' && (k == 3 || k == 4) && *tok != "0" && *tok != "1") r.fail("flag not 0 or 1: " + *tok);
                seg.args.push_back(v);
                seg.tokens.push_back(*tok);
                prev = *tok;
            }
            segs.push_back(std::move(seg));
            first = false;
            if (!errors.empty()) return out;
        }
    next_command:;
        if (!errors.empty()) return out;
    }
    if (!errors.empty()) return out;

    // Geometry.
    Bounds b;
    double cx = 0, cy = 0, sx = 0, sy = 0;
    for (const auto& s : segs) {
        // Lower-case letters come after upper-case ones in ASCII. A relative segment is measured
        // from the current point, an absolute one from the origin.
        const bool rel = s.command >= 'a';
        const double ox = rel ? cx : 0, oy = rel ? cy : 0;
        const auto& v = s.args;
        switch (s.command | 0x20) {
            case 'm':
                cx = sx = ox + v[0], cy = sy = oy + v[1];
                b.add(cx, cy);
                break;
            case 'l':
                cx = ox + v[0], cy = oy + v[1];
                b.add(cx, cy);
                break;
            case 'h':
                cx = ox + v[0];
                b.add(cx, cy);
                break;
            case 'v':
                cy = oy + v[0];
                b.add(cx, cy);
                break;
            case 'c': {
                double x[4] = {cx, ox + v[0], ox + v[2], ox + v[4]}, y[4] = {cy, oy + v[1], oy + v[3], oy + v[5]};
                std::vector<double> ts;
                cubicExtremes(x[0], x[1], x[2], x[3], ts);
                // Both coordinates' extremes share one list; each yields a point on the curve, so
                // the box never grows beyond it.
                cubicExtremes(y[0], y[1], y[2], y[3], ts);
                for (double t : ts) b.add(cubicAt(x[0], x[1], x[2], x[3], t), cubicAt(y[0], y[1], y[2], y[3], t));
                cx = x[3], cy = y[3];
                b.add(cx, cy);
                break;
            }
            case 'a': {
                double ex = ox + v[5], ey = oy + v[6];
                if (addArc(b, cx, cy, v[0], v[1], v[2], v[3] != 0, v[4] != 0, ex, ey, errors)) out.scaledArc = true;
                cx = ex, cy = ey;
                break;
            }
            case 'z':
                cx = sx, cy = sy;
                break;
        }
    }
    out.minX = b.minX, out.minY = b.minY, out.maxX = b.maxX, out.maxY = b.maxY;
    out.circle = isCircle(segs);
    out.roundedRect = isRoundedRect(segs);
    // "M1 2 3 4" draws the same kind of line but does not count, since its L is implicit.
    out.freeSegment = segs.size() == 2 && segs[0].command == 'M' && segs[1].command == 'L' && !segs[1].implicit;
    return out;
}

}  // namespace tavik::platform::testing
