// The shadow decoder's lattice: reads whole sentences out of the touches with the model's
// dictionary and bigrams. Each key press becomes an Observation (the letters it may have meant, with
// their log probabilities); each call of Session::search appends the column that follows the next
// observation, in four stages: partial syllable spellings advanced over the observation with one
// typing error per syllable, the best completed syllables kept, partial words grown through the
// reading-ordered dictionary entries, and the best paths to the new column scored with the bigrams.
// Every stage prunes by a beam and a count. Scores are f32 log scores (a model cost c counts
// -c/1000); every sort is stable and compares total-order keys, so a NaN never breaks one.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "core/correction/bigrams.h"
#include "core/correction/geometry.h"

namespace tavik::core {

struct ShadowDecoder;

namespace lattice {

inline constexpr std::size_t kWordSyllables = 8;

// The letters one key press may have meant (a to z), with their log probabilities.
struct Observation {
    std::vector<std::pair<std::uint8_t, float>> alternatives;
};

// A syllable spelling in progress.
struct Token {
    float score = 0;          // since the spelling began
    std::uint16_t node = 0;   // in the decoder's letter trie
    std::uint8_t edits = 0;   // typing errors assumed so far
};

// A completed syllable.
struct SylEdge {
    std::size_t start = 0;  // column where its spelling began
    float score = 0;
    std::uint16_t syllable = 0;
};

// A word in progress: the syllables matched so far and the entries whose readings begin with them.
struct Open {
    std::array<std::uint16_t, kWordSyllables> syllables{};
    std::size_t start = 0;
    std::uint32_t lo = 0, hi = 0;  // entry ids [lo, hi)
    std::uint8_t depth = 0;
    float score = 0;  // sum of the matched syllable edges
    std::uint8_t count = 0;
};

// A completed word.
struct WordEdge {
    std::array<std::uint16_t, kWordSyllables> syllables{};
    std::size_t start = 0;
    std::uint32_t word = 0;
    float score = 0;     // the open's score plus the entry's reading score
    float evidence = 0;  // the open's score alone
    std::uint16_t partial = 0;  // trie node of a trailing half-typed syllable; 0 none
    std::uint8_t count = 0;
};

// The best path ending at a column: back is (edge index in this column, state index in the edge's
// start column); none for the sentence start.
struct State {
    std::optional<std::pair<std::size_t, std::size_t>> back;
    float score = 0;
    std::uint32_t word = 0;  // the path's last word
};

// Where an open's longer readings are: the first of them (first_longer of its range) and the
// syllables they continue with, first to last in reading order (first > last: none).
struct Reach {
    std::uint32_t from = 0;
    std::uint16_t first = 1, last = 0;
};

struct Column {
    std::vector<std::pair<std::size_t, std::vector<Token>>> groups;  // (start column, tokens)
    std::vector<Open> opens;
    std::vector<Reach> reaches;  // per open, filled once by Session::reaches
    std::vector<WordEdge> edges;
    std::vector<State> states;  // best first
    float best = 0;  // the larger of the best state and the best open total

    // Score of the first state; -inf without states.
    float best_state() const;
};

struct SearchConfig {
    std::uint64_t state_limit = 24;
    std::uint64_t word_syllable_limit = 8;
    std::uint64_t token_limit = 24;
    std::uint64_t entries_per_reading = 12;
    std::uint64_t edge_limit = 120;  // pruned whenever four times as many accumulate
    std::uint64_t open_limit = 60;
    std::uint64_t syllable_edge_limit = 24;
    std::uint64_t completion_tokens = 2;
    std::uint64_t completion_opens = 10;
    std::uint64_t partial_edge_limit = 80;
    std::uint64_t cpu_budget = 0;   // µs of thread CPU per run; 0 unlimited
    std::uint64_t wall_budget = 0;  // µs of wall time per run; 0 unlimited
    float completion_penalty = 1.0f;
    float start_bigram_weight = 0.0f;
    float sentence_end_weight = 1.0f;
    float key_weight = 1.0f;
    float omission_penalty = 3.5f;
    float extra_key_penalty = 5.0f;
    float swap_penalty = 4.0f;
    float token_beam = 10.0f;
    float bigram_weight = 0.6f;
    float column_beam = 25.0f;
    std::uint8_t edit_limit = 1;
    std::uint8_t overrun_limit = 3;
};

struct Sentence {
    std::string text;
    std::string reading;  // syllables joined by single spaces
    std::string letters;  // the key string: syllables joined, a half-typed last one as typed
    float score = 0;      // filled by the caller
    float evidence = 0;
};

// An open's sort key: (start, lo), (hi, depth), (score descending, index).
struct OpenKey {
    std::uint64_t range, end, score;
};

// Buffers the search reuses from column to column; their contents mean nothing between calls.
struct SearchScratch {
    std::vector<std::pair<std::size_t, const std::vector<Token>*>> l1, l2;  // (start column, tokens)
    std::vector<std::size_t> starts;
    std::vector<float> best;             // per (trie node, edits): the best token score offered
    std::vector<std::uint32_t> stamp;    // generation that wrote `best`
    std::uint32_t generation = 0;
    std::vector<std::uint32_t> touched;  // slots of `best` written in this generation
    std::vector<Token> tokens;
    std::vector<std::pair<std::uint16_t, float>> done;
    std::vector<SylEdge> syllable_edges, kept_edges;
    std::vector<std::pair<float, std::uint32_t>> scored;  // (total, index)
    std::vector<std::uint32_t> order;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> edge_keys;  // packed sort keys of word edges
    std::vector<OpenKey> open_keys;
    std::vector<std::uint32_t> reached;  // the root (0) and the carried opens (1-based) within reach
    std::vector<WordEdge> edges, edges_out;
    std::vector<Open> opens;
    std::vector<State> states;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> by_word;  // (word, edge)
    std::vector<std::uint64_t> visit_keys;  // packed sort keys of the edges to score
    std::vector<signed char> descending;  // per column: states best first without NaN; -1 unknown
    std::vector<std::uint32_t> slot_of;                           // per edge: its word's slot
    std::vector<std::optional<std::int32_t>> word_keys;          // per slot: best score key so far
    std::vector<std::pair<std::int32_t, std::uint32_t>> top;     // (score key, slot): a min-heap
    std::vector<std::uint32_t> top_at;                           // per slot: its place in `top`
    std::vector<std::pair<std::uint64_t, std::uint32_t>> state_keys;  // packed sort keys of states
};

class Session {
public:
    // No observations and column 0 holding the sentence start; budgets 0, no timing, dirty set.
    // `clock` must outlive the session.
    Session(const ShadowDecoder& decoder, std::vector<assist::KeyRect> keys, const base::Clock& clock);

