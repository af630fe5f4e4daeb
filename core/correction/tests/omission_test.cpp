/*
 * Checks how text with a dropped letter is turned back into fuller text. The index maps a short
 * form to the syllables it may stand for, split_syllables cuts the typed text, and candidates
 * replaces one piece at a time with a longer syllable. Where the text does not split, or a cut
 * could fall elsewhere, a letter is inserted instead and the result has kind 9. Lists are compared
 * in order, so ranking is tested along with content.
 */
#include "core/correction/omission.h"

#include <gtest/gtest.h>

namespace tavik::core::assist {
namespace {

using Entries = std::vector<std::pair<int, std::string>>;

Entries omissions(std::string_view key) {
    Entries out;
    // A key without a list gives a null pointer, which becomes an empty result here.
    if (const auto* list = syllable_index().omissions_of(key))
        for (const Omission& o : *list) out.emplace_back(o.kind, std::string(o.full));
    return out;
}

TEST(SyllableIndex, Counts) {
    const SyllableIndex& index = syllable_index();
    EXPECT_EQ(index.syllables.size(), 408u);
    EXPECT_EQ(index.prefixes.size(), 490u);
    EXPECT_EQ(index.omissions.size(), 245u);
    std::size_t entries = 0, longest = 0;
    std::string longest_key;
    int by_kind[4] = {};
    for (const auto& [key, list] : index.omissions) {
        entries += list.size();
        if (list.size() > longest) longest = list.size(), longest_key = key;
        // The kind is used directly as an array index, so the index may hold only kinds 0 to 3.
        // The four totals add up to the 673 entries: 48 + 59 + 355 + 211.
        for (const Omission& o : list) ++by_kind[o.kind];
    }
    EXPECT_EQ(entries, 673u);
    EXPECT_EQ(by_kind[0], 48);
    EXPECT_EQ(by_kind[1], 59);
    EXPECT_EQ(by_kind[2], 355);
    EXPECT_EQ(by_kind[3], 211);
    EXPECT_EQ(longest, 19u);
    EXPECT_EQ(longest_key, "a");
}

TEST(SyllableIndex, OmissionLists) {
    EXPECT_EQ(omissions("zan"), (Entries{{0, "zhan"}, {1, "zang"}, {2, "zuan"}}));
    EXPECT_EQ(omissions("si"), (Entries{{0, "shi"}, {2, "sai"}, {2, "sui"}}));
    EXPECT_EQ(omissions("zhan"), (Entries{{1, "zhang"}, {2, "zhuan"}}));
    EXPECT_EQ(omissions("ge"), (Entries{{2, "gei"}, {2, "gen"}}));
    Entries an{{1, "ang"}};
    for (const char* x : {"ban", "can", "dan", "fan", "gan", "han", "kan", "lan", "man", "nan", "pan", "ran", "san",
                          "tan", "wan", "yan", "zan"})
        an.emplace_back(3, x);
    EXPECT_EQ(omissions("an"), an);
    EXPECT_TRUE(omissions("in").empty());
}

std::optional<std::vector<std::string>> split(std::string_view text) {
    auto pieces = split_syllables(text);
    if (!pieces) return std::nullopt;
    std::vector<std::string> out;
    for (const Piece& p : *pieces) out.emplace_back(text.substr(p.start, p.end - p.start));
    return out;
}

TEST(SplitSyllables, Cuts) {
    using V = std::vector<std::string>;
    // Empty text splits into no pieces, which is a success and differs from nullopt. An unfinished
    // piece is accepted only at the end: zh passes in nihaozh but fails in zhngguo.
    EXPECT_EQ(split(""), V{});
    EXPECT_EQ(split("fangan"), (V{"fan", "gan"}));
    EXPECT_EQ(split("nihaozh"), (V{"ni", "hao", "zh"}));
    EXPECT_EQ(split("xian"), (V{"xian"}));
    EXPECT_EQ(split("xianzai"), (V{"xian", "zai"}));
    EXPECT_EQ(split("zhngguo"), std::nullopt);
    EXPECT_EQ(split("wmen"), std::nullopt);
    EXPECT_EQ(split("v"), std::nullopt);
}

struct Expected {
    std::string input;
    int kind;
    std::size_t from_end;
};

void expect_restores(const std::vector<Restore>& got, const std::vector<Expected>& want) {
    // Stops before the loop can index past the end of a shorter result.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].input, want[i].input) << i;
        EXPECT_EQ(got[i].kind, want[i].kind) << i;
        EXPECT_EQ(got[i].from_end, want[i].from_end) << i;
    }
}

TEST(OmissionRestore, SplitText) {
    expect_restores(omission::candidates("zanmen", 4),
                    {{"zhanmen", 0, 1}, {"zanmeng", 1, 0}, {"zangmen", 1, 1}, {"zuanmen", 2, 1}});
    // The second argument says how many syllables from the end may change. With 1 only men is
    // tried, so the kind 0 repair of zan, which leads the list above, is gone.
    expect_restores(omission::candidates("zanmen", 1), {{"zanmeng", 1, 0}});
    const auto fangan = omission::candidates("fangan", 4);
    expect_restores(fangan, {{"fangang", 1, 0}, {"fanggan", 1, 1}, {"fanguan", 2, 0}});
    EXPECT_EQ(fangan[1].fixed, "fanggan");
    EXPECT_EQ(fangan[1].typed, "fangan");
    EXPECT_TRUE(omission::candidates("zanmen", 0).empty());
    EXPECT_TRUE(omission::candidates("", 4).empty());
    EXPECT_TRUE(omission::candidates("zhonggo", 4).empty());
}

TEST(OmissionRestore, ShiftedBoundary) {
    const auto got = omission::candidates("niuan", 4);
    std::vector<Expected> want{{"niuang", 1, 0}};
    for (const char* x : {"ban", "can", "dan", "fan", "gan", "han", "kan", "lan", "man", "nan", "pan", "ran", "san",
                          "tan", "wan", "yan", "zan"})
        want.push_back({std::string("niu") + x, 3, 0});
    // These move the cut from niu an to ni uan and put a letter before uan. With the 18 repairs of
    // an, 33 results come back, so the argument 4 does not cap their number.
    for (char l : std::string_view("dtnlgkhjqxrzcsy")) want.push_back({std::string("ni") + l + "uan", 9, 0});
    expect_restores(got, want);
    EXPECT_EQ(got.back().fixed, "niyuan");
    EXPECT_EQ(got.back().typed, "niuan");
    for (const Restore& r : got) EXPECT_NE(r.input, "niuan");
}

TEST(OmissionRestore, TextThatDoesNotSplit) {
    const auto got = omission::candidates("wmen", 4);
    expect_restores(got, {{"wamen", 9, 0}, {"women", 9, 0}, {"wumen", 9, 0}});
    EXPECT_EQ(got[0].fixed, "wa");
    EXPECT_EQ(got[1].fixed, "wo");
    EXPECT_EQ(got[2].fixed, "wu");
    // Nothing typed is replaced here: a vowel is added after w, and fixed holds just the syllable
    // this completes.
    EXPECT_EQ(got[0].typed, "");
    EXPECT_TRUE(omission::candidates("zzz", 4).empty());
}

}  // namespace
}  // namespace tavik::core::assist
