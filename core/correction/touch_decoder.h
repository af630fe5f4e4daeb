// The first pass of a decoding run: a beam of spelling hypotheses walked through the syllable trie
// one touch at a time, allowing a missed key, a stray touch or two swapped neighbours per edit. The
// layers stay in a cache between runs, so a new key costs one row and one layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/correction/fix_tuning.h"
#include "core/correction/geometry.h"
#include "core/correction/layer.h"
#include "core/correction/syllable_trie.h"

namespace tavik::core {

// Score of a key the layout does not rate at a touch.
inline constexpr double kUnratedKey = -50.0;
// Key of the empty hypothesis (the 64-bit FNV offset basis).
inline constexpr std::uint64_t kHypKeyBasis = 0xcbf29ce484222325ULL;

// The hypothesis key after appending the character at alphabet index `index`.
std::uint64_t extend_hyp_key(std::uint64_t key, std::size_t index);

struct DecodeCache {
    std::vector<assist::Point> touches;  // decoded so far, one per typed character
    std::vector<std::vector<double>> rows;  // per touch: log probability of every alphabet key
    std::vector<std::vector<std::pair<std::size_t, double>>> candidates;  // per touch: keys worth extending, best first
    std::vector<std::vector<assist::Hyp>> layers;  // layer j: the beam after j touches
    const assist::SyllableTrie* trie = nullptr;
    DecodeParams params;
    std::optional<std::vector<assist::KeyRect>> keys;  // absent until the first run
    std::uint64_t rows_computed = 0;    // counters for tests and benchmarks
    std::uint64_t layers_computed = 0;
};

// One corrected key string of a run.
struct FixCandidate {
    std::string text;
    double score = 0;
    bool complete = false;   // ends on a whole syllable
    std::uint8_t edits = 0;  // restorations and lattice results count 1

    bool operator==(const FixCandidate&) const = default;
};

struct TouchPass {
    std::vector<FixCandidate> candidates;  // best first
    std::vector<std::string> texts;        // their texts, for the run's filters
    double literal_score = 0;              // the typed text itself
};

// Decodes `typed` (one point per character in `points`) over `trie` and `layout`, reusing and
// updating `cache`. The characters of `typed` are in the trie's alphabet (the run refuses others).
TouchPass decode_touches(DecodeCache& cache, std::string_view typed, const assist::SyllableTrie& trie,
                         const assist::Layout& layout, const std::vector<assist::Point>& points,
                         const DecodeParams& params);

}  // namespace tavik::core
