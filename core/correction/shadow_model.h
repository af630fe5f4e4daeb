// The shadow decoder's language model: one memory-mapped file (tavik_shadow.bin in the prebuilt
// directory) holding the syllables, the words with unigram and back-off costs, the dictionary
// entries (a reading of syllables → a word) and the bigrams. It is validated once, then read in
// place: every accessor returns a view into the mapping, nothing is copied.
//
// Layout (little-endian, unsigned): an 88-byte header ("TVSHDW" 00 01, version 2, counts A B C D
// of syllables, words, entries and bigrams, 13 section offsets, the file length, 4 reserved bytes),
// then 13 sections, each 8-aligned and running up to the next one's offset:
//   0 syllable offsets (A+1 u32)   1 syllable text    2 word offsets (B+1 u32)   3 word text
//   4 unigram costs (B u16)        5 back-off costs (B u16)
//   6 entry offsets (C+1 u32, in u16 elements of section 7)   7 entry syllables (u16 ids)
//   8 entry words (C u32)          9 entry reading costs (C u16)
//  10 bigram offsets (B+1 u32, indexes into 11 and 12)   11 bigram next words (D u32)   12 bigram costs (D u16)
// A u16 cost c scores -c/1000 (f32). Word 0 is the sentence start, word 1 the sentence end (the
// byte 0x01). Words are in ascending byte order (word 0 empty), so a text's id is found by halving;
// entries are ordered by reading (a prefix first); each word's bigram run ascends by next word.
// The loader checks what a bad file could make it read out of bounds; it does not check the word
// order nor the bigram runs (a bad file then only loses lookups).
//
// The file must only ever be replaced by rename, never rewritten in place: the mapping lives for
// the whole process (the model is never unloaded), and a shrunk file ends it at the next read of a
// lost page. A load that fails is not retried in the same process.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/correction/bigrams.h"
#include "os/files/mapped_file.h"

namespace tavik::core {

struct EngineCore;
struct FixState;

namespace shadow {

inline constexpr std::string_view kModelFileName = "tavik_shadow.bin";
inline constexpr std::size_t kHeaderBytes = 88;
inline constexpr std::uint32_t kVersion = 2;
inline constexpr std::size_t kSections = 13;
inline constexpr std::size_t kTopUnigrams = 48;

using Mapping = os::files::MappedFile;

class Model {
public:
    // Maps the file and checks it (every rule but the sentence end, which needs the warmed file);
    // the error is the message of the first rule that fails.
    [[nodiscard]] static base::Result<Model, std::string> open(const std::string& path);

    Model(Model&&) noexcept;
    Model& operator=(Model&&) noexcept;
    ~Model();

    // Reads one byte of every page of the mapping; the number of pages.
    std::size_t warm() const { return mapping_.warm(); }
    // The sentence end is in place: at least two words and word 1 is the byte 0x01.
    bool has_sentence_end() const;

    std::uint64_t syllable_count() const { return counts_[0]; }
    std::uint64_t word_count() const { return counts_[1]; }
    std::uint64_t entry_count() const { return counts_[2]; }
    std::uint64_t bigram_count() const { return counts_[3]; }

    // Callers pass ids below the counts.
    std::string_view word(std::uint32_t i) const;
    std::string_view syllable(std::uint32_t i) const;
    std::span<const std::uint16_t> entry_syllables(std::uint32_t i) const;
    std::span<const std::uint16_t> all_entry_syllables() const;
    // C + 1 offsets of the readings into all_entry_syllables().
    std::span<const std::uint32_t> entry_offsets() const;
    std::span<const std::uint32_t> entry_word() const;
    std::span<const std::uint16_t> entry_reading() const;  // reading costs
    std::span<const std::uint16_t> unigram() const;        // B costs
    std::span<const std::uint16_t> backoff() const;        // B costs
    // The bigrams whose first word is `prev`: next words (ascending) and their costs.
    std::pair<std::span<const std::uint32_t>, std::span<const std::uint16_t>> followers(std::uint32_t prev) const;

