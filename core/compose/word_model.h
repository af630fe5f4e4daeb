// The language model as the handwriting ranking and the next-word followers read it: a sorted
// word list with unigram, back-off and follower costs. The shadow model is one implementation;
// tests use an in-memory one (testing/compose). A cost c stands for the natural-log score -c/1000.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tavik::core {

class TextConverter;

class WordModel {
public:
    struct Follower {
        std::uint32_t id = 0;
        std::uint16_t cost = 0;
        bool operator==(const Follower&) const = default;
    };

    virtual ~WordModel() = default;

    // Number of words, the two reserved ones (ids 0 and 1) included.
    virtual std::uint32_t word_count() const = 0;
    // The stored bytes of word `id`, in ascending byte order over ids.
    virtual std::string_view word(std::uint32_t id) const = 0;
    virtual std::uint16_t unigram_cost(std::uint32_t id) const = 0;
    virtual std::uint16_t backoff_cost(std::uint32_t id) const = 0;
    // Followers of `id`, ascending by follower id.
    virtual std::vector<Follower> followers(std::uint32_t id) const = 0;
    // Follow score of `next` after `prev`, with the model's back-off when `next` is not listed.
    virtual float bigram(std::uint32_t prev, std::uint32_t next) const = 0;
    // At most 48 ids (2 and above) with the lowest unigram cost, cheapest first.
    virtual std::vector<std::uint32_t> top_unigrams() const = 0;
};

// Ids 0 and 1 are placeholders of the file format, never words of their own.
inline constexpr std::uint32_t kFirstWordId = 2;

// Id of the word whose bytes are `text` (binary search); none for a reserved id.
std::optional<std::uint32_t> find_word(const WordModel& model, std::string_view text);
// First id whose word is not less than `text` in byte order (word_count() when none is).
std::uint32_t lower_bound_word(const WordModel& model, std::string_view text);
inline float unigram_score(const WordModel& model, std::uint32_t id) {
    return -static_cast<float>(model.unigram_cost(id)) / 1000.0f;
}
// The word's text; a word that is not valid UTF-8 reads as empty.
std::string_view word_text(const WordModel& model, std::uint32_t id);

// What ranking reads besides its arguments. `model` is null until the model is published;
// `converter` null means no conversion component at all.
struct LanguageContext {
    const WordModel* model = nullptr;
    const TextConverter* converter = nullptr;
};

}  // namespace tavik::core
