// UTF-8 and Unicode text helpers (ICU underneath): validation, repair of ill-formed bytes,
// counting and cutting by Unicode scalar values, White_Space trimming and the control-character test.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavik::base {

// True when `text` is well-formed UTF-8 (no surrogates, no overlongs, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Byte offset of the first ill-formed sequence, or nullopt when the text is well-formed.
std::optional<std::size_t> find_invalid_utf8(std::string_view text);

// Replaces every maximal subpart of an ill-formed sequence with U+FFFD (the Unicode
// "substitution of maximal subparts" practice): "\xE2\x82" followed by "A" becomes one U+FFFD then
// "A", while "\xC0\xAF" (an overlong) becomes two. Well-formed text comes back unchanged.
std::string repair_utf8(std::string_view bytes);

// Number of Unicode scalar values. Ill-formed input counts as its repaired form would.
std::size_t scalar_count(std::string_view text);

// The first `n` scalar values of `text` (the whole text when it is shorter). Ill-formed input is
// repaired first, so the result is always well-formed.
std::string prefix_scalars(std::string_view text, std::size_t n);

// `text` without the characters of the Unicode White_Space property at both ends (U+0020, U+00A0,
// U+3000, U+2028, tabs and line breaks, ...). An ill-formed sequence counts as non-space.
std::string_view trim_white_space(std::string_view text);

// True for the characters of general category Cc (U+0000–U+001F, U+007F–U+009F).
bool is_control(char32_t c);

// True when some character of `text` is a control character (category Cc). Ill-formed bytes
// are not control characters.
bool contains_control(std::string_view text);

// True for the characters of the White_Space property.
bool is_white_space(char32_t c);

}  // namespace tavik::base