    std::vector<Observation> observations;
    std::vector<Column> columns;
    std::uint64_t cpu_start = 0;            // thread CPU µs when the current run began
    std::optional<std::int64_t> started;    // monotonic µs; none: no timing
    std::uint64_t last_cpu = 0;
    std::optional<std::int64_t> last_wall;  // µs
    const ShadowDecoder* decoder;  // fixed for the session's life
    SearchConfig config;
    std::uint8_t disabled = 0, over_budget = 0, dirty = 1;
    std::uint8_t overruns = 0;
    std::vector<assist::Point> touches;
    std::vector<assist::KeyRect> keys;
    const base::Clock* clock;
    SearchScratch scratch;

    // Appends the column after the oldest observation without one. False, with nothing changed,
    // when a time budget ran out.
    bool search();

    // The stages of search, in order, each false when a time budget ran out. Advances the syllable
    // spellings over the next observation into `column`'s groups, and returns the completed
    // syllables kept by the beams in `syllable_edges`.
    bool advance_syllables(Column& column, std::vector<SylEdge>& syllable_edges);
    // Grows the words in progress by the completed syllables: `column`'s opens and word edges.
    bool extend_words(Column& column, const std::vector<SylEdge>& syllable_edges);
    // Scores the best paths ending at `column` over its word edges, and its best score.
    void compute_column(Column& column);
    // The sentence of the path ending in `state` at column `column`.
    Sentence path_sentence(std::size_t column, const State& state) const;

    // Appends one edge to a sentence: its word, its syllables (the last as typed when it is half
    // typed) and its evidence.
    void append_edge(Sentence& sentence, const WordEdge& edge) const;

    // Thread CPU µs now.
    std::uint64_t cpu_now() const;
    // Whether a budget ran out (only while timing).
    bool out_of_time() const;

    // The entries of [lo, hi) whose readings continue at `depth` with `syllable` (all readings in
    // the range share their first `depth` syllables).
    std::pair<std::uint32_t, std::uint32_t> narrow(std::uint32_t lo, std::uint32_t hi, std::uint8_t depth,
                                                   std::uint16_t syllable) const;
    // narrow with `from` = first_longer(lo, hi, depth) already known.
    std::pair<std::uint32_t, std::uint32_t> narrow_from(std::uint32_t from, std::uint32_t hi, std::uint8_t depth,
                                                        std::uint16_t syllable) const;
    // The first entry of [lo, hi) whose reading is longer than `depth`.
    std::uint32_t first_longer(std::uint32_t lo, std::uint32_t hi, std::uint8_t depth) const;
    // The reaches of column `at`'s opens, worked out on first use: a column's opens never change.
    const std::vector<Reach>& reaches(std::size_t at);
    // narrow of an open given its reach; an empty range at once for a syllable outside it.
    std::pair<std::uint32_t, std::uint32_t> narrow_reach(const Open& open, const Reach& reach, std::uint16_t syllable) const {
        if (syllable < reach.first || syllable > reach.last) return {reach.from, reach.from};
        return narrow_from(reach.from, open.hi, open.depth, syllable);
    }
    // The spelling from the trie root to `node`.
    std::string node_letters(std::uint16_t node) const;
    // -unigram/1000 of `word`.
    float unigram_score(std::uint32_t word) const;
    // The language score of `next` after `prev`: interpolated bigram, unigram alone after the start.
    float language_score(std::uint32_t prev, std::uint32_t next) const;
    // language_score over the model's bigram tables fetched once by the caller.
    float language_score(const shadow::Bigrams& bigrams, std::uint32_t prev, std::uint32_t next) const {
        const float lambda = prev == 0 ? config.start_bigram_weight : config.bigram_weight;
        return lambda * bigrams.score(prev, next) + (1.0f - lambda) * (-static_cast<float>(bigrams.unigram[next]) / 1000.0f);
    }
    // Whether both bigram weights lie in [0, 1], so that no language score is above 0.
    bool language_bounded() const;

private:
    // The decoder's reading tables, fetched once: entry offsets (C + 1) and all entry syllables.
    const std::uint32_t* entry_offsets_ = nullptr;
    const std::uint16_t* entry_syllables_ = nullptr;
};

// Stable sort with a strict comparator (stated once so every sort of the lattice is stable).
template <class It, class Less>
void stable(It first, It last, Less less) {
    if (last - first > 1) std::stable_sort(first, last, less);
}

}  // namespace lattice
}  // namespace tavik::core
