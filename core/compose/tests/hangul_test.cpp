#include "core/compose/cheonjiin.h"
#include "core/compose/hangul.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavik::core {
namespace {

// Types `keys` one at a time from an empty live run, as the front end does.
HangulStep type(const std::vector<std::string>& keys, std::string live = {}) {
    HangulStep step;
    for (const std::string& k : keys) {
        step = hangul_key(live, k);
        live = step.live;
    }
    return step;
}

TEST(Hangul, KeysComposeSyllables) {
    struct Case {
        std::vector<std::string> keys;
        std::string text, live, shown;
    };
    const std::vector<Case> cases = {
        {{"ㄱ", "ㅏ", "ㄴ"}, "간", "ㄱㅏㄴ", "간"},
        {{"ㄱ", "ㅏ", "ㄴ", "ㅏ"}, "가나", "ㄴㅏ", "나"},           // the final moves on
        {{"ㄱ", "ㄱ"}, "ㄱㄱ", "ㄱ", "ㄱ"},                         // no doubling by repetition
        {{"ㄱ", "ㅗ", "ㅏ"}, "과", "ㄱㅗㅏ", "과"},
        {{"ㄱ", "ㅗ", "ㅏ", "ㅣ"}, "과ㅣ", "ㅣ", "ㅣ"},             // ㅘ + ㅣ is no pair
        {{"ㅏ"}, "ㅏ", "ㅏ", "ㅏ"},
        {{"ㅏ", "ㄱ"}, "ㅏㄱ", "ㄱ", "ㄱ"},
        {{"ㅗ", "ㅏ"}, "ㅘ", "ㅗㅏ", "ㅘ"},                         // a bare pair shows combined
        {{"ㄷ", "ㅏ", "ㄹ", "ㄱ"}, "닭", "ㄷㅏㄹㄱ", "닭"},
        {{"ㄷ", "ㅏ", "ㄹ", "ㄱ", "ㅅ"}, "닭ㅅ", "ㅅ", "ㅅ"},
        {{"ㄷ", "ㅏ", "ㄹ", "ㄱ", "ㅏ"}, "달가", "ㄱㅏ", "가"},     // only a pair's second moves
        {{"ㄱ", "ㅏ", "ㄸ"}, "가ㄸ", "ㄸ", "ㄸ"},                   // ㄸ is never a final
        {{"ㅎ", "ㅏ", "ㄴ", " "}, "한 ", "", ""},
        {{"ㄱ", "ㅏ", "ㅘ"}, "가ㅘ", "", ""},                       // compound keys end composing
        {{"ㅎ", "ㅢ"}, "ㅎㅢ", "", ""},
        {{"ㄱ", "ㅏ", "ㄱㅏ"}, "가ㄱㅏ", "", ""},                   // more than one character
        {{"ㄱ", "ㅡ", "ㅣ"}, "긔", "ㄱㅡㅣ", "긔"},
        {{"ㅂ", "ㅏ", "ㅂ", "ㅅ"}, "밦", "ㅂㅏㅂㅅ", "밦"},
    };
    for (const Case& c : cases) {
        const HangulStep s = type(c.keys);
        EXPECT_EQ(s.text, c.text) << c.text;
        EXPECT_EQ(s.live, c.live) << c.text;
        EXPECT_EQ(s.shown, c.shown) << c.text;
    }
}

TEST(Hangul, SyllableArithmeticCoversTheEnds) {
    EXPECT_EQ(hangul_key("ㄱ", "ㅏ").shown, "가");    // U+AC00
    EXPECT_EQ(hangul_key("ㅎㅣ", "ㅎ").shown, "힣");  // U+D7A3
    EXPECT_EQ(hangul_key("ㅎㅡ", "ㅣ").shown, "희");
}

TEST(Hangul, LiveRunThatDoesNotComposeIsDropped) {
    EXPECT_EQ(hangul_key("ㄱㄱ", "ㅏ").text, "ㅏ");
    EXPECT_EQ(hangul_key("a", "ㅏ").text, "ㅏ");
    EXPECT_EQ(hangul_key("\xff", "x").text, "x");
    EXPECT_EQ(hangul_backspace("xyz").text, "");
}

TEST(Hangul, BackspaceDropsOneJamo) {
    struct Case {
        std::string live, text, new_live;
    };
    const std::vector<Case> cases = {
        {"ㄱㅗㅏ", "고", "ㄱㅗ"},
        {"ㄱㅏㅂㅅ", "갑", "ㄱㅏㅂ"},
        {"ㄱ", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        const HangulStep s = hangul_backspace(c.live);
        EXPECT_EQ(s.text, c.text) << c.live;
        EXPECT_EQ(s.shown, c.text) << c.live;
        EXPECT_EQ(s.live, c.new_live) << c.live;
    }
}

TEST(Hangul, SameFieldComparesTheLast24Characters) {
    const std::string tail = "가나다라마바사아자차카타파하가나다라마바사아자차";  // 24 characters
    const std::vector<std::string> contexts = {"", "앞" + tail};
    EXPECT_TRUE(hangul_same_field(contexts, "다른" + tail));
    EXPECT_TRUE(hangul_same_field(contexts, tail));
    EXPECT_FALSE(hangul_same_field(contexts, tail.substr(3)));  // 23 characters
    EXPECT_FALSE(hangul_same_field(contexts, ""));              // empty never matches
    EXPECT_FALSE(hangul_same_field({}, tail));
    const std::vector<std::string> empty_only = {""};
    EXPECT_FALSE(hangul_same_field(empty_only, ""));
}

// Presses keys one by one; "|" is the separator key.
CheonjiinStep press(const std::vector<std::string>& keys) {
    CheonjiinStep step;
    for (const std::string& k : keys) step = cheonjiin_key(step.keys, k);
    return step;
}

TEST(Cheonjiin, KeySequencesDecode) {
    struct Case {
        std::vector<std::string> keys;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{"ㄱ"}, "ㄱ"},
        {{"ㄱ", "ㄱ"}, "ㅋ"},
        {{"ㄱ", "ㄱ", "ㄱ"}, "ㄲ"},
        {{"ㄱ", "ㄱ", "ㄱ", "ㄱ"}, "ㄱ"},
        {{"ㄱ", "|", "ㄱ"}, "ㄱㄱ"},
        {{"ㄴ", "ㄴ", "ㄴ"}, "ㄴ"},  // two-letter cycle
        {{"ㅇ", "ㅣ", "ㆍ"}, "아"},
        {{"ㅇ", "ㅣ", "ㆍ", "ㆍ"}, "야"},
        {{"ㅇ", "ㆍ", "ㅡ", "ㅣ", "ㆍ"}, "와"},
        {{"ㅇ", "ㅡ", "ㆍ", "ㆍ", "ㅣ", "ㅣ"}, "웨"},
        {{"ㅇ", "ㅡ", "ㅣ"}, "의"},
        {{"ㆍ"}, "ㆍ"},
        {{"ㆍ", "ㆍ"}, "ᆢ"},
        {{"ㄱ", "ㆍ"}, "ㄱㆍ"},
        {{"ㄱ", "ㆍ", "ㆍ"}, "ㄱᆢ"},
        {{"ㄱ", "ㆍ", "ㆍ", "ㆍ"}, "ㄱᆢㆍ"},
        {{"ㄱ", "ㆍ", "ㅣ"}, "거"},
        {{"."}, "."},
        {{".", ".", "."}, "?"},
        {{".", ".", ".", ".", "."}, "."},
        {{"ㅇ", "ㅣ", "ㆍ", ".", ".", "."}, "아?"},
        {{"ㅅ", "ㅅ", "ㅣ", "ㆍ", "ㄴ", "ㄱ", "ㅡ", "ㄴ", "ㄴ"}, "한글"},  // the final stays: ㄴㄱ is no pair
        {{"ㅇ", "ㅣ", "ㆍ", "|", "ㅣ"}, "아ㅣ"},  // "|" ends a stroke group too
        {{"ㅎ"}, ""},                          // not a key of this pad
    };
    for (const Case& c : cases) EXPECT_EQ(press(c.keys).text, c.text) << c.text;
}

TEST(Cheonjiin, KeyRules) {
    EXPECT_EQ(cheonjiin_key("", "|").keys, "");         // no leading separator
    EXPECT_EQ(cheonjiin_key("ㄱ|", "|").keys, "ㄱ|");   // nor a doubled one
    EXPECT_EQ(cheonjiin_key("ㄱ", "a").keys, "ㄱ");     // a foreign key changes nothing
    EXPECT_EQ(cheonjiin_key("ㄱ", "ㄱㄱ").keys, "ㄱ");  // nor does more than one character
    const CheonjiinStep foreign = cheonjiin_key("ㄱa", "ㄴ");  // decodes as if empty
    EXPECT_EQ(foreign.keys, "ㄴ");
    EXPECT_EQ(foreign.text, "ㄴ");
    EXPECT_EQ(cheonjiin_key("\xff", "").text, "");
}

TEST(Cheonjiin, Backspace) {
    struct Case {
        std::string keys, after, text;
    };
    const std::vector<Case> cases = {
        {"ㄱㄱ", "", ""},              // the whole press cycle goes
        {"ㅇㅣㆍ", "ㅇㅣ", "이"},      // one stroke only
        {"ㄱ|ㄱ", "ㄱ", "ㄱ"},
        {"ㄱ|ㄱ|", "ㄱ", "ㄱ"},        // trailing separators first
        {"ㅇㅣㆍ...", "ㅇㅣㆍ", "아"},
        {"", "", ""},
        {"ㄱx", "", ""},
    };
    for (const Case& c : cases) {
        const CheonjiinStep s = cheonjiin_backspace(c.keys);
        EXPECT_EQ(s.keys, c.after) << c.keys;
        EXPECT_EQ(s.text, c.text) << c.keys;
    }
}

}  // namespace
}  // namespace tavik::core
