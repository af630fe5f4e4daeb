// Writes small dictionary and co-occurrence files for tests, in the formats the converter reads.
#pragma once

#include "base/unicode.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tavik::core::ja_test {

// Appends v low byte first, so 0x01020304 goes out as 04 03 02 01 whatever the host's byte order.
// The shift binds tighter than the mask, so the mask cuts the already shifted value.
inline void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
}
inline void put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
// Overwrites four bytes already in out, in the same order as put32; at + 4 must not pass
// out.size(), because indexing does not grow the string.
inline void set32(std::string& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(v >> (8 * i) & 0xFF);
}

// write_jadic stores these two values in an entry's 16-bit length field, so a real surface must
// stay shorter than 65534 bytes to be told apart from them.
inline constexpr std::uint16_t kAsReading = 0xFFFF;
inline constexpr std::uint16_t kAsKatakana = 0xFFFE;

struct WordSpec {
    std::string reading;  // hiragana and ー
    std::string surface;  // ignored when `special` is set
    std::uint16_t left = 0, right = 0, cost = 0;
    std::uint16_t special = 0;  // kAsReading or kAsKatakana
};

struct DictSpec {
    std::uint32_t classes = 1;
    std::int32_t weight = 1;
    std::uint16_t boundary = 0, symbol = 0, unknown_kana = 0, penalty_low = 0, penalty_high = 0;
    std::vector<std::uint8_t> matrix{};  // classes × classes (zeros when empty)
    std::vector<WordSpec> words{};

    // The right class picks the row and the left class the column: with 5 classes, connect(1, 2,
    // 1) sets byte 1 * 5 + 2 = 7. The first call fixes the matrix size, so classes must be final
    // by then, and both arguments must be below it.
    void connect(std::uint16_t right, std::uint16_t left, std::uint8_t value) {
        if (matrix.empty()) matrix.assign(std::size_t{classes} * classes, 0);
        matrix[std::size_t{right} * classes + left] = value;
    }
};

// Packs a reading into one byte per character, the offset from U+3040: はし (U+306F, U+3057) becomes
// 47, 23. ー lies outside the hiragana block, so it gets 95 by hand.
inline std::string key_of(std::string_view reading) {
    std::string key;
    for (char32_t c : base::decode_lossy(reading)) key += static_cast<char>(c == U'ー' ? 95 : c - 0x3040);
    return key;
}

inline std::string write_jadic(const DictSpec& spec) {
    std::map<std::string, std::vector<const WordSpec*>> keys;  // std::string orders bytes as the file does
    for (const auto& w : spec.words) keys[key_of(w.reading)].push_back(&w);
    std::string key_text, surfaces, entries;
    // Both lists start with 0 and gain one end value per key, so key k owns the range from element
    // k up to element k + 1, and each list is one longer than the number of keys.
    std::vector<std::uint32_t> key_offsets = {0}, key_entries = {0};
    std::uint32_t count = 0;
    for (const auto& [key, words] : keys) {
        key_text += key;
        key_offsets.push_back(static_cast<std::uint32_t>(key_text.size()));
        for (const WordSpec* w : words) {
            // An entry takes 12 bytes: surface offset, length, left, right, cost. A special word
            // adds nothing to surfaces, so its offset is a plain 0 and the length field carries
            // the marker.
            put32(entries, w->special ? 0 : static_cast<std::uint32_t>(surfaces.size()));
            put16(entries, w->special ? w->special : static_cast<std::uint16_t>(w->surface.size()));
            put16(entries, w->left);
            put16(entries, w->right);
            put16(entries, w->cost);
            if (!w->special) surfaces += w->surface;
            ++count;
        }
        key_entries.push_back(count);
    }
    std::vector<std::uint8_t> matrix = spec.matrix;
    if (matrix.empty()) matrix.assign(std::size_t{spec.classes} * spec.classes, 0);
    std::string out = "TVJA";
    put32(out, 1);
    put32(out, static_cast<std::uint32_t>(keys.size()));
    put32(out, count);
    put32(out, spec.classes);
    put32(out, static_cast<std::uint32_t>(spec.weight));
    // The zeros are spelled as std::uint16_t because a braced list in a range-for needs one
    // element type; a bare 0 would not compile.
    for (std::uint16_t v : {spec.boundary, std::uint16_t{0}, spec.symbol, std::uint16_t{0}, spec.unknown_kana,
                            std::uint16_t{0}, spec.penalty_low, spec.penalty_high})
        put16(out, v);
    // The header is 64 bytes: 24 up to the weight, 16 for the eight short fields, 24 for the six
    // offsets below. For conversion_dictionary (7 keys of 12 bytes in all, 8 entries) the sections
    // start at 64, 76, 108, 140, 236 and 266. They must be appended below in this same order.
    const std::uint32_t key_text_at = 64;
    const std::uint32_t key_offsets_at = key_text_at + static_cast<std::uint32_t>(key_text.size());
    const std::uint32_t key_entries_at = key_offsets_at + 4 * static_cast<std::uint32_t>(key_offsets.size());
    const std::uint32_t entries_at = key_entries_at + 4 * static_cast<std::uint32_t>(key_entries.size());
    const std::uint32_t surfaces_at = entries_at + static_cast<std::uint32_t>(entries.size());
    const std::uint32_t matrix_at = surfaces_at + static_cast<std::uint32_t>(surfaces.size());
    for (std::uint32_t v : {key_text_at, key_offsets_at, key_entries_at, entries_at, surfaces_at, matrix_at}) put32(out, v);
    out += key_text;
    for (auto v : key_offsets) put32(out, v);
    for (auto v : key_entries) put32(out, v);
    out += entries;
    out += surfaces;
    out.append(matrix.begin(), matrix.end());
    return out;
}

