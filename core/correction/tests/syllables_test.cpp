/*
 * Pins the content and order of the pinyin syllable table: the split list must rejoin into the
 * one-string table, hold only lowercase words of at most six letters, and keep the ü spellings,
 * written with v, right beside their neighbours.
 */
#include "core/correction/syllables.h"

#include <gtest/gtest.h>

#include <set>

namespace tavik::core::assist {
namespace {

TEST(PinyinSyllables, TableShape) {
    EXPECT_EQ(PINYIN_SYLLABLES.size(), 1727u);
    const auto& list = pinyin_syllable_list();
    std::set<std::string_view> distinct;
    std::size_t longest = 0;
    for (std::string_view s : list) {
        ASSERT_FALSE(s.empty());
        for (char c : s) ASSERT_TRUE(c >= 'a' && c <= 'z') << s;
        distinct.insert(s);
        longest = std::max(longest, s.size());
    }
    EXPECT_EQ(distinct.size(), 408u);
    EXPECT_EQ(longest, 6u);
    EXPECT_EQ(list.front(), "a");
    EXPECT_EQ(list.back(), "zuo");
    // Joined back with single spaces the list is the table itself.
    std::string joined;
    for (std::string_view s : list) joined += std::string(joined.empty() ? "" : " ") + std::string(s);
    EXPECT_EQ(joined, PINYIN_SYLLABLES);
}

TEST(PinyinSyllables, UmlautSpellingsPrecedeTheirNeighbours) {
    const auto& list = pinyin_syllable_list();
    // A syllable that is absent gives the list's size, so a lost "lve" breaks the equalities that
    // name it.
    auto at = [&](std::string_view s) { return std::find(list.begin(), list.end(), s) - list.begin(); };
    EXPECT_EQ(at("lv") + 1, at("lve"));
    EXPECT_EQ(at("lve") + 1, at("luan"));
    EXPECT_EQ(at("lu") + 1, at("lv"));
    EXPECT_EQ(at("nve") + 1, at("nuan"));
}

}  // namespace
}  // namespace tavik::core::assist
