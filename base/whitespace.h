// Whitespace as the relay texts and the usage counters see it: space separators, tab, the line
// and paragraph separators, U+000A to U+000D and U+0085.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavik::base {

// Whitespace or a line break.
bool is_whitespace_or_newline(char32_t c);
// A blank: a space separator or a tab (line breaks are not blanks).
bool is_blank(char32_t c);

// `text` without any whitespace or line-break scalar; other bytes, ill-formed ones included, stay.
std::string strip_whitespace(std::string_view text);
// The scalars of `text` that are not whitespace or line breaks (an ill-formed sequence counts as
// the one replacement character it stands for).
std::int64_t count_non_whitespace(std::string_view text);
// `text` without leading and trailing whitespace and line breaks.
std::string_view trim_whitespace(std::string_view text);
// `text` without leading and trailing blanks (line breaks stay).
std::string_view trim_blanks(std::string_view text);

}  // namespace tavik::base
