// Translation targets in the suite, and the gist-language questions over parsed tags.
#include "platform/settings/gist_language.h"
#include "platform/settings/tavik_settings.h"

#include <gtest/gtest.h>

namespace tavik::platform {
namespace {

using os::defaults::MemoryDefaults;
using os::defaults::StringList;
using os::defaults::Value;

// Checks which translation targets are offered, which one is current and how recent choices shape
// the short list, then how a gist's answer language and its foreign languages follow from parsed
// tags. The settings half puts raw values into an in-memory suite, which the fixture installs
// through the static store override, and reads them back through the TavikSettings calls. The
// GistLanguage half needs no store: its tests pass in what they ask about. Language lists are
// compared as their ids, in order.
std::vector<std::string> ids(const std::vector<TavikSettings::Language>& list) {
    std::vector<std::string> out;
    for (const auto& l : list) out.push_back(l.id);
    return out;
}

class TargetLanguagesTest : public ::testing::Test {
protected:
    void SetUp() override { TavikSettings::setStoreForTesting(suite); }
    // The override is static and would outlive the test. nullopt ends it, whereas a null pointer,
    // used further down, stands for a suite that is unavailable.
    void TearDown() override { TavikSettings::setStoreForTesting(std::nullopt); }
    // A failed ASSERT leaves this helper but not the test that called it.
    void put(std::string_view key, Value v) { ASSERT_TRUE(suite->set(key, std::move(v)).ok()); }
    std::shared_ptr<MemoryDefaults> suite = std::make_shared<MemoryDefaults>();
};

TEST_F(TargetLanguagesTest, Table) {
    const auto& table = TavikSettings::targetLanguages();
    ASSERT_EQ(table.size(), 17u);
    // The order matters beyond this test: others pick entries by index, and the quick list fills
    // its free places in table order.
    EXPECT_EQ(ids(table), (std::vector<std::string>{"en", "ja", "ko", "es", "fr", "de", "ru", "pt-BR", "it", "ar",
                                                    "hi", "id", "vi", "th", "tr", "zh-Hant", "zh-Hans"}));
    EXPECT_EQ(table[7], (TavikSettings::Language{"pt-BR", "Português (Brasil)", "葡萄牙文（巴西）", "葡语"}));
    EXPECT_EQ(table[15].name, "繁體中文");
    EXPECT_EQ(table[15].chinese, "繁体中文");
    // Chinese only: the lookup answers the key.
    EXPECT_EQ(table[3].localizedName(), "西班牙文");
    EXPECT_EQ(table[3].localizedShort(), "西语");
    // The short tag "pt" is mapped to the table's id. The match is case-sensitive, so "PT" comes
    // back as it was given.
    EXPECT_EQ(TavikSettings::currentTargetId("pt"), "pt-BR");
    EXPECT_EQ(TavikSettings::currentTargetId("PT"), "PT");
}

TEST_F(TargetLanguagesTest, CurrentTarget) {
    struct Case {
        // nullopt means the key is absent, which is different from a value of the wrong type.
        std::optional<Value> stored;
        const char* id;
    };
    const Case cases[] = {
        {std::nullopt, "en"},
        {Value(std::string("pt")), "pt-BR"},
        {Value(std::string("ja")), "ja"},
        {Value(std::string("xx")), "en"},
        {Value(std::int64_t{7}), "en"},
    };
    for (const auto& c : cases) {
        if (c.stored) put(TavikSettings::targetLanguageKey, *c.stored);
        else ASSERT_TRUE(suite->remove(TavikSettings::targetLanguageKey).ok());
        EXPECT_EQ(TavikSettings::targetLanguage().id, c.id);
    }
    // With no suite at all the answer is the same default as for an absent key.
    TavikSettings::setStoreForTesting(std::shared_ptr<os::defaults::Defaults>());
    EXPECT_EQ(TavikSettings::targetLanguage().id, "en");
}

TEST_F(TargetLanguagesTest, ChoosingKeepsThreeRecent) {
    const auto& table = TavikSettings::targetLanguages();
    put(TavikSettings::recentTargetLanguagesKey, StringList{"en", "ja", "ko", "fr"});
    TavikSettings::useTargetLanguage(table[1]);  // ja
    // "ja" moves to the front instead of appearing twice, and "fr" falls off as the fourth entry.
    EXPECT_EQ(suite->string_list(TavikSettings::recentTargetLanguagesKey), (StringList{"ja", "en", "ko"}));
    EXPECT_EQ(TavikSettings::targetLanguage().id, "ja");

    // A stored "pt" stays beside "pt-BR".
    put(TavikSettings::recentTargetLanguagesKey, StringList{"pt"});
    TavikSettings::useTargetLanguage(table[7]);
    // The repeat test compares ids as stored, without mapping "pt" first.
    EXPECT_EQ(suite->string_list(TavikSettings::recentTargetLanguagesKey), (StringList{"pt-BR", "pt"}));

    TavikSettings::setStoreForTesting(std::shared_ptr<os::defaults::Defaults>());
    TavikSettings::useTargetLanguage(table[2]);  // unavailable: nothing to write, nothing breaks
}

TEST_F(TargetLanguagesTest, QuickTargets) {
    // Nothing is stored, so the default target leads and the table supplies the other two.
    EXPECT_EQ(ids(TavikSettings::quickTargetLanguages()), (std::vector<std::string>{"en", "ja", "ko"}));

    put(TavikSettings::targetLanguageKey, std::string("zh-Hans"));
    put(TavikSettings::recentTargetLanguagesKey, StringList{"pt", "zh-Hans", "xx"});
    // The current target leads, "pt" becomes "pt-BR", the repeated "zh-Hans" and the unknown "xx"
    // drop out, and "en" from the table takes the third place.
    EXPECT_EQ(ids(TavikSettings::quickTargetLanguages()), (std::vector<std::string>{"zh-Hans", "pt-BR", "en"}));
    EXPECT_TRUE(TavikSettings::quickTargetLanguages(0).empty());
    auto all = TavikSettings::quickTargetLanguages(20);
    // A limit above the table size gives the whole table with the current target moved to the
    // front, not listed twice.
    EXPECT_EQ(all.size(), 17u);
    EXPECT_EQ(ids(all).front(), "zh-Hans");

    // A recent list of another type is ignored.
    put(TavikSettings::recentTargetLanguagesKey, std::string("ja"));
    EXPECT_EQ(ids(TavikSettings::quickTargetLanguages()), (std::vector<std::string>{"zh-Hans", "en", "ja"}));
}

using os::locale::LanguageTag;

std::vector<LanguageTag> values(std::initializer_list<const char*> tags) {
    std::vector<LanguageTag> out;
    for (const char* t : tags) out.push_back(LanguageTag::parse(t));
    return out;
}

TEST(GistLanguageTest, UserLanguage) {
    struct Case {
        std::vector<std::string> preferred;
        std::vector<LanguageTag> supported;
        const char* answer;
    };
    // An exact tag wins, then the bare language, then the first supported tag of that language.
    // Chinese must also agree in script, so "zh-HK" against "zh-Hans" alone answers "zh-Hant",
    // which is not in the supported list. With no usable preference the answer is "en".
    const Case cases[] = {
        {{"en-GB"}, values({"en-US", "en-GB", "en"}), "en-GB"},
        {{"en-AU"}, values({"en-US", "en"}), "en"},
        {{"en-AU"}, values({"en-US", "en-GB"}), "en-US"},
        {{"zh-Hant-TW"}, values({"zh-Hans", "zh-Hant"}), "zh-Hant"},
        {{"zh-TW"}, values({"zh-Hans", "zh-Hant"}), "zh-Hant"},       // script through likely subtags
        {{"zh"}, values({"zh-Hant", "zh-Hans-CN"}), "zh-Hans-CN"},
        {{"zh"}, {}, "zh-Hans"},
        {{"zh-HK"}, values({"zh-Hans"}), "zh-Hant"},
        {{"fr"}, values({"en"}), "fr"},
        {{}, values({"fr", "en-US", "en"}), "en"},
        {{"en_US"}, values({"fr"}), "en"},                            // does not parse
        {{"ja-JP", "en"}, values({"en", "ja"}), "ja"},                // the first preference only
    };
    for (const auto& c : cases) {
        // The check for an empty list comes first because front() on an empty vector is undefined.
        SCOPED_TRACE(c.preferred.empty() ? std::string("(none)") : c.preferred.front());
        EXPECT_EQ(GistLanguage::userLanguage(c.preferred, c.supported).identifier, c.answer);
    }
}

TEST(GistLanguageTest, SameAndForeign) {
    EXPECT_TRUE(GistLanguage::isSame("en-GB", LanguageTag::parse("en-US")));
    // Script and region are left out of this comparison, unlike in userLanguage above.
    EXPECT_TRUE(GistLanguage::isSame("zh-Hant", LanguageTag::parse("zh-Hans")));
    EXPECT_TRUE(GistLanguage::isSame("pt", LanguageTag::parse("pt-BR")));
    EXPECT_FALSE(GistLanguage::isSame("ja", LanguageTag::parse("en")));
    EXPECT_FALSE(GistLanguage::isSame("ja", LanguageTag::parse("!!")));
    // Two tags that both fail to parse count as the same; one that fails never equals "ja", as the
    // line before shows.
    EXPECT_TRUE(GistLanguage::isSame("??", LanguageTag::parse("!!")));

    const auto ja = LanguageTag::parse("ja");
    // The user's own "ja" is taken out of the 17 targets, and "ko" is moved to the front.
    auto list = ids(GistLanguage::foreignLanguages(ja, "ko"));
    EXPECT_EQ(list, (std::vector<std::string>{"ko", "en", "es", "fr", "de", "ru", "pt-BR", "it", "ar", "hi", "id",
                                              "vi", "th", "tr", "zh-Hant", "zh-Hans"}));
    // Asking for the user's own language first has no effect, since it is not in the list.
    list = ids(GistLanguage::foreignLanguages(ja, "ja"));
    EXPECT_EQ(list, ids(GistLanguage::foreignLanguages(ja, std::nullopt)));
    EXPECT_EQ(list.size(), 16u);
    EXPECT_EQ(list.front(), "en");

    list = ids(GistLanguage::foreignLanguages(LanguageTag::parse("zh-CN"), std::nullopt));
    // Both Chinese entries go, whatever the script of the user's tag: 17 less 2.
    EXPECT_EQ(list.size(), 15u);
    EXPECT_EQ(std::count(list.begin(), list.end(), "zh-Hans"), 0);
    // The region does not matter either: "pt-PT" removes "pt-BR".
    list = ids(GistLanguage::foreignLanguages(LanguageTag::parse("pt-PT"), std::nullopt));
    EXPECT_EQ(std::count(list.begin(), list.end(), "pt-BR"), 0);
}

}  // namespace
}  // namespace tavik::platform
