/*
 * Runs the word search on small models written to a temporary directory and checks the columns it
 * builds. A test loads a decoder, appends observations to a session and calls search() once per
 * new column; column 0 is the start, so n observations end with n + 1 columns. Each column holds
 * word edges, which name the column they start from, and states, whose back pair gives an edge and
 * a state in that edge's start column. The checks read scores, tie order, pruning and time limits
 * from these.
 */
#include "core/correction/lattice.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/correction/float_order.h"
#include "core/correction/tests/lattice_fixture.h"

namespace tavik::core {
namespace {

using lattice::Observation;
using lattice::Session;
using namespace lattice_fixture;

// With the default log-probability 0 a key adds nothing to a score, so expected values are sums of
// model costs and penalties alone.
Observation only(char c, float p = 0.0f) { return Observation{{{static_cast<std::uint8_t>(c), p}}}; }

class Lattice : public ::testing::Test {
protected:
    // Each key also offers its neighbours on the grid, so typing errors can be recovered. Columns
    // already built are kept, and a second call continues the same input. The assertion inside the
    // loop leaves the helper when search() fails; without it the loop would never end.
    void type(Session& s, std::string_view typed) {
        for (char c : typed) s.observations.push_back(observe(centre(c)));
        while (s.columns.size() <= s.observations.size()) ASSERT_TRUE(s.search());
    }
    // Like type(), but each key allows just its own letter, so a different letter can never be
    // read from it.
    void type_exact(Session& s, std::string_view typed) {
        for (char c : typed) s.observations.push_back(only(c));
        while (s.columns.size() <= s.observations.size()) ASSERT_TRUE(s.search());
    }
    // States are stored best first. An empty string means that no path reached the last column.
    std::string best_text(const Session& s) {
        const auto& last = s.columns.back();
        return last.states.empty() ? std::string() : s.path_sentence(s.columns.size() - 1, last.states.front()).text;
    }

