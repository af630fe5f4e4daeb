// The candidates of a long, horizontally scrolling strip laid out by their widths: which of them
// fall into the visible window plus a margin, and when the front end must lay out more.
#pragma once

#include <cstddef>
#include <vector>

namespace tavik::platform {

// Candidates lower ..< upper.
struct IndexRange {
    std::size_t lower = 0;
    std::size_t upper = 0;
    bool empty() const { return upper <= lower; }
    bool operator==(const IndexRange&) const = default;
};

struct CandidateStripWindow {
    // Counted in screens (one screen = the viewport width).
    static constexpr double marginScreens = 0.5;
    static constexpr double prefetchScreens = 10.0;  // for the front end's layout ahead
    static constexpr double refillScreens = 2.0;     // for the front end's refill threshold

    // Edges of the laid-out candidates; candidate i + 1 starts `gap` after candidate i ends, so
    // with non-negative widths both lists are non-decreasing.
    struct Edges {
        std::vector<double> left;
        std::vector<double> right;
        double gap = 0;

        explicit Edges(double gap = 0) : gap(gap) {}
        bool operator==(const Edges&) const = default;

        std::size_t count() const { return left.size(); }
        double contentWidth() const { return right.empty() ? 0 : right.back(); }
        // Replaces the candidates from index `from` on (from at most `count`) with `widths`.
        void replace(std::size_t from, const std::vector<double>& widths);
        // The candidates with right edge > a and left edge < b; empty unless a <= b.
        IndexRange indices(double a, double b) const;
    };

    // The candidates overlapping the viewport widened by half a screen each side.
    static IndexRange window(const Edges& edges, double offset, double viewport);
    // Whether fewer than `screens` viewports of candidates remain right of the visible area.
    static bool needsMore(const Edges& edges, double offset, double viewport, double screens);
};

}  // namespace tavik::platform
