// The Unicode rules of the personal vocabulary: blanks, user-perceived characters (extended
// grapheme clusters), the case-insensitive match of the repeat test and the lowercase key of a
// merge. ICU underneath.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavik::platform::term_text {

// Cuts at every blank (a character whose first scalar is White_Space or a line break), drops the
// empty pieces and joins the rest with one U+0020.
std::string normalize(std::string_view text);

// Number of user-perceived characters.
std::size_t characterCount(std::string_view text);

// A key under which two texts are equal when they match without regard to case: full case
// folding, canonically equivalent forms equal; width and accents still count.
std::string caselessKey(std::string_view text);

// The full lowercase mapping (root locale).
std::string lowercase(std::string_view text);

// Lines cut at every line break (U+000A to U+000D, U+0085, U+2028, U+2029); each such character
// ends a line, so CR LF leaves an empty line between them.
std::vector<std::string_view> splitLines(std::string_view text);

// Trims the characters of category Zs and the tab at both ends.
std::string_view trimSpaces(std::string_view text);

// Trims U+0022 at both ends.
std::string_view trimQuotes(std::string_view text);

}  // namespace tavik::platform::term_text
