// Tag parsing and matching. Expected likely subtags and matches are CLDR's (likelySubtags.xml and
// languageInfo.xml), not taken from this code.
#include "os/locale/language_tag.h"

#include <gtest/gtest.h>

namespace tavik::os::locale {
namespace {

using Opt = std::optional<std::string>;

// Each row compares all five results, so a tag that fails to parse must leave every field unset,
// not only the language. In an Opt column {} means no value, which is not equal to an empty
// string.
TEST(LanguageTagTest, ParseTable) {
    struct Case {
        const char* tag;
        Opt language, script, region;
        // The tag in canonical case with nothing added: "ZH-hans-cn" gives "zh-Hans-CN", and
        // "zh-TW" stays without a script.
        const char* identifier;
        // The tag with its likely subtags filled in, so "zh-TW" gives "zh-Hant-TW". It is empty
        // without a language, even for "und-TW", which keeps its region and identifier.
        const char* maximal;
    };
    const Case cases[] = {
        {"zh", "zh", {}, {}, "zh", "zh-Hans-CN"},
        {"zh-TW", "zh", {}, "TW", "zh-TW", "zh-Hant-TW"},
        {"zh-HK", "zh", {}, "HK", "zh-HK", "zh-Hant-HK"},
        {"zh-Hant", "zh", "Hant", {}, "zh-Hant", "zh-Hant-TW"},
        {"ZH-hans-cn", "zh", "Hans", "CN", "zh-Hans-CN", "zh-Hans-CN"},
        {"en", "en", {}, {}, "en", "en-Latn-US"},
        {"en-GB", "en", {}, "GB", "en-GB", "en-Latn-GB"},
        {"pt-BR", "pt", {}, "BR", "pt-BR", "pt-Latn-BR"},
        {"ja", "ja", {}, {}, "ja", "ja-Jpan-JP"},
        {"sr", "sr", {}, {}, "sr", "sr-Cyrl-RS"},
        {"es-419", "es", {}, "419", "es-419", "es-Latn-419"},
        // No language code: the tag does not parse or names none.
        {"", {}, {}, {}, "", ""},
        {"en_US", {}, {}, {}, "", ""},
        {"!!", {}, {}, {}, "", ""},
        {"en-", {}, {}, {}, "", ""},
        {"toolonglanguage", {}, {}, {}, "", ""},
        {"und-TW", {}, {}, "TW", "und-TW", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        auto t = LanguageTag::parse(c.tag);
        EXPECT_EQ(t.language, c.language);
        EXPECT_EQ(t.script, c.script);
        EXPECT_EQ(t.region, c.region);
        EXPECT_EQ(t.identifier, c.identifier);
        EXPECT_EQ(t.maximal, c.maximal);
    }
}

TEST(LanguageTagTest, LikelyScript) {
    EXPECT_EQ(LanguageTag::parse("zh-TW").likely_script(), "Hant");
    EXPECT_EQ(LanguageTag::parse("zh").likely_script(), "Hans");
    // A script written in the tag wins over the likely one, which for plain "zh" is Hans.
    EXPECT_EQ(LanguageTag::parse("zh-Latn").likely_script(), "Latn");
    EXPECT_EQ(LanguageTag::parse("nonsense_").likely_script(), std::nullopt);
}

TEST(LanguageTagTest, BestMatchTable) {
    using List = std::vector<std::string>;
    struct Case {
        List preferred, supported;
        // Position in `supported`, counting the entries that were skipped: {"de_DE", "de"} gives 1
        // for "de".
        std::optional<std::size_t> index;
    };
    // Each row with a match expects 1, so answering with the first supported entry by default
    // would fail.
    const Case cases[] = {
        {{"en-GB"}, {"en-US", "en-GB", "en"}, 1},
        {{"en-US"}, {"zh-Hans", "en"}, 1},
        {{"en-AU"}, {"en-US", "en-GB"}, 1},            // en-AU sits with en-GB, not en-US
        {{"zh-TW"}, {"zh-Hans", "zh-Hant"}, 1},         // region implies the script
        {{"zh-HK"}, {"zh-Hans", "zh-Hant"}, 1},
        {{"zh-CN"}, {"zh-Hant", "zh-Hans"}, 1},
        {{"zh-Hans-SG"}, {"zh-Hant", "zh-Hans"}, 1},
        {{"pt-PT"}, {"en", "pt-BR"}, 1},
        {{"fr"}, {"en"}, std::nullopt},                // too far: no match at all
        {{"xx", "fr-CA"}, {"en", "fr"}, 1},             // the first usable preference wins
        {{"en_US", "de"}, {"en", "de"}, 1},             // unparsable preference skipped
        {{"de"}, {"de_DE", "de"}, 1},                   // unparsable supported entry skipped
        {{}, {"en"}, std::nullopt},
        {{"en"}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        // front() on an empty vector is undefined, so the row without preferences needs its own
        // label.
        SCOPED_TRACE(c.preferred.empty() ? std::string("(none)") : c.preferred.front());
        EXPECT_EQ(best_match(c.preferred, c.supported), c.index);
    }
}

TEST(LanguageTagTest, PosixNames) {
    EXPECT_EQ(tag_from_posix_name("zh_CN"), "zh-CN");
    EXPECT_EQ(tag_from_posix_name("zh_TW.UTF-8"), "zh-TW");
    // The modifier is dropped, not turned into a script: the result is "sr-RS", not "sr-Latn-RS".
    EXPECT_EQ(tag_from_posix_name("sr_RS@latin"), "sr-RS");
    EXPECT_EQ(tag_from_posix_name("en"), "en");
    // C and POSIX name no language, and a codeset suffix as in "C.UTF-8" does not change that.
    EXPECT_EQ(tag_from_posix_name("C"), std::nullopt);
    EXPECT_EQ(tag_from_posix_name("POSIX"), std::nullopt);
    EXPECT_EQ(tag_from_posix_name("C.UTF-8"), std::nullopt);
    EXPECT_EQ(tag_from_posix_name(""), std::nullopt);
}

}  // namespace
}  // namespace tavik::os::locale
