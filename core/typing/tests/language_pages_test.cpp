/*
 * Pins the language-switching functions to exact results: the choices offered, the pair shown on
 * the language key, the order of the chip pages, the recent list after a use and the replacement
 * when an engine is down. The tests share no state; order matters in the expected lists.
 */
#include "core/typing/language_pages.h"

#include <gtest/gtest.h>

namespace tavik::core {
namespace {

using Ids = std::vector<std::string>;

TEST(LanguagePages, KeyChoicesAddEnglishToALoneNonLatinLanguage) {
    EXPECT_EQ(language_key_choices({"pinyin"}, {"english", "french"}), (Ids{"pinyin", "english"}));
    // A repeated choice comes out once, and a lone language that is itself in the second list gets
    // no partner.
    EXPECT_EQ(language_key_choices({"french", "french"}, {"french"}), Ids{"french"});
    EXPECT_EQ(language_key_choices({"pinyin", "japanese", "pinyin"}, {}), (Ids{"pinyin", "japanese"}));
    EXPECT_EQ(language_key_choices({}, {}), Ids{});
}

TEST(LanguagePages, LanguageKey) {
    struct Case {
        Ids enabled, latin;
        std::string current;
        Ids recent;
        std::optional<LanguageKey> key;
    };
    // In each expected key the flag is true when the current language is the left one, and the
    // last string names the other of the two.
    const Case cases[] = {
        {{"pinyin"}, {"english"}, "pinyin", {}, LanguageKey{"pinyin", "english", true, "english"}},
        {{"english"}, {"english"}, "english", {}, std::nullopt},
        {{"pinyin", "english"}, {"english"}, "english", {}, LanguageKey{"pinyin", "english", false, "pinyin"}},
        {{"A", "B", "C"}, {}, "C", {}, LanguageKey{"A", "C", false, "A"}},
        {{"A", "B", "C"}, {}, "A", {"C", "B"}, LanguageKey{"A", "C", true, "C"}},
        {{"A", "B", "english"}, {}, "A", {}, LanguageKey{"A", "english", true, "english"}},
        // `current` switched off: it ranks like the first choice and still shows on the left.
        {{"B", "C"}, {}, "X", {}, LanguageKey{"X", "B", true, "B"}},
        {{"B", "C"}, {}, "english", {"C"}, LanguageKey{"C", "english", false, "C"}},
    };
    for (const auto& c : cases) EXPECT_EQ(language_key(c.enabled, c.latin, c.current, c.recent), c.key) << c.current;
}

TEST(LanguagePages, ChipPagesPutTheMostRelevantFirst) {
    using Pages = std::vector<Ids>;
    const Ids five = {"A", "B", "C", "D", "E"};
    // D and B rank first, yet their page shows them in the order of the full list; the rest follow
    // in that order.
    EXPECT_EQ(language_chip_pages(five, "D", {"B"}, 2), (Pages{{"B", "D"}, {"A", "C"}, {"E"}}));
    // A page size of 0 acts as 1.
    EXPECT_EQ(language_chip_pages({"A", "B", "C"}, "B", {}, 0), (Pages{{"B"}, {"A"}, {"C"}}));
    EXPECT_EQ(language_chip_pages({"A", "B", "C"}, "X", {}, 0), (Pages{{"A"}, {"B"}, {"C"}}));
    EXPECT_EQ(language_chip_pages(five, "E", {}, 5), (Pages{five}));  // one page, current not moved
    EXPECT_EQ(language_chip_pages({"A", "A"}, "A", {}, 3), (Pages{{"A", "A"}}));
    EXPECT_EQ(language_chip_pages({}, "A", {}, 3), Pages{});
    // Z and Y are not in the list and are ignored; C ranks first, and A and B fill its page.
    EXPECT_EQ(language_chip_pages(five, "Z", {"Y", "C"}, 3), (Pages{{"A", "B", "C"}, {"D", "E"}}));
}

TEST(LanguagePages, RecentAfterUseAndEngineDown) {
    EXPECT_EQ(language_recent_after_use({"A", "B", "C"}, "B", 5), (Ids{"B", "A", "C"}));
    EXPECT_EQ(language_recent_after_use({"A", "B", "C"}, "A", 2), (Ids{"A", "B"}));
    // Only earlier copies of the language just used are removed; other duplicates stay.
    EXPECT_EQ(language_recent_after_use({"B", "A", "B", "C", "C"}, "A", 9), (Ids{"A", "B", "B", "C", "C"}));
    EXPECT_EQ(language_recent_after_use({"A"}, "B", 0), Ids{});

    const Ids needs = {"pinyin", "t9", "japanese"};
    EXPECT_EQ(language_when_engine_down({"pinyin", "english"}, "french", needs), "french");  // not enabled: kept
    // t9 comes first among the others but needs the engine too, so it is passed over.
    EXPECT_EQ(language_when_engine_down({"pinyin", "t9", "english"}, "pinyin", needs), "english");
    EXPECT_EQ(language_when_engine_down({"pinyin", "t9"}, "t9", needs), std::nullopt);
}

}  // namespace
}  // namespace tavik::core
