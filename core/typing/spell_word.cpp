/*
 * Splits the word before the caret for a spell checker, picks a dictionary for a language and
 * decides how a guess may be used. spell_span moves everything up to the last hyphen, and a French
 * or Italian elided article, into the head, so that head and tail joined give the word again.
 * spell_language tries ever looser matches, spell_corrects rules on replacing the typed text, and
 * spell_cased carries its capitals over to a suggestion. The functions share no state.
 */
#include "core/typing/spell_word.h"

#include "base/unicode.h"

#include <algorithm>
#include <array>

namespace tavik::core {
namespace {

using Chars = std::u32string;

bool is_letter(char32_t c) {
    return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= 0xAA && base::is_alphabetic(c));
}
bool is_word_char(char32_t c) { return is_letter(c) || (c >= 0x0300 && c <= 0x036F); }
bool is_apostrophe(char32_t c) { return c == U'\'' || c == 0x2019; }
bool is_joiner(char32_t c) { return is_apostrophe(c) || c == U'-'; }
bool is_upper(char32_t c) { return (c >= U'A' && c <= U'Z') || base::is_uppercase(c); }
bool is_lower(char32_t c) { return (c >= U'a' && c <= U'z') || base::is_lowercase(c); }

template <class Pred>
bool any_of(std::string_view text, Pred pred) {
    for (base::ScalarReader r(text); auto s = r.next();)
        if (pred(s->value)) return true;
    return false;
}

std::string_view primary_subtag(std::string_view code) { return code.substr(0, code.find_first_of("_-")); }
std::string lang_of(std::string_view code) { return base::to_lower(primary_subtag(code)); }
// Makes "en-GB" and "en_gb" compare equal.
std::string norm(std::string_view code) {
    std::string s(code);
    std::replace(s.begin(), s.end(), '-', '_');
    return base::to_lower(s);
}

constexpr std::array<std::string_view, 15> kFrenchElisions = {
    "l", "d", "j", "m", "n", "s", "t", "c", "ç", "qu", "jusqu", "lorsqu", "puisqu", "quoiqu", "presqu"};
constexpr std::array<std::string_view, 16> kItalianElisions = {
    "l", "d", "c", "m", "s", "t", "v", "un", "dell", "all", "dall", "nell", "sull", "quest", "quell", "po"};

// Characters of the elided article at the start of `part`, or 0.
std::size_t elision(const Chars& part, std::string_view lang) {
    if (lang != "fr" && lang != "it") return 0;
    auto apostrophe = std::find_if(part.begin(), part.end(), is_apostrophe);
    // An apostrophe at the very end has nothing to introduce yet, so "l'" stays whole.
    if (apostrophe == part.end() || apostrophe + 1 == part.end()) return 0;
    const std::string before = base::to_lower(base::encode_utf8(std::u32string_view(&*part.begin(), apostrophe - part.begin())));
    auto in = [&](const auto& table) { return std::find(table.begin(), table.end(), before) != table.end(); };
    // The text before the first apostrophe must match a listed form entirely. In French "l'homme"
    // gives 2, while "aujourd'hui" gives 0 because "aujourd" is not listed.
    if (!(lang == "fr" ? in(kFrenchElisions) : in(kItalianElisions))) return 0;
    if (std::none_of(apostrophe + 1, part.end(), is_word_char)) return 0;
    return static_cast<std::size_t>(apostrophe - part.begin()) + 1;
}

}  // namespace

