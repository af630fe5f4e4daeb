/*
 * Answers two typing questions from the arguments alone, keeping no state.
 */
#include "core/typing/latin_keys.h"

#include "base/unicode.h"

namespace tavik::core {

bool autocorrect_trigger(std::string_view key) {
    if (key.size() != 1) return false;
    switch (key[0]) {
    case '!': case ',': case '.': case ':': case ';': case '?':
        return true;
    default:
        return false;
    }
}

bool double_space_period(std::string_view before) {
    // A second space after a space gives false, so longer runs of spaces stay as typed.
    if (before.empty() || before.back() != ' ') return false;
    const auto s = base::scalar_before(before, before.size() - 1);
    return s && base::is_alphabetic(s->value);
}

}  // namespace tavik::core
