/*
 * Turns SVG path text into a list of moves, lines, cubic curves and closes in absolute
 * coordinates. The parse loop takes commands and arguments off the text through a Reader and hands
 * whole segments to a Builder, which appends elements and tracks the current point and the start
 * of the subpath. Quadratic curves and elliptical arcs are converted to cubics on the way. Parsing
 * stops at the first thing it cannot read and returns what was built up to there.
 */
#include "platform/icons/path_data.h"

#include <charconv>
#include <cmath>
#include <numbers>
#include <optional>
#include <string_view>
#include <system_error>

namespace tavik::platform {
namespace {

constexpr std::string_view kCommands = "MmLlHhVvCcSsQqTtAaZz";

// A comma counts as one more blank, so a run of them separates two numbers just as a single one
// does.
bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ','; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A cursor over the text. peek and startsNumber index without a bounds check, so callers must rule
// out atEnd first.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    void skipSeparators() {
        while (pos_ < text_.size() && isSeparator(text_[pos_])) ++pos_;
    }
    bool atEnd() const { return pos_ >= text_.size(); }
    char peek() const { return text_[pos_]; }
    void advance() { ++pos_; }

    // A number as the path grammar writes it; nullopt (with the position left anywhere) when none
    // can be read, it is malformed, or it does not fit a double.
    std::optional<double> number() {
        skipSeparators();
        std::size_t start = pos_;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        std::size_t digits = 0;
        while (pos_ < text_.size() && isDigit(text_[pos_])) ++pos_, ++digits;
        // Only one point is taken, so a second one starts the next number: ".707.707" reads as
        // 0.707 twice. A sign ends a number in the same way, and "5-5" is 5 and then -5.
        if (pos_ < text_.size() && text_[pos_] == '.') {
            ++pos_;
            while (pos_ < text_.size() && isDigit(text_[pos_])) ++pos_, ++digits;
        }
        // Digits on both sides of the point are counted together, so ".5" and "5." pass while "."
        // or a lone sign does not.
        if (digits == 0) return std::nullopt;
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
            std::size_t exponent = 0;
            while (pos_ < text_.size() && isDigit(text_[pos_])) ++pos_, ++exponent;
            // "1e" is refused as a whole rather than read as 1 with the "e" left over.
            if (exponent == 0) return std::nullopt;
        }
        // from_chars takes no leading "+"; it is locale-free and must consume everything taken.
        std::size_t first = text_[start] == '+' ? start + 1 : start;
        double value = 0;
        auto [end, error] = std::from_chars(text_.data() + first, text_.data() + pos_, value);
        if (error != std::errc() || end != text_.data() + pos_ || !std::isfinite(value)) return std::nullopt;
        return value;
    }

    // Takes exactly one character, because arc flags may be written without separators: in "a1 1 0
    // 011 1" the flags are 0 and 1 and the end point is 1, 1. number() would swallow "011" whole.
    std::optional<bool> flag() {
        skipSeparators();
        if (atEnd()) return std::nullopt;
        char c = text_[pos_];
        if (c != '0' && c != '1') return std::nullopt;
        ++pos_;
        return c == '1';
    }

    bool startsNumber() const {
        char c = text_[pos_];
        return isDigit(c) || c == '.' || c == '+' || c == '-';
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

class Builder {
public:
    PathData path;
    PathPoint current;
    PathPoint subpathStart;
    // True between a move and the close that ends its subpath.
    bool open = false;
    // The control point the next smooth curve reflects, and which kind of curve set it.
    PathPoint lastControl;
    char lastCurve = 0;  // 'C' after a cubic, 'Q' after a quadratic, 0 otherwise

    void moveTo(PathPoint p) {
        path.elements.push_back({PathElement::Kind::move, p, {}, {}});
        current = subpathStart = p;
        open = true;
    }
    // Drawing after a close, with no move between, starts a new subpath where the last one began:
    // "M0 0L5 0ZL5 5" gets a second move to 0, 0 before its last line.
    void ensureSubpath() {
        if (!open) moveTo(current);
    }
    void lineTo(PathPoint p) {
        ensureSubpath();
        path.elements.push_back({PathElement::Kind::line, p, {}, {}});
        current = p;
    }
    void cubicTo(PathPoint c1, PathPoint c2, PathPoint p) {
        ensureSubpath();
        path.elements.push_back({PathElement::Kind::cubic, p, c1, c2});
        current = p;
    }
    // The point returns to the start of the subpath even if nothing is open, and a repeated close
    // adds no element.
    void close() {
        if (open) path.elements.push_back({PathElement::Kind::close, subpathStart, {}, {}});
        open = false;
        current = subpathStart;
    }
    void arcTo(double rx, double ry, double rotationDegrees, bool largeArc, bool sweep, PathPoint to);
};

// Endpoint to centre form, then one cubic per part of at most a quarter turn.
void Builder::arcTo(double rx, double ry, double rotationDegrees, bool largeArc, bool sweep, PathPoint to) {
    PathPoint from = current;
    if (from == to) return;  // an arc to where it starts draws nothing
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    // With a radius of zero there is no ellipse, and the divisions below would fail; the arc
    // becomes a straight line.
    if (rx == 0 || ry == 0) {
        lineTo(to);
        return;
    }
    const double phi = rotationDegrees * std::numbers::pi / 180.0;
    const double cosPhi = std::cos(phi);
    const double sinPhi = std::sin(phi);
    // Half the vector from end to start, next turned into the ellipse's own axes, where the
    // rotation drops out of the equations.
    const double dx = (from.x - to.x) / 2;
    const double dy = (from.y - to.y) / 2;
    const double x1 = cosPhi * dx + sinPhi * dy;
    const double y1 = -sinPhi * dx + cosPhi * dy;

    const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    // Above 1 the ellipse is too small to reach both ends, so both radii grow by the same factor
    // until it just does. Radii of 5 between 0, 0 and 20, 0 give lambda 4 and become 10.
    if (lambda > 1) {
        const double scale = std::sqrt(lambda);
        rx *= scale;
        ry *= scale;
        ++path.scaledArcs;
    }
    const double rx2 = rx * rx;
    const double ry2 = ry * ry;
    const double numerator = rx2 * ry2 - rx2 * y1 * y1 - ry2 * x1 * x1;
    const double denominator = rx2 * y1 * y1 + ry2 * x1 * x1;
    // After scaling, the numerator is zero up to rounding and may come out slightly negative; the
    // clamp keeps the square root real.
    double coefficient = denominator > 0 ? std::sqrt(std::max(0.0, numerator / denominator)) : 0;
    // Two ellipses pass through both ends; the sign picks the centre that suits the two flags.
    if (largeArc == sweep) coefficient = -coefficient;
    const double cxPrime = coefficient * rx * y1 / ry;
    const double cyPrime = -coefficient * ry * x1 / rx;
    const double cx = cosPhi * cxPrime - sinPhi * cyPrime + (from.x + to.x) / 2;
    const double cy = sinPhi * cxPrime + cosPhi * cyPrime + (from.y + to.y) / 2;

    // Start and end as seen from the centre, with the ellipse scaled to a unit circle, so plain
    // angles can be taken from them.
    const double ux = (x1 - cxPrime) / rx;
    const double uy = (y1 - cyPrime) / ry;
    const double vx = (-x1 - cxPrime) / rx;
    const double vy = (-y1 - cyPrime) / ry;
    const double theta1 = std::atan2(uy, ux);
    // The signed angle from start to end, at most a half turn either way. The next two lines send
    // it the way sweep asks: +90 degrees without sweep becomes -270.
    double delta = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
    if (sweep && delta < 0) delta += 2 * std::numbers::pi;

    // Quarter turns, rounded up; the tolerance keeps an exact half turn at two parts.
    int parts = static_cast<int>(std::ceil(std::fabs(delta) / (std::numbers::pi / 2) - 1e-9));
    if (parts < 1) parts = 1;
    const double step = delta / parts;
    // Length of the control handles relative to the tangent, about 0.5523 for a quarter turn. A
    // negative step makes it negative too, which points the handles along the direction of travel.
    const double k = 4.0 / 3.0 * std::tan(step / 4);

    auto point = [&](double t) {
        const double ex = rx * std::cos(t);
        const double ey = ry * std::sin(t);
        return PathPoint{cx + cosPhi * ex - sinPhi * ey, cy + sinPhi * ex + cosPhi * ey};
    };
    auto tangent = [&](double t) {  // derivative of point(t)
        const double ex = -rx * std::sin(t);
        const double ey = ry * std::cos(t);
        return PathPoint{cosPhi * ex - sinPhi * ey, sinPhi * ex + cosPhi * ey};
    };
    PathPoint start = from;
    for (int i = 0; i < parts; ++i) {
        const double a = theta1 + step * i;
        const double b = a + step;
        // The last part ends on the given point itself, not on a computed one, so rounding does
        // not shift where the next segment starts.
        const PathPoint end = i + 1 == parts ? to : point(b);
        const PathPoint ta = tangent(a);
        const PathPoint tb = tangent(b);
        cubicTo({start.x + k * ta.x, start.y + k * ta.y}, {end.x - k * tb.x, end.y - k * tb.y}, end);
        start = end;
    }
}

}  // namespace

