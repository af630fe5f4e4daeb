/*
 * Turns a string of keypad presses into Hangul text and edits that string one press at a time.
 * cheonjiin_key and cheonjiin_backspace both check the incoming sequence, change its tail and hand
 * it to step, which returns the new sequence together with the text decoded from it. decode splits
 * the sequence into units and feeds jamo through run, while text goes to out; punctuation and
 * loose dots flush run first, so the text stays in press order. The caller must pass the returned
 * sequence into the next call.
 */
#include "core/compose/cheonjiin.h"

#include "base/unicode.h"
#include "core/compose/hangul.h"

#include <algorithm>
#include <array>

namespace tavik::core {
namespace {

constexpr char32_t kDot = U'ㆍ';
constexpr char32_t kSeparator = U'|';
constexpr char32_t kPunctKey = U'.';

struct Cycle {
    char32_t key;
    std::u32string_view letters;
};
// Indexed by presses minus one, wrapping round: three presses of ㄱ give ㄲ and a fourth gives ㄱ
// again, while ㄴ has two letters and is back at ㄴ on the third.
constexpr std::array<Cycle, 7> kCycles{{
    {U'ㄱ', U"ㄱㅋㄲ"}, {U'ㄴ', U"ㄴㄹ"}, {U'ㄷ', U"ㄷㅌㄸ"}, {U'ㅂ', U"ㅂㅍㅃ"},
    {U'ㅅ', U"ㅅㅎㅆ"}, {U'ㅈ', U"ㅈㅊㅉ"}, {U'ㅇ', U"ㅇㅁ"},
}};
constexpr std::array<std::string_view, 4> kPunctuation{".", ",", "?", "!"};

struct StrokeRow {
    std::u32string_view strokes;
    std::u32string_view jamo;
};
// Row order does not matter, since the longest match wins. The one-stroke rows for ㅣ and ㅡ ensure
// that only dots can be left unmatched.
constexpr std::array<StrokeRow, 21> kStrokeRows{{
    {U"ㅣ", U"ㅣ"},          {U"ㅡ", U"ㅡ"},          {U"ㅣㆍ", U"ㅏ"},       {U"ㅣㆍㆍ", U"ㅑ"},
    {U"ㆍㅣ", U"ㅓ"},        {U"ㆍㆍㅣ", U"ㅕ"},      {U"ㆍㅡ", U"ㅗ"},       {U"ㆍㆍㅡ", U"ㅛ"},
    {U"ㅡㆍ", U"ㅜ"},        {U"ㅡㆍㆍ", U"ㅠ"},      {U"ㅣㆍㅣ", U"ㅐ"},     {U"ㅣㆍㆍㅣ", U"ㅒ"},
    {U"ㆍㅣㅣ", U"ㅔ"},      {U"ㆍㆍㅣㅣ", U"ㅖ"},    {U"ㅡㅣ", U"ㅡㅣ"},    {U"ㆍㅡㅣ", U"ㅗㅣ"},
    {U"ㆍㅡㅣㆍ", U"ㅗㅏ"},  {U"ㆍㅡㅣㆍㅣ", U"ㅗㅐ"}, {U"ㅡㆍㅣ", U"ㅜㅣ"}, {U"ㅡㆍㆍㅣ", U"ㅜㅓ"},
    {U"ㅡㆍㆍㅣㅣ", U"ㅜㅔ"},
}};

const Cycle* cycle_of(char32_t c) {
    for (const Cycle& cy : kCycles)
        if (cy.key == c) return &cy;
    return nullptr;
}
bool is_stroke(char32_t c) { return c == kDot || c == U'ㅡ' || c == U'ㅣ'; }
bool is_key(char32_t c) { return cycle_of(c) || is_stroke(c) || c == kPunctKey || c == kSeparator; }

std::u32string valid_keys(std::string_view keys) {
    std::u32string seq = base::decode_lossy(keys);
    // One character that is not a key discards the whole sequence, and typing starts again from
    // empty.
    if (!std::ranges::all_of(seq, is_key)) seq.clear();
    return seq;
}

// ㆍㆍㆍㅣ matches no row at its start, so two dots go out as ᆢ and the remaining ㆍㅣ becomes ㅓ.
void decode_strokes(std::u32string_view strokes, std::u32string& run, std::u32string& out) {
    while (!strokes.empty()) {
        const StrokeRow* best = nullptr;
        for (const StrokeRow& row : kStrokeRows)
            if (strokes.starts_with(row.strokes) && (!best || row.strokes.size() > best->strokes.size())) best = &row;
        if (best) {
            for (char32_t j : best->jamo) out += hangul::add_jamo(run, j);
            strokes.remove_prefix(best->strokes.size());
            continue;
        }
        // Dots no row takes yet stay visible as dots.
        out += hangul::render_live(run);
        run.clear();
        const bool two = strokes.size() >= 2 && strokes[1] == kDot;
        out += two ? U'ᆢ' : kDot;
        strokes.remove_prefix(two ? 2 : 1);
    }
}

std::string decode(std::u32string_view seq) {
    std::u32string run, out;
    std::size_t i = 0;
    while (i < seq.size()) {
        const char32_t c = seq[i];
        // The separator leaves run alone and only ends the unit before it: ㄱㄱ is ㅋ, but ㄱ|ㄱ is ㄱ
        // twice.
        if (c == kSeparator) {
            ++i;
            continue;
        }
        // One unit: a run of presses of the same key, or a group of strokes.
        std::size_t end = i + 1;
        if (is_stroke(c)) {
            while (end < seq.size() && is_stroke(seq[end])) ++end;
        } else {
            while (end < seq.size() && seq[end] == c) ++end;
        }
        const std::size_t count = end - i;
        if (const Cycle* cy = cycle_of(c)) {
            out += hangul::add_jamo(run, cy->letters[(count - 1) % cy->letters.size()]);
        } else if (c == kPunctKey) {
            out += hangul::render_live(run);
            run.clear();
            out += base::decode_lossy(kPunctuation[(count - 1) % kPunctuation.size()]);
        } else {
            decode_strokes(seq.substr(i, count), run, out);
        }
        i = end;
    }
    out += hangul::render_live(run);
    return base::encode_utf8(out);
}

CheonjiinStep step(const std::u32string& seq) { return CheonjiinStep{base::encode_utf8(seq), decode(seq)}; }

}  // namespace

CheonjiinStep cheonjiin_key(std::string_view keys, std::string_view key) {
    std::u32string seq = valid_keys(keys);
    const std::u32string k = base::decode_lossy(key);
    if (k.size() == 1 && is_key(k[0])) {
        if (k[0] != kSeparator)
            seq += k[0];
        else if (!seq.empty() && seq.back() != kSeparator)
            seq += k[0];
    }
    return step(seq);
}

// Removes one stroke, or every press of the last consonant or punctuation unit. From ㄱ|ㄴㄴ both ㄴ
// go, then the bared separator, leaving ㄱ, which a further ㄱ press can still cycle.
CheonjiinStep cheonjiin_backspace(std::string_view keys) {
    std::u32string seq = valid_keys(keys);
    while (!seq.empty() && seq.back() == kSeparator) seq.pop_back();
    if (!seq.empty()) {
        const char32_t last = seq.back();
        if (is_stroke(last)) {
            seq.pop_back();
        } else {
            while (!seq.empty() && seq.back() == last) seq.pop_back();
        }
    }
    while (!seq.empty() && seq.back() == kSeparator) seq.pop_back();
    return step(seq);
}

}  // namespace tavik::core
