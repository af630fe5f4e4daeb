/*
 * Decides whether the next letter is capitalised by reading the text before the caret backwards.
 * auto_shift first turns away fields other than plain text, then answers by mode: a fixed answer,
 * a look at the last character, or the backward walk of sentence_start. No state is kept between
 * calls.
 */
#include "core/typing/auto_cap.h"

#include "base/unicode.h"
#include "core/compose/white_space.h"

namespace tavik::core {
namespace {

bool is_opening_mark(char32_t c) {
    switch (c) {
    case U'"': case U'\'': case U'(': case U'[': case 0xA1: case 0xAB: case 0xBF:
    case 0x2018: case 0x2039: case 0x201C: case 0x201E:
        return true;
    default:
        return false;
    }
}

bool is_closing_mark(char32_t c) {
    switch (c) {
    case U'"': case U'\'': case U')': case U']': case 0x2019: case 0x201D: case 0x203A: case 0xBB:
        return true;
    default:
        return false;
    }
}

// Line breaks are left out, so the run of blanks stops at one and sentence_start can see it.
bool is_blank(char32_t c) { return c == U'\t' || c == U' ' || c == 0xA0; }
bool is_line_break(char32_t c) { return c == U'\n' || c == U'\r' || c == 0x2028 || c == 0x2029; }

bool is_sentence_end(char32_t c) {
    switch (c) {
    case U'.': case U'!': case U'?': case 0x2026: case 0x3002: case 0xFF01: case 0xFF1F:
        return true;
    default:
        return false;
    }
}

// The character ending at byte `end`, if any.
std::optional<char32_t> last(std::string_view text, std::size_t end) {
    const auto s = base::scalar_before(text, end);
    return s ? std::optional<char32_t>(s->value) : std::nullopt;
}

// Steps back over opening marks, blanks and closing marks, then looks for a sentence end. In `He
// left. "` the quote and the space are skipped and the full stop gives true; `3.` has no blank
// after it and gives false.
bool sentence_start(std::string_view before) {
    std::size_t end = before.size();
    if (end == 0) return true;
    const std::size_t after_marks = base::run_start(before, end, is_opening_mark);
    if (after_marks == 0) return true;
    // A quote glued to a word does not open a sentence.
    if (after_marks != end && !is_white_space(*last(before, after_marks))) return false;
    end = after_marks;
    const std::size_t after_blanks = base::run_start(before, end, is_blank);
    if (after_blanks == 0) return true;
    // Must precede the next test: a break right before the caret leaves no blanks skipped, yet
    // starts a sentence.
    if (is_line_break(*last(before, after_blanks))) return true;
    // Right after a visible character: inside a number or an abbreviation being typed.
    if (after_blanks == end) return false;
    // In `"Go." ` the full stop stands behind the closing quote.
    end = base::run_start(before, after_blanks, is_closing_mark);
    if (end == 0) return false;
    return is_sentence_end(*last(before, end));
}

}  // namespace

bool auto_shift(std::string_view before, AutoCapitalization mode, PunctField field) {
    if (field != PunctField::Text) return false;
    switch (mode) {
    case AutoCapitalization::None:
        return false;
    case AutoCapitalization::AllCharacters:
        return true;
    case AutoCapitalization::Words:
        return before.empty() || is_white_space(*last(before, before.size()));
    case AutoCapitalization::Sentences:
        return sentence_start(before);
    }
    return false;
}

}  // namespace tavik::core
