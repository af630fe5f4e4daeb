// The touch decoder's beam: hypotheses (candidate spellings of the keys so far) merged by a
// recombination key, so that paths spelling the same text compete for one slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/correction/syllable_trie.h"

namespace tavik::core::assist {

struct Hyp {
    std::string text;        // letters on the full keyboard, digits on the nine-key pad
    std::uint64_t key = 0;   // hash of text, extended by the decoder with every character
    double score = 0;        // log score, higher is better
    TrieStates states;       // positions of text in the trie of the layout in use
    std::uint8_t edits = 0;  // edits other than plain substitutions used so far
};

class Layer {
public:
    // Offers a hypothesis: a new key is appended; a known key is replaced in place only by a
    // strictly better score (ties keep the first, a NaN never wins).
    void push(Hyp hyp);

    // The at most `n` best hypotheses, highest score first; equal scores by text, byte order.
    std::vector<Hyp> best(std::size_t n) &&;

    const std::vector<Hyp>& hyps() const { return hyps_; }
    void reserve(std::size_t n);

private:
    std::vector<Hyp> hyps_;
    std::unordered_map<std::uint64_t, std::size_t> index_;
};

}  // namespace tavik::core::assist
