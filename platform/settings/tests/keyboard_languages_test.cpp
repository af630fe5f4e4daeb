// Keyboard languages: the table and groups, the set derived from preferred tags, the enabled set
// in the suite, and the fuzzy-sound groups.
#include "platform/settings/tavik_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tavik::platform {
namespace {

using os::defaults::MemoryDefaults;
using os::defaults::StringList;
using os::defaults::Value;
using Ids = std::vector<std::string>;

// Checks how keyboard languages and fuzzy groups are derived, stored and read back. Each fixture
// test gets its own in-memory suite, installed as the process-wide test store, along with a fixed
// pair of preferred languages, so neither the settings file nor the machine's locale affects it.
// Tests write raw values with put(), call the TavikSettings functions, then check their answers or
// the stored list. The last test does without the fixture because it reads the real environment.
class KeyboardLanguagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        TavikSettings::setStoreForTesting(suite);
        TavikSettings::setPreferredLanguagesForTesting(Ids{"zh-Hans-CN", "en-US"});
    }
    void TearDown() override {
        // Both overrides are static state and would otherwise carry over into tests that run later
        // in the same process.
        TavikSettings::setStoreForTesting(std::nullopt);
        TavikSettings::setPreferredLanguagesForTesting(std::nullopt);
    }
    // ASSERT_TRUE returns only from this helper, so a failed write marks the test as failed but
    // does not stop it.
    void put(std::string_view key, Value v) { ASSERT_TRUE(suite->set(key, std::move(v)).ok()); }
    std::optional<StringList> stored() { return suite->string_list(TavikSettings::keyboardLanguagesKey); }
    std::shared_ptr<MemoryDefaults> suite = std::make_shared<MemoryDefaults>();
};

TEST_F(KeyboardLanguagesTest, TablesAndGroups) {
    const auto& table = TavikSettings::keyboardLanguages();
    // The size is asserted before indexing, so a shorter table ends the test instead of being read
    // out of bounds at row 17.
    ASSERT_EQ(table.size(), 18u);
    EXPECT_EQ(table[2], (TavikSettings::KeyboardLanguage{"zhuyin", "注音", "繁体中文（注音）"}));
    EXPECT_EQ(table[17].id, "handwritingHans");

    const auto groups = TavikSettings::keyboardLanguageGroups();
    ASSERT_EQ(groups.size(), 10u);
    Ids groupIds;
    for (const auto& g : groups) groupIds.push_back(g.id);
    // Nine groups carry the interface language ids; the tenth collects the layouts of the
    // remaining languages.
    EXPECT_EQ(groupIds, (Ids{"zh-Hans", "zh-Hant", "en", "ja", "ko", "es", "fr", "de", "pt-BR", "other"}));
    auto members = [](const TavikSettings::KeyboardLanguageGroup& g) {
        Ids out;
        for (const auto& l : g.languages) out.push_back(l.id);
        return out;
    };
    EXPECT_EQ(members(groups[1]), (Ids{"zhuyin", "cangjie", "quick", "pinyinHant", "handwritingHant"}));
    EXPECT_EQ(groups[8].title, "葡萄牙文（巴西）");
    EXPECT_EQ(groups[9].title, "其他语言");
    EXPECT_EQ(members(groups[9]), (Ids{"it", "ru", "id", "vi"}));

    EXPECT_EQ(TavikSettings::fuzzyGroups().size(), 8u);
    EXPECT_EQ(TavikSettings::fuzzyGroups()[5], (TavikSettings::FuzzyGroup{"an_ang", "an = ang"}));
}

// Region outranks script for Chinese: "zh-Hant-HK" gives quick although "ZH_hant" alone gives
// zhuyin. Case and the kind of separator do not matter, and empty pieces are ignored, so "-ja-"
// still gives ja while "--_" gives none. "in" is the older code for Indonesian and maps to id.
TEST_F(KeyboardLanguagesTest, LayoutForTag) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"zh-Hans-CN", "pinyin"}, {"zh", "pinyin"}, {"zh-TW", "zhuyin"}, {"ZH_hant", "zhuyin"},
        {"zh-Hant-HK", "quick"}, {"zh-MO", "quick"}, {"yue-Hant-HK", "quick"}, {"en-GB", "english"},
        {"in-ID", "id"}, {"id", "id"}, {"pt-PT", "pt"}, {"ru", "ru"}, {"ar", std::nullopt},
        {"", std::nullopt}, {"--_", std::nullopt}, {"-ja-", "ja"},
    };
    for (const auto& [tag, id] : cases) EXPECT_EQ(TavikSettings::keyboardLanguageForTag(tag), id) << tag;
}

