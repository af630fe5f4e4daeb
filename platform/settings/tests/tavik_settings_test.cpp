// Settings read with their defaults and type rules, per-user lists, and a second process that
// writes the suite and tells this one about it.
#include "platform/settings/tavik_settings.h"

#include "base/time.h"
#include "os/dispatch/manual_executor.h"
#include "os/notices/notices.h"
#include "testing/temp_container.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace tavik::platform {
namespace {

using os::defaults::Date;
using os::defaults::MemoryDefaults;
using os::defaults::StringList;
using os::defaults::Value;
using AiPermission = TavikSettings::AiPermission;

// Checks how stored values become typed answers, how per-user permission lists are kept, and how
// the app language is chosen from a tag or the environment. Tests write raw values through the
// store and read them through the TavikSettings getters, or call a setter and look at the raw
// value it left. Some replace the store with an absent or in-memory one, and one replaces the
// notice center; both are static, so TearDown puts them back. The last test forks a child that
// writes the suite and posts a notice, and reads the new values after the notice has arrived.
class TavikSettingsTest : public tavik::testing::TempContainerTest {
protected:
    void TearDown() override {
        // GoogleTest runs TearDown even after a fatal assertion in the body, so a replaced store
        // or center does not reach the next test.
        TavikSettings::setStoreForTesting(std::nullopt);
        os::notices::set_group_center_for_testing(nullptr);
    }
    // Dereferences the store without a check, so it is for use while a suite is available, not
    // after a null one has been installed.
    void put(std::string_view key, Value v) { ASSERT_TRUE(TavikSettings::store()->set(key, std::move(v)).ok()); }
    // Returns the raw value with its type, past the rules of the getters; nullopt means the key is
    // absent.
    std::optional<Value> stored(std::string_view key) { return TavikSettings::store()->object(key); }
};

TEST_F(TavikSettingsTest, UnavailableSuiteAnswersDefaultsAndStillPostsTheNotice) {
    auto notices = std::make_shared<os::notices::MemoryNoticeCenter>();
    os::notices::set_group_center_for_testing(notices);
    TavikSettings::setStoreForTesting(std::shared_ptr<os::defaults::Defaults>());
    EXPECT_TRUE(TavikSettings::keyClick());
    EXPECT_TRUE(TavikSettings::keyHaptic());
    EXPECT_TRUE(TavikSettings::translatePreview());
    EXPECT_FALSE(TavikSettings::voiceButtonsLeft());
    EXPECT_EQ(TavikSettings::storedVoiceIdleMinutes(), std::nullopt);
    EXPECT_EQ(TavikSettings::voiceTidyLevelStored(), std::nullopt);
    // The time has nowhere to be stored here, but the notice must still go out.
    TavikSettings::markFullAccessSeen(1'700'000'000'000);
    EXPECT_EQ(notices->posted(), std::vector<std::string>{"app.tavik.keyboard.fullaccess.seen"});

    // With no lists to read, the permission is undecided, which counts as no processing. Tidying
    // is recorded as a list of users who switched it off, so an absent list means on.
    EXPECT_EQ(TavikSettings::aiPermission("u1"), AiPermission::undecided);
    EXPECT_FALSE(TavikSettings::aiProcessing("u1"));
    EXPECT_TRUE(TavikSettings::voiceTidy("u1"));
    // With no suite these calls must simply return.
    TavikSettings::setAiProcessing(true, "u1");
    TavikSettings::setVoiceTidy(false, "u1");
    TavikSettings::clearAiPermissionForUITest("u1");

    // The setters left nothing behind in the real suite either.
    TavikSettings::setStoreForTesting(std::nullopt);
    EXPECT_EQ(stored(TavikSettings::aiProcessingGrantedKey), std::nullopt);
    EXPECT_EQ(stored(TavikSettings::voiceTidyOffKey), std::nullopt);
}

TEST_F(TavikSettingsTest, BooleanRuleOnlyTrustsStoredBooleans) {
    struct Case { std::optional<Value> value; bool expected; };
    // The default is true, so a stored false is the one value that changes the answer. An integer
    // 0 is not taken for false.
    const Case cases[] = {
        {std::nullopt, true},
        {Value(false), false},
        {Value(true), true},
        {Value(std::string("false")), true},  // a string is not a Boolean
        {Value(std::int64_t{0}), true},
        {Value(StringList{}), true},
    };
    for (const auto& c : cases) {
        if (c.value) put(TavikSettings::keyClickKey, *c.value);
        else ASSERT_TRUE(TavikSettings::store()->remove(TavikSettings::keyClickKey).ok());
        EXPECT_EQ(TavikSettings::keyClick(), c.expected);
    }
}

// Here the default is false and other types are converted: the string "YES" turns the setting on,
// where the strict rule above would ignore it.
TEST_F(TavikSettingsTest, VoiceButtonsLeftUsesTheLenientReading) {
    EXPECT_FALSE(TavikSettings::voiceButtonsLeft());
    put(TavikSettings::voiceButtonsLeftKey, true);
    EXPECT_TRUE(TavikSettings::voiceButtonsLeft());
    put(TavikSettings::voiceButtonsLeftKey, std::string("YES"));
    EXPECT_TRUE(TavikSettings::voiceButtonsLeft());
    put(TavikSettings::voiceButtonsLeftKey, std::int64_t{0});
    EXPECT_FALSE(TavikSettings::voiceButtonsLeft());
}

TEST_F(TavikSettingsTest, NumbersDatesAndIntegers) {
    struct Case { Value value; std::optional<std::int64_t> minutes; };
    // Fractions are cut toward zero, so 2.9 gives 2 and -2.9 gives -2. A double too large for the
    // integer stops at kMsMax. Strings and Booleans are not read as numbers.
    const Case idle[] = {
        {Value(2.9), 2}, {Value(-2.9), -2}, {Value(std::int64_t{5}), 5}, {Value(std::string("5")), std::nullopt},
        {Value(1e300), base::kMsMax}, {Value(true), std::nullopt},
    };
    for (const auto& c : idle) {
        put(TavikSettings::voiceIdleMinutesKey, c.value);
        EXPECT_EQ(TavikSettings::storedVoiceIdleMinutes(), c.minutes);
    }

    auto suite = TavikSettings::store();
    EXPECT_EQ(TavikSettings::fullAccessSeenAt(suite), std::nullopt);
    // A null suite is a valid argument and reads as never seen.
    EXPECT_EQ(TavikSettings::fullAccessSeenAt(nullptr), std::nullopt);
    struct Seen { Value value; std::optional<std::int64_t> ms; };
    // Plain numbers are seconds, so 1.5 gives 1500 ms, while a Date already carries milliseconds.
    // Zero and negative values count as not seen.
    const Seen seen[] = {
        {Value(0.0), std::nullopt}, {Value(std::int64_t{0}), std::nullopt}, {Value(-5.0), std::nullopt},
        {Value(1.5), 1500}, {Value(std::int64_t{2}), 2000}, {Value(Date{1'234'567}), 1'234'567},
        {Value(std::string("1")), std::nullopt},
    };
    for (const auto& c : seen) {
        put(TavikSettings::fullAccessSeenAtKey, c.value);
        EXPECT_EQ(TavikSettings::fullAccessSeenAt(suite), c.ms);
    }
    TavikSettings::markFullAccessSeen(1'700'000'000'250);
    // 1'700'000'000'250 ms becomes 1'700'000'000.25 s. A quarter has an exact binary form, so the
    // comparison can be exact and the next line gets the same milliseconds back.
    EXPECT_EQ(stored(TavikSettings::fullAccessSeenAtKey), Value(1'700'000'000.25));  // a double of seconds
    EXPECT_EQ(TavikSettings::fullAccessSeenAt(suite), 1'700'000'000'250);

    // The tidy level is any stored integer; only 1 and 2 are levels.
    put(TavikSettings::voiceTidyLevelKey, std::int64_t{5});
    // Reading and interpreting are separate steps: the getter hands over the 5, and voiceTidyLevel
    // then refuses it.
    EXPECT_EQ(TavikSettings::voiceTidyLevelStored(), 5);
    EXPECT_EQ(TavikSettings::voiceTidyLevel(5), std::nullopt);
    EXPECT_EQ(TavikSettings::voiceTidyLevel(2), TavikSettings::VoiceTidyLevel::written);
    put(TavikSettings::voiceTidyLevelKey, std::string("2"));
    EXPECT_EQ(TavikSettings::voiceTidyLevelStored(), std::nullopt);
}

TEST_F(TavikSettingsTest, AppLanguageFromTheFirstLocalization) {
    struct Case { std::optional<std::string_view> tag; const char* language; };
    // An explicit script beats the region, so "zh-Hant-CN" is Traditional; without one, HK and MO
    // give Traditional and CN Simplified. Underscores and capitals are accepted. A language the
    // app does not have, such as "it", falls back to "zh-Hans", as do empty and missing tags.
    const Case cases[] = {
        {"zh-HK", "zh-Hant"}, {"zh_CN", "zh-Hans"}, {"zh-Hant-CN", "zh-Hant"}, {"zh-MO", "zh-Hant"},
        {"pt-PT", "pt-BR"}, {"en-GB", "en"}, {"JA", "ja"}, {"de_AT", "de"}, {"it", "zh-Hans"},
        {"", "zh-Hans"}, {"--", "zh-Hans"}, {std::nullopt, "zh-Hans"},
    };
    for (const auto& c : cases) EXPECT_EQ(TavikSettings::appLanguage(c.tag), c.language) << c.tag.value_or("<none>");

    // These variables take precedence over LANG, so values from the machine running the test would
    // hide the one set below.
    temp_.set_env("LANGUAGE", std::nullopt);
    temp_.set_env("LC_ALL", std::nullopt);
    temp_.set_env("LC_MESSAGES", std::nullopt);
    temp_.set_env("LANG", "zh_TW.UTF-8");
    EXPECT_EQ(TavikSettings::appLanguage(), "zh-Hant");
    // "C" names no language, so the fallback answers.
    temp_.set_env("LANG", "C");
    EXPECT_EQ(TavikSettings::appLanguage(), "zh-Hans");
}

TEST_F(TavikSettingsTest, AppLanguageIsTheBestMatchOfThePreferredLanguages) {
    // Cleared so that LANGUAGE alone decides the rows below.
    temp_.set_env("LC_ALL", std::nullopt);
    temp_.set_env("LC_MESSAGES", std::nullopt);
    temp_.set_env("LANG", std::nullopt);
    // LANGUAGE is a colon-separated list in order of preference, and the first entry the app has
    // wins: "it:en" passes over "it" and gives "en", while "fr_CA:en" stops at "fr". Encodings and
    // modifiers such as ".UTF-8" and "@latin" do not get in the way.
    const std::pair<const char*, const char*> cases[] = {
        {"it:en", "en"},          {"it", "zh-Hans"},        {"fr_CA:en", "fr"},
        {"nb:de_AT", "de"},       {"en_GB:ja", "en"},       {"pt_PT", "pt-BR"},
        {"pt", "pt-BR"},          {"es_419", "es"},         {"ko_KR.UTF-8", "ko"},
        {"zh_HK", "zh-Hant"},     {"zh_TW:en", "zh-Hant"},  {"zh-Hant-CN", "zh-Hant"},
        {"zh_SG", "zh-Hans"},     {"zh", "zh-Hans"},        {"sr_RS@latin:ko", "ko"},
        {"C:ja", "ja"},
    };
    for (const auto& [languages, language] : cases) {
        temp_.set_env("LANGUAGE", languages);
        EXPECT_EQ(TavikSettings::appLanguage(), language) << languages;
    }
}

TEST_F(TavikSettingsTest, AiPermissionPerLowerCasedUser) {
    TavikSettings::setAiProcessing(true, "AbC-7");
    EXPECT_EQ(stored(TavikSettings::aiProcessingGrantedKey), Value(StringList{"abc-7"}));
    // Granting writes the off list too, even when there is nobody in it.
    EXPECT_EQ(stored(TavikSettings::aiProcessingOffKey), Value(StringList{}));
    EXPECT_EQ(TavikSettings::aiPermission("ABC-7"), AiPermission::granted);
    EXPECT_TRUE(TavikSettings::aiProcessing("abc-7"));

    TavikSettings::setAiProcessing(false, "Ünïcode");  // never seen: refusing records off
    // Lower-casing reaches beyond ASCII, so these spellings of the id all find the same entry.
    EXPECT_EQ(TavikSettings::aiPermission("üNÏCODE"), AiPermission::off);
    TavikSettings::clearAiPermissionForUITest("ÜNÏCODE");
    EXPECT_EQ(TavikSettings::aiPermission("ünïcode"), AiPermission::undecided);

    // Both lists: the refusal wins. Lists are written sorted whatever the order of calls.
    put(TavikSettings::aiProcessingOffKey, StringList{"abc-7"});
    EXPECT_EQ(TavikSettings::aiPermission("abc-7"), AiPermission::off);
    TavikSettings::setAiProcessing(true, "b");
    TavikSettings::setAiProcessing(true, "a");
    // "abc-7" is still here because the put above changed the off list alone.
    EXPECT_EQ(stored(TavikSettings::aiProcessingGrantedKey), Value(StringList{"a", "abc-7", "b"}));

    // A list stored in another case by some other writer never matches.
    put(TavikSettings::aiProcessingGrantedKey, StringList{"MIXED"});
    // The id asked about is lower-cased, but the stored entries are compared as they are.
    EXPECT_EQ(TavikSettings::aiPermission("mixed"), AiPermission::undecided);
    // Something that is not a list of strings reads as empty.
    put(TavikSettings::aiProcessingGrantedKey, std::string("a"));
    EXPECT_EQ(TavikSettings::aiPermission("a"), AiPermission::undecided);

    // This overload also lower-cases the id but not the sets, so its caller has to supply
    // lower-case entries.
    EXPECT_EQ(TavikSettings::aiPermission("x", {"x"}, {}), AiPermission::granted);
    EXPECT_EQ(TavikSettings::aiPermission("X", {"X"}, {}), AiPermission::undecided);  // sets as given
}

TEST_F(TavikSettingsTest, VoiceTidyIsOnUntilSwitchedOff) {
    EXPECT_TRUE(TavikSettings::voiceTidy("U"));
    TavikSettings::setVoiceTidy(false, "U");
    TavikSettings::setVoiceTidy(false, "a");
    EXPECT_FALSE(TavikSettings::voiceTidy("u"));
    // Sorted, although "U" was switched off first.
    EXPECT_EQ(stored(TavikSettings::voiceTidyOffKey), Value(StringList{"a", "u"}));
    TavikSettings::setVoiceTidy(true, "u");
    EXPECT_TRUE(TavikSettings::voiceTidy("U"));
    // Switching on removes that one user's entry and leaves the others.
    EXPECT_EQ(stored(TavikSettings::voiceTidyOffKey), Value(StringList{"a"}));
}

TEST_F(TavikSettingsTest, MemoryStoreCanStandInForTheSuite) {
    // The test keeps its own pointer so that it can look into the store directly.
    auto memory = std::make_shared<MemoryDefaults>();
    TavikSettings::setStoreForTesting(memory);
    TavikSettings::setAiProcessing(true, "m");
    EXPECT_EQ(memory->string_list(TavikSettings::aiProcessingGrantedKey), StringList{"m"});
}

// Another process of the group writes the suite and posts the notice; this one is told on its
// own executor and reads the new values.
TEST_F(TavikSettingsTest, SecondProcessWritesAndNotifies) {
    os::dispatch::ManualExecutor main;
    int notified = 0;
    auto center = os::notices::group_center();
    ASSERT_NE(center, nullptr);
    // Observed before the fork, so that the child cannot post before anyone is listening.
    auto seen = center->observe(TavikSettings::fullAccessSeenNotice, main, [&] { ++notified; });
    // Read once before the child writes, so the false expected below also shows that the earlier
    // answer was not kept.
    EXPECT_TRUE(TavikSettings::keyClick());

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto suite = TavikSettings::store();
        // The exit code reports this write alone; the parent checks the other two by reading their
        // values.
        const bool ok = suite && suite->set(TavikSettings::keyClickKey, false).ok();
        TavikSettings::setAiProcessing(true, "Child-User");
        // Posts the notice, so it comes last: when the parent is told, the earlier writes are
        // done.
        TavikSettings::markFullAccessSeen(1'000);
        // _exit skips exit handlers and static destructors, and the child never returns into
        // GoogleTest to run the rest of the suite a second time.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child that failed stops the test here, before it waits for a notice that might not come.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(main.run_until([&] { return notified == 1; }));
    EXPECT_FALSE(TavikSettings::keyClick());
    EXPECT_EQ(TavikSettings::aiPermission("child-user"), AiPermission::granted);
    EXPECT_EQ(TavikSettings::fullAccessSeenAt(TavikSettings::store()), 1'000);
}

}  // namespace
}  // namespace tavik::platform
