/*
 * Checks how a layout turns a touch point into a ranked list of log-probabilities, one per key,
 * and how it picks a point for each typed label. One-row layouts keep the expected numbers small
 * enough to work out by hand. The measured flag is set only for the touch point checks, where it
 * decides whether a recorded touch replaces the key's centre.
 */
#include "core/correction/geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavik::core::assist {
namespace {

Layout row(std::initializer_list<std::pair<char32_t, double>> keys, double width = 1.0, bool measured = false) {
    Layout l;
    l.measured = measured;
    for (auto [label, cx] : keys) l.keys.push_back(KeyRect{cx, 0.5, width, 1.0, label});
    return l;
}

TEST(Layout, LogProbsRankAndNormalise) {
    const Layout l = row({{U'q', 0.5}, {U'w', 1.5}, {U'e', 2.5}});
    auto p = l.log_probs(1.5, 0.5, 1.0, 1.0);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].first, U'w');
    // q and e lie at the same distance: equal values, layout order kept.
    EXPECT_EQ(p[1].first, U'q');
    EXPECT_EQ(p[2].first, U'e');
    EXPECT_EQ(p[1].second, p[2].second);
    // Independent: raw scores 0, -0.5, -0.5 → log-softmax.
    const double norm = std::log(1 + 2 * std::exp(-0.5));
    EXPECT_NEAR(p[0].second, -norm, 1e-15);
    EXPECT_NEAR(p[1].second, -0.5 - norm, 1e-15);
}

TEST(Layout, LogProbsSumToOneFarFromEveryKey) {
    const Layout l = row({{U'a', 0.0}, {U'b', 1.0}, {U'c', 2.0}});
    // At y = 1e4 every raw score is about -5e7 or lower, and its exponential is 0 in a double. The
    // scores therefore have to be taken relative to the largest one before they are summed.
    for (double x : {0.7, 1e3, -1e4, 3e5}) {
        double sum = 0;
        for (auto [label, lp] : l.log_probs(x, 1e4, 1.0, 1.0)) sum += std::exp(lp);
        EXPECT_NEAR(sum, 1.0, 1e-12) << x;
    }
}

TEST(Layout, LogProbsEdgeLayouts) {
    EXPECT_TRUE(Layout{}.log_probs(0, 0, 1, 1).empty());
    auto one = row({{U'x', 3.0}}).log_probs(-7, 9, 1, 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].second, 0.0);
    // Doubling the widths while halving the spread changes nothing.
    auto a = row({{U'a', 0.0}, {U'b', 1.0}}, 1.0).log_probs(0.3, 0.2, 1.0, 1.0);
    // Width times spread is 1.0 in both calls (1.0 x 1.0 and 2.0 x 0.5), exact in binary, so the
    // lists can be compared for equality.
    auto b = row({{U'a', 0.0}, {U'b', 1.0}}, 2.0).log_probs(0.3, 0.2, 0.5, 1.0);
    EXPECT_EQ(a, b);
}

TEST(Layout, NanTouchKeepsLayoutOrder) {
    const Layout l = row({{U'a', 0.0}, {U'b', 1.0}, {U'c', 2.0}});
    auto p = l.log_probs(std::nan(""), 0.5, 1.0, 1.0);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].first, U'a');
    EXPECT_EQ(p[2].first, U'c');
    EXPECT_TRUE(std::isnan(p[1].second));
}

TEST(Layout, TouchPoints) {
    const Point touch{4.0, 4.0};
    const Layout grid = row({{U'a', 0.5}, {U'b', 1.5}, {U'a', 2.5}});
    Layout measured = grid;
    measured.measured = true;

    EXPECT_EQ(grid.touch_points({}), std::vector<Point>{});
    // The default grid ignores touch points; the first of two equal labels gives the centre.
    EXPECT_EQ(grid.touch_points({{U'a', touch}, {U'b', std::nullopt}}),
              (std::vector<Point>{{0.5, 0.5}, {1.5, 0.5}}));
    EXPECT_EQ(measured.touch_points({{U'a', touch}, {U'b', std::nullopt}}),
              (std::vector<Point>{touch, {1.5, 0.5}}));
    // One label without a key, here the comma, voids the whole result even though a has a centre.
    // No typed labels at all give an empty list instead.
    EXPECT_EQ(grid.touch_points({{U'a', std::nullopt}, {U',', std::nullopt}}), std::nullopt);
}

}  // namespace
}  // namespace tavik::core::assist