// English is added when the preferred languages bring only Chinese or Japanese, bring no layout at
// all, or are empty; French or Indonesian alone get no addition. Chinese also brings the
// handwriting layout of its script. The result does not follow the order of preference: en-US
// before fr-FR still gives fr first.
TEST_F(KeyboardLanguagesTest, DerivedSet) {
    const std::pair<Ids, Ids> cases[] = {
        {{"zh-Hans-CN", "en-US"}, {"pinyin", "english", "handwritingHans"}},
        {{"zh-Hant-TW"}, {"zhuyin", "handwritingHant", "english"}},
        {{"zh-HK"}, {"quick", "handwritingHant", "english"}},
        {{"yue-Hant-HK"}, {"quick", "handwritingHant", "english"}},
        {{"zh-Hant-HK"}, {"quick", "handwritingHant", "english"}},
        {{"fr-FR"}, {"fr"}},
        {{"en-US", "fr-FR"}, {"fr", "english"}},
        {{"in-ID"}, {"id"}},
        {{"ja-JP"}, {"ja", "english"}},
        {{"ar"}, {"english"}},
        {{}, {"english"}},
    };
    for (const auto& [preferred, ids] : cases) {
        // The label guards against the empty row, where preferred[0] would be out of bounds.
        EXPECT_EQ(TavikSettings::defaultKeyboardLanguages(preferred), ids) << (preferred.empty() ? "" : preferred[0]);
    }
}

TEST_F(KeyboardLanguagesTest, EnabledSet) {
    EXPECT_EQ(TavikSettings::enabledKeyboardLanguages(), (Ids{"pinyin", "english", "handwritingHans"}));
    put(TavikSettings::keyboardLanguagesKey, StringList{"english", "xx"});
    // An unknown id is dropped on reading, and the known one beside it is kept.
    EXPECT_EQ(TavikSettings::enabledKeyboardLanguages(), (Ids{"english"}));
    put(TavikSettings::keyboardLanguagesKey, StringList{"ja", "pinyin"});
    // The answer comes in a fixed order, not the stored one.
    EXPECT_EQ(TavikSettings::enabledKeyboardLanguages(), (Ids{"pinyin", "ja"}));
    put(TavikSettings::keyboardLanguagesKey, StringList{});
    // An empty list counts as no choice, just like the wrong type below, and the derived set is
    // used.
    EXPECT_EQ(TavikSettings::enabledKeyboardLanguages(), (Ids{"pinyin", "english", "handwritingHans"}));
    put(TavikSettings::keyboardLanguagesKey, true);
    EXPECT_EQ(TavikSettings::enabledKeyboardLanguages(), (Ids{"pinyin", "english", "handwritingHans"}));
    // A null shared_ptr inside the optional makes the suite unavailable; std::nullopt would bring
    // back the real one.
    TavikSettings::setStoreForTesting(std::shared_ptr<os::defaults::Defaults>());
    EXPECT_EQ(TavikSettings::enabledKeyboardLanguages(), (Ids{"pinyin", "english", "handwritingHans"}));
}

TEST_F(KeyboardLanguagesTest, FirstLayout) {
    const Ids preferred{"zh-Hans", "en"};
    EXPECT_EQ(TavikSettings::firstKeyboardLanguage(preferred, Ids{"english"}), "english");
    // Handwriting is not offered as the first layout, even when it is the only one enabled.
    EXPECT_EQ(TavikSettings::firstKeyboardLanguage(preferred, Ids{"handwritingHans"}), std::nullopt);
    // The preferred languages set the order here: zh-Hans comes first, so pinyin wins although
    // english is listed before it.
    EXPECT_EQ(TavikSettings::firstKeyboardLanguage(preferred, Ids{"english", "pinyin"}), "pinyin");
    // Without arguments the fixture's preferred languages and the derived enabled set are used.
    EXPECT_EQ(TavikSettings::firstKeyboardLanguage(), "pinyin");
}

