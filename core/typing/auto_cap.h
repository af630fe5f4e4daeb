// Automatic capitals: whether the next letter typed after the caret starts in upper case, from the
// text before it and the host field's setting. Pure, so it answers without the engine.
#pragma once

#include <string_view>

#include "core/interface/records.h"

namespace tavik::core {

// Only plain text fields capitalise. `Sentences` looks for a sentence end, then blanks, before any
// opening marks; no abbreviation list is consulted.
bool auto_shift(std::string_view before, AutoCapitalization mode, PunctField field);

}  // namespace tavik::core
