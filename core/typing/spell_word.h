// The rules around the platform's spell checker: which part of the word before the caret is
// asked, which dictionary serves a language, whether a guess may replace what was typed, and
// how a guess takes the typed word's capitals.
#pragma once

#include "core/interface/records.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::core {

// The word before the caret and its split into `head` (an elided article, everything up to the
// last hyphen) and `tail` (the part asked of the checker).
SpellSpan spell_span(std::string_view before, std::string_view language);

// The entry of `available` that serves `wanted` (British English for en in HK, MO or GB), or none.
std::optional<std::string> spell_language(std::string_view wanted, const std::optional<std::string>& region,
                                          const std::vector<std::string>& available);

// May `guess` replace `typed` when space is pressed.
bool spell_corrects(std::string_view typed, std::string_view guess);

// `suggestion` with the capitals the user typed.
std::string spell_cased(std::string_view suggestion, std::string_view typed, bool lower_is_word);

}  // namespace tavik::core
