/*
 * Checks the Unicode helpers: walking UTF-8 by scalar values, character properties, case mapping,
 * UTF-16 conversion and grapheme clusters. Ill-formed input is not refused: it reads as U+FFFD,
 * while offsets go on counting the bytes of the original text. Most checks are tables of input and
 * expected result, with non-ASCII bytes written as escapes where their exact form matters.
 */
#include "base/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavik::base {
namespace {

// C0 can never start a sequence and AF is a stray continuation byte, so each is a fault of its
// own. E4 B8 is a good start cut short and counts as one fault of two bytes. The sizes add up to
// the 9 bytes of the text.
TEST(Unicode, WalksIllFormedTextByMaximalSubparts) {
    // a, overlong C0 AF (two subparts), 中, truncated E4 B8 before z, z
    const std::string text = "a\xC0\xAF\xE4\xB8\xAD\xE4\xB8z";
    // The valid flag tells a substituted U+FFFD from one that really stands in the text.
    struct Want { char32_t value; std::size_t offset, size; bool valid; };
    const std::vector<Want> want = {
        {U'a', 0, 1, true}, {0xFFFD, 1, 1, false}, {0xFFFD, 2, 1, false},
        {U'中', 3, 3, true}, {0xFFFD, 6, 2, false}, {U'z', 8, 1, true},
    };
    std::vector<Want> got;
    for (ScalarReader r(text); auto s = r.next();) got.push_back({s->value, s->offset, s->size, s->valid});
    // Must stop the test on a mismatch, since the loop below indexes got by the size of want.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].value, want[i].value) << i;
        EXPECT_EQ(got[i].offset, want[i].offset) << i;
        EXPECT_EQ(got[i].size, want[i].size) << i;
        EXPECT_EQ(got[i].valid, want[i].valid) << i;
    }
    EXPECT_EQ(decode_lossy(text), U"a\uFFFD\uFFFD中\uFFFDz");

    // The second argument is a byte offset: 中 fills bytes 1 to 3, so the scalar ending at 4 starts
    // at 1.
    auto last = scalar_before("a中", 4);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->value, U'中');
    EXPECT_EQ(last->offset, 1u);
    // A continuation byte with no lead before it comes back alone as invalid and is not joined to
    // the a.
    auto stray = scalar_before("a\x80", 2);
    ASSERT_TRUE(stray);
    EXPECT_FALSE(stray->valid);
    EXPECT_EQ(stray->offset, 1u);
    EXPECT_FALSE(scalar_before("abc", 0));
}

TEST(Unicode, CharacterProperties) {
    struct Case { char32_t c; bool alphabetic, numeric, upper, lower; };
    const Case cases[] = {
        {U'A', true, false, true, false},
        {U'é', true, false, false, true},
        {U'中', true, false, false, false},
        {U'٣', false, true, false, false},    // Arabic-Indic three: Nd
        {U'Ⅻ', true, true, true, false},      // Roman numeral twelve: Nl, Other_Uppercase
        {U'½', false, true, false, false},    // No
        {U'ª', true, false, false, true},     // Lo but Other_Lowercase
        {U'ǅ', true, false, false, false},    // titlecase: neither
        {U'!', false, false, false, false},
        {U'\u3000', false, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_alphabetic(c.c), c.alphabetic) << static_cast<uint32_t>(c.c);
        EXPECT_EQ(is_numeric(c.c), c.numeric) << static_cast<uint32_t>(c.c);
        // The expectation is derived from the table: alphanumeric is the union of the two
        // properties, which overlap for Ⅻ.
        EXPECT_EQ(is_alphanumeric(c.c), c.alphabetic || c.numeric) << static_cast<uint32_t>(c.c);
        EXPECT_EQ(is_uppercase(c.c), c.upper) << static_cast<uint32_t>(c.c);
        EXPECT_EQ(is_lowercase(c.c), c.lower) << static_cast<uint32_t>(c.c);
    }
}

