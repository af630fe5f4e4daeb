// The punctuation row of the keyboard: offers that fit the text before the caret (a question
// mark after a question, the closing mark of an open bracket, the enumeration comma in a list).
// Pure functions over the last 40 characters; fields other than plain text get no offers.
#pragma once

#include "core/interface/records.h"

#include <string_view>
#include <vector>

namespace tavik::core {

// Chinese text, or English text when `english`.
std::vector<PunctOffer> suggest_punctuation(std::string_view before, bool english, PunctField field);
std::vector<PunctOffer> suggest_japanese_punctuation(std::string_view before, PunctField field);

}  // namespace tavik::core
