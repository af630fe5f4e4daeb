// Automatic capitals, the keys that trigger a correction, and the double-space full stop.
#include "core/typing/auto_cap.h"
#include "core/typing/latin_keys.h"

#include <gtest/gtest.h>

#include <string_view>

namespace tavik::core {
namespace {

using Mode = AutoCapitalization;

// Email, Url and Number refuse the shift in every mode, even on empty text, where a Text field
// would otherwise start with a capital. In a Text field the mode decides: None refuses and
// AllCharacters shifts in the middle of a word.
TEST(AutoShift, OnlyPlainTextFieldsCapitalise) {
    for (PunctField field : {PunctField::Email, PunctField::Url, PunctField::Number}) {
        for (Mode mode : {Mode::None, Mode::Words, Mode::Sentences, Mode::AllCharacters}) {
            EXPECT_FALSE(auto_shift("", mode, field));
        }
    }
    EXPECT_FALSE(auto_shift("", Mode::None, PunctField::Text));
    EXPECT_TRUE(auto_shift("word", Mode::AllCharacters, PunctField::Text));
}

// Words looks at what the text ends with: empty text or trailing white space shifts. The
// ideographic space U+3000 and a line feed count as white space, while a full stop alone does not.
TEST(AutoShift, Words) {
    struct Case { std::string_view before; bool shift; };
    const Case cases[] = {
        {"", true}, {"a", false}, {"a ", true}, {"a\u3000", true}, {"a\n", true}, {"a.", false},
    };
    for (const auto& c : cases) EXPECT_EQ(auto_shift(c.before, Mode::Words, PunctField::Text), c.shift) << c.before;
}

// A sentence end needs a blank after it, with closing marks allowed in between: "word.) " shifts
// but "word.)" does not. A line separator works without a blank, and a tab or U+3000 does not
// count as one.
TEST(AutoShift, Sentences) {
    struct Case { std::string_view before; bool shift; };
    const Case cases[] = {
        {"", true},
        {"word. ", true},
        {"word.", false},
        {"word!\u00A0", true},
        {"word!\u3000", false},       // white space, but no blank
        {"word.)", false},
        {"word.) ", true},
        {"word. \"", true},
        {"word.\"", false},
        {"\u201C", true},
        {"a\u201C", false},
        {"a \u201C", false},          // the letter ends no sentence
        {"word\u3002", false},
        {"word\u3002 ", true},
        {"word\u2028", true},
        {"word\t", false},
        {"? \u00A0", true},
        {"?  ", true},
        {"  ", true},                 // nothing but blanks
        {"Mr. ", true},               // no abbreviation list
        {"3.", false},
        {"end.\u2019 \u00BF", true},  // closing mark, blank, then an opening mark
        {"\"(", true},
        {")", false},
        {" )", false},
        {"x\xFF ", false},            // ill-formed bytes are no sentence end
    };
    for (const auto& c : cases) {
        EXPECT_EQ(auto_shift(c.before, Mode::Sentences, PunctField::Text), c.shift) << c.before;
    }
}

TEST(LatinKeys, AutocorrectTrigger) {
    for (std::string_view key : {"!", ",", ".", ":", ";", "?"}) EXPECT_TRUE(autocorrect_trigger(key)) << key;
    // The whole key must be one of the ASCII marks, so a key holding two marks and the full-width
    // or ideographic forms do not trigger.
    for (std::string_view key : {"", " ", "a", "'", "-", "\u3002", "\uFF1F", "?!", ".."}) {
        EXPECT_FALSE(autocorrect_trigger(key)) << key;
    }
}

// The text must end in a letter of any script followed by exactly one space. A digit, a mark, a
// second space or an ill-formed byte before the last space prevents the full stop.
TEST(LatinKeys, DoubleSpacePeriod) {
    struct Case { std::string_view before; bool period; };
    const Case cases[] = {
        {"caf\u00E9 ", true}, {"\u4E2D ", true}, {"word ", true}, {"word  ", false}, {"3 ", false},
        {". ", false},        {" ", false},      {"", false},     {"word", false},   {"\xFF ", false},
    };
    for (const auto& c : cases) EXPECT_EQ(double_space_period(c.before), c.period) << c.before;
}

}  // namespace
}  // namespace tavik::core
