// Japanese kana basics: romaji to kana, the 12-key pad's kana rows and modifier rows, face marks,
// katakana and half-width forms, and the words that read as today's date or the current time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavik::core::ja {

// Converts as much of the pending `romaji` (lower case) as can be decided into `kana`, leaving
// what may still grow into a longer spelling. With `finish` nothing is left waiting.
void romaji_to_kana(std::string& romaji, std::u32string& kana, bool finish);

// The romaji spellings (254) and the proper prefixes of those spellings (57), for tests.
std::size_t romaji_key_count();
bool romaji_is_key(std::string_view s);
bool romaji_is_prefix(std::string_view s);
std::vector<std::string> romaji_prefixes();

// The pad row that `c` (the first kana of the row) cycles through; none for any other character.
std::optional<std::u32string_view> kana_row(char32_t c);
// The character `step` places after `c` in `row`, cyclically; none when `c` is not in it.
std::optional<char32_t> cycle_in_row(std::u32string_view row, char32_t c, std::int32_t step);
// The first modifier row (voiced, semi-voiced, small) holding `c`.
std::optional<std::u32string_view> modifier_row(char32_t c);

// Face marks offered for "^^", in order.
const std::vector<std::string>& face_marks();

bool is_hiragana(char32_t c);  // U+3041..U+3096
std::string to_katakana(std::string_view text);
std::u32string to_katakana(std::u32string_view text);
// Characters taken two at a time.
std::vector<std::pair<char32_t, char32_t>> char_pairs(std::u32string_view text);
// Full-width katakana as half-width, voiced and semi-voiced ones followed by their mark.
std::string to_half_width(std::string_view katakana);

// The date or time texts a reading such as きょう or いま stands for, at the local time of the
// core's wall clock; empty for any other reading or when the local time cannot be read.
std::vector<std::string> date_readings(std::u32string_view reading);
// Y年, and from 2020 on also the era form.
std::vector<std::string> year_readings(std::int64_t year);

}  // namespace tavik::core::ja
