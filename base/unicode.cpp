// ICU does the tables (properties, SpecialCasing, grapheme rules); this file only walks UTF-8
// leniently. U8_NEXT consumes exactly the maximal subpart of an ill-formed sequence (ICU 60+).
#include "base/unicode.h"

#include "base/utf8.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace tavik::base {
namespace {

bool is_scalar(char32_t c) { return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

// Reads one scalar value at `offset`; no sequence is longer than 4 bytes, so a 4-byte window keeps
// ICU's int32 indexes safe whatever the text's length.
Scalar read_at(std::string_view text, std::size_t offset) {
    // `offset` must be below text.size(): U8_NEXT fetches the first byte before it compares the
    // index with the length.
    const auto* p = reinterpret_cast<const uint8_t*>(text.data() + offset);
    const auto len = static_cast<int32_t>(std::min<std::size_t>(text.size() - offset, 4));
    int32_t i = 0;
    UChar32 c;
    U8_NEXT(p, i, len, c);
    // U8_NEXT moves `i` by at least one byte even on failure, so a loop that adds `size` to its
    // offset comes to an end.
    if (c < 0) return Scalar{kReplacementCharacter, offset, static_cast<std::size_t>(i), false};
    return Scalar{static_cast<char32_t>(c), offset, static_cast<std::size_t>(i), true};
}

// UTF-16 of a lenient reading, for the ICU calls that want it.
std::u16string utf16_of(std::u32string_view scalars) {
    std::u16string out;
    out.reserve(scalars.size());
    for (char32_t c : scalars) {
        // Above U+FFFF a scalar takes a surrogate pair: U+1F44D becomes D83D DC4D. from_utf16
        // joins such a pair again.
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(U16_LEAD(c)));
            out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

using CaseFunction = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

std::string map_case(std::u16string_view units, CaseFunction f) {
    // The cap keeps the lengths passed to ICU, and the grown length it reports, within int32_t; a
    // longer text comes back with its case unchanged.
    if (units.size() >= static_cast<std::size_t>(INT32_MAX / 4)) return from_utf16(units).text;
    // Full mappings grow a text by at most three units per unit; one retry covers a short guess.
    std::u16string out(units.size() + 8, u'\0');
    UErrorCode err = U_ZERO_ERROR;
    // "" names the root locale (nullptr would take the process's default locale).
    int32_t n = f(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                  reinterpret_cast<const UChar*>(units.data()), static_cast<int32_t>(units.size()), "", &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        // On overflow ICU still returns the full length it needs, so the second buffer fits
        // exactly. That leaves no room for a terminating NUL, which ICU reports as a warning that
        // U_FAILURE does not count as an error.
        out.assign(static_cast<std::size_t>(n), u'\0');
        err = U_ZERO_ERROR;
        n = f(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
              reinterpret_cast<const UChar*>(units.data()), static_cast<int32_t>(units.size()), "", &err);
    }
    if (U_FAILURE(err)) return from_utf16(units).text;
    out.resize(static_cast<std::size_t>(n));
    return from_utf16(out).text;
}

std::string map_case(std::string_view text, CaseFunction f) { return map_case(to_utf16(text), f); }

std::string map_char(char32_t c, CaseFunction f) {
    char32_t one = is_scalar(c) ? c : kReplacementCharacter;
    return map_case(utf16_of(std::u32string_view(&one, 1)), f);
}

struct BreakIteratorClose {
    void operator()(UBreakIterator* b) const { ubrk_close(b); }
};

// Opening a break iterator loads its rules; each thread keeps one.
UBreakIterator* character_breaks() {
    // The iterator holds a position and the text it was last given, so threads must not share it.
    // If opening fails, the null pointer stays for the thread's life and grapheme_boundaries takes
    // its scalar-by-scalar path.
    thread_local std::unique_ptr<UBreakIterator, BreakIteratorClose> it = [] {
        UErrorCode err = U_ZERO_ERROR;
        UBreakIterator* b = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &err);
        if (U_FAILURE(err)) b = nullptr;
        return std::unique_ptr<UBreakIterator, BreakIteratorClose>(b);
    }();
    return it.get();
}

}  // namespace

std::optional<Scalar> ScalarReader::next() {
    if (offset_ >= text_.size()) return std::nullopt;
    Scalar s = read_at(text_, offset_);
    offset_ += s.size;
    return s;
}

std::u32string decode_lossy(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (ScalarReader r(text); auto s = r.next();) out.push_back(s->value);
    return out;
}

std::optional<Scalar> scalar_before(std::string_view text, std::size_t end) {
    end = std::min(end, text.size());
    if (end == 0) return std::nullopt;
    // The longest well-formed sequence that ends exactly at `end`; else one byte of U+FFFD.
    for (std::size_t len = 1; len <= 4 && len <= end; ++len) {
        // Cutting the text at `end` keeps the decoder from borrowing bytes after it. The size must
        // match too: for "a\x80" the second try reads a valid "a" of one byte, which does not
        // reach `end`, so the stray 0x80 is reported instead.
        Scalar s = read_at(text.substr(0, end), end - len);
        if (s.valid && s.size == len) return s;
        auto lead = static_cast<uint8_t>(text[end - len]);
        if ((lead & 0xC0) != 0x80) break;  // a non-continuation byte starts the only candidate
    }
    // The step back is one byte, so a backward walk reads a truncated "\xE2\x82" as two
    // replacements where ScalarReader gives one.
    return Scalar{kReplacementCharacter, end - 1, 1, false};
}

void append_utf8(std::string& out, char32_t c) {
    if (!is_scalar(c)) c = kReplacementCharacter;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // U+20AC gives E2 82 AC: the lead byte holds the top four bits (2) and the two trailing
        // bytes hold six bits each (02 and 2C).
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string encode_utf8(char32_t c) {
    std::string out;
    append_utf8(out, c);
    return out;
}

std::string encode_utf8(std::u32string_view scalars) {
    std::string out;
    out.reserve(scalars.size());
    for (char32_t c : scalars) append_utf8(out, c);
    return out;
}

bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

bool is_numeric(char32_t c) {
    auto t = u_charType(static_cast<UChar32>(c));
    // Letter and other numbers count beside decimal digits, so "Ⅷ" and "½" are numeric; an
    // ideograph such as "一" has category Lo and is not.
    return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }
bool is_uppercase(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE); }
bool is_lowercase(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE); }