PathData PathData::parse(std::string_view text) {
    Reader in(text);
    Builder out;
    char command = 0;
    for (;;) {
        in.skipSeparators();
        if (in.atEnd()) break;
        if (kCommands.find(in.peek()) != std::string_view::npos) {
            command = in.peek();
            in.advance();
        } else if (in.startsNumber() && command != 0 && command != 'Z' && command != 'z') {
            // Further pairs after a move are lines: "M1 2 3 4" is a move to 1, 2 and a line to 3,
            // 4.
            if (command == 'M') command = 'L';
            if (command == 'm') command = 'l';
        } else {
            // Reached by an unknown character, a number before any command, or a number after a
            // close. Repeating a close there would consume nothing and loop forever.
            break;
        }

        const bool relative = command >= 'a' && command <= 'z';
        // Taken once per segment, so every point of a relative curve is measured from where the
        // segment starts, not from the point before it.
        const PathPoint base = relative ? out.current : PathPoint{};
        auto pointFrom = [&](double x, double y) { return PathPoint{base.x + x, base.y + y}; };
        // Mirrors the last control point through the current point if the previous segment was the
        // same kind of curve: control 8, 6 at 10, 10 gives 12, 14. Otherwise the current point
        // serves as the control.
        auto reflect = [&](char kind) {
            return out.lastCurve == kind
                       ? PathPoint{2 * out.current.x - out.lastControl.x, 2 * out.current.y - out.lastControl.y}
                       : out.current;
        };
        // Each segment reads all its arguments before it adds anything.
        bool ok = true;
        // After one failure it reads no more and yields zeros, which go unused because ok is
        // checked before anything is added.
        auto num = [&]() {
            if (!ok) return 0.0;
            auto value = in.number();
            if (!value) ok = false;
            return value.value_or(0.0);
        };
        char curve = 0;
        switch (command) {
        case 'M': case 'm': {
            // Separate initialisers run left to right; as arguments of one call, the two reads
            // could happen in either order.
            double x = num(), y = num();
            if (ok) out.moveTo(pointFrom(x, y));
            break;
        }
        case 'L': case 'l': {
            double x = num(), y = num();
            if (ok) out.lineTo(pointFrom(x, y));
            break;
        }
        case 'H': case 'h': {
            double x = num();
            if (ok) out.lineTo({relative ? out.current.x + x : x, out.current.y});
            break;
        }
        case 'V': case 'v': {
            double y = num();
            if (ok) out.lineTo({out.current.x, relative ? out.current.y + y : y});
            break;
        }
        case 'C': case 'c': {
            double x1 = num(), y1 = num(), x2 = num(), y2 = num(), x = num(), y = num();
            if (ok) {
                PathPoint c2 = pointFrom(x2, y2);
                out.cubicTo(pointFrom(x1, y1), c2, pointFrom(x, y));
                out.lastControl = c2;
                curve = 'C';
            }
            break;
        }
        case 'S': case 's': {
            double x2 = num(), y2 = num(), x = num(), y = num();
            if (ok) {
                // Must come before lastControl is overwritten below.
                PathPoint c1 = reflect('C');
                PathPoint c2 = pointFrom(x2, y2);
                out.cubicTo(c1, c2, pointFrom(x, y));
                out.lastControl = c2;
                curve = 'C';
            }
            break;
        }
        case 'Q': case 'q': case 'T': case 't': {
            const bool smooth = command == 'T' || command == 't';
            double qx = 0, qy = 0;
            if (!smooth) qx = num(), qy = num();
            double x = num(), y = num();
            if (ok) {
                PathPoint p0 = out.current;
                PathPoint q = smooth ? reflect('Q') : pointFrom(qx, qy);
                PathPoint p = pointFrom(x, y);
                // The exact cubic for a quadratic has its controls two thirds of the way from each
                // end to q. Ends 0, 0 and 6, 0 with q at 3, 3 give 2, 2 and 4, 2.
                out.cubicTo({p0.x + 2.0 / 3 * (q.x - p0.x), p0.y + 2.0 / 3 * (q.y - p0.y)},
                            {p.x + 2.0 / 3 * (q.x - p.x), p.y + 2.0 / 3 * (q.y - p.y)}, p);
                // Keeps the quadratic's own control, since that is what a following T reflects,
                // not the cubic's.
                out.lastControl = q;
                curve = 'Q';
            }
            break;
        }
        case 'A': case 'a': {
            double rx = num(), ry = num(), rotation = num();
            // Each flag is read only if everything before it was, so a bad radius is not followed
            // by a flag taken from the wrong place.
            std::optional<bool> large = ok ? in.flag() : std::nullopt;
            std::optional<bool> sweep = large ? in.flag() : std::nullopt;
            ok = ok && large && sweep;
            double x = num(), y = num();
            if (ok) out.arcTo(rx, ry, rotation, *large, *sweep, pointFrom(x, y));
            break;
        }
        case 'Z': case 'z':
            out.close();
            break;
        }
        // Outside the switch, so this leaves the loop. The incomplete segment adds nothing: "M0
        // 0L5" yields just the move.
        if (!ok) break;
        // Zero after anything but a curve command, arcs included, so a smooth curve that follows
        // does not reflect a stale control.
        out.lastCurve = curve;
    }
    return std::move(out.path);
}

}  // namespace tavik::platform
