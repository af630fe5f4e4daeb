/*
 * Checks how a user's later edit of inserted text is recognised as one corrected term. Anchors are
 * taken from the field right after insertion; a later snapshot is searched for the stretch between
 * them, which is compared with the inserted text. The outcome is a replaced pair, no change, a
 * rejected edit, a busy field or a lost place.
 */
#include "core/typing/term_correction.h"

#include "base/unicode.h"

#include <gtest/gtest.h>

namespace tavik::core {
namespace {

// The parameter order differs from the member order of FieldSnapshot so that most cases can leave
// out the document and the selection.
FieldSnapshot field(std::string before, std::string after = "", std::string doc = "doc", std::string selected = "") {
    return FieldSnapshot{std::move(doc), std::move(before), std::move(selected), std::move(after)};
}

CorrectionRead replaced(std::string wrong, std::string right) {
    return CorrectionRead{CorrectionRead::Replaced{std::move(wrong), std::move(right)}};
}
const CorrectionRead kUnchanged{CorrectionRead::Unchanged{}};
const CorrectionRead kRejected{CorrectionRead::Rejected{}};
const CorrectionRead kBusy{CorrectionRead::Busy{}};
const CorrectionRead kLost{CorrectionRead::Lost{}};

// The inserted text must either end right at the caret or be exactly the selection; any other
// selection refuses, even if the text before the caret matches. In the last case 17 characters
// precede the inserted one, so the first is dropped, and of the 18 that follow the last two go.
TEST(TermCorrection, AnchorsAroundTheInsertedText) {
    EXPECT_EQ(correction_anchors("hello world", field("Say hello world", " now")),
              (CorrectionAnchors{"Say ", " now"}));
    EXPECT_EQ(correction_anchors("hello", field("Say ", " now", "d", "hello")), (CorrectionAnchors{"Say ", " now"}));
    EXPECT_EQ(correction_anchors("hello", field("Say ", " now", "d", "jello")), std::nullopt);  // same length, other text
    EXPECT_EQ(correction_anchors("hello", field("Say hello there", "")), std::nullopt);         // caret elsewhere
    EXPECT_EQ(correction_anchors("", field("Say", "")), std::nullopt);
    EXPECT_EQ(correction_anchors("x", field("Say x", "", "d", "some")), std::nullopt);          // another selection
    // At most 16 characters each side, counted in characters.
    EXPECT_EQ(correction_anchors("词", field("一二三四五六七八九十甲乙丙丁戊己庚词", "子丑寅卯辰巳午未申酉戌亥天地玄黄宇宙")),
              (CorrectionAnchors{"二三四五六七八九十甲乙丙丁戊己庚", "子丑寅卯辰巳午未申酉戌亥天地玄黄"}));
}

TEST(TermCorrection, ReadsOneReplacedTerm) {
    const CorrectionAnchors around{"Say ", " now"};
    struct Case { std::string inserted; CorrectionAnchors anchors; FieldSnapshot now; CorrectionRead want; };
    // Text before and after the caret is joined first, so the caret's place does not matter. The
    // differing part is then grown to a term: world against wurld differs in one letter, yet whole
    // words are reported. A single changed ideograph takes a neighbour, the one after it if there
    // is one, otherwise the one before, as in 北京 to 北景.
    const Case cases[] = {
        {"hello world", around, field("Say hello world now"), kUnchanged},
        {"hello world", around, field("Say hello", " world now"), kUnchanged},
        {"hello world", around, field("Say hello wurld now"), replaced("world", "wurld")},
        {"meet Jon today", {"", ""}, field("meet John today"), replaced("Jon", "John")},
        {"北京", {"我们去", "。"}, field("我们去北景。"), replaced("北京", "北景")},
        {"我们去北京吧", {"", ""}, field("我们去北景吧"), replaced("京吧", "景吧")},  // the neighbour after first
        {"hello world", around, field("Say hello now"), kRejected},                  // a word deleted
        {"hello world", around, field("Say hello big world now"), kRejected},        // a word typed in
        {"yes, sure", {"", ""}, field("yes. sure"), kRejected},                      // punctuation only
        {"hello world", around, field("Say hallo warld now"), kRejected},            // two words
        {"call abcdefghijklm now", {"", ""}, field("call nopqrstuvwxyz now"), kRejected},  // 13 characters
        {"ab cd", {"", ""}, field("cd ab"), kRejected},                              // nothing kept at either end
        {"hello world", around, field("Say hello world now", "", "other", "x"), kLost},  // identity first
        {"hello world", around, field("Say hello world now", "", "doc", "x"), kBusy},
        {"hello world", around, field("Something else entirely"), kLost},
        {"", around, field("Say  now"), kLost},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_correction(c.inserted, c.anchors, "doc", c.now), c.want) << c.now.before << c.now.after;
}

TEST(TermCorrection, StretchMayDifferBy24AndTheFirstBestCandidateWins) {
    const CorrectionAnchors anchors{"X ", " Y"};
    // The stretch is 3 + 24 = 27 characters, close enough to be found but too long a change to be
    // a term, so it is rejected. One more character and the place itself counts as lost.
    EXPECT_EQ(read_correction("abc", anchors, "doc", field("X abc" + std::string(24, 'z') + " Y")), kRejected);
    EXPECT_EQ(read_correction("abc", anchors, "doc", field("X abc" + std::string(25, 'z') + " Y")), kLost);
    EXPECT_EQ(read_correction(std::string(30, 'q'), anchors, "doc", field("X qqqqqq Y")), kRejected);  // 24 shorter
    EXPECT_EQ(read_correction(std::string(31, 'q'), anchors, "doc", field("X qqqqqq Y")), kLost);
    // Two places fit equally well: the leftmost start wins.
    EXPECT_EQ(read_correction("fox", {"A:", ";"}, "doc", field("A:foo;A:fob;")), replaced("fox", "foo"));
}

TEST(TermCorrection, TextFunctions) {
    struct Case { std::u32string chars; bool term; };
    // A term has 1 to 12 characters with at least one letter or digit. Inner spaces, full stops
    // and some signs are allowed; a leading space or a comma is not.
    const Case cases[] = {
        {U"C++", true}, {U"e\u0301t\u00E9", true}, {U"Dr. Who", true}, {U"user@host", true}, {U"AT&T", true},
        {U"", false}, {U" lead", false}, {U"--", false}, {U"a,b", false}, {U"abcdefghijklm", false},
        {U"abcdefghijkl", true}, {U"北京", true},
    };
    for (const auto& c : cases) EXPECT_EQ(boundary_at(c.chars), c.term) << base::encode_utf8(c.chars);
    EXPECT_EQ(alnum_only(U"a-b 1·2北"), "ab12北");
    // Matches may overlap, and an upper bound past the end is harmless.
    EXPECT_EQ(find_chars(U"aaaa", U"aa", 0, 9), (std::vector<std::size_t>{0, 1, 2}));
    // Both bounds apply to where a match starts and the upper one is inclusive: the match at 1
    // lies below 2, the one at 4 is kept.
    EXPECT_EQ(find_chars(U"abcabc", U"bc", 2, 4), (std::vector<std::size_t>{4}));
    // These are the first and last characters of each accepted range; the next loop takes close
    // neighbours outside them and a hiragana letter.
    for (char32_t c : {0x3400, 0x4DBF, 0x4E00, 0x9FFF, 0xF900, 0xFAFF, 0x20000, 0x2FA1F}) EXPECT_TRUE(is_han(c)) << static_cast<std::uint32_t>(c);
    for (char32_t c : {0x33FF, 0x4DC0, 0xFB00, 0x2FA20, 0x3042}) EXPECT_FALSE(is_han(c)) << static_cast<std::uint32_t>(c);
}

}  // namespace
}  // namespace tavik::core
