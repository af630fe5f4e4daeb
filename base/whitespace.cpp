/*
 * Sorts characters into whitespace and blanks by ICU general category, and builds stripping,
 * counting and trimming on those tests. The walks go through ScalarReader, and trimming also steps
 * back from the end with scalar_before. An ill-formed sequence is kept as content.
 */
#include "base/whitespace.h"

#include "base/unicode.h"

#include <unicode/uchar.h>

namespace tavik::base {

bool is_whitespace_or_newline(char32_t c) {
    // Tab, the line breaks and U+0085 are control characters by category, so the separator test
    // below would miss them.
    if (c >= 0x09 && c <= 0x0D) return true;
    if (c == 0x85) return true;
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

bool is_blank(char32_t c) { return c == 0x09 || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; }

std::string strip_whitespace(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (ScalarReader r(text); auto s = r.next();) {
        if (s->valid && is_whitespace_or_newline(s->value)) continue;
        out.append(text.substr(s->offset, s->size));
    }
    return out;
}

std::int64_t count_non_whitespace(std::string_view text) {
    std::int64_t n = 0;
    for (ScalarReader r(text); auto s = r.next();) {
        if (s->valid && is_whitespace_or_newline(s->value)) continue;
        ++n;
    }
    return n;
}

namespace {

template <class Pred>
std::string_view trim_by(std::string_view text, Pred drop) {
    std::size_t begin = 0;
    for (ScalarReader r(text); auto s = r.next();) {
        if (!s->valid || !drop(s->value)) break;
        begin = s->offset + s->size;
    }
    std::size_t end = text.size();
    // Stopping at `begin` matters when everything was dropped: `begin` is then the text's size and
    // the result is empty.
    while (end > begin) {
        auto s = scalar_before(text, end);
        if (!s || !s->valid || !drop(s->value)) break;
        end = s->offset;
    }
    return text.substr(begin, end - begin);
}

}  // namespace

std::string_view trim_whitespace(std::string_view text) { return trim_by(text, is_whitespace_or_newline); }
std::string_view trim_blanks(std::string_view text) { return trim_by(text, is_blank); }

}  // namespace tavik::base
