#include "base/wire/render.h"

#include <charconv>
#include <cmath>
#include <fmt/format.h>

namespace tavik::wire {

namespace {

// Decodes one scalar value of well-formed UTF-8 at `i`; ill-formed bytes pass through one by one.
char32_t next_scalar(std::string_view s, std::size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (i + n > s.size()) n = 1;
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += n;
    return c;
}

}  // namespace

void append_quoted(std::string& out, std::string_view text, RenderStyle style) {
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        const auto start = i;
        const char32_t c = next_scalar(text, i);
        switch (c) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        case 0:
            // The application's rendering has a short form for NUL; the core's writes it as any
            // other control character.
            if (style == RenderStyle::Description) {
                out += "\\0";
                continue;
            }
            break;
        case '\'':
            // The application's rendering escapes single quotes as well; the core's does not.
            out += style == RenderStyle::Description ? "\\'" : "'";
            continue;
        default: break;
        }
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        else out.append(text.substr(start, i - start));
    }
    out += '"';
}

void append_float(std::string& out, double v, bool single, RenderStyle style) {
    const bool debug = style == RenderStyle::Debug;
    if (std::isnan(v)) { out += debug ? "NaN" : "nan"; return; }
    if (std::isinf(v)) { out += v < 0 ? "-inf" : "inf"; return; }
    char buf[64];
    const double mag = std::fabs(v);
    // The core switches to exponent form outside [1e-4, 1e16); the application outside
    // [1e-4, 2^53) (2^24 for single precision), as their languages print floats.
    const double upper = debug ? 1e16 : (single ? 16777216.0 : 9007199254740992.0);
    const bool sci = mag != 0 && (mag < 1e-4 || mag >= upper);
    std::to_chars_result r = single
        ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(v), sci ? std::chars_format::scientific : std::chars_format::fixed)
        : std::to_chars(buf, buf + sizeof buf, v, sci ? std::chars_format::scientific : std::chars_format::fixed);
    std::string text(buf, r.ptr);
    if (sci) {
        // to_chars writes "1.5e-07"; the core writes "1.5e-7", the application "1.5e-07", "1e+16".
        const auto e = text.find('e');
        std::string mant = text.substr(0, e), exp = text.substr(e + 1);
        const char sign = exp[0];
        std::string digits = exp.substr(1);
        if (debug) {
            while (digits.size() > 1 && digits[0] == '0') digits.erase(0, 1);
            text = mant + "e" + (sign == '-' ? "-" : "") + digits;
        } else {
            text = mant + "e" + sign + digits;
        }
    } else if (text.find('.') == std::string::npos) {
        text += ".0";
    }
    out += text;
}

}  // namespace tavik::wire
