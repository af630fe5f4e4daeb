// The shadow model read as the handwriting ranking and the next-word followers read a language
// model. A view: the model must outlive it.
#pragma once

#include "core/compose/word_model.h"
#include "core/correction/shadow_model.h"

namespace tavik::core {

class ShadowWordModel final : public WordModel {
public:
    explicit ShadowWordModel(const shadow::Model& model) : model_(model) {}

    std::uint32_t word_count() const override { return static_cast<std::uint32_t>(model_.word_count()); }
    std::string_view word(std::uint32_t id) const override { return model_.word(id); }
    std::uint16_t unigram_cost(std::uint32_t id) const override { return model_.unigram()[id]; }
    std::uint16_t backoff_cost(std::uint32_t id) const override { return model_.backoff()[id]; }
    std::vector<Follower> followers(std::uint32_t id) const override;
    float bigram(std::uint32_t prev, std::uint32_t next) const override { return model_.bigram(prev, next); }
    std::vector<std::uint32_t> top_unigrams() const override { return model_.top_unigrams(); }

private:
    const shadow::Model& model_;
};

// The published shadow model as a word model; null until it is published (or when it never is).
// Once set it never changes.
const WordModel* published_word_model();

}  // namespace tavik::core
