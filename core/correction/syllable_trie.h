// Tries over the pinyin syllable spellings: can what was spelled so far still be read as a run
// of syllables, and is a whole text such a run. One over the letters for the full keyboard, one
// over the phone-keypad digits for the nine-key pad.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::core::assist {

// The trie positions a prefix can be in: at most six distinct node ids, in the order added.
struct TrieStates {
    std::array<std::uint16_t, 6> ids{};
    std::uint8_t count = 0;

    // The root alone.
    static TrieStates start() { return TrieStates{{}, 1}; }
    bool empty() const { return count == 0; }
    bool contains(std::uint16_t id) const;
    // Adds `id` unless present or the set is full (the first six stay).
    void add(std::uint16_t id);
    bool operator==(const TrieStates& other) const;
};

class SyllableTrie {
public:
    explicit SyllableTrie(std::string_view alphabet);

    // Adds a spelling (a walk that meets a character outside the alphabet stops there). False when
    // the node ids ran out; the trie keeps what it had.
    bool insert(std::string_view spelling);

    // The positions after one more character, given by its index in the alphabet: each node's
    // child, plus the root's child wherever a syllable has just ended.
    TrieStates advance(const TrieStates& states, std::size_t index) const;

    // The alphabet indices whose advance from `states` is not empty, one bit each (every bit set for
    // an alphabet of more than 64 characters).
    std::uint64_t next_letters(const TrieStates& states) const;

    // Whether the whole text is a run of one or more complete syllables.
    bool covers(std::string_view text) const;

    std::optional<std::size_t> index_of(char c) const;
    std::string_view alphabet() const { return alphabet_; }
    std::size_t node_count() const { return terminal_.size(); }
    std::size_t terminal_count() const;
    bool terminal(std::uint16_t node) const { return terminal_[node]; }
    std::uint16_t child(std::uint16_t node, std::size_t index) const { return children_[node * alphabet_.size() + index]; }

private:
    std::string alphabet_;
    std::vector<std::uint16_t> children_;  // one row of alphabet size per node; 0 = no child
    std::vector<bool> terminal_;
    std::vector<std::uint64_t> letters_;  // per node: its children's alphabet indices as bits
};

// The shared tries over PINYIN_SYLLABLES, built on first use.
const SyllableTrie& letter_trie();
const SyllableTrie& digit_trie();

}  // namespace tavik::core::assist
