// The "mac.shortcuts" store: what every stored form loads as, and what save writes.
#include "app/dictation/shortcut_store.h"

#include <gtest/gtest.h>

namespace tavik::app {
namespace {

using os::defaults::Data;
using os::defaults::DefaultsError;
using os::defaults::MemoryDefaults;
using os::defaults::Value;

// Modifiers are bit flags: 0xC0000 is Control (0x40000) plus Option (0x80000), which the JSON
// below spells in decimal as 786432. The first two shortcuts are modifier keys held alone, so
// their own flags are 0.
const Shortcut rightOption{61, 0}, rightCommand{54, 0}, ctrlOptE{14, 0xC0000}, ctrlOptT{17, 0xC0000};

// Serves both as the expected default bindings and as the expected result whenever a stored value
// is rejected as a whole.
const ShortcutBindings fourDefaults = {{VoiceAction::dictate, rightOption},
                                       {VoiceAction::compose, rightCommand},
                                       {VoiceAction::rewrite, ctrlOptE},
                                       {VoiceAction::translate, ctrlOptT}};

// Gives balanced brackets, so nested(2) is "[[]]". At depth 100000 the text is still well-formed
// JSON, and a parser that recursed once per level without a limit could run out of stack.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ShortcutStoreLoad, DefaultBindings) { EXPECT_EQ(ShortcutStore::defaultBindings(), fourDefaults); }

TEST(ShortcutStoreLoad, EveryStoredForm) {
    // 1048576 is 0x100000, so this text is expected to load as {40, 0x100000}.
    const std::string cmdK = R"({"keyCode":40,"modifiers":1048576})";
    struct Case {
        const char* what;
        // Without a value the key is never written, which differs from storing something of the
        // wrong type, such as the string in the second row.
        std::optional<Value> stored;
        ShortcutBindings expected;
    };
    // The rows fix three rules for the members of "keys": a missing one takes its default, null
    // leaves the action unbound, and an unknown name is skipped whatever it holds. With compose
    // missing and dictate and translate null, the result is therefore the default compose plus the
    // stored rewrite. A malformed shortcut under a known name instead brings back all four
    // defaults; 1e2 counts as malformed although it equals 100.
    const Case cases[] = {
        {"no value", std::nullopt, fourDefaults},
        {"not data", std::string(R"({"keys":{"dictate":null}})"), fourDefaults},
        {"invalid JSON", Data{"{\"keys\":"}, fourDefaults},
        {"not UTF-8", Data{"{\"keys\":{\"\xff\":null}}"}, fourDefaults},
        {"trailing bytes", Data{R"({"keys":{"dictate":null}} x)"}, fourDefaults},
        {"key code beyond 16 bits", Data{R"({"keys":{"dictate":{"keyCode":65536,"modifiers":0}}})"}, fourDefaults},
        {"negative key code", Data{R"({"keys":{"dictate":{"keyCode":-1,"modifiers":0}}})"}, fourDefaults},
        {"fractional key code", Data{R"({"keys":{"dictate":{"keyCode":40.5,"modifiers":0}}})"}, fourDefaults},
        {"negative modifiers", Data{R"({"keys":{"dictate":{"keyCode":40,"modifiers":-2}}})"}, fourDefaults},
        {"modifiers missing", Data{R"({"keys":{"dictate":{"keyCode":40}}})"}, fourDefaults},
        {"shortcut not an object", Data{R"({"keys":{"dictate":true}})"}, fourDefaults},
        {"duplicate member", Data{R"({"keys":{"dictate":null,"dictate":null}})"}, fourDefaults},
        {"duplicate inner member", Data{R"({"keys":{"rewrite":{"keyCode":1,"keyCode":2,"modifiers":0}}})"},
         fourDefaults},
        {"deep nesting", Data{"{\"keys\":{\"later\":" + nested(100000) + "}}"}, fourDefaults},
        {"no keys", Data{R"({"dictate":null})"}, fourDefaults},
        {"keys not an object", Data{R"({"keys":[]})"}, fourDefaults},
        {"not an object", Data{"[]"}, fourDefaults},
        // one bad member spoils the whole value: nothing is half applied
        {"good and bad members", Data{R"({"keys":{"dictate":)" + cmdK + R"(,"rewrite":{"keyCode":1e2,"modifiers":0}}})"},
         fourDefaults},
        {"empty keys", Data{R"({"keys":{}})"}, fourDefaults},
        {"translate null", Data{R"({"keys":{"dictate":)" + cmdK + R"(,"compose":null,"rewrite":{"keyCode":14,"modifiers":786432},"translate":null}})"},
         {{VoiceAction::dictate, {40, 0x100000}}, {VoiceAction::rewrite, ctrlOptE}}},
        {"compose missing", Data{R"({"keys":{"dictate":null,"rewrite":)" + cmdK + R"(,"translate":null}})"},
         {{VoiceAction::compose, rightCommand}, {VoiceAction::rewrite, {40, 0x100000}}}},
        {"unknown members ignored", Data{R"({"version":2,"keys":{"later":{"keyCode":-5},"Dictate":1,"compose":)" + cmdK + "}}"},
         {{VoiceAction::dictate, rightOption}, {VoiceAction::compose, {40, 0x100000}},
          {VoiceAction::rewrite, ctrlOptE}, {VoiceAction::translate, ctrlOptT}}},
        {"all null", Data{R"({"keys":{"translate":null,"rewrite":null,"compose":null,"dictate":null}})"}, {}},
    };
    for (const auto& c : cases) {
        // A fresh store for each row keeps one row's value from leaking into the next, above all
        // into the row that stores nothing.
        auto defaults = std::make_shared<MemoryDefaults>();
        if (c.stored) {
            ASSERT_TRUE(defaults->set("mac.shortcuts", *c.stored).ok());
        }
        EXPECT_EQ(ShortcutStore::load(defaults), c.expected) << c.what;
    }
    // Loading without a store is allowed and gives the defaults; saving without one is an error,
    // as the last test checks.
    EXPECT_EQ(ShortcutStore::load(nullptr), fourDefaults);
}

TEST(ShortcutStoreSave, WritesAllFourMembersAsData) {
    auto defaults = std::make_shared<MemoryDefaults>();
    // An empty map must still write four explicit nulls. If save left the members out, the next
    // load would read them as missing and bring the default shortcuts back.
    ASSERT_TRUE(ShortcutStore::save(defaults, {}).ok());
    auto data = defaults->data("mac.shortcuts");
    ASSERT_TRUE(data);
    EXPECT_EQ(data->bytes, R"({"keys":{"dictate":null,"compose":null,"rewrite":null,"translate":null}})");
}

TEST(ShortcutStoreSave, TranslateNullSurvivesLoadAndSave) {
    auto defaults = std::make_shared<MemoryDefaults>();
    // Member order and the lack of spaces match what save writes, because the end of this test
    // compares bytes and not parsed values.
    const std::string stored =
        R"({"keys":{"dictate":{"keyCode":61,"modifiers":0},"compose":{"keyCode":54,"modifiers":0},)"
        R"("rewrite":{"keyCode":14,"modifiers":786432},"translate":null}})";
    ASSERT_TRUE(defaults->set("mac.shortcuts", Data{stored}).ok());
    auto loaded = ShortcutStore::load(defaults);
    // The null translate has no entry in the loaded map, so three of the four actions remain.
    EXPECT_EQ(loaded.size(), 3u);
    ASSERT_TRUE(ShortcutStore::save(defaults, loaded).ok());
    EXPECT_EQ(defaults->data("mac.shortcuts")->bytes, stored);
}

TEST(ShortcutStoreSave, LoadAfterSaveGivesTheSameMap) {
    // The maps cover the limits: 65535 is the largest key code that loads, the all-ones modifiers
    // need all 64 unsigned bits, and key code 0 is a real key, not a sign for "unbound". Actions
    // absent from a map must come back absent, not as defaults.
    const ShortcutBindings maps[] = {
        fourDefaults,
        {},
        {{VoiceAction::compose, {40, 0x100000}}},
        {{VoiceAction::dictate, {63, 0}}, {VoiceAction::translate, {65535, 0xFFFFFFFFFFFFFFFFull}}},
        {{VoiceAction::rewrite, {0, 0x1E0000}}, {VoiceAction::dictate, {122, 0}}, {VoiceAction::compose, {55, 0}}},
    };
    for (const auto& map : maps) {
        auto defaults = std::make_shared<MemoryDefaults>();
        ASSERT_TRUE(ShortcutStore::save(defaults, map).ok());
        EXPECT_EQ(ShortcutStore::load(defaults), map);
    }
}

// Stands in for a store that can't be written: reads find nothing and every set fails with a fixed
// message.
class RefusingDefaults final : public os::defaults::Defaults {
public:
    std::optional<Value> object(std::string_view) override { return std::nullopt; }
    base::Result<void, DefaultsError> set(std::string_view, Value) override {
        return base::failure(DefaultsError{"disk full"});
    }
    base::Result<void, DefaultsError> remove(std::string_view) override { return {}; }
};

TEST(ShortcutStoreSave, AFailedWriteIsReported) {
    auto refused = ShortcutStore::save(std::make_shared<RefusingDefaults>(), fourDefaults);
    // Stops here on an unexpected success, since the next line reads the error, which only a
    // failed result holds.
    ASSERT_FALSE(refused.ok());
    // The store's own message must reach the caller unchanged.
    EXPECT_EQ(refused.error().message, "disk full");
    EXPECT_FALSE(ShortcutStore::save(nullptr, fourDefaults).ok());
}

}  // namespace
}  // namespace tavik::app
