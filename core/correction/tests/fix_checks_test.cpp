/*
 * Exercises the small decisions behind offering a fix: what a probe yields, how many probes may be
 * spent, which texts are acceptable and how suggestions are ordered. Where the engine matters, a
 * test creates a scripted TestRime, sets its answers and then counts the calls that reach it.
 * Answers are kept in a FixState or in a one-byte cell passed from call to call, so the order of
 * statements within such a test decides the expected counts.
 */
#include "core/correction/fix_checks.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <gtest/gtest.h>

#include "testing/rime/test_rime.h"

namespace tavik::core {
namespace {

// The typed input comes back unchanged whenever the answer cannot stand for all of it: zhong has a
// text but is not whole, guo is whole but has an empty text, and xq has no scripted answer.
TEST(FixChecks, ProbeOrInputTakesOnlyAWholeNonEmptyAnswer) {
    testing::TestRime rime;
    rime.set_probe("zhongguo", {"中国", "", -3, true, 1});
    rime.set_probe("zhong", {"中", "", -3, false, 1});
    rime.set_probe("guo", {"", "", -3, true, 1});
    FixState s;
    EXPECT_EQ(probe_or_input(s, "zhongguo"), "中国");
    EXPECT_EQ(probe_or_input(s, "zhong"), "zhong");
    EXPECT_EQ(probe_or_input(s, "guo"), "guo");
    EXPECT_EQ(probe_or_input(s, "xq"), "xq");
}

TEST(FixChecks, ProbeUsableAllowsSixteenUncachedProbes) {
    testing::TestRime rime;
    rime.set_probe("a", {"啊", "", -2.5, true, 1});
    rime.set_probe("b", {"不", "", -1.0, false, 1});
    FixState s;
    std::size_t counter = 0;
    EXPECT_EQ(probe_usable(s, counter, "a"), -2.5);
    EXPECT_EQ(probe_usable(s, counter, "b"), std::nullopt);  // not whole
    EXPECT_EQ(counter, 2u);
    // Moving the counter to 16 uses up the allowance by hand. The cached "a" still answers, while
    // "c" is turned away before the engine is reached, so the call count stays at 2.
    counter = 16;
    EXPECT_EQ(probe_usable(s, counter, "a"), -2.5);  // cached: no allowance needed
    EXPECT_EQ(probe_usable(s, counter, "c"), std::nullopt);
    EXPECT_EQ(rime.calls("probe"), 2);
    // One probe is left. "c" is now really asked, which shows that the earlier refusal was not
    // cached as an absent answer. A failed probe also uses up allowance, taking the counter from
    // 15 to 16.
    counter = 15;
    EXPECT_EQ(probe_usable(s, counter, "c"), std::nullopt);
    EXPECT_EQ(counter, 16u);
    EXPECT_EQ(rime.calls("probe"), 3);
}

TEST(FixChecks, ListedOrMainTop) {
    const std::vector<std::string> kept{"a"}, excluded{"c"};
    const auto top = std::optional<std::pair<std::string, std::uint8_t>>{{"b", 1}};
    EXPECT_TRUE(listed_or_main_top(kept, std::nullopt, excluded, "a"));
    EXPECT_TRUE(listed_or_main_top(kept, top, excluded, "b"));
    // The main top qualifies by its text and a count of 1; with a count of 0 the same "b" is
    // refused.
    EXPECT_FALSE(listed_or_main_top(kept, std::pair<std::string, std::uint8_t>{"b", 0}, excluded, "b"));
    // The count is right here, so exclusion alone rejects "c".
    EXPECT_FALSE(listed_or_main_top(kept, std::pair<std::string, std::uint8_t>{"c", 1}, excluded, "c"));
    EXPECT_FALSE(listed_or_main_top(kept, top, excluded, "d"));

    testing::TestRime rime;
    FixState s;
    std::uint8_t once = kOnceUnasked;
    EXPECT_FALSE(listed_or_main_top_checked(kept, top, excluded, s, once, "b"));  // level 2: asks the engine
    // "a" is in the kept list and passes the unchecked form, yet the engine's stored no refuses it
    // too. The cell already holds 0, so no second call is made.
    EXPECT_FALSE(listed_or_main_top_checked(kept, top, excluded, s, once, "a"));
    EXPECT_EQ(rime.calls("main_top_is_user"), 1);
    EXPECT_EQ(once, 0);
    // With the level off, the 0 still in the cell no longer blocks "b".
    s.shadow_level = kShadowLevelOff;
    EXPECT_TRUE(listed_or_main_top_checked(kept, top, excluded, s, once, "b"));
}

TEST(FixChecks, FixWithSumAddsTheValues) {
    auto r = fix_with_sum("中", "zhong", "946", -2.0, 0.5);
    EXPECT_EQ(r.text, "中");
    EXPECT_EQ(r.comment, "zhong");
    EXPECT_EQ(r.payload, "946");
    EXPECT_EQ(r.score, -1.5);
}

TEST(FixChecks, SuggestionOrderPutsTopThenReferenceThenScore) {
    const double nan = std::nan("");
    const std::vector<std::pair<std::string, double>> items{
        {"u1", -3.0}, {"r2", -9.0}, {"top", -20.0}, {"u2", nan}, {"r1", -1.0}, {"u3", -1.0}};
    std::vector<std::size_t> order(items.size());
    std::iota(order.begin(), order.end(), 0);
    // The comparator receives indices into items, so the indices are sorted and the items stay
    // put. It has to rank NaN consistently, because std::stable_sort requires a strict weak
    // ordering and a plain < on doubles does not give one when NaN is present.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return suggestion_order(items, std::string("top"), {"r1", "r2"}, a, b);
    });
    std::vector<std::string> texts;
    for (auto i : order) texts.push_back(items[i].first);
    // A positive NaN is the largest value of the total order.
    EXPECT_EQ(texts, (std::vector<std::string>{"top", "r1", "r2", "u2", "u3", "u1"}));
}

