/*
 * Stores spellings as a trie in flat arrays and follows a text through it as a set of nodes, one
 * for each way the letters so far can be cut. A node that ends a spelling also lets the next
 * letter begin a new one at the root, so advance, next_letters and covers work on runs of
 * syllables without choosing a cut. Node 0 is the root, and as a child value it means none.
 */
#include "core/correction/syllable_trie.h"

#include <algorithm>
#include <limits>

#include "core/correction/syllables.h"

namespace tavik::core::assist {
namespace {

// The phone-keypad digit of a lowercase letter, 0 for any other character.
char keypad_digit(char c) {
    static constexpr std::string_view kKeys = "22233344455566677778889999";
    // The 0 is the null character, not the digit '0', so digit_spelling can test it as false.
    return c >= 'a' && c <= 'z' ? kKeys[c - 'a'] : 0;
}

// The keypad spelling of a syllable; empty when a character has no key.
std::string digit_spelling(std::string_view s) {
    std::string out;
    for (char c : s) {
        char d = keypad_digit(c);
        if (!d) return {};
        out += d;
    }
    return out;
}

}  // namespace

bool TrieStates::contains(std::uint16_t id) const {
    return std::find(ids.begin(), ids.begin() + count, id) != ids.begin() + count;
}

void TrieStates::add(std::uint16_t id) {
    // Once ids is full, further nodes are dropped, so those added first stay.
    if (count < ids.size() && !contains(id)) ids[count++] = id;
}

bool TrieStates::operator==(const TrieStates& other) const {
    // Order counts: the same nodes added in another order compare unequal.
    return count == other.count && std::equal(ids.begin(), ids.begin() + count, other.ids.begin());
}

SyllableTrie::SyllableTrie(std::string_view alphabet)
    : alphabet_(alphabet), children_(alphabet.size(), 0), terminal_(1, false), letters_(1, 0) {}

bool SyllableTrie::insert(std::string_view spelling) {
    std::size_t node = 0;
    for (char c : spelling) {
        auto index = index_of(c);
        if (!index) break;
        std::uint16_t& slot = children_[node * alphabet_.size() + *index];
        if (slot == 0) {
            // Node ids are 16-bit, so 65535 is the last one; nodes already added for this spelling
            // remain on failure.
            if (terminal_.size() > std::numeric_limits<std::uint16_t>::max()) return false;
            slot = static_cast<std::uint16_t>(terminal_.size());
            terminal_.push_back(false);
            letters_.push_back(0);
            // This may move the array and leave slot dangling, so slot is set before it and the
            // child is read afresh below.
            children_.resize(children_.size() + alphabet_.size(), 0);
            if (*index < 64) letters_[node] |= std::uint64_t{1} << *index;
        }
        node = children_[node * alphabet_.size() + *index];
    }
    // The root is never terminal, so an empty spelling changes nothing.
    if (node != 0) terminal_[node] = true;
    return true;
}

TrieStates SyllableTrie::advance(const TrieStates& states, std::size_t index) const {
    TrieStates out;
    const std::uint16_t restart = child(0, index);
    for (std::uint8_t i = 0; i < states.count; ++i) {
        const std::uint16_t node = states.ids[i];
        if (std::uint16_t next = child(node, index)) out.add(next);
        // After "xi", the letter a leads both to "xia" and, since "xi" is a syllable, to a fresh
        // "a".
        if ((node == 0 || terminal_[node]) && restart != 0) out.add(restart);
    }
    return out;
}

std::uint64_t SyllableTrie::next_letters(const TrieStates& states) const {
    // A 64-bit mask cannot describe a larger alphabet, so no letter is ruled out.
    if (alphabet_.size() > 64) return ~std::uint64_t{0};
    std::uint64_t out = 0;
    for (std::uint8_t i = 0; i < states.count; ++i) {
        const std::uint16_t node = states.ids[i];
        out |= letters_[node];
        if (node == 0 || terminal_[node]) out |= letters_[0];
    }
    return out;
}

bool SyllableTrie::covers(std::string_view text) const {
    TrieStates states = TrieStates::start();
    for (char c : text) {
        auto index = index_of(c);
        if (!index) return false;
        states = advance(states, *index);
        if (states.empty()) return false;
    }
    // One cut ending on a whole syllable is enough; "nih" fails because h is only a beginning.
    for (std::uint8_t i = 0; i < states.count; ++i)
        if (terminal_[states.ids[i]]) return true;
    return false;
}

std::optional<std::size_t> SyllableTrie::index_of(char c) const {
    std::size_t at = alphabet_.find(c);
    if (at == std::string::npos) return std::nullopt;
    return at;
}

std::size_t SyllableTrie::terminal_count() const {
    return static_cast<std::size_t>(std::count(terminal_.begin(), terminal_.end(), true));
}

const SyllableTrie& letter_trie() {
    static const SyllableTrie trie = [] {
        SyllableTrie t("abcdefghijklmnopqrstuvwxyz");
        for (std::string_view s : pinyin_syllable_list()) t.insert(s);
        return t;
    }();
    return trie;
}

const SyllableTrie& digit_trie() {
    static const SyllableTrie trie = [] {
        SyllableTrie t("23456789");
        // Syllables can share digits, as "mi" and "ni" both give 64; the second insert then just
        // marks the same node again.
        for (std::string_view s : pinyin_syllable_list())
            if (std::string digits = digit_spelling(s); !digits.empty()) t.insert(digits);
        return t;
    }();
    return trie;
}

}  // namespace tavik::core::assist