    // Holds the model files. Decoders are locals of the test bodies, so they are destroyed before
    // this directory.
    testing::TempContainer temp_;
    base::TestClock clock_;
};

TEST_F(Lattice, NihaoOnKeyCentresMatchesTheReference) {
    // lattice_golden.py nihao: best state 你好 | ni hao | nihao | evidence -0.613168836 | score -4.813169
    auto d = load(temp_, tiny_lexicon());
    Session s(d, QWERTY_GRID(), clock_);
    type(s, "nihao");
    ASSERT_EQ(s.columns.size(), 6u);
    const auto& best = s.columns.back().states.front();
    auto sentence = s.path_sentence(5, best);
    EXPECT_EQ(sentence.text, "你好");
    EXPECT_EQ(sentence.reading, "ni hao");
    EXPECT_EQ(sentence.letters, "nihao");
    EXPECT_NEAR(sentence.evidence, -0.613168836, 1e-6);
    // Evidence -0.613169, reading cost 200 as -0.2 and unigram cost 4000 as -4.0 add up to
    // -4.813169.
    EXPECT_NEAR(best.score, -4.813169, 1e-6);
    // The sentence's own score stays 0 here; the path's score is read from the state.
    EXPECT_EQ(sentence.score, 0.0f);

    // A typo and a swap (lattice_golden.py nihap, zhonguo).
    Session typo(d, QWERTY_GRID(), clock_);
    // The key p is one key from o, so o stays among its alternatives, 0.5 x (1 / 0.4)^2 = 3.125
    // below p and well within the limit of 7.0.
    type(typo, "nihap");
    EXPECT_EQ(best_text(typo), "你好");
    EXPECT_NEAR(typo.columns.back().states.front().score, -7.87971497, 1e-6);
    Session omitted(d, QWERTY_GRID(), clock_);
    // Seven keys for the eight letters of zhongguo: one g is left out, and the word is still found
    // at a lower score.
    type(omitted, "zhonguo");
    EXPECT_EQ(best_text(omitted), "中国");
    EXPECT_NEAR(omitted.columns.back().states.front().score, -9.00099945, 1e-6);
}

TEST_F(Lattice, FromTheStartTheLanguageScoreIsTheUnigramAlone) {
    // <s> 你 has no bigram, and start bigram weight 0 ignores <s> 你好's too.
    auto d = load(temp_, tiny_lexicon());
    Session s(d, QWERTY_GRID(), clock_);
    type_exact(s, "ni");
    const auto& states = s.columns[2].states;
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states[0].score, -0.8f - 3.0f);  // reading 800, unigram 3000
    EXPECT_EQ(s.columns[2].edges[states[0].back->first].start, 0u);
    // The first call read observation 0 only: every group began at column 0, no swap.
    for (const auto& [start, tokens] : s.columns[1].groups) EXPECT_EQ(start, 0u);
}

TEST_F(Lattice, ScoringSkipsOnlyPathsThatCannotBeKept) {
    // Every column's states equal those of scoring every (edge, start state) path, bit for bit,
    // for weights in and out of [0, 1] and state limits small enough to prune. Many words share
    // each reading, with bigrams between them, so that paths compete.
    testing::shadow::ModelBuilder b;
    const std::vector<std::string> syllables{"ni", "hao", "wo", "men", "zhong", "guo"};
    b.syllables(syllables).sentence_start(0, 0).sentence_end(0, 0);
    std::uint32_t seed = 7;
    // A fixed seed and wrapping unsigned arithmetic give the same model on every run. The low
    // eight bits are dropped because they repeat with a short period in this kind of generator.
    auto next = [&](std::uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    std::vector<std::string> words;
    for (int i = 0; i < 48; ++i) {
        words.push_back("w" + std::to_string(i));
        b.word(words.back(), static_cast<std::uint16_t>(2000 + next(4000)), static_cast<std::uint16_t>(next(2000)));
        // Eight words start with each syllable, and every third word gets a second one: word 0
        // reads ni hao, word 3 reads men wo.
        std::vector<std::string> reading{syllables[static_cast<std::size_t>(i) % syllables.size()]};
        if (i % 3 == 0) reading.push_back(syllables[(static_cast<std::size_t>(i) / 3 + 1) % syllables.size()]);
        b.entry(words.back(), static_cast<std::uint16_t>(next(1500)), reading);
    }
    // The set keeps each pair once, out of 49 x 48 = 2352 possible ones. Braces evaluate next(49)
    // before next(48), which keeps the sequence fixed.
    std::set<std::pair<std::uint32_t, std::uint32_t>> pairs;  // (prev, next); 48 is the start
    while (pairs.size() < 400) pairs.insert({next(49), next(48)});
    for (const auto& [prev, after] : pairs)
        b.bigram(prev == 48 ? std::string("<s>") : words[prev], words[after], static_cast<std::uint16_t>(next(3000)));
    auto d = load(temp_, b);
    const std::pair<float, float> weights[] = {{0.6f, 0.0f}, {1.0f, 1.0f}, {0.0f, 0.0f}, {0.3f, 0.9f}, {1.5f, 0.5f}};
    for (const auto& [bigram, start] : weights)
        for (std::uint64_t limit : {1u, 2u, 24u}) {
            SCOPED_TRACE(::testing::Message() << bigram << " " << start << " limit " << limit);
            Session s(d, QWERTY_GRID(), clock_);
            // The settings have to be in place before type(), because finished columns are not
            // computed again.
            s.config.bigram_weight = bigram;
            s.config.start_bigram_weight = start;
            s.config.state_limit = limit;
            type(s, "nihaowomenzhongguo");
            for (std::size_t x = 1; x < s.columns.size(); ++x) {
                std::vector<lattice::State> all;
                for (std::size_t i = 0; i < s.columns[x].edges.size(); ++i) {
                    const auto& e = s.columns[x].edges[i];
                    // These states are already cut to the limit. Each column is thus checked
                    // against the one it was built from, which an earlier round of this loop has
                    // compared.
                    const auto& from = s.columns[e.start].states;
                    for (std::size_t j = 0; j < from.size(); ++j) {
                        const float score = from[j].score + s.language_score(from[j].word, e.word) + e.score;
                        // Only the best start state of each edge is kept: a new edge adds an
                        // entry, a strictly higher score replaces it, and on a tie the lower j
                        // stays.
                        if (all.empty() || all.back().back->first != i || assist::higher_first(score, all.back().score)) {
                            if (!all.empty() && all.back().back->first == i) all.pop_back();
                            all.push_back({std::pair{i, j}, score, e.word});
                        }
                    }
                }
                // The best path of each word (the lowest edge of equal scores), best first, equal by word.
                std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
                    return a.word != b.word ? a.word < b.word : assist::higher_first(a.score, b.score);
                });
                // unique() removes only neighbouring duplicates and keeps the first, so the sort
                // by word with the best score in front has to come before it.
                all.erase(std::unique(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.word == b.word; }), all.end());
                std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
                    return assist::total_order_key(a.score) != assist::total_order_key(b.score) ? assist::higher_first(a.score, b.score)
                                                                                                : a.word < b.word;
                });
                // The cut comes after duplicates are gone, so a word reached by several paths
                // takes one place, not several.
                if (all.size() > limit) all.resize(limit);
                const auto& got = s.columns[x].states;
                ASSERT_EQ(got.size(), all.size()) << "column " << x;
                for (std::size_t k = 0; k < all.size(); ++k) {
                    EXPECT_EQ(got[k].back, all[k].back) << "column " << x;
                    EXPECT_EQ(assist::total_order_key(got[k].score), assist::total_order_key(all[k].score)) << "column " << x;
                    EXPECT_EQ(got[k].word, all[k].word) << "column " << x;
                }
            }
        }
}

