/*
 * Checks the trie that recognises runs of whole syllables, over letters and over phone-keypad
 * digits. advance moves a small set of nodes one symbol at a time, starting a new syllable
 * wherever the last one could have ended, and covers tells whether the whole text can be cut that
 * way.
 */
#include "core/correction/syllable_trie.h"

#include <gtest/gtest.h>

namespace tavik::core::assist {
namespace {

TEST(SyllableTrie, SizesOfTheSharedTries) {
    // The root plus the 490 prefixes counted in the syllable index.
    EXPECT_EQ(letter_trie().node_count(), 491u);
    EXPECT_EQ(letter_trie().terminal_count(), 408u);
    EXPECT_EQ(digit_trie().node_count(), 250u);
    // Fewer than the 408 letter syllables, because different spellings can share the same digits.
    EXPECT_EQ(digit_trie().terminal_count(), 219u);
    EXPECT_FALSE(letter_trie().terminal(0));
}

TEST(SyllableTrie, Covers) {
    struct Case {
        const SyllableTrie& trie;
        const char* text;
        bool covered;
    };
    const Case cases[] = {
        {letter_trie(), "nihao", true},   {letter_trie(), "xian", true}, {letter_trie(), "zhongguo", true},
        {letter_trie(), "a", true},       {letter_trie(), "lve", true},  {letter_trie(), "hello", false},
        {letter_trie(), "ng", false},     {letter_trie(), "v", false},   {letter_trie(), "hm", false},
        {letter_trie(), "", false},       {letter_trie(), "niHao", false},
        {digit_trie(), "64426", true},    {digit_trie(), "2", true},     {digit_trie(), "1", false},
        {digit_trie(), "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.trie.covers(c.text), c.covered) << c.text;
}

TEST(SyllableTrie, AdvanceRestartsAfterAWholeSyllable) {
    const SyllableTrie& t = letter_trie();
    TrieStates s = TrieStates::start();
    s = t.advance(s, *t.index_of('x'));
    s = t.advance(s, *t.index_of('i'));
    // x is not a syllable, so i could only continue it and one node remains.
    ASSERT_EQ(s.count, 1);
    const std::uint16_t xi = s.ids[0];
    EXPECT_TRUE(t.terminal(xi));

    s = t.advance(s, *t.index_of('a'));
    // xi is a whole syllable, so a can extend it or begin a new one. The continuation comes first.
    ASSERT_EQ(s.count, 2);
    EXPECT_EQ(s.ids[0], t.child(xi, *t.index_of('a')));  // xia
    EXPECT_EQ(s.ids[1], t.child(0, *t.index_of('a')));   // a new syllable a
}

TEST(SyllableTrie, StateSetHoldsAtMostSixDistinctNodes) {
    TrieStates s;
    // The second 5 is ignored, 10 takes the sixth place, and 11 and 12 are dropped without an
    // error.
    for (std::uint16_t id : {5, 6, 5, 7, 8, 9, 10, 11, 12}) s.add(id);
    EXPECT_EQ(s.count, 6);
    EXPECT_FALSE(s.contains(11));
    EXPECT_EQ(s.ids[5], 10);
}

TEST(SyllableTrie, InsertingTwiceChangesNothing) {
    SyllableTrie t("abc");
    t.insert("ab");
    t.insert("ca");
    const std::size_t nodes = t.node_count();
    t.insert("ab");
    EXPECT_EQ(t.node_count(), nodes);
    EXPECT_EQ(t.terminal_count(), 2u);
    // A character outside the alphabet stops the walk and marks the prefix before it.
    t.insert("cx");
    EXPECT_TRUE(t.covers("c"));
}

}  // namespace
}  // namespace tavik::core::assist
