/*
 * Lays candidates out left to right and finds the visible ones by binary search on their edges,
 * which needs non-negative widths to keep both lists sorted.
 */
#include "platform/keyboard/candidate_strip_window.h"

#include <algorithm>

namespace tavik::platform {

void CandidateStripWindow::Edges::replace(std::size_t from, const std::vector<double>& widths) {
    const std::size_t k = std::min(from, count());
    left.resize(k);
    right.resize(k);
    double x = k == 0 ? 0 : right[k - 1] + gap;
    for (double w : widths) {
        left.push_back(x);
        right.push_back(x + w);
        x = x + (w + gap);
    }
}

IndexRange CandidateStripWindow::Edges::indices(double a, double b) const {
    // Written as a negation so that a NaN bound also gives an empty range.
    if (!(a <= b)) return {};
    const auto lo = static_cast<std::size_t>(std::upper_bound(right.begin(), right.end(), a) - right.begin());
    const auto hi = static_cast<std::size_t>(std::lower_bound(left.begin(), left.end(), b) - left.begin());
    // For a zero-width first candidate and a = b = 0, lo is 1 and hi is 0; max keeps the range
    // ordered.
    return {lo, std::max(lo, hi)};
}

IndexRange CandidateStripWindow::window(const Edges& edges, double offset, double viewport) {
    if (viewport <= 0) return {};
    const double margin = marginScreens * viewport;
    return edges.indices(offset - margin, offset + viewport + margin);
}

bool CandidateStripWindow::needsMore(const Edges& edges, double offset, double viewport, double screens) {
    if (viewport <= 0 || edges.count() == 0) return false;
    return screens * viewport > edges.contentWidth() - (offset + viewport);
}

}  // namespace tavik::platform