struct CoocSpec {
    std::vector<std::pair<std::string, std::uint32_t>> words{};  // text, occurrence count
    std::vector<std::tuple<std::string, std::string, std::uint16_t>> pairs{};  // a, b follows a, count
    std::uint64_t total = 1000;
};

inline std::string write_cooc(const CoocSpec& spec) {
    auto words = spec.words;
    std::sort(words.begin(), words.end());
    // A word's id is its place in the sorted list, not in the spec. A text absent from words
    // yields words.size(), which is no valid row of pairs, so both sides of a pair must be listed
    // in words.
    const auto id = [&](const std::string& t) {
        return static_cast<std::uint16_t>(
            std::find_if(words.begin(), words.end(), [&](const auto& w) { return w.first == t; }) - words.begin());
    };
    std::vector<std::vector<std::pair<std::uint16_t, std::uint16_t>>> pairs(words.size());
    for (const auto& [a, b, n] : spec.pairs) pairs[id(a)].emplace_back(id(b), n);
    std::string text, table, index, pair_bytes;
    std::uint32_t e = 0;
    for (std::size_t w = 0; w < words.size(); ++w) {
        put32(table, static_cast<std::uint32_t>(text.size()));
        put32(table, static_cast<std::uint32_t>(words[w].first.size()));
        put32(table, words[w].second);
        text += words[w].first;
        // Stores how many pairs come before this word; the total put after the loop closes the
        // last range. Words with 2, 0 and 1 pairs give 0, 2, 2, 3, so a word without pairs has two
        // equal bounds.
        put32(index, e);
        std::sort(pairs[w].begin(), pairs[w].end());
        for (auto [b, n] : pairs[w]) {
            put16(pair_bytes, b);
            put16(pair_bytes, n);
            ++e;
        }
    }
    put32(index, e);
    std::string out = "TVCO";
    put32(out, 3);
    put32(out, static_cast<std::uint32_t>(words.size()));
    put32(out, e);
    for (int i = 0; i < 8; ++i) out += static_cast<char>(spec.total >> (8 * i) & 0xFF);
    put32(out, static_cast<std::uint32_t>(text.size()));
    put32(out, 4);
    return out + table + index + pair_bytes + text;
}

// Binary mode keeps the bytes exact: text mode on Windows would widen each 0x0A byte and shift the
// offsets stored in the file.
inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A small dictionary for conversions (橋 and 箸 for はし, を, 渡る ...): classes 0 boundary, 1 noun,
// 2 particle, 3 symbol, 4 unknown kana.
inline DictSpec conversion_dictionary() {
    DictSpec spec;
    // Set before the connect calls, which size the matrix from it.
    spec.classes = 5;
    spec.weight = 10;
    spec.symbol = 3;
    spec.unknown_kana = 4;
    spec.connect(1, 2, 1);
    spec.connect(1, 1, 100);
    // はし can also be split into は and し, but at 2000 each their word costs sum to 4000 against 500
    // for 橋. は, はし and はしご are prefixes of one another, so one input matches keys of several
    // lengths.
    spec.words = {{"はし", "橋", 1, 1, 500},  {"はし", "箸", 1, 1, 600}, {"を", "を", 2, 2, 100},
                  {"わたる", "渡る", 1, 1, 500}, {"は", "歯", 1, 1, 2000}, {"し", "詩", 1, 1, 2000},
                  {"が", "が", 2, 2, 150},    {"はしご", "梯子", 1, 1, 700}};
    return spec;
}

}  // namespace tavik::core::ja_test
