/*
 * Checks nine-key pinyin input from the syllable table up to matching typed digits against the
 * readings of characters. Keys are ambiguous, so the expected spellings depend on the relative
 * costs in the table, and a changed cost can alter the preedit and spelling results together.
 * Locked syllables fix the start of the input, and the remaining digits are resolved after them.
 * Most readings tests use inline fixtures; the last one is compiled only when TAVIK_READINGS_DIR
 * is defined and goes through the shared instance.
 */
#include "core/compose/t9.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace tavik::core {
namespace {

using Strings = std::vector<std::string>;

TEST(T9, Constants) {
    const auto& codes = t9::syllable_codes();
    ASSERT_EQ(codes.size(), 408u);
    // The set drops duplicates, so an equal size proves that no syllable is listed twice.
    std::set<std::string_view> distinct;
    for (const auto& c : codes) distinct.insert(c.syllable);
    EXPECT_EQ(distinct.size(), 408u);
    // Both n and m sit on 6, and both x and z on 9, so digits alone cannot tell these pairs apart.
    EXPECT_EQ(t9_digit_string("ni"), "64");
    EXPECT_EQ(t9_digit_string("mi"), "64");
    EXPECT_EQ(t9_digit_string("xia"), "942");
    EXPECT_EQ(t9_digit_string("zha"), "942");
    EXPECT_EQ(t9::key_letters('7'), "pqrs");
    EXPECT_EQ(t9::key_letters('1'), "");
    EXPECT_EQ(t9::syllable_cost("zha"), 6u);
    EXPECT_EQ(t9::syllable_cost("gao"), 100u);
}

TEST(T9, DigitsOfText) {
    // Empty text gives an empty list here but nullopt from the string form, so the two are not
    // interchangeable for callers.
    EXPECT_EQ(t9_digits(""), std::vector<char>{});
    EXPECT_EQ(t9_digit_string(""), std::nullopt);
    EXPECT_EQ(t9_digits("zhong"), (std::vector<char>{'9', '4', '6', '6', '4'}));
    EXPECT_EQ(t9_digits("Ni"), std::nullopt);
    // The letter ü is refused; v takes its place, giving 58 for lv. One unmapped character voids
    // the whole result, as n1 shows.
    EXPECT_EQ(t9_digits("lü"), std::nullopt);
    EXPECT_EQ(t9_digit_string("lv"), "58");
    EXPECT_EQ(t9_digit_string("n1"), std::nullopt);
}

TEST(T9, Preedit) {
    struct Case {
        std::string input;
        Strings locked;
        std::string preedit;
    };
    // The preedit shows one letter per digit typed and keeps apostrophes where they stand. A key
    // without letters, or a lock that does not fit, empties the whole preedit: 64'1 does not fall
    // back to ni.
    const std::vector<Case> cases = {
        {"64", {}, "ni"},
        {"6", {}, "n"},  // unfinished ni is cheapest
        {"64426", {}, "nihao"},
        {"94264", {}, "xiang"},
        {"942", {}, "xia"},  // the unfinished xiang costs less than zha
        {"64'", {}, "ni'"},
        {"1", {}, ""},
        {"", {}, ""},
        {"'", {}, "'"},
        {"''64", {}, "''ni"},
        {"64", {"ni"}, "ni"},
        {"64426", {"ni"}, "nihao"},
        {"64426", {"mi"}, "mihao"},
        {"'64426", {"ni", "hao"}, "'nihao"},  // locked syllables go with the first non-empty piece
        {"64'426", {"ni", "hao"}, ""},        // hao does not fit in the first piece
        {"64", {"xx"}, ""},
        {"64", {"ha"}, ""},
        {"6a", {}, ""},
        {"64'1", {}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(t9_preedit(c.input, c.locked), c.preedit) << c.input;
}

TEST(T9, SegmentChoices) {
    EXPECT_EQ(t9_segment_choices("64", {}), (Strings{"mi", "ni", "m", "n", "o"}));
    const Strings long_run = t9_segment_choices("64426", {});
    EXPECT_EQ(std::ranges::count(long_run, "o"), 0);  // 4426 cannot go on
    EXPECT_EQ(long_run, (Strings{"mi", "ni", "m", "n"}));
    // The lock on ni uses up 64, so the choices are for 426: three-letter syllables first, then
    // two-letter ones, then bare initials.
    EXPECT_EQ(t9_segment_choices("64426", Strings{"ni"}), (Strings{"gan", "gao", "han", "hao", "ga", "ha", "g", "h"}));
    EXPECT_EQ(t9_segment_choices("", {}), Strings{});
    // The lock covers every digit, so nothing is left to choose.
    EXPECT_EQ(t9_segment_choices("64", Strings{"ni"}), Strings{});
    EXPECT_EQ(t9_segment_choices("61", {}), Strings{});
    EXPECT_EQ(t9_segment_choices("2", {}), (Strings{"a", "b", "c"}));
}

TEST(T9, SpellDigits) {
    EXPECT_EQ(spell_digits("64426"), "ni hao");
    EXPECT_EQ(spell_digits("6"), "n");  // an unfinished syllable beats an initial
    EXPECT_EQ(spell_digits("44"), "g h");  // no code starts with 44: an initial fills in
    EXPECT_EQ(spell_digits(""), "");
    EXPECT_EQ(spell_digits("641"), "");
    std::string mo;
    // The keys 66 spell mo, so 64 sixes must split into 32 of them, with a space before each but
    // the first.
    for (int i = 0; i < 32; ++i) mo += i ? " mo" : "mo";
    EXPECT_EQ(spell_digits(std::string(64, '6')), mo);
}

// Readings of a short fixture, as the file would hold them.
TEST(T9, ReadingsParse) {
    // The carriage return must not end up in the reading, and the ideographic space and the second
    // tab must separate readings just as a plain space does.
    const auto r = t9::Readings::parse(
        "好\thao3 hao\r\n"
        "中国\tzhongguo\n"
        "国 guo\n"
        "\tzz\n"
        "行\txing\n"
        "行\txing hang\u3000heng\tx\n"
        "中\tzhong");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), 4u);
    // lookup returns the stored text whole, tone digit included, while usable offers hao just
    // once, with its keys.
    EXPECT_EQ(r->lookup(U'好'), "hao3 hao");
    ASSERT_EQ(r->usable(U'好').size(), 1u);
    EXPECT_EQ(r->usable(U'好')[0].text, "hao");
    EXPECT_EQ(r->usable(U'好')[0].digits, "426");
    EXPECT_EQ(r->lookup(U'国'), std::nullopt);  // no tab
    EXPECT_EQ(r->lookup(U'中'), "zhong");     // last line, no line end
    std::vector<std::string_view> hang;
    for (const auto& w : r->usable(U'行')) hang.push_back(w.text);
    EXPECT_EQ(hang, (std::vector<std::string_view>{"xing", "hang", "heng", "x"}));  // the later line wins
    EXPECT_EQ(r->lookup(U'一'), std::nullopt);
}

TEST(T9, ReadingsRefuseTextsTheirOffsetsCannotHold) {
    // The first value is the largest that 32 bits hold; one more must be refused.
    EXPECT_TRUE(t9::Readings::fits(0xFFFF'FFFFull));
    EXPECT_FALSE(t9::Readings::fits(0x1'0000'0000ull));
    EXPECT_EQ(t9::Readings::load("/nonexistent/tavik_readings.txt"), std::nullopt);
}

TEST(T9, MatchReadings) {
    const std::vector<std::vector<t9::Reading>> zhongguo = {{{"zhong", "94664"}}, {{"guo", "486"}}};
    const auto whole = t9::match_readings(zhongguo, "94664486");
    ASSERT_TRUE(whole);
    EXPECT_EQ((*whole)[0].reading, "zhong");
    EXPECT_EQ((*whole)[0].digits_taken, 5u);
    EXPECT_EQ((*whole)[1].digits_taken, 3u);
    // Each character may be typed by a prefix of its reading: 94 begins 94664 and 48 begins 486.
    const auto abbreviated = t9::match_readings(zhongguo, "9448");  // zh gu
    ASSERT_TRUE(abbreviated);
    EXPECT_EQ((*abbreviated)[0].digits_taken, 2u);
    EXPECT_EQ((*abbreviated)[1].digits_taken, 2u);
    // After 94 and 486 a 6 is left over, and leftover digits fail the match. Empty input fails
    // too, because both characters still need a digit.
    EXPECT_EQ(t9::match_readings(zhongguo, "944866"), std::nullopt);
    EXPECT_EQ(t9::match_readings(zhongguo, ""), std::nullopt);
    // The first reading in order that leads to a full match wins.
    const std::vector<std::vector<t9::Reading>> xing = {{{"xing", "9464"}, {"hang", "4264"}}};
    // 42 does not begin 9464, so xing is passed over and hang, 4264, matches.
    EXPECT_EQ((*t9::match_readings(xing, "42"))[0].reading, "hang");
    // No characters and no digits is a successful match with nothing in it, not a failure.
    EXPECT_TRUE(t9::match_readings({}, ""));
}

#ifdef TAVIK_READINGS_DIR
TEST(T9, GeneratedReadings) {
    const t9::Readings* r = t9::Readings::shared(TAVIK_READINGS_DIR);
    ASSERT_NE(r, nullptr);
    EXPECT_GT(r->size(), 40000u);
    EXPECT_EQ(r->usable(U'中').front().text, "zhong");
    EXPECT_EQ(r->usable(U'好').front().text, "hao");
    std::set<std::string_view> xing;
    for (const auto& w : r->usable(U'行')) xing.insert(w.text);
    EXPECT_TRUE(xing.contains("xing") && xing.contains("hang"));
    const std::vector<std::vector<t9::Reading>> zhongguo = {r->usable(U'中'), r->usable(U'国')};
    const auto m = t9::match_readings(zhongguo, "94664486");
    ASSERT_TRUE(m);
    EXPECT_EQ((*m)[1].reading, "guo");
    // A different directory still returns the same pointer, so the argument of a later call has no
    // effect.
    EXPECT_EQ(t9::Readings::shared("/elsewhere"), r);  // loaded once
}
#endif

}  // namespace
}  // namespace tavik::core
