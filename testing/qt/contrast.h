// WCAG 2.1's contrast ratio between two colours (1:1 to 21:1), for tests that check that a
// colour stands out from what it lies on.
#pragma once

#include <QColor>

#include <algorithm>
#include <cmath>

namespace tavik::testing::qt {

inline double relativeLuminance(const QColor& c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

inline double contrast(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace tavik::testing::qt