TEST(Unicode, FullCaseMappingInTheRootLocale) {
    struct Case { std::string in, lower, upper; };
    // Mapping works on whole strings because the length can change (ß becomes SS) and because
    // lower-case sigma depends on its neighbours.
    const Case cases[] = {
        {"Straße", "straße", "STRASSE"},
        {"ΟΔΟΣ ΟΔΟΣ", "οδος οδος", "ΟΔΟΣ ΟΔΟΣ"},           // final sigma before a space and at the end
        {"İstanbul", "i\xCC\x87stanbul", "İSTANBUL"},       // root locale: dotted I keeps its dot
        {"ﬁx", "ﬁx", "FIX"},
        {"中文ABC", "中文abc", "中文ABC"},
        {"a\xFF", "a\xEF\xBF\xBD", "A\xEF\xBF\xBD"},        // ill-formed bytes read as U+FFFD
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_lower(c.in), c.lower) << c.in;
        EXPECT_EQ(to_upper(c.in), c.upper) << c.in;
    }
    EXPECT_EQ(char_to_lower(U'Σ'), "σ");  // alone, so not final
    EXPECT_EQ(char_to_upper(U'ß'), "SS");
    // A surrogate is not a scalar value, so it comes out as U+FFFD in UTF-8.
    EXPECT_EQ(char_to_upper(0xD800), "\xEF\xBF\xBD");
    // Only the first scalar is mapped, even when it grows to two letters; the rest keeps its case.
    EXPECT_EQ(upper_first("ßa"), "SSa");
    EXPECT_EQ(upper_first("éCOLE"), "ÉCOLE");
    EXPECT_EQ(upper_first("中"), "中");
    EXPECT_EQ(upper_first(""), "");
}

TEST(Unicode, Utf16LengthAndRoundTrip) {
    // 😀 lies above U+FFFF and takes a surrogate pair, so the sum is 1 + 1 + 2.
    EXPECT_EQ(utf16_length("a中😀"), 4u);
    EXPECT_EQ(utf16_length("\xF0\x9F\x98"), 1u);  // one U+FFFD
    EXPECT_EQ(utf16_length(""), 0u);
    EXPECT_EQ(to_utf16("a中😀"), u"a中😀");
    auto back = from_utf16(u"a中😀");
    EXPECT_EQ(back.text, "a中😀");
    EXPECT_FALSE(back.first_unpaired);

    // Given as numbers, because a universal character name cannot spell a surrogate.
    const char16_t lone_high[] = {u'a', 0xD83D, u'b'};
    auto high = from_utf16(std::u16string_view(lone_high, 3));
    // The literal is split so that b is not read as another digit of the hex escape.
    EXPECT_EQ(high.text, "a\xEF\xBF\xBD" "b");
    // The position counts UTF-16 units, not bytes of the converted text.
    EXPECT_EQ(high.first_unpaired, 1u);
    const char16_t lone_low_at_end[] = {u'x', 0xDE00};
    EXPECT_EQ(from_utf16(std::u16string_view(lone_low_at_end, 2)).first_unpaired, 1u);
}

TEST(Unicode, GraphemeClusters) {
    struct Case { std::string text; std::vector<std::string> clusters; };
    // Regional indicators join in pairs, so four of them make two flags.
    const Case cases[] = {
        {"👍🏽", {"👍🏽"}},                                      // emoji with skin tone
        {"e\xCC\x81x", {"e\xCC\x81", "x"}},                       // combining acute
        {"🇨🇳🇺🇸", {"🇨🇳", "🇺🇸"}},                                // two flags
        {"👨‍👩‍👧", {"👨‍👩‍👧"}},                                    // zero-width joiner sequence
        {"\r\na", {"\r\n", "a"}},
        {"中文", {"中", "文"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        auto got = grapheme_clusters(c.text);
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), c.clusters) << c.text;
        EXPECT_EQ(grapheme_count(c.text), c.clusters.size()) << c.text;
    }
    // Boundaries stay on byte offsets of the original text, ill-formed bytes included.
    EXPECT_EQ(grapheme_boundaries("a\xFF" "b"), (std::vector<std::size_t>{0, 1, 2, 3}));
    // Start and end coincide at 0, which is listed once.
    EXPECT_EQ(grapheme_boundaries(""), (std::vector<std::size_t>{0}));
}

}  // namespace
}  // namespace tavik::base
