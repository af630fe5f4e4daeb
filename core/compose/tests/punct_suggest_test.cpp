/*
 * Checks which punctuation marks are offered for the text before the cursor, and in what order.
 * Most tests are tables: a text goes in, and the leading labels of the returned offers are
 * compared with the expected ones, often with a near miss beside a case that triggers a rule.
 * Chinese and English share one function, chosen by its bool argument, while Japanese has its own.
 * A few tests compare whole offers, covering the inserted text, how far the cursor steps back and
 * how many characters before it are deleted.
 */
#include "core/compose/punct_suggest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavik::core {
namespace {

using Labels = std::vector<std::string>;

// Keeps the first n labels, or all of them by default. When there are fewer offers than n the
// result is simply shorter, so a comparison with n expected labels fails instead of reading past
// the end.
Labels labels(const std::vector<PunctOffer>& offers, std::size_t n = SIZE_MAX) {
    Labels out;
    for (const PunctOffer& o : offers)
        if (out.size() < n) out.push_back(o.label);
    return out;
}

// Here n counts copies of s, not bytes: 好 takes three bytes in UTF-8, yet repeat("好", 40) is 40
// characters, the unit the length cases rely on.
std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Covers the silent cases: blank text, a fresh line, text that already ends in a mark or bracket,
// and addresses, which stay silent even with spaces after them.
TEST(PunctSuggest, NothingToOffer) {
    for (const std::string before : {"", "   ", "你好\n", "你好\n  ", "你好。", "好（", "a)", "mail a@b", "at http://x",
                                     "www.abc", "see example.com", "example.com  "}) {
        EXPECT_TRUE(suggest_punctuation(before, false, PunctField::Text).empty()) << before;
        EXPECT_TRUE(suggest_punctuation(before, true, PunctField::Text).empty()) << before;
        EXPECT_TRUE(suggest_japanese_punctuation(before, PunctField::Text).empty()) << before;
    }
    // The same text gets ？ first in a Text field (see ChineseRules), so the empty result here
    // comes from the field kind alone.
    for (PunctField f : {PunctField::Email, PunctField::Url, PunctField::Number})
        EXPECT_TRUE(suggest_punctuation("你去吗", false, f).empty());
    EXPECT_TRUE(suggest_japanese_punctuation("ラーメー", PunctField::Text).empty());
    EXPECT_TRUE(suggest_japanese_punctuation("ア・", PunctField::Text).empty());
    EXPECT_FALSE(suggest_punctuation("ア・", false, PunctField::Text).empty());  // only Japanese stops there
}

// Whole offers are compared, so this also pins that number marks carry no trailing space in
// English, unlike the "? " checked in EnglishRules.
TEST(PunctSuggest, DigitsGetNumberMarks) {
    const std::vector<PunctOffer> want = {{".", ".", 0, 0}, {",", ",", 0, 0}, {":", ":", 0, 0}, {"%", "%", 0, 0}};
    EXPECT_EQ(suggest_punctuation("12", false, PunctField::Text), want);
    EXPECT_EQ(suggest_punctuation("12", true, PunctField::Text), want);
    EXPECT_EQ(suggest_japanese_punctuation("12", PunctField::Text), want);
    // After a space the ordinary rules apply; 3.14 is no address.
    EXPECT_EQ(labels(suggest_punctuation("12 ", false, PunctField::Text), 2), (Labels{"，", "。"}));
    EXPECT_EQ(labels(suggest_punctuation("3.14 ", true, PunctField::Text), 2), (Labels{",", "."}));
}

TEST(PunctSuggest, ChineseRules) {
    struct Case {
        std::string before;
        Labels first;
    };
    // Rows pair a trigger with a text that looks alike but must not fire: 他是谁 asks, while 我不知道他是谁
    // only embeds the question and falls back to ，. With no rule matching, length matters too: 今天
    // leads with ， but 25 characters lead with 。.
    const std::vector<Case> cases = {
        {"天哪这么大", {"！", "。", "，"}},   // 1
        {"你去吗", {"？", "。", "，"}},       // 2
        {"他走了没", {"？", "。", "，"}},
        {"你要么", {"，", "。"}},             // 么 after 要 asks nothing
        {"他去不去", {"？", "。", "，"}},     // 3
        {"不管他去不去", {"，", "。"}},       // a concessive word before it
        {"时不时", {"，", "。"}},
        {"他是谁", {"？", "。", "，"}},       // 4
        {"我不知道他是谁", {"，", "。"}},     // an embedded question
        {"就是为什么", {"，", "。"}},         // rejected 为什么 still claims its 什么
        {"哪个都行", {"，", "。"}},
        {"没什么的", {"。", "，"}},
        {"你呢", {"？", "。", "，"}},         // 5
        {"我在呢", {"，", "。"}},
        {"好漂亮啊", {"！", "。", "，"}},     // 6
        {"简直好看", {"！", "。", "，"}},
        {"太好了", {"！", "。", "，"}},
        {"太阳出来了", {"。", "，"}},         // an exclusion, then the default for 了
        {"太好吃的东西都被吃光了", {"。", "，"}},  // 太 too far from the end
        {"真好看", {"！", "。", "，"}},       // 7
        {"这是真的", {"。", "，"}},
        {"真好看的衣服啊呀", {"！", "。", "，"}},
        {"苹果、香蕉", {"、", "，", "。"}},   // 8
        {"苹果、香蕉和橙子们", {"，", "。"}},  // five after the last 、: straight to the default
        {"清单：苹果", {"、", "，", "。"}},
        {"例如苹果", {"、", "，", "。"}},
        {"买了苹果", {"，", "、", "。"}},     // 9
        {"我们走吧", {"。", "？", "，"}},     // 10
        {"好的", {"。", "，"}},
        {"今天", {"，", "。"}},
        {repeat("好", 25), {"。", "，"}},
    };
    // Only as many labels as the row lists are compared, so a row fixes the head of the list and
    // leaves the tail free.
    for (const Case& c : cases)
        EXPECT_EQ(labels(suggest_punctuation(c.before, false, PunctField::Text), c.first.size()), c.first) << c.before;
    // Defaults fill in after the rules, then the pairs, each label once.
    EXPECT_EQ(labels(suggest_punctuation("你去吗", false, PunctField::Text)),
              (Labels{"？", "。", "，", "！", "、", "：", "；", "“”", "《》", "（）"}));
}

TEST(PunctSuggest, EnglishRules) {
    struct Case {
        std::string before;
        Labels first;
    };
    // The first word alone does not decide: "do you know" asks, "do the dishes" does not, and "or
    // not" at the end turns it back into a question. Likewise "right" needs the comma before it to
    // count as a tag.
    const std::vector<Case> cases = {
        {"oh no", {"!", ".", ","}},
        {"what a day", {"!", ".", ","}},
        {"how nice", {"!", ".", ","}},
        {"how are you", {"?", ".", ","}},
        {"is it ok", {"?", ".", ","}},
        {"do you know", {"?", ".", ","}},
        {"do the dishes", {",", "."}},
        {"do the dishes or not", {"?", ".", ","}},
        {"Where is it", {"?", ".", ","}},
        {"it is fine, right", {"?", ".", ","}},
        {"it is fine right", {",", "."}},
        {"i think this is a long one", {".", ","}},
        {"said \"(hello)\" oh", {",", "."}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(labels(suggest_punctuation(c.before, true, PunctField::Text), c.first.size()), c.first) << c.before;
    // Eight offers are six single marks, then two pairs. A single mark is inserted with a space
    // after it; a pair has none and moves the cursor back by 1, to between its halves.
    const auto offers = suggest_punctuation("is it ok", true, PunctField::Text);
    ASSERT_EQ(offers.size(), 8u);
    EXPECT_EQ(offers[0], (PunctOffer{"?", "? ", 0, 0}));
    EXPECT_EQ(offers[6], (PunctOffer{"\"\"", "\"\"", 1, 0}));
    EXPECT_EQ(offers[7], (PunctOffer{"()", "()", 1, 0}));
}

TEST(PunctSuggest, JapaneseOrderings) {
    struct Case {
        std::string before;
        Labels marks;
    };
    // The four marks are the same in each row and only their order changes. The last two rows
    // differ by one 、: without it the clause runs to 13 characters and 。 leads, with it only the 3
    // of でした count and 、 leads.
    const std::vector<Case> cases = {
        {"これは何", {"？", "。", "、", "！"}},                  // D: a question word
        {"行くか", {"？", "。", "、", "！"}},                    // D: a question particle
        {"いいよ", {"。", "！", "、", "？"}},                    // C
        {"はい", {"、", "。", "？", "！"}},                      // B
        {"今日はとても良い天気でした", {"。", "、", "？", "！"}},  // A
        {"今日はとても良い天気、でした", {"、", "。", "？", "！"}},  // the clause is short again
    };
    // Unlike the Chinese and English tables, this compares the complete list, so the two bracket
    // pairs must follow the four marks and nothing may come after them.
    for (const Case& c : cases) {
        Labels want = c.marks;
        want.insert(want.end(), {"「」", "（）"});
        EXPECT_EQ(labels(suggest_japanese_punctuation(c.before, PunctField::Text)), want) << c.before;
    }
}

TEST(PunctSuggest, ClosingMarks) {
    struct Case {
        std::string before;
        bool english;
        std::string first;
    };
    // Openers behave like a stack. In （他「说）你 the ） closes （ and discards the 「 above it, so
    // nothing is left open and the ordinary ， leads. A straight quote has no direction, so in
    // English it opens and closes by turns.
    const std::vector<Case> cases = {
        {"他说（你好", false, "）"},
        {"（他「说", false, "」"},          // the innermost
        {"（他「说」你", false, "）"},
        {"（他「说）你", false, "，"},      // a closer takes everything above its opener
        {"他）说你", false, "，"},          // an unmatched closer is ignored
        {"“他说", false, "”"},
        {"he said \"hi", true, "\""},
        {"he said \"hi\" and \"so", true, "\""},
        {"he said \"hi\" ok", true, ","},
        {"he (said \"hi", true, "\""},
        {"他说\"你好", false, "，"},        // a plain character outside English
    };
    for (const Case& c : cases) {
        const auto offers = suggest_punctuation(c.before, c.english, PunctField::Text);
        // Stops the test here on an empty list, since offers[0] below would read out of bounds.
        ASSERT_FALSE(offers.empty()) << c.before;
        EXPECT_EQ(offers[0].label, c.first) << c.before;
        // A closing mark is inserted without the trailing space English single marks get.
        const bool closing = c.first != "，" && c.first != ",";
        // The condition groups as (closing || !c.english), so the space is expected in just one
        // row, the English one that leads with a comma.
        EXPECT_EQ(offers[0].text, closing || !c.english ? c.first : c.first + " ") << c.before;
    }
    EXPECT_EQ(suggest_japanese_punctuation("「はい", PunctField::Text)[0].label, "」");
}

TEST(PunctSuggest, WindowAndTrailingSpaces) {
    // Only the last 40 characters count: the bracket 40 back is out of sight.
    EXPECT_EQ(suggest_punctuation("（" + repeat("好", 39), false, PunctField::Text)[0].label, "）");
    // One more 好 makes 41 characters and pushes （ out of the window, so no closer is offered and
    // the long clause leads with 。.
    EXPECT_EQ(suggest_punctuation("（" + repeat("好", 40), false, PunctField::Text)[0].label, "。");
    // The seven single marks replace the two typed spaces, hence delete_before 2; the three pairs
    // after them leave the spaces alone.
    const auto offers = suggest_punctuation("你去吗  ", false, PunctField::Text);
    ASSERT_EQ(offers.size(), 10u);
    for (std::size_t i = 0; i < offers.size(); ++i) EXPECT_EQ(offers[i].delete_before, i < 7 ? 2u : 0u) << i;
    // The ideographic space is three bytes in UTF-8 but counts as one character to delete.
    EXPECT_EQ(suggest_japanese_punctuation("はい\u3000", PunctField::Text)[0].delete_before, 1u);
}

}  // namespace
}  // namespace tavik::core
