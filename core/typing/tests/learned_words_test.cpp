/*
 * Checks a store of tab-separated language, word and count lines, from parsing one entry through
 * updates to lookups. The update functions return a new store, so each test feeds a result into
 * the next call or compares it whole. A word typed once has count 1 and stays hidden from lookup;
 * keeping it raises the count to at least 2, which makes it known and offers it as a completion.
 */
#include "core/typing/learned_words.h"

#include <gtest/gtest.h>

namespace tavik::core {
namespace {

using Store = std::vector<std::string>;

TEST(LearnedWords, ReadingEntries) {
    struct Case { std::string text; bool readable; std::uint32_t count; };
    // A missing count reads as 2, a leading plus is accepted and fields after the count are
    // ignored. 4294967295 is the largest 32-bit value, so one more makes the entry unreadable
    // instead of wrapping to 0.
    const Case cases[] = {
        {"en\tcolour\t3", true, 3},
        {"en\tcolour", true, 2},
        {"en\tcolour\t+7", true, 7},
        {"en\tcolour\t4294967295\textra", true, 4294967295u},
        {"en\tcolour\t4294967296", false, 0},
        {"en\tcolour\t", false, 0},
        {"en\tcolour\t+", false, 0},
        {"en\tcolour\t-1", false, 0},
        {"en\tcolour\t1x", false, 0},
        {"\tcolour\t1", false, 0},
        {"en\t\t1", false, 0},
        {"en", false, 0},
    };
    for (const auto& c : cases) {
        auto e = learned_key(c.text);
        EXPECT_EQ(e.has_value(), c.readable) << c.text;
        if (e) {
            EXPECT_EQ(e->count, c.count) << c.text;
        }
    }
    // Words match without regard to case even at a final sigma, where mapping Σ to σ letter by
    // letter would miss ς. Language tags must match exactly.
    EXPECT_TRUE(learned_index(*learned_key("en\tΣΟΦΟΣ\t2"), "en", "σοφος"));
    EXPECT_FALSE(learned_index(*learned_key("en\tword\t2"), "EN", "word"));
}

TEST(LearnedWords, TypedOnceThenKept) {
    Store store = learned_after_typed({}, "en", "  Tavik ", 10);
    EXPECT_EQ(store, Store{"en\tTavik\t1"});
    store = learned_after_typed(store, "en", "tavik", 10);
    EXPECT_EQ(store, Store{"en\ttavik\t1"});  // typed twice stays 1, latest spelling
    EXPECT_FALSE(learned_has(store, "en", "Tavik"));
    store = learned_after_keep(store, "en", "TAVIK", 10);
    EXPECT_EQ(store, Store{"en\tTAVIK\t2"});
    EXPECT_TRUE(learned_has(store, "en", " tavik "));
    EXPECT_FALSE(learned_has(store, "de", "tavik"));
    EXPECT_EQ(learned_after_keep({"en\tword\t7"}, "en", "word", 10), Store{"en\tword\t7"});
    EXPECT_EQ(learned_after_typed({"en\tword\t7"}, "en", "word", 10), Store{"en\tword\t7"});
}

TEST(LearnedWords, UpdatesRewriteAndCut) {
    const Store store = {"fr\tchat", "en\tbad\t-1", "en\tcolour\t1", "en\tColour\t3", "de\tWort\t+2"};
    // The two colour entries fold into one with the higher count, 3, and move to the front. The
    // unreadable entry goes, and the rest are rewritten with plain counts.
    EXPECT_EQ(learned_after_keep(store, "en", "COLOUR", 10),
              (Store{"en\tCOLOUR\t3", "fr\tchat\t2", "de\tWort\t2"}));
    EXPECT_EQ(learned_after_keep(store, "en", "new", 1), Store{"en\tnew\t2"});
    EXPECT_EQ(learned_after_keep(store, "en", "new", 0), Store{});
    // Nothing to write: the store comes back byte for byte, unreadable entries included.
    for (auto [language, word] : {std::pair{"en", "   "}, std::pair{"", "word"}, std::pair{"en", "a\tb"},
                                  std::pair{"e\tn", "word"}})
        EXPECT_EQ(learned_after_typed(store, language, word, 10), store) << language << "|" << word;
}

TEST(LearnedWords, Completions) {
    // The entry with count 1 and the German one never show up; the others keep store order, not
    // count order.
    const Store store = {"en\tTavikKey\t2", "en\ttavi\t2", "en\ttavern\t1", "de\ttavikwort\t2", "en\tTAVIKS\t5"};
    EXPECT_EQ(learned_completions(store, "en", "tav", 10), (Store{"TavikKey", "tavi", "TAVIKS"}));
    EXPECT_EQ(learned_completions(store, "en", "TAVI", 10), (Store{"TavikKey", "TAVIKS"}));  // not the word itself
    EXPECT_EQ(learned_completions(store, "en", "tav", 1), Store{"TavikKey"});
    EXPECT_EQ(learned_completions(store, "en", "  ", 10), Store{});
    EXPECT_EQ(learned_completions(store, "en", "tav", 0), Store{});
}

TEST(LearnedWords, KeepLabel) {
    EXPECT_EQ(spell_keep_label("word", "de_DE"), "„word“");
    EXPECT_EQ(spell_keep_label("word", "DE_de"), "“word”");
    EXPECT_EQ(spell_keep_label("mot", "fr-CA"), "«mot»");
    EXPECT_EQ(spell_keep_label("word", "en"), "“word”");
}

}  // namespace
}  // namespace tavik::core
