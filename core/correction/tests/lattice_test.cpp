#include "core/correction/lattice.h"

#include <cmath>

#include <gtest/gtest.h>

#include "core/correction/tests/lattice_fixture.h"

namespace tavik::core {
namespace {

using lattice::Observation;
using lattice::Session;
using namespace lattice_fixture;

Observation only(char c, float p = 0.0f) { return Observation{{{static_cast<std::uint8_t>(c), p}}}; }

class Lattice : public ::testing::Test {
protected:
    void type(Session& s, std::string_view typed) {
        for (char c : typed) s.observations.push_back(observe(centre(c)));
        while (s.columns.size() <= s.observations.size()) ASSERT_TRUE(s.search());
    }
    void type_exact(Session& s, std::string_view typed) {
        for (char c : typed) s.observations.push_back(only(c));
        while (s.columns.size() <= s.observations.size()) ASSERT_TRUE(s.search());
    }
    std::string best_text(const Session& s) {
        const auto& last = s.columns.back();
        return last.states.empty() ? std::string() : s.path_sentence(s.columns.size() - 1, last.states.front()).text;
    }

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
    EXPECT_NEAR(best.score, -4.813169, 1e-6);
    EXPECT_EQ(sentence.score, 0.0f);

    // A typo and a swap (lattice_golden.py nihap, zhonguo).
    Session typo(d, QWERTY_GRID(), clock_);
    type(typo, "nihap");
    EXPECT_EQ(best_text(typo), "你好");
    EXPECT_NEAR(typo.columns.back().states.front().score, -7.87971497, 1e-6);
    Session omitted(d, QWERTY_GRID(), clock_);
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

TEST_F(Lattice, ARootTokenNeverSkipsAKey) {
    auto d = load(temp_, tiny_lexicon());
    Session s(d, QWERTY_GRID(), clock_);
    type_exact(s, "x");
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
    EXPECT_EQ(s.columns.size(), 3u);
    s.cpu_start = static_cast<std::uint64_t>(clock_.thread_cpu_us());
    clock_.advance_us(8001);
    EXPECT_FALSE(s.search());
    // A clock that went back counts nothing.
    s.started = clock_.monotonic_us() + 1000000;
    s.cpu_start = static_cast<std::uint64_t>(clock_.thread_cpu_us()) + 1000000;
    EXPECT_TRUE(s.search());
    EXPECT_EQ(s.columns.size(), 4u);
}

}  // namespace
}  // namespace tavik::core
