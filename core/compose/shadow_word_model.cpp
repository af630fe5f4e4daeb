#include "core/compose/shadow_word_model.h"

namespace tavik::core {

std::vector<WordModel::Follower> ShadowWordModel::followers(std::uint32_t id) const {
    const auto [ids, costs] = model_.followers(id);
    std::vector<Follower> out;
    out.reserve(ids.size());
    for (std::size_t k = 0; k < ids.size(); ++k) out.push_back(Follower{ids[k], costs[k]});
    return out;
}

const WordModel* published_word_model() {
    const ShadowDecoder* decoder = shadow_decoder();
    if (!decoder) return nullptr;
    // The published decoder is set once and lives for the whole process.
    static const ShadowWordModel model(decoder->model);
    return &model;
}

}  // namespace tavik::core