SpellSpan spell_span(std::string_view before, std::string_view language) {
    const std::size_t run = base::run_start(before, before.size(), [](char32_t c) { return is_word_char(c) || is_joiner(c); });
    Chars word = base::decode_lossy(before.substr(run));
    // A run made only of joiners yields npos, which min turns into the full length, so the word
    // and both its parts come out empty.
    word.erase(0, std::min(word.size(), word.find_first_not_of(U"'-\u2019")));
    const std::string lang = lang_of(language);

    std::size_t h = 0;
    Chars part = word;
    bool trailing_hyphen = false;
    // For "well-known" the hyphen is at 4, so h becomes 5 and part "known"; the next pass finds no
    // hyphen and stops. In "well-" no word character follows the hyphen, so h stays 0 and the
    // whole word remains the tail.
    for (;;) {
        const std::size_t hyphen = part.rfind(U'-');
        if (hyphen == Chars::npos) break;
        if (std::none_of(part.begin() + static_cast<std::ptrdiff_t>(hyphen) + 1, part.end(), is_word_char)) {
            trailing_hyphen = true;
            break;
        }
        h += hyphen + 1;
        part = part.substr(hyphen + 1);
    }
    const std::size_t e = trailing_hyphen ? 0 : elision(part, lang);
    const std::u32string_view w(word);
    return SpellSpan{base::encode_utf8(w), base::encode_utf8(w.substr(0, h + e)), base::encode_utf8(w.substr(h + e))};
}

std::optional<std::string> spell_language(std::string_view wanted, const std::optional<std::string>& region,
                                          const std::vector<std::string>& available) {
    const std::string want_lang = lang_of(wanted);
    auto first = [&](auto pred) -> std::optional<std::string> {
        auto it = std::find_if(available.begin(), available.end(), pred);
        if (it == available.end()) return std::nullopt;
        return *it;
    };
    // Runs before the exact match, so even en_US in region GB gets the British entry when there is
    // one; otherwise the search below goes on.
    if (region && want_lang == "en") {
        const std::string upper = base::to_upper(*region);
        if (upper == "HK" || upper == "MO" || upper == "GB")
            if (auto gb = first([](const std::string& a) { return norm(a) == "en_gb"; })) return gb;
    }
    const std::string want_norm = norm(wanted);
    if (auto exact = first([&](const std::string& a) { return norm(a) == want_norm; })) return exact;
    if (auto bare = first([&](const std::string& a) { return norm(a) == want_lang; })) return bare;
    // Loosest match: pt_BR can serve pt_PT, and the order of the list decides between several.
    return first([&](const std::string& a) { return lang_of(a) == want_lang; });
}

bool spell_corrects(std::string_view typed, std::string_view guess) {
    if (guess.empty() || guess == typed) return false;
    const std::string lower_typed = base::to_lower(typed);
    const std::string lower_guess = base::to_lower(guess);
    // A guess that merely continues the typed text is a completion, not a correction: "hel" to
    // "hello" is refused, "teh" to "the" is allowed.
    if (lower_typed != lower_guess) return lower_guess.compare(0, lower_typed.size(), lower_typed) != 0;
    // From here the two differ only in case. "paris" may become "Paris", but a capital the user
    // typed is left as it is.
    if (any_of(typed, is_upper)) return false;
    return any_of(guess, is_upper);
}

std::string spell_cased(std::string_view suggestion, std::string_view typed, bool lower_is_word) {
    std::size_t letters = 0;
    bool upper = false;
    bool lower = false;
    for (base::ScalarReader r(typed); auto s = r.next();) {
        letters += is_letter(s->value);
        upper |= is_upper(s->value);
        lower |= is_lower(s->value);
    }
    // Two letters are required so that a lone "A" counts as an initial capital and does not turn
    // the whole suggestion into capitals.
    if (letters >= 2 && upper && !lower) return base::to_upper(suggestion);
    base::ScalarReader first(typed);
    if (auto c = first.next(); c && is_upper(c->value)) return base::upper_first(suggestion);
    // With the flag set, typed "polish" turns the suggestion "Polish" into "polish"; without it
    // the suggestion keeps its own capitals.
    if (lower_is_word && !upper) return any_of(suggestion, is_upper) ? base::to_lower(suggestion) : std::string(suggestion);
    return std::string(suggestion);
}

}  // namespace tavik::core