TEST_F(Lattice, ARootTokenNeverSkipsAKey) {
    auto d = load(temp_, tiny_lexicon());
    Session s(d, QWERTY_GRID(), clock_);
    type_exact(s, "x");
    // No syllable of the lexicon begins with x, so no token leaves the root.
    EXPECT_TRUE(s.columns[1].groups.empty());
    EXPECT_TRUE(s.columns[1].states.empty());
    EXPECT_EQ(s.columns[1].best, -INFINITY);
    type_exact(s, "ni");
    // Column 1 has no state to start from, so nothing reaches column 3: "x" was never skipped.
    EXPECT_TRUE(s.columns[3].states.empty());
    // Within a syllable the stray key costs 5.0: "nxi" reads 你.
    Session t(d, QWERTY_GRID(), clock_);
    type_exact(t, "nxi");
    ASSERT_FALSE(t.columns[3].states.empty());
    EXPECT_EQ(t.columns[3].states[0].score, -5.0f - 0.8f - 3.0f);
}

TEST_F(Lattice, SpellingsAndWordsAreBounded) {
    testing::shadow::ModelBuilder b;
    b.syllables({"abcdefgh", "a"}).sentence_start(0, 0).sentence_end(0, 0);
    b.word("长", 1000, 0).word("八", 1000, 0).word("九", 1000, 0);
    b.entry("长", 0, {"abcdefgh"});
    b.entry("八", 0, std::vector<std::string>(8, "a"));
    b.entry("九", 0, std::vector<std::string>(9, "a"));
    auto d = load(temp_, b);

    // Eight letters with one left out, or exact, complete; with one stray key (9 observations) not.
    for (auto [typed, found] : {std::pair{"abcdefgh", true}, {"abcdegh", true}, {"abcdxefgh", false}}) {
        Session s(d, QWERTY_GRID(), clock_);
        type_exact(s, typed);
        EXPECT_EQ(best_text(s) == "长", found) << typed;
    }

    // An open of eight syllables is not extended: 九 never completes.
    Session s(d, QWERTY_GRID(), clock_);
    type_exact(s, "aaaaaaaa");
    bool eight = false;
    // Starting at column 0 means that this one word covers all eight keys.
    for (const auto& e : s.columns[8].edges) eight = eight || (d.model.word(e.word) == "八" && e.start == 0);
    EXPECT_TRUE(eight);
    type_exact(s, "a");
    for (const auto& e : s.columns[9].edges) EXPECT_NE(d.model.word(e.word), "九");
}

TEST_F(Lattice, EqualScoresKeepTheirOrder) {
    testing::shadow::ModelBuilder b;
    b.syllables({"a"}).sentence_start(0, 0).sentence_end(0, 0);
    b.word("乙", 1000, 0).word("甲", 1000, 0).word("丙", 1000, 0);
    b.entry("甲", 100, {"a"}).entry("乙", 100, {"a"}).entry("丙", 100, {"a"});
    auto d = load(temp_, b);
    Session s(d, QWERTY_GRID(), clock_);
    type_exact(s, "a");
    const auto& col = s.columns[1];
    // All three words cost the same, -0.1 for the reading and -1.0 for the unigram, so only the
    // tie rule decides their order.
    ASSERT_EQ(col.states.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(col.states[i].score, col.states[0].score);
        EXPECT_EQ(col.states[i].word, 2 + i) << "ties stay in word order";
    }
    ASSERT_EQ(col.edges.size(), 3u);
    EXPECT_EQ(d.model.word(col.edges[0].word), "丙");
}

TEST_F(Lattice, TheTimeTestNeedsABudgetAndAStart) {
    auto d = load(temp_, tiny_lexicon());
    Session s(d, QWERTY_GRID(), clock_);
    s.observations = {only('n'), only('i')};
    s.started = clock_.monotonic_us();
    s.cpu_start = 0;
    clock_.advance_ms(500);
    clock_.advance_cpu_us(500000);
    // A budget of 0 means no limit: half a second has passed on both clocks and the search still
    // runs.
    EXPECT_TRUE(s.search());  // both budgets 0

    s.config.cpu_budget = 2000;
    s.config.wall_budget = 8000;
    s.started.reset();
    EXPECT_TRUE(s.search());  // no start instant
    ASSERT_EQ(s.columns.size(), 3u);

    s.observations.push_back(only('h'));
    s.started = clock_.monotonic_us();
    s.cpu_start = static_cast<std::uint64_t>(clock_.thread_cpu_us());
    clock_.advance_cpu_us(2001);
    EXPECT_FALSE(s.search());
    // A search that runs out of time adds no column, so the observation stays pending and a later
    // call can take it up.
    EXPECT_EQ(s.columns.size(), 3u);
    // The CPU start is moved up to the present so that the wall budget is what stops the next
    // call: 8001 µs against 8000.
    s.cpu_start = static_cast<std::uint64_t>(clock_.thread_cpu_us());
    clock_.advance_us(8001);
    EXPECT_FALSE(s.search());
    // A clock that went back counts nothing.
    s.started = clock_.monotonic_us() + 1000000;
    // This field is unsigned: a plain subtraction from a start in the future would wrap to a huge
    // elapsed time and stop the search.
    s.cpu_start = static_cast<std::uint64_t>(clock_.thread_cpu_us()) + 1000000;
    EXPECT_TRUE(s.search());
    EXPECT_EQ(s.columns.size(), 4u);
}

}  // namespace
}  // namespace tavik::core
