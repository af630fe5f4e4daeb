// Korean two-set composition: compatibility jamo typed one at a time become precomposed
// syllables. Stateless: the front end keeps the live run (the jamo of the syllable still being
// composed) and passes it back with every key. The Cheonjiin pad composes through add_jamo and
// render_live too.
#pragma once

#include "core/interface/records.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavik::core {

namespace hangul {

// The 19 consonants and 14 simple vowels a key may carry; compound jamo only arise from pairs.
bool is_consonant(char32_t c);
bool is_vowel(char32_t c);
inline bool is_jamo(char32_t c) { return is_consonant(c) || is_vowel(c); }

// The syllable a run stands for, as compatibility jamo (pairs already combined).
struct Syllable {
    std::optional<char32_t> initial;
    std::optional<char32_t> medial;
    std::optional<char32_t> final;
};

// nullopt when the run does not form (part of) one syllable.
std::optional<Syllable> compose_jamo(std::u32string_view run);
// What the run shows: the syllable, a lone jamo, or the run's characters when it does not compose.
std::u32string render_live(std::u32string_view run);
// Adds one accepted jamo to the run; returns what became final (empty when it joined the run).
std::u32string add_jamo(std::u32string& run, char32_t jamo);

}  // namespace hangul

HangulStep hangul_key(std::string_view live, std::string_view key);
HangulStep hangul_backspace(std::string_view live);
// Whether a field reporting a new document identity is still the one being typed in: the last 24
// characters before the caret match a recent context the front end produced.
bool hangul_same_field(std::span<const std::string> contexts, std::string_view before);

}  // namespace tavik::core