    // Score of `next` following `prev`: the bigram's when listed, else back-off of prev + unigram of next.
    float bigram(std::uint32_t prev, std::uint32_t next) const;
    Bigrams bigrams() const;

    // The at most 48 words (ids 2 and up) of lowest unigram cost, cheapest first, equal costs in id
    // order. Built on the first call, then shared.
    const std::vector<std::uint32_t>& top_unigrams() const;

    // The mapped bytes (tests check that views point inside them).
    std::string_view bytes() const { return mapping_.bytes(); }
    // Byte offsets of sections 0 to 12 and then the file length.
    const std::array<std::uint64_t, kSections + 1>& section_bounds() const { return bounds_; }

private:
    struct TopCache;
    Model() = default;

    template <class T>
    std::span<const T> section(std::size_t k, std::uint64_t count) const;

    Mapping mapping_;
    std::array<std::uint64_t, kSections + 1> bounds_{};
    std::array<std::uint64_t, 4> counts_{};  // A, B, C, D
    // The top-unigram slot, set once on first use; the published model's is the process's.
    std::unique_ptr<TopCache> TOP_UNIGRAMS;
};

}  // namespace shadow

// The published model with the letter trie over its a-to-z syllable spellings.
struct ShadowDecoder {
    std::vector<std::array<std::uint16_t, 26>> nodes;                     // child per letter; 0 = none
    std::vector<std::pair<std::uint16_t, std::uint16_t>> terminals;       // (1, syllable) where one ends
    std::vector<std::vector<std::uint16_t>> prefix_syllables;             // syllables through the node
    std::vector<std::pair<std::uint16_t, std::uint8_t>> parents;          // (parent, letter); root (0, 0)
    shadow::Model model;
    // The children of node i, in letter order: child_list[child_offsets[i], child_offsets[i + 1]).
    std::vector<std::uint32_t> child_offsets;
    std::vector<std::uint16_t> child_list;
    // Per syllable: the entries whose readings begin with it, [first, second).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> first_syllable_entries;
};

// Maps, validates, warms the model at `path` and builds its trie: the decoder, or the message of
// the failed check. Touches no process-wide state.
[[nodiscard]] base::Result<ShadowDecoder, std::string> load_decoder(const std::string& path);

// The published decoder, or null before (or without) publication. Never changes once set.
const ShadowDecoder* shadow_decoder();

// Milliseconds the published load took from its first request; none until published.
std::optional<std::uint64_t> shadow_ready_ms();

// Starts loading <prebuilt_dir>/tavik_shadow.bin on its own thread, once per process, when the
// correction state wants the shadow decoder (level not 0, no fuzzy schema, a tuning that allows
// the lattice). Never waits.
void load_in_background(const std::string& prebuilt_dir, const FixState& fix);
void load_in_background(const EngineCore& core, const FixState& fix);

namespace shadow {

// The request without the switch test (next-word prediction, schemas that need it): notes the
// start instant if unset and spawns the loader unless it was spawned before.
void request_load(const std::string& prebuilt_dir);

// When the first request came (monotonic nanoseconds of base::clock()); none before.
std::optional<std::int64_t> load_started_at();

// Test hook: empties LOAD_STARTED_AT, so that a test sees whether it made a request; the loader's
// guard, the published model and READY_MS stay as they are.
void forget_load_start_for_testing();
// Test hook: the next request spawns a loader again. Only where no loader thread can be running
// (a forked child, which has the forking thread alone).
void rearm_loader_for_testing();

// Test hooks around the loader thread: called on the thread right after it starts, and after it
// published or gave up. Empty to remove.
void set_loader_hooks_for_testing(std::function<void()> started, std::function<void()> finished);

}  // namespace shadow

}  // namespace tavik::core
