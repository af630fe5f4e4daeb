#include "core/correction/layer.h"

#include <algorithm>

#include "core/correction/float_order.h"

namespace tavik::core::assist {

void Layer::push(Hyp hyp) {
    auto [it, inserted] = index_.try_emplace(hyp.key, hyps_.size());
    if (inserted) {
        hyps_.push_back(std::move(hyp));
        return;
    }
    Hyp& held = hyps_[it->second];
    if (hyp.score > held.score) held = std::move(hyp);
}

std::vector<Hyp> Layer::best(std::size_t n) && {
    // Only the first n are wanted: select them by index instead of sorting every hypothesis. The
    // order (score, then text, then arrival) is total, so this equals a stable sort cut at n.
    std::vector<std::uint32_t> order(hyps_.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    auto before = [this](std::uint32_t a, std::uint32_t b) {
        const auto ka = total_order_key(hyps_[a].score), kb = total_order_key(hyps_[b].score);
        if (ka != kb) return ka > kb;
        if (int c = hyps_[a].text.compare(hyps_[b].text); c != 0) return c < 0;
        return a < b;
    };
    const std::size_t keep = std::min(n, order.size());
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(keep), order.end(), before);
    std::vector<Hyp> out;
    out.reserve(keep);
    for (std::size_t i = 0; i < keep; ++i) out.push_back(std::move(hyps_[order[i]]));
    hyps_.clear();
    index_.clear();
    return out;
}

void Layer::reserve(std::size_t n) {
    hyps_.reserve(n);
    index_.reserve(n);
}

}  // namespace tavik::core::assist
