// The pinyin syllable spellings every part of the keyboard engine agrees on: the correction
// layer's tries and index, and the nine-key composer's syllable table.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace tavik::core::assist {

// 408 syllables, lowercase a to z (v stands for u-umlaut), separated by single spaces. The order
// is alphabetical except that lv and lve come before luan, nv and nve before nuan; it numbers the
// trie nodes and breaks ties in the nine-key composer, so it must not change.
extern const std::string_view PINYIN_SYLLABLES;

inline constexpr std::size_t PINYIN_SYLLABLE_COUNT = 408;

// The entries of PINYIN_SYLLABLES in list order, as views into it.
const std::array<std::string_view, PINYIN_SYLLABLE_COUNT>& pinyin_syllable_list();

}  // namespace tavik::core::assist