std::string to_lower(std::string_view text) { return map_case(text, u_strToLower); }
std::string to_upper(std::string_view text) { return map_case(text, u_strToUpper); }
std::string char_to_lower(char32_t c) { return map_char(c, u_strToLower); }
std::string char_to_upper(char32_t c) { return map_char(c, u_strToUpper); }

std::string upper_first(std::string_view text) {
    ScalarReader r(text);
    auto first = r.next();
    if (!first) return {};
    // After one next(), r.offset() is the end of the first character, so the tail starts there
    // without overlap. Repairing the tail matches the lenient reading of the first character,
    // where an ill-formed sequence has already become U+FFFD.
    return char_to_upper(first->value) + repair_utf8(text.substr(r.offset()));
}

// Values that are no scalars count one unit, the length of the U+FFFD that stands for them;
// 0x110000 thus gives 1, not 2.
std::size_t utf16_length(char32_t c) { return c >= 0x10000 && is_scalar(c) ? 2 : 1; }

std::size_t utf16_length(std::string_view text) {
    std::size_t n = 0;
    for (ScalarReader r(text); auto s = r.next();) n += utf16_length(s->value);
    return n;
}

std::u16string to_utf16(std::string_view text) { return utf16_of(decode_lossy(text)); }

FromUtf16 from_utf16(std::u16string_view units) {
    FromUtf16 out;
    out.text.reserve(units.size());
    std::size_t i = 0;
    while (i < units.size()) {
        char16_t u = units[i];
        // A pair counts only when a trail directly follows the lead: D83D DC4D becomes U+1F44D,
        // while D800 followed by "A" consumes just the D800 and leaves "A" for the next round.
        if (U16_IS_LEAD(u) && i + 1 < units.size() && U16_IS_TRAIL(units[i + 1])) {
            append_utf8(out.text, static_cast<char32_t>(U16_GET_SUPPLEMENTARY(u, units[i + 1])));
            i += 2;
            continue;
        }
        if (U16_IS_SURROGATE(u)) {
            if (!out.first_unpaired) out.first_unpaired = i;
            append_utf8(out.text, kReplacementCharacter);
        } else {
            append_utf8(out.text, u);
        }
        ++i;
    }
    return out;
}

std::vector<std::size_t> grapheme_boundaries(std::string_view text) {
    // The 0 goes in up front because ubrk_next starts from the first boundary and returns the one
    // after it.
    std::vector<std::size_t> out{0};
    if (text.empty()) return out;
    UBreakIterator* breaks = character_breaks();
    UErrorCode err = U_ZERO_ERROR;
    UText* ut = nullptr;
    // ICU reports boundaries as int32_t, so a text too long for that takes the scalar path with
    // `ut` still null.
    if (breaks && text.size() < static_cast<std::size_t>(INT32_MAX)) {
        ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &err);
        if (U_SUCCESS(err)) ubrk_setUText(breaks, ut, &err);
    }
    if (!ut || U_FAILURE(err)) {
        // Without ICU's rules each scalar value stands alone.
        for (ScalarReader r(text); r.next();) out.push_back(r.offset());
    } else {
        // Native indexes of a UTF-8 UText are byte offsets.
        for (int32_t b = ubrk_next(breaks); b != UBRK_DONE; b = ubrk_next(breaks))
            out.push_back(static_cast<std::size_t>(b));
        UErrorCode reset = U_ZERO_ERROR;
        ubrk_setText(breaks, nullptr, 0, &reset);  // drop the reference to `text`
    }
    if (ut) utext_close(ut);
    // grapheme_clusters cuts between neighbouring entries, so the last one must be the text's end
    // or the tail bytes would be lost. Adding it only when missing avoids an empty last cluster.
    if (out.back() != text.size()) out.push_back(text.size());
    return out;
}

std::vector<std::string_view> grapheme_clusters(std::string_view text) {
    auto b = grapheme_boundaries(text);
    std::vector<std::string_view> out;
    // The list holds at least the 0, so size() - 1 cannot wrap; an empty text gives no clusters.
    out.reserve(b.size() - 1);
    for (std::size_t k = 1; k < b.size(); ++k) out.push_back(text.substr(b[k - 1], b[k] - b[k - 1]));
    return out;
}

std::size_t grapheme_count(std::string_view text) { return grapheme_boundaries(text).size() - 1; }

}  // namespace tavik::base
