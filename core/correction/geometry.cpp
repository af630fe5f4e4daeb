#include "core/correction/geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/correction/float_order.h"

namespace tavik::core::assist {

std::vector<std::pair<char32_t, double>> Layout::log_probs(double x, double y, double sx, double sy) const {
    std::vector<std::pair<char32_t, double>> out;
    if (keys.empty()) return out;
    out.reserve(keys.size());
    for (const KeyRect& k : keys) {
        const double dx = (x - k.cx) / (k.width * sx);
        const double dy = (y - k.cy) / (k.height * sy);
        out.emplace_back(k.label, -0.5 * (dx * dx + dy * dy));
    }
    double m = -std::numeric_limits<double>::infinity();
    for (const auto& [label, l] : out) m = std::fmax(m, l);  // NaN never wins
    double s = 0;
    for (const auto& [label, l] : out) s += std::exp(l - m);
    // (l - m) - ln s rather than l - (ln s + m): far from every key l and m are huge and close,
    // and subtracting them first keeps the probabilities summing to 1.
    const double log_s = std::log(s);
    for (auto& [label, l] : out) l = (l - m) - log_s;
    if (out.size() > 1)
        std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return higher_first(a.second, b.second); });
    return out;
}

bool same_keys(const std::vector<KeyRect>& a, const std::vector<KeyRect>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].label != b[i].label || a[i].cx != b[i].cx || a[i].cy != b[i].cy || a[i].width != b[i].width ||
            a[i].height != b[i].height)
            return false;
    return true;
}

std::optional<std::vector<Point>> Layout::touch_points(const std::vector<TypedKey>& typed) const {
    std::vector<Point> out;
    out.reserve(typed.size());
    for (const auto& [label, touch] : typed) {
        auto key = std::find_if(keys.begin(), keys.end(), [&](const KeyRect& k) { return k.label == label; });
        if (key == keys.end()) return std::nullopt;  // also with a touch point: not decodable
        out.push_back(measured && touch ? *touch : Point{key->cx, key->cy});
    }
    return out;
}

}  // namespace tavik::core::assist
