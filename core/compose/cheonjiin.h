// The Korean 3×4 keypad: seven consonant keys that cycle through related consonants, three
// strokes (dot, bar, stem) that draw vowels, a punctuation key and the separator "|" sent by the
// → key. Stateless: every call decodes the whole key sequence from the start.
#pragma once

#include "core/interface/records.h"

#include <string_view>

namespace tavik::core {

CheonjiinStep cheonjiin_key(std::string_view keys, std::string_view key);
CheonjiinStep cheonjiin_backspace(std::string_view keys);

}  // namespace tavik::core
