// Vietnamese Telex: one key applied to the word before the caret (vowel marks, đ, tones and the
// undo that repeating a key gives). Tones sit where the traditional rule puts them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::core {

namespace telex {

struct Letter {
    char32_t base = 0;  // a to z or đ, lower case
    bool upper = false;
    std::uint8_t mark = 0;  // 0 none, 1 circumflex, 2 breve, 3 horn
    bool operator==(const Letter&) const = default;
};

struct Word {
    std::vector<Letter> letters;
    std::uint8_t tone = 0;  // 0 none, 1 acute, 2 grave, 3 hook above, 4 tilde, 5 dot below
};

}  // namespace telex

// The word after `key`; `word` followed by `key` unchanged when either is not Telex input.
std::string telex_apply(std::string_view word, std::string_view key);

}  // namespace tavik::core
