// The candidate strip's edges, its visible window and the refill threshold.
#include "platform/keyboard/candidate_strip_window.h"

#include <gtest/gtest.h>

namespace tavik::platform {
namespace {

using Edges = CandidateStripWindow::Edges;

TEST(CandidateStripWindow, ReplaceLaysOutFromAnIndexWithTheGap) {
    Edges e(8);
    // With a gap of 8, the second candidate starts at 40 + 8 = 48 and ends at 48 + 60 = 108.
    e.replace(0, {40, 60});
    EXPECT_EQ(e.left, (std::vector<double>{0, 48}));
    EXPECT_EQ(e.right, (std::vector<double>{40, 108}));
    EXPECT_EQ(e.contentWidth(), 108);
    // Index 0 keeps its edges, and everything from index 1 on is laid out anew: 48 to 78.
    e.replace(1, {30});
    EXPECT_EQ(e.left, (std::vector<double>{0, 48}));
    EXPECT_EQ(e.right, (std::vector<double>{40, 78}));
    e.replace(5, {10});  // beyond the end: appended after the second
    EXPECT_EQ(e.left, (std::vector<double>{0, 48, 86}));
    EXPECT_EQ(e.right, (std::vector<double>{40, 78, 96}));
    e.replace(0, {});
    EXPECT_EQ(e, Edges(8));
    EXPECT_EQ(e.contentWidth(), 0);
}

// An edge that only touches a candidate does not count. 40 to 48 is exactly the gap and finds
// nothing, while 39 to 49 reaches into both neighbours.
TEST(CandidateStripWindow, IndicesOverlapStrictly) {
    Edges e(8);
    e.replace(0, {40, 60});
    struct Case {
        double a, b;
        IndexRange range;
    };
    const Case cases[] = {
        {40, 48, {1, 1}},  // touches neither: empty
        {39, 49, {0, 2}},
        {0, 1, {0, 1}},
        {107, 200, {1, 2}},
        {108, 200, {2, 2}},
        {50, 10, {0, 0}},  // a > b
    };
    for (const auto& c : cases) {
        auto r = e.indices(c.a, c.b);
        // Any empty range will do where an empty one is expected; its ends are not compared.
        EXPECT_TRUE(r.empty() ? c.range.empty() : r == c.range) << c.a << ".." << c.b;
        if (!c.range.empty()) {
            EXPECT_EQ(r, c.range);
        }
    }
}

TEST(CandidateStripWindow, WindowAddsHalfAScreenEachSide) {
    Edges e(0);
    e.replace(0, std::vector<double>(10, 50));  // candidates at 0, 50, ... 450
    EXPECT_TRUE(CandidateStripWindow::window(e, 0, 0).empty());
    // Candidate 3 starts at 150, just where the window ends, so it stays out.
    EXPECT_EQ(CandidateStripWindow::window(e, 0, 100), (IndexRange{0, 3}));      // -50 .. 150
    // Candidate 3 starts at 150 and candidate 6 ends at 350, so both fit.
    EXPECT_EQ(CandidateStripWindow::window(e, 200, 100), (IndexRange{3, 7}));    // 150 .. 350
}

// Two screens of 100 must remain past the visible one: 300 - 100 = 200 is enough, 299 leaves 199.
// An empty strip or a zero width asks for nothing.
TEST(CandidateStripWindow, NeedsMoreWhenFewerScreensRemain) {
    Edges e300(0), e299(0);
    e300.replace(0, {300});
    e299.replace(0, {299});
    EXPECT_FALSE(CandidateStripWindow::needsMore(e300, 0, 100, 2));
    EXPECT_TRUE(CandidateStripWindow::needsMore(e299, 0, 100, 2));
    EXPECT_FALSE(CandidateStripWindow::needsMore(Edges(0), 0, 100, 2));
    EXPECT_FALSE(CandidateStripWindow::needsMore(e299, 0, 0, 2));
}

}  // namespace
}  // namespace tavik::platform
