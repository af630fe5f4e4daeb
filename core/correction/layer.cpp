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
    std::stable_sort(hyps_.begin(), hyps_.end(), [](const Hyp& a, const Hyp& b) {
        const auto ka = total_order_key(a.score), kb = total_order_key(b.score);
        if (ka != kb) return ka > kb;
        return a.text < b.text;
    });
    if (hyps_.size() > n) hyps_.erase(hyps_.begin() + static_cast<std::ptrdiff_t>(n), hyps_.end());
    index_.clear();
    return std::move(hyps_);
}

}  // namespace tavik::core::assist
