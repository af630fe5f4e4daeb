// The reading of a nine-key candidate as the pressed digits spell it.
#include <filesystem>

#include "base/unicode.h"
#include "core/compose/t9.h"
#include "core/engine/engine_core.h"
#include "core/engine/ime_engine.h"

namespace tavik::core {
namespace {

// The matcher's memo grows with characters × digits; the nine-key composer passes at most 64.
constexpr std::size_t kMaxReadingDigits = 256;

// Letters before the first vowel (a, e, i, o, u, v), at least one; the whole reading without one.
std::size_t initial_length(std::string_view reading) {
    const std::size_t vowel = reading.find_first_of("aeiouv");
    if (vowel == std::string_view::npos) return reading.size();
    return vowel == 0 ? 1 : vowel;
}

}  // namespace

std::string ImeEngine::t9_reading(const std::string& text, const std::string& digits) const {
    const t9::Readings* table = t9::Readings::shared(core_->prebuilt_dir);
    if (!table || text.empty() || digits.empty() || digits.size() > kMaxReadingDigits) return {};

    std::vector<std::vector<t9::Reading>> characters;
    for (base::ScalarReader r(text); auto s = r.next();) {
        // Each character takes at least one digit: more characters than digits cannot match.
        if (characters.size() == digits.size()) return {};
        if (!table->lookup(s->value)) return {};
        characters.push_back(table->usable(s->value));
        if (characters.back().empty()) return {};
    }

    const auto matched = t9::match_readings(characters, digits);
    if (!matched) return {};

    std::string out;
    bool earlier_full = true;
    for (std::size_t i = 0; i < matched->size(); ++i) {
        const t9::ReadingMatch& m = (*matched)[i];
        if (i) out += ' ';
        const bool last = i + 1 == matched->size();
        if (last && earlier_full && m.digits_taken <= initial_length(m.reading))
            out += m.reading.substr(0, m.digits_taken);
        else
            out += m.reading;
        earlier_full = earlier_full && m.digits_taken == m.reading.size();
    }
    return out;
}

}  // namespace tavik::core
