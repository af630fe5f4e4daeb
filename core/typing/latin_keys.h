// Latin keyboard decisions made while typing: which keys make the front end correct the word before
// the caret, and when a second space becomes a full stop. Pure functions of their arguments.
#pragma once

#include <string_view>

namespace tavik::core {

// A key typing one of ! , . : ; ? (ASCII only) corrects the word first; space is handled apart.
bool autocorrect_trigger(std::string_view key);

// `before` as it was before this space: true when it ends with a space that follows a letter
// (any script's, Han included), so that space becomes ". ".
bool double_space_period(std::string_view before);

}  // namespace tavik::core
