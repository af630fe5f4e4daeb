// Voice actions, record mode and the shortcut value: texts, labels and the JSON form.
#include "app/dictation/key_names.h"
#include "app/dictation/record_mode.h"
#include "app/dictation/shortcut.h"
#include "app/dictation/voice_action.h"
#include "os/keys/key_layout.h"
#include "os/keys/key_table.h"

#include <gtest/gtest.h>

#include <map>
#include <unordered_set>

namespace tavik::app {
namespace {

using os::defaults::Data;
using os::defaults::MemoryDefaults;
using os::defaults::Value;
using Labels = std::vector<std::string>;

// Pins the shortcut value, its key tables and its JSON form, together with the texts of voice
// actions and record modes, to fixed expected values. The label tests use this fixture because
// letter names come from one installed key layout that the code under test shares: it goes in
// before each test and comes out after it. The other tests run without a layout, and those about
// the record mode write "mac.recordMode" into in-memory defaults and read it back through the code
// under test.
class WithUsLayout : public ::testing::Test {
protected:
    void SetUp() override {
        auto us = os::keys::KeyLayout::from_names({});
        // A fatal failure returns here, before value() is taken from a failed result; googletest
        // then skips the test body but still runs TearDown.
        ASSERT_TRUE(us.ok());
        os::keys::install_key_layout(std::move(us).value());
    }
    // Tests of this binary that expect no layout, such as the fallback to "#14", depend on this
    // reset whatever order they run in.
    void TearDown() override { os::keys::install_key_layout(nullptr); }
};

TEST_F(WithUsLayout, KeyLabels) {
    struct Case {
        Shortcut shortcut;
        Labels labels;
    };
    // The second number is a set of modifier bits. 0xC0000 is 0x40000 (Ctrl) plus 0x80000 (Alt),
    // so key 14 reads Ctrl, Alt, E; 0x1E0000 adds 0x20000 (Shift) and 0x100000 (Super).
    const Case cases[] = {
        {{61, 0}, {"右 Alt"}},
        {{63, 0}, {"fn"}},
        {{55, 0x100000}, {"左 Super"}},  // a modifier key alone never shows modifiers
        {{59, 0x1E0000}, {"左 Ctrl"}},
        {{62, 0}, {"右 Ctrl"}},
        {{56, 0}, {"左 Shift"}},
        {{14, 0xC0000}, {"Ctrl", "Alt", "E"}},
        {{17, 0xC0000}, {"Ctrl", "Alt", "T"}},
        {{0, 0x1E0000}, {"Ctrl", "Alt", "Shift", "Super", "A"}},  // fixed order whatever the bits
        {{49, 0x100000}, {"Super", "Space"}},
        {{122, 0}, {"F1"}},
        {{40, 0x800000}, {"K"}},  // the function bit is no combination modifier
    };
    for (const auto& c : cases) EXPECT_EQ(c.shortcut.keyLabels(), c.labels) << c.shortcut.keyCode;
}

TEST_F(WithUsLayout, KeyNamesPhrasesAndQuotedKeysComeFromTheTable) {
    const Labels combo{"Ctrl", "Alt", "E"};
    EXPECT_EQ(keys::capsText(combo), "Ctrl Alt E");
    EXPECT_EQ(keys::comboText({"Ctrl", "A"}), "Ctrl+A");
    // The constants that other texts quote are compared with labels built from a shortcut, so a
    // change to the tables or to a constant alone fails here. capsText joins with spaces,
    // comboText with a plus sign.
    EXPECT_EQ(keys::capsText(Shortcut{61, 0}.keyLabels()), keys::rightAlt);
    EXPECT_EQ(keys::capsText(Shortcut{14, 0xC0000}.keyLabels()), keys::ctrlAltE);
    EXPECT_EQ(keys::comboText(Shortcut{0, Shortcut::control}.keyLabels()), keys::selectAll);
    EXPECT_EQ(keys::selectAll, "Ctrl+A");
    EXPECT_EQ(keys::rightAlt, "右 Alt");
    EXPECT_EQ(keys::capsText({}), "");
    // Each modifier key's cap is its family's name.
    for (const auto& [code, key] : Shortcut::modifierKeys()) EXPECT_EQ(key.symbol, keys::modifierLabel(key.family)) << code;
    // A bit that belongs to no modifier family gives an empty name, not a code.
    EXPECT_EQ(keys::modifierLabel(0x1), "");
}

TEST_F(WithUsLayout, KeyLabel) {
    // A code without a name becomes "#" and its number, up to the largest 16-bit code. Key 63 does
    // so too, although keyLabels() shows it as "fn": keyLabel does not name that modifier key.
    const std::pair<std::uint16_t, const char*> cases[] = {
        {49, "Space"}, {122, "F1"}, {90, "F20"}, {64, "F17"}, {36, "Enter"},  {53, "Esc"},    {117, "Delete"},
        {121, "PgDn"},    {14, "E"},   {9, "V"},    {50, "`"},   {127, "#127"}, {63, "#63"}, {65535, "#65535"},
        {76, "Num Enter"}, {114, "Insert"}, {69, "Num +"}, {24, "="}, {102, "Muhenkan"}, {72, "Volume Up"},
    };
    for (auto [code, label] : cases) EXPECT_EQ(Shortcut::keyLabel(code), label) << code;
}

// Every key the recorder takes, alone (a modifier key, a function key) or in a combination, has a
// name of its own on its keycap and in the texts that quote it: never nothing, never a code.
TEST_F(WithUsLayout, EveryKeyARecordingTakesHasAName) {
    // Maps each name to the first key that had it, so a clash can report both codes.
    std::map<std::string, std::uint16_t> named;
    for (const os::keys::KeyCodes& row : os::keys::key_table()) {
        if (row.mac == 57) continue;  // Caps Lock is never taken
        const bool alone = Shortcut::modifierKey(row.mac) || Shortcut::functionKeyNames().contains(row.mac);
        // Keys that can stand alone get no modifiers; the others get Ctrl and Alt, to form a
        // combination.
        const Shortcut shortcut{row.mac, alone ? 0 : Shortcut::control | Shortcut::option};
        const Labels labels = shortcut.keyLabels();
        // This has to stop the test, since back() on an empty list is undefined.
        ASSERT_FALSE(labels.empty()) << row.mac;
        // Modifiers come first in the labels, so the last one is the key itself: "E" out of Ctrl,
        // Alt, E.
        const std::string& key = labels.back();
        EXPECT_FALSE(key.empty()) << row.mac;
        EXPECT_NE(key.front(), '#') << row.mac << ": " << key;
        // emplace leaves an existing entry alone and returns it, so on a duplicate other->second
        // is the earlier key's code.
        const auto [other, fresh] = named.emplace(key, row.mac);
        EXPECT_TRUE(fresh) << key << " names both " << other->second << " and " << row.mac;
        EXPECT_FALSE(keys::capsText(labels).empty());
    }
}

TEST(ShortcutLabels, WithoutALayoutLettersFallBackToTheirCode) {
    EXPECT_EQ(Shortcut::layoutLabel(14), std::nullopt);
    EXPECT_EQ(Shortcut::keyLabel(14), "#14");
    // Space has a fixed name and needs no layout, unlike the letter above.
    EXPECT_EQ(Shortcut::keyLabel(49), "Space");
}

TEST(ShortcutTables, ModifierKeysAndFunctionKeys) {
    EXPECT_EQ(Shortcut::modifierKeys().size(), 9u);
    EXPECT_EQ(Shortcut::functionKeyNames().size(), 20u);
    // Ties the two tables together by size: an entry added to only one of them fails here.
    EXPECT_EQ(Shortcut::specialKeySymbols().size(), keys::namedKeys.size());
    // The direct lookup must agree with the map on hits and misses alike; running to 299 also
    // covers codes that do not fit in a byte.
    for (std::uint16_t code = 0; code < 300; ++code) {
        auto it = Shortcut::modifierKeys().find(code);
        const Shortcut::ModifierKey* fast = Shortcut::modifierKey(code);
        EXPECT_EQ(fast != nullptr, it != Shortcut::modifierKeys().end()) << code;
        if (fast) {
            EXPECT_EQ(*fast, it->second);
        }
    }
    auto rightOption = Shortcut::modifierKey(61);
    ASSERT_TRUE(rightOption);
    // The device mask and the family are separate bits: 0x40 here against 0x80000, the Alt bit
    // that a shortcut's modifiers use.
    EXPECT_EQ(rightOption->deviceMask, 0x40u);
    EXPECT_EQ(rightOption->family, 0x80000u);
    EXPECT_EQ(Shortcut::modifierKey(62)->deviceMask, 0x2000u);
    EXPECT_EQ(Shortcut::modifierKey(63)->side, std::nullopt);
}

TEST(ShortcutValue, EqualityAndHashFollowBothFields) {
    // Of the four entries one is an exact repeat; the other two differ from the first in the
    // modifiers alone or the key code alone, which leaves three.
    std::unordered_set<Shortcut> set{{14, 0xC0000}, {14, 0xC0000}, {14, 0x40000}, {17, 0xC0000}};
    EXPECT_EQ(set.size(), 3u);
    EXPECT_EQ((Shortcut{61, 0}), (Shortcut{61, 0}));
    // Equality compares the stored bits, not the labels: a modifier key alone shows no modifiers,
    // yet these two stay different.
    EXPECT_NE((Shortcut{61, 0}), (Shortcut{61, 0x80000}));
}

TEST(ShortcutJson, WritesBothMembersAndReadsOnlyWhatFits) {
    EXPECT_EQ((Shortcut{14, 0xC0000}).toJson().dump(), R"({"keyCode":14,"modifiers":786432})");

    auto read = [](const char* text) { return Shortcut::fromJson(base::Json::parse(text)); };
    // Member order does not matter, unknown members are ignored, and 65535 is the highest key code
    // accepted.
    auto ok = read(R"({"modifiers":1048576,"keyCode":65535,"extra":true})");
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(*ok, (Shortcut{65535, 0x100000}));
    // Each text is valid JSON, so the refusal comes from fromJson. 65536 must not wrap round to
    // key 0, fractions are not rounded, the string "14" is not converted, and a missing member
    // gets no default.
    for (const char* bad : {R"({"keyCode":65536,"modifiers":0})", R"({"keyCode":-1,"modifiers":0})",
                            R"({"keyCode":14.5,"modifiers":0})", R"({"keyCode":14,"modifiers":-1})",
                            R"({"keyCode":14,"modifiers":0.5})", R"({"keyCode":14})", R"({"keyCode":"14","modifiers":0})",
                            R"({"keyCode":null,"modifiers":0})", R"([14,0])", "null"}) {
        EXPECT_FALSE(read(bad).ok()) << bad;
    }
}

TEST(VoiceActionTexts, RawValuesAndTitles) {
    const std::tuple<VoiceAction, const char*, const char*> cases[] = {
        {VoiceAction::dictate, "dictate", "语音输入"},
        {VoiceAction::compose, "compose", "帮我写"},
        {VoiceAction::rewrite, "rewrite", "改一改"},
        {VoiceAction::translate, "translate", "说完译成外文"},
    };
    for (auto [action, raw, title] : cases) {
        EXPECT_EQ(action.rawValue(), raw);
        EXPECT_EQ(VoiceAction::fromRawValue(raw), action);
        EXPECT_EQ(action.title(), title);
    }
    // Matching is exact, including case, and an unknown text gives no action instead of a default
    // one.
    EXPECT_EQ(VoiceAction::fromRawValue("Dictate"), std::nullopt);
    EXPECT_EQ(VoiceAction::fromRawValue(""), std::nullopt);
}

TEST(VoiceActionTexts, UsageHintReadsTheStoredModeAtEachCall) {
    auto defaults = std::make_shared<MemoryDefaults>();
    const std::tuple<VoiceAction, const char*, const char*> cases[] = {
        {VoiceAction::dictate, "按住说话，松开就写进光标处", "按一下开始说，再按一下写进光标处"},
        {VoiceAction::compose, "按住说要写什么，AI 写好放进来", "按一下说要写什么，再按一下 AI 写好放进来"},
        {VoiceAction::rewrite, "先选中文字，按住说怎么改", "先选中文字，按一下说怎么改，再按一下改好"},
        {VoiceAction::translate, "按住说一句，译好再写进去", "按一下说一句，再按一下译好写进去"},
    };
    for (auto [action, hold, toggle] : cases) {
        // One defaults object is switched between the modes for every action, so a hint remembered
        // from an earlier call would show the wrong text.
        ASSERT_TRUE(defaults->set("mac.recordMode", std::string("hold")).ok());
        EXPECT_EQ(action.usageHint(defaults), hold);
        ASSERT_TRUE(defaults->set("mac.recordMode", std::string("toggle")).ok());
        EXPECT_EQ(action.usageHint(defaults), toggle);
    }
}

TEST(RecordModeLoad, OnlyExactlyHoldIsHold) {
    auto defaults = std::make_shared<MemoryDefaults>();
    EXPECT_EQ(RecordMode::load(defaults), RecordMode::toggle);  // no value
    EXPECT_EQ(RecordMode::load(nullptr), RecordMode::toggle);   // no domain
    // Anything but the exact text falls back to toggle without an error: other case, a leading
    // space, an empty text, and values of another type, even bytes that spell "hold".
    const std::pair<Value, RecordMode::Case> cases[] = {
        {std::string("hold"), RecordMode::hold},     {std::string("Hold"), RecordMode::toggle},
        {std::string("HOLD"), RecordMode::toggle},   {std::string(" hold"), RecordMode::toggle},
        {std::string("toggle"), RecordMode::toggle}, {std::string(""), RecordMode::toggle},
        {Data{"hold"}, RecordMode::toggle},          {true, RecordMode::toggle},
    };
    for (const auto& [value, mode] : cases) {
        ASSERT_TRUE(defaults->set("mac.recordMode", value).ok());
        EXPECT_EQ(RecordMode::load(defaults), mode);
    }
    EXPECT_EQ(RecordMode(RecordMode::hold).detail(), "按住说话，松开结束");
    EXPECT_EQ(RecordMode(RecordMode::toggle).detail(), "按一下开始，再按一下结束");
    EXPECT_EQ(RecordMode(RecordMode::hold).rawValue(), "hold");
    EXPECT_EQ(RecordMode::fromRawValue("toggle"), RecordMode::toggle);
}

}  // namespace
}  // namespace tavik::app