TEST(FixChecks, CarriedRestorationExtendsToLongerInput) {
    FixState s;
    EXPECT_FALSE(s.restoration_suffix("zhguo"));
    *s.carried.borrow_mut() = CarriedFix{"zh", "zhong", -2.0, true};
    // The carried pair replaces the start of the input and the rest is appended: zhguo is zh plus
    // guo, giving zhong plus guo. Input equal to zh adds nothing to extend, and xiguo does not
    // begin with zh.
    EXPECT_EQ(s.restoration_suffix("zhguo"), (std::pair<std::string, std::uint8_t>{"zhongguo", 1}));
    EXPECT_FALSE(s.restoration_suffix("zh"));
    EXPECT_FALSE(s.restoration_suffix("xiguo"));

    EXPECT_TRUE(s.carried_matches("zhguo", true, "zhongguo", 1.0, 1.0, 2.5));
    EXPECT_FALSE(s.carried_matches("zhguo", true, "zhongguo", 1.0, 1.5, 2.5));  // c must exceed a + b
    EXPECT_FALSE(s.carried_matches("zhguo", false, "zhongguo", 1.0, 1.0, 2.5));
    // The offered text must equal the extended one in full; zhonggu lacks the final o.
    EXPECT_FALSE(s.carried_matches("zhguo", true, "zhonggu", 1.0, 1.0, 2.5));
}

// The last syllable of xianggan is gan, starting at offset 5. xiangan also ends in gan but shares
// all of xiang before it, so nothing differs early enough. xingan departs at offset 2 and still
// ends in gan, so it matches; xingn departs there too but lacks the gan.
TEST(FixChecks, OmissionMatchesNeedsTheLastSyllableTypedAfterADivergence) {
    EXPECT_FALSE(omission_matches("xiangan", "xianggan"));  // agrees up to the last syllable's start
    EXPECT_TRUE(omission_matches("xingan", "xianggan"));
    EXPECT_FALSE(omission_matches("xingn", "xianggan"));
    EXPECT_FALSE(omission_matches("an", "xianggan"));  // shorter than the last syllable
    EXPECT_FALSE(omission_matches("xq", "vvv"));      // the reading does not split
}

TEST(FixChecks, RawEnglishLeadIsAListedWordThatIsNotPinyin) {
    const std::set<std::string, std::less<>> words{"the", "hen", "a", "hello", "Word"};
    EXPECT_TRUE(raw_english_lead("the", words));
    EXPECT_TRUE(raw_english_lead("hello", words));
    EXPECT_FALSE(raw_english_lead("a", words));     // one letter
    EXPECT_FALSE(raw_english_lead("hen", words));   // whole pinyin
    EXPECT_FALSE(raw_english_lead("Word", words));  // a capital
    EXPECT_FALSE(raw_english_lead("th3", words));
    // Beginning with the listed word "the" is not enough; the whole text has to be in the set.
    EXPECT_FALSE(raw_english_lead("thee", words));  // not listed
    EXPECT_FALSE(raw_english_lead("the", {}));
}

TEST(FixChecks, MainTopIsUserAsksOncePerCell) {
    testing::TestRime rime;
    std::uint8_t once = kOnceUnasked;
    EXPECT_FALSE(MAIN_TOP_IS_USER(once));
    EXPECT_FALSE(MAIN_TOP_IS_USER(once));
    EXPECT_EQ(rime.calls("main_top_is_user"), 1);
    // A cell already holding 1 is taken as the answer, so the engine count stays at 1.
    std::uint8_t yes = 1;
    EXPECT_TRUE(MAIN_TOP_IS_USER(yes));
    EXPECT_EQ(rime.calls("main_top_is_user"), 1);
}

}  // namespace
}  // namespace tavik::core
