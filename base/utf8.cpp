// ICU's U8_NEXT consumes exactly the maximal subpart of an ill-formed sequence (ICU 60 and later),
// which is what the repair and the counting below rely on.
#include "base/utf8.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace tavik::base {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Decodes the scalar value at `i` and advances `i`; returns a negative value for an ill-formed
// sequence, after which `i` stands just past its maximal subpart.
UChar32 next(std::string_view s, int32_t& i) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const auto len = static_cast<int32_t>(s.size());
    UChar32 c;
    U8_NEXT(p, i, len, c);
    return c;
}

// ICU indexes with int32_t; longer texts are walked in windows that end on a character boundary.
// Our texts stay far below 2 GiB, so refuse the walk there instead.
bool fits(std::string_view s) { return s.size() < static_cast<std::size_t>(INT32_MAX); }

}  // namespace

std::optional<std::size_t> find_invalid_utf8(std::string_view text) {
    if (!fits(text)) return 0;
    int32_t i = 0;
    while (static_cast<std::size_t>(i) < text.size()) {
        int32_t start = i;
        if (next(text, i) < 0) return static_cast<std::size_t>(start);
    }
    return std::nullopt;
}

bool is_valid_utf8(std::string_view text) { return !find_invalid_utf8(text).has_value(); }

std::string repair_utf8(std::string_view bytes) {
    auto bad = find_invalid_utf8(bytes);
    if (!bad) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    out.append(bytes.substr(0, *bad));
    auto i = static_cast<int32_t>(*bad);
    while (static_cast<std::size_t>(i) < bytes.size()) {
        int32_t start = i;
        if (next(bytes, i) < 0)
            out.append(kReplacement);
        else
            out.append(bytes.substr(start, i - start));
    }
    return out;
}

std::size_t scalar_count(std::string_view text) {
    if (!fits(text)) return 0;
    std::size_t n = 0;
    int32_t i = 0;
    while (static_cast<std::size_t>(i) < text.size()) {
        next(text, i);
        ++n;
    }
    return n;
}

std::string prefix_scalars(std::string_view text, std::size_t n) {
    if (!fits(text)) return {};
    std::string out;
    int32_t i = 0;
    for (std::size_t k = 0; k < n && static_cast<std::size_t>(i) < text.size(); ++k) {
        int32_t start = i;
        if (next(text, i) < 0)
            out.append(kReplacement);
        else
            out.append(text.substr(start, i - start));
    }
    return out;
}

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

bool is_control(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_CONTROL_CHAR; }

std::string_view trim_white_space(std::string_view text) {
    if (!fits(text)) return text;
    std::size_t first = text.size();  // start of the first non-space character
    std::size_t last_end = 0;          // end of the last non-space character
    int32_t i = 0;
    while (static_cast<std::size_t>(i) < text.size()) {
        int32_t start = i;
        UChar32 c = next(text, i);
        if (c < 0 || !is_white_space(static_cast<char32_t>(c))) {
            if (first == text.size()) first = static_cast<std::size_t>(start);
            last_end = static_cast<std::size_t>(i);
        }
    }
    if (first == text.size()) return text.substr(0, 0);
    return text.substr(first, last_end - first);
}

bool contains_control(std::string_view text) {
    if (!fits(text)) return false;
    int32_t i = 0;
    while (static_cast<std::size_t>(i) < text.size()) {
        UChar32 c = next(text, i);
        if (c >= 0 && is_control(static_cast<char32_t>(c))) return true;
    }
    return false;
}

}  // namespace tavik::base
