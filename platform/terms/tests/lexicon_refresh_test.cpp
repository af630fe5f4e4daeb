// Pacing lexicon requests and choosing which answers to apply, on plain millisecond times.
#include "platform/terms/lexicon_refresh.h"

#include <gtest/gtest.h>

#include <limits>

namespace tavik::platform {
namespace {

using Id = std::optional<std::int64_t>;
constexpr std::int64_t t = 1'000'000;
constexpr std::int64_t s = 1000;

TEST(LexiconRefreshTest, PacesRequests) {
    LexiconRefresh r;
    EXPECT_FALSE(r.hasLexicon());
    EXPECT_EQ(r.ask(t), Id(1));
    EXPECT_EQ(r.ask(t + 5 * s), std::nullopt);
    EXPECT_EQ(r.ask(t + 10 * s - 1), std::nullopt);
    EXPECT_EQ(r.ask(t + 10 * s), Id(2));  // exactly the timeout counts as timed out
    EXPECT_TRUE(r.answered(2));
    EXPECT_TRUE(r.hasLexicon());
    EXPECT_EQ(r.ask(t + 20 * s), std::nullopt);  // refreshed 10 s ago
    EXPECT_EQ(r.ask(t + 40 * s - 1), std::nullopt);
    EXPECT_EQ(r.ask(t + 40 * s), Id(3));
    EXPECT_FALSE(r.answered(1));  // older than the applied one
    EXPECT_TRUE(r.answered(3));
    EXPECT_FALSE(r.answered(3));  // repeated
}

TEST(LexiconRefreshTest, CopiesGoTheirOwnWay) {
    LexiconRefresh r;
    EXPECT_EQ(r.ask(t), Id(1));
    LexiconRefresh copy = r;
    EXPECT_TRUE(copy.answered(1));
    EXPECT_TRUE(copy.hasLexicon());
    EXPECT_FALSE(r.hasLexicon());
    EXPECT_EQ(r.ask(t + 10 * s), Id(2));
    EXPECT_EQ(copy.ask(t + 10 * s), std::nullopt);
    EXPECT_EQ(copy.ask(t + 30 * s), Id(2));
}

TEST(LexiconRefreshTest, AnswersOutOfOrder) {
    LexiconRefresh r;
    EXPECT_EQ(r.ask(t), Id(1));
    EXPECT_EQ(r.ask(t + 10 * s), Id(2));
    // The older answer is still newer than anything applied: applied, 2 stays pending.
    EXPECT_TRUE(r.answered(1));
    EXPECT_TRUE(r.hasLexicon());
    EXPECT_EQ(r.ask(t + 19 * s), std::nullopt);
    EXPECT_TRUE(r.answered(2));
    EXPECT_EQ(r.ask(t + 39 * s), std::nullopt);
    EXPECT_EQ(r.ask(t + 40 * s), Id(3));

    LexiconRefresh fresh;
    EXPECT_TRUE(fresh.answered(5));  // nothing pending, nothing applied
    EXPECT_FALSE(fresh.answered(2));
    EXPECT_EQ(fresh.ask(t), Id(1));  // no request was ever made, so no refresh interval runs
    EXPECT_FALSE(fresh.answered(1));  // older than the applied 5
}

TEST(LexiconRefreshTest, ClockSetBackAndExtremes) {
    LexiconRefresh r;
    EXPECT_EQ(r.ask(t), Id(1));
    EXPECT_EQ(r.ask(t - 60 * s), std::nullopt);  // negative age: still waiting
    EXPECT_EQ(r.ask(t + 10 * s), Id(2));
    EXPECT_TRUE(r.answered(2));
    EXPECT_EQ(r.ask(t - 3600 * s), std::nullopt);
    EXPECT_EQ(r.ask(t + 40 * s), Id(3));

    // Differences saturate instead of overflowing.
    LexiconRefresh e;
    const auto min = std::numeric_limits<std::int64_t>::min(), max = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(e.ask(min), Id(1));
    EXPECT_EQ(e.ask(max), Id(2));
    EXPECT_EQ(e.ask(min), std::nullopt);
}

}  // namespace
}  // namespace tavik::platform