TEST_F(KeyboardLanguagesTest, Settle) {
    put(TavikSettings::keyboardLanguagesKey, std::int64_t{3});
    TavikSettings::settleKeyboardLanguages();
    // A key that is present is left alone, even when its value is no list.
    EXPECT_EQ(suite->object(TavikSettings::keyboardLanguagesKey), Value(std::int64_t{3}));

    ASSERT_TRUE(suite->remove(TavikSettings::keyboardLanguagesKey).ok());
    put(TavikSettings::fullAccessSeenAtKey, 1.5e9);
    TavikSettings::settleKeyboardLanguages();
    // With a full-access time in the suite the stored set is pinyin and english, without the
    // handwritingHans that the derived set would add.
    EXPECT_EQ(stored(), (StringList{"pinyin", "english"}));

    // Both keys must go: a leftover list would stop settling at once, and a leftover time would
    // lead to the previous case again.
    ASSERT_TRUE(suite->remove(TavikSettings::keyboardLanguagesKey).ok());
    ASSERT_TRUE(suite->remove(TavikSettings::fullAccessSeenAtKey).ok());
    TavikSettings::setPreferredLanguagesForTesting(Ids{"ja-JP"});
    TavikSettings::settleKeyboardLanguages();
    EXPECT_EQ(stored(), (StringList{"ja", "english"}));
}

TEST_F(KeyboardLanguagesTest, SwitchingLayouts) {
    put(TavikSettings::keyboardLanguagesKey, StringList{"english"});
    TavikSettings::setKeyboardLanguage(false, "english");  // the last one stays
    EXPECT_EQ(stored(), (StringList{"english"}));
    TavikSettings::setKeyboardLanguage(true, "ja");
    TavikSettings::setKeyboardLanguage(true, "pinyin");
    // Layouts are stored in a fixed order, not the order of switching: ja was enabled before
    // pinyin but comes after it.
    EXPECT_EQ(stored(), (StringList{"pinyin", "ja", "english"}));
    TavikSettings::setKeyboardLanguage(true, "klingon");  // never stored
    TavikSettings::setKeyboardLanguage(false, "english");
    // Removing english works this time because two other layouts remain.
    EXPECT_EQ(stored(), (StringList{"pinyin", "ja"}));
    TavikSettings::setKeyboardLanguage(false, "ko");  // not enabled: nothing changes
    EXPECT_EQ(stored(), (StringList{"pinyin", "ja"}));
}

TEST_F(KeyboardLanguagesTest, FuzzyGroups) {
    EXPECT_TRUE(TavikSettings::fuzzyEnabled().empty());
    put(TavikSettings::fuzzyGroupsKey, StringList{"in_ing", "z_zh", "zz"});
    EXPECT_EQ(TavikSettings::fuzzyEnabled(), (Ids{"z_zh", "in_ing"}));
    TavikSettings::setFuzzy(true, "zz");
    // Switching an unknown group on adds nothing, but the list is still rewritten: "zz" is gone
    // and z_zh now precedes in_ing.
    EXPECT_EQ(suite->string_list(TavikSettings::fuzzyGroupsKey), (StringList{"z_zh", "in_ing"}));
    TavikSettings::setFuzzy(true, "n_l");
    TavikSettings::setFuzzy(false, "z_zh");
    EXPECT_EQ(suite->string_list(TavikSettings::fuzzyGroupsKey), (StringList{"n_l", "in_ing"}));
    put(TavikSettings::fuzzyGroupsKey, std::string("n_l"));
    // A plain string is not a list, so it reads as no groups even though it spells a valid id.
    EXPECT_TRUE(TavikSettings::fuzzyEnabled().empty());
    TavikSettings::setStoreForTesting(std::shared_ptr<os::defaults::Defaults>());
    EXPECT_TRUE(TavikSettings::fuzzyEnabled().empty());
    // Nothing can be stored now; the call only has to return without touching the missing suite.
    TavikSettings::setFuzzy(true, "n_l");
}

TEST(PreferredLanguagesTest, LocaleNamesBecomeTags) {
    // An installed override would hide the environment, so it is cleared first.
    TavikSettings::setPreferredLanguagesForTesting(std::nullopt);
    const char* before = std::getenv("LANGUAGE");
    // The text is copied because the pointer from getenv may not survive the setenv call that
    // follows.
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("LANGUAGE", "zh_CN.UTF-8:en_US:C", 1);
    // The codeset is cut off, the underscore becomes a hyphen and "C" is skipped.
    EXPECT_EQ(TavikSettings::preferredLanguages(), (Ids{"zh-CN", "en-US"}));
    TavikSettings::setPreferredLanguagesForTesting(Ids{"ko"});
    EXPECT_EQ(TavikSettings::preferredLanguages(), (Ids{"ko"}));
    TavikSettings::setPreferredLanguagesForTesting(std::nullopt);
    // An unset variable is unset again instead of being left empty, so later tests see the
    // environment they started with.
    if (saved) ::setenv("LANGUAGE", saved->c_str(), 1);
    else ::unsetenv("LANGUAGE");
}

}  // namespace
}  // namespace tavik::platform
