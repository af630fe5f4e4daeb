// In-memory language models and converters for tests and benchmarks of the handwriting ranking
// and the next-word followers.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/compose/text_converter.h"
#include "core/compose/word_model.h"

namespace tavik::testing {

// A model from a word list. The words are sorted by bytes behind the two reserved ids, as the
// shadow model stores them, so the first word given is not necessarily id 2.
class FakeWordModel final : public core::WordModel {
public:
    struct Word {
        std::string text;
        std::uint16_t unigram = 0;
        std::uint16_t backoff = 0;
    };
    explicit FakeWordModel(std::vector<Word> words);

    // `next` listed after `prev` with `cost`. Both must be words of the model.
    void follow(std::string_view prev, std::string_view next, std::uint16_t cost);
    // The same by id, for the reserved ids.
    void follow_id(std::uint32_t prev, std::uint32_t next, std::uint16_t cost);
    std::uint32_t id(std::string_view text) const;  // aborts for a text that is no word

    std::uint32_t word_count() const override { return static_cast<std::uint32_t>(words_.size()); }
    std::string_view word(std::uint32_t id) const override { return words_.at(id).text; }
    std::uint16_t unigram_cost(std::uint32_t id) const override { return words_.at(id).unigram; }
    std::uint16_t backoff_cost(std::uint32_t id) const override { return words_.at(id).backoff; }
    std::vector<Follower> followers(std::uint32_t id) const override;
    float bigram(std::uint32_t prev, std::uint32_t next) const override;
    std::vector<std::uint32_t> top_unigrams() const override { return top_; }

private:
    std::vector<Word> words_;
    std::map<std::uint32_t, std::vector<Follower>> followers_;  // each ascending by id
    std::vector<std::uint32_t> top_;
};

// Converts by table: (config, text) -> answer; any other text of a known config answers "".
// Configurations never scripted do not exist. Records every call.
class ScriptedConverter final : public core::TextConverter {
public:
    void set(std::string config, std::string text, std::string converted);
    // Makes `config` exist, answering each line through `map` (unmapped lines unchanged).
    void map_lines(std::string config, std::map<std::string, std::string> map);
    bool has(std::string_view config) const override;
    std::string convert(std::string_view config, std::string_view text) const override;
    const std::vector<std::pair<std::string, std::string>>& calls() const { return calls_; }

private:
    std::map<std::string, std::map<std::string, std::string>, std::less<>> exact_;
    std::map<std::string, std::map<std::string, std::string>, std::less<>> lines_;
    mutable std::vector<std::pair<std::string, std::string>> calls_;
};

// A converter for every configuration that answers "" (a component that fails).
class EmptyConverter final : public core::TextConverter {
public:
    bool has(std::string_view) const override { return true; }
    std::string convert(std::string_view, std::string_view) const override { return {}; }
};

}  // namespace tavik::testing
