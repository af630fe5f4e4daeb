// Lookups over the pinyin syllables for omission restore: is a spelling a syllable, the start of
// one, and which syllables turn into it when one letter is dropped; and the cut of a letter
// string into syllables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tavik::core::assist {

// Which letter a restoration puts back.
using OmissionKind = std::uint8_t;
inline constexpr OmissionKind kDroppedH = 0;      // the h of an initial zh, ch or sh
inline constexpr OmissionKind kDroppedG = 1;      // the g of an -ng ending
inline constexpr OmissionKind kDroppedOther = 2;  // any other letter after the first
inline constexpr OmissionKind kDroppedFirst = 3;  // the first letter
inline constexpr OmissionKind kInserted = 9;      // restorations that insert a letter

struct Omission {
    OmissionKind kind = 0;
    std::string_view full;  // a view into PINYIN_SYLLABLES
    bool operator==(const Omission&) const = default;
};

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct SyllableIndex {
    std::unordered_set<std::string_view> syllables;
    std::unordered_set<std::string, TextHash, std::equal_to<>> prefixes;  // whole entries included
    // Per syllable, those that become it when one letter is dropped, by kind then spelling.
    std::unordered_map<std::string, std::vector<Omission>, TextHash, std::equal_to<>> omissions;

    bool is_syllable(std::string_view s) const { return syllables.count(s) != 0; }
    bool is_prefix(std::string_view s) const { return prefixes.find(s) != prefixes.end(); }
    const std::vector<Omission>* omissions_of(std::string_view s) const;
};

// The shared index, built on first use.
const SyllableIndex& syllable_index();

// A piece of a text: byte offsets, start inclusive, end exclusive.
struct Piece {
    std::size_t start = 0;
    std::size_t end = 0;
    bool operator==(const Piece&) const = default;
};

// The cut of `text` into the fewest syllables (only the last may be unfinished), pieces of 1 to 6
// bytes; among equal counts the longest last piece, and so on backwards. Nothing when no cut
// exists; the empty text gives no pieces.
std::optional<std::vector<Piece>> split_syllables(std::string_view text);

}  // namespace tavik::core::assist
