/*
 * Checks the steps around a spelling suggestion: cutting the word before the caret, choosing a
 * dictionary language, deciding whether a guess is a correction, and fitting its case to what was
 * typed. A span splits into head and tail, so a French or Italian elision can stay in place while
 * the tail is looked at alone.
 */
#include "core/typing/spell_word.h"

#include <gtest/gtest.h>

namespace tavik::core {
namespace {

TEST(SpellWord, Span) {
    struct Case { std::string before, language, word, head, tail; };
    // The split falls after the last joiner, so c'est-à-dire gives c'est-à- and dire. With nothing
    // after the joiner, as in l' or re-, the head stays empty and the tail is the whole word.
    const Case cases[] = {
        {"l'homme", "fr_FR", "l'homme", "l'", "homme"},
        {"l'homme", "en_US", "l'homme", "", "l'homme"},
        {"l'", "fr_FR", "l'", "", "l'"},
        {"Je dis qu\xE2\x80\x99il", "fr", "qu\xE2\x80\x99il", "qu\xE2\x80\x99", "il"},
        {"dell'arte", "it-IT", "dell'arte", "dell'", "arte"},
        {"porte-monnaie", "fr", "porte-monnaie", "porte-", "monnaie"},
        {"re-", "en", "re-", "", "re-"},
        {"abc 'quoted", "en", "quoted", "", "quoted"},
        {"abc 1", "en", "", "", ""},
        {"abc ", "en", "", "", ""},
        {"c'est-à-dire", "fr", "c'est-à-dire", "c'est-à-", "dire"},
        {"L'Été", "FR", "L'Été", "L'", "Été"},
        {"cafe\xCC\x81", "en", "cafe\xCC\x81", "", "cafe\xCC\x81"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(spell_span(c.before, c.language), (SpellSpan{c.word, c.head, c.tail})) << c.before << " " << c.language;
}

TEST(SpellWord, Language) {
    using L = std::vector<std::string>;
    struct Case { std::string wanted; std::optional<std::string> region; L available; std::optional<std::string> want; };
    // The region is tried first, then the wanted tag, the bare language and another region of it.
    // Case and separator are ignored, but the result keeps the spelling of the available list.
    const Case cases[] = {
        {"en_US", "gb", {"en", "en-GB", "en_US"}, "en-GB"},
        {"en_US", std::nullopt, {"en", "en-GB", "en_US"}, "en_US"},
        {"en-us", "HK", {"en_US"}, "en_US"},
        {"pt_PT", std::nullopt, {"pt_BR", "pt"}, "pt"},
        {"pt_PT", std::nullopt, {"pt_BR"}, "pt_BR"},
        {"de_DE", std::nullopt, {"fr_FR"}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(spell_language(c.wanted, c.region, c.available), c.want) << c.wanted;
}

TEST(SpellWord, CorrectsAndCased) {
    struct Corrects { std::string typed, guess; bool want; };
    // A guess that merely continues the typed text, as hello does hel, is a completion and not a
    // correction.
    const Corrects corrects[] = {
        {"teh", "the", true}, {"hel", "hello", false}, {"paris", "Paris", true},
        {"Paris", "PARIS", false}, {"x", "", false}, {"same", "same", false}, {"straße", "STRASSE", true},
    };
    for (const auto& c : corrects) EXPECT_EQ(spell_corrects(c.typed, c.guess), c.want) << c.typed << "/" << c.guess;

    struct Cased { std::string suggestion, typed; bool lower_is_word; std::string want; };
    // One capital letter counts as a leading capital, so A gives An, not AN. Upper-casing ß yields
    // two letters, hence SStraße.
    const Cased cased[] = {
        {"paris", "PARIS", false, "PARIS"},
        {"paris", "Paris", false, "Paris"},
        {"Paris", "paris", true, "paris"},
        {"Paris", "paris", false, "Paris"},
        {"an", "A", false, "An"},
        {"straße", "STRASE", false, "STRASSE"},
        {"ßtraße", "Strase", false, "SStraße"},
        {"", "Abc", false, ""},
    };
    for (const auto& c : cased)
        EXPECT_EQ(spell_cased(c.suggestion, c.typed, c.lower_is_word), c.want) << c.suggestion << "/" << c.typed;
}

}  // namespace
}  // namespace tavik::core
