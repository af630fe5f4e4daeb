// The key-code table and layout labels over the real xkbcommon keymaps of xkb-data.
#include "os/keys/key_layout.h"
#include "os/keys/key_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tavik::os::keys {
namespace {

// Checks that the table is one-to-one, which the two lookup arrays rely on: a repeated code would
// leave an earlier row unreachable in one direction.
TEST(KeyTable, EveryRowRoundTripsAndNoCodeAppearsTwice) {
    std::set<std::uint16_t> evdev, mac;
    for (const auto& row : key_table()) {
        // insert reports false in `second` when the code was already in the set.
        EXPECT_TRUE(evdev.insert(row.evdev).second) << "evdev " << row.evdev;
        EXPECT_TRUE(mac.insert(row.mac).second) << "mac " << row.mac;
        EXPECT_EQ(mac_from_evdev(row.evdev), row.mac);
        EXPECT_EQ(evdev_from_mac(row.mac), row.evdev);
        EXPECT_EQ(evdev_from_mac(*mac_from_evdev(row.evdev)), row.evdev);
        EXPECT_EQ(mac_from_x11(*x11_from_mac(row.mac)), row.mac);
    }
    // A lower bound, so rows can be added freely while losing a block such as the letters fails.
    EXPECT_GE(key_table().size(), 110u);
}

// X11 keycodes as measured on an Xvfb server with the evdev rules.
TEST(KeyTable, MeasuredX11KeycodesMapAsFound) {
    struct Case {
        std::uint32_t x11;
        std::uint16_t mac;
    };
    // Each keycode less 8 is the evdev code: 108 gives 100, KEY_RIGHTALT, which is macOS 61, and
    // 67 gives 59, KEY_F1, which is macOS 122.
    for (auto [x11, mac] : {Case{108, 61}, Case{134, 54}, Case{9, 53}, Case{26, 14}, Case{28, 17}, Case{66, 57},
                            Case{67, 122}}) {
        EXPECT_EQ(mac_from_x11(x11), mac) << x11;
        EXPECT_EQ(x11_from_mac(mac), x11) << mac;
    }
}

TEST(KeyTable, CodesWithoutAKey) {
    EXPECT_EQ(evdev_from_mac(63), std::nullopt);  // fn
    EXPECT_EQ(x11_from_mac(63), std::nullopt);
    // Equal to the table's own "no row" mark, but stopped by the range check.
    EXPECT_EQ(evdev_from_mac(0xFFFF), std::nullopt);
    EXPECT_EQ(mac_from_x11(0), std::nullopt);
    // The last keycode below the offset, where subtracting 8 without a check would wrap.
    EXPECT_EQ(mac_from_x11(7), std::nullopt);
    EXPECT_EQ(mac_from_x11(0xFFFFFFFF), std::nullopt);
    EXPECT_EQ(mac_from_evdev(0), std::nullopt);  // KEY_RESERVED
}

// ADD_FAILURE records the error without ending the test, so callers check the returned pointer
// with ASSERT_TRUE before using it.
std::shared_ptr<const KeyLayout> named(const std::string& layout) {
    KeymapNames names;
    names.layout = layout;
    auto r = KeyLayout::from_names(names);
    if (!r) ADD_FAILURE() << r.error().message;
    return r ? std::move(r).value() : nullptr;
}

TEST(KeyLayout, UsLabelsEveryLetterAndDigitKeyAsItsCharacter) {
    auto us = named("us");
    ASSERT_TRUE(us);
    EXPECT_EQ(us->ascii_group(), 0u);
    // The ANSI positions of the macOS key codes.
    const std::pair<std::uint16_t, const char*> keys[] = {
        {0, "A"},  {11, "B"}, {8, "C"},  {2, "D"},  {14, "E"}, {3, "F"},  {5, "G"},  {4, "H"},  {34, "I"},
        {38, "J"}, {40, "K"}, {37, "L"}, {46, "M"}, {45, "N"}, {31, "O"}, {35, "P"}, {12, "Q"}, {15, "R"},
        {1, "S"},  {17, "T"}, {32, "U"}, {9, "V"},  {13, "W"}, {7, "X"},  {16, "Y"}, {6, "Z"},  {29, "0"},
        {18, "1"}, {19, "2"}, {20, "3"}, {21, "4"}, {23, "5"}, {22, "6"}, {26, "7"}, {28, "8"}, {25, "9"},
        {27, "-"}, {24, "="}, {33, "["}, {30, "]"}, {42, "\\"}, {41, ";"}, {39, "'"}, {50, "`"}, {43, ","},
        {47, "."}, {44, "/"},
    };
    // Compares an optional string with the text, so a missing label fails as well as a wrong one.
    for (auto [code, label] : keys) EXPECT_EQ(us->label(code), label) << code;
}

TEST(KeyLayout, KeysWithoutACharacterHaveNoLabel) {
    auto us = named("us");
    ASSERT_TRUE(us);
    // 63 and 127 lie inside the label array but have no row in the key table; 200 lies past its
    // 128 entries.
    for (std::uint16_t code : {49, 48, 36, 122, 57, 61, 55, 63, 127, 200}) {
        EXPECT_EQ(us->label(code), std::nullopt) << code;  // Space trims to nothing; F1, modifiers, no key
    }
}

TEST(KeyLayout, LabelsComeFromTheFirstAsciiCapableGroupInUpperCase) {
    auto ru_us = named("ru,us");
    ASSERT_TRUE(ru_us);
    // Group 0 is the Russian one, whose letter keys give Cyrillic, so the search moves on to group
    // 1.
    EXPECT_EQ(ru_us->ascii_group(), 1u);
    EXPECT_EQ(ru_us->label(14), "E");

    auto ru = named("ru");
    ASSERT_TRUE(ru);
    // With no other group to fall back on, even the letter keys stay without a label.
    EXPECT_EQ(ru->ascii_group(), std::nullopt);
    EXPECT_EQ(ru->label(14), std::nullopt);

    auto de = named("de");
    ASSERT_TRUE(de);
    EXPECT_EQ(de->label(16), "Z");   // the Y position
    // The ASCII test looks only at the 26 letter keys, so "ö" on the semicolon key does not
    // disqualify the German group.
    EXPECT_EQ(de->label(41), "Ö");   // upper case beyond ASCII

    auto fr = named("fr");
    ASSERT_TRUE(fr);
    // The group passes although the M position gives a comma, since punctuation is printable ASCII
    // too.
    EXPECT_EQ(fr->label(0), "Q");    // AZERTY
}

TEST(KeyLayout, UnknownLayoutIsAnError) {
    KeymapNames names;
    names.layout = "no-such-layout";
    EXPECT_FALSE(KeyLayout::from_names(names).ok());
}

TEST(KeyLayout, InstalledLayoutIsTheProcessOne) {
    // The installed layout is shared by the whole process, so this holds only if the tests that
    // ran earlier uninstalled theirs.
    EXPECT_EQ(installed_key_layout(), nullptr);
    auto us = named("us");
    install_key_layout(us);
    // Compares pointers: the very object installed comes back, not an equal copy.
    EXPECT_EQ(installed_key_layout(), us);
    install_key_layout(nullptr);
    EXPECT_EQ(installed_key_layout(), nullptr);
}

// Without a display's layout the built-in US one names the keys; it never replaces one.
TEST(KeyLayout, BuiltInLayoutOnlyWhenNoneIsInstalled) {
    // Succeeds only while nothing is installed, so this test too needs an empty start.
    ASSERT_TRUE(install_built_in_key_layout());
    auto builtIn = installed_key_layout();
    ASSERT_NE(builtIn, nullptr);
    EXPECT_EQ(builtIn->label(14), "E");
    EXPECT_EQ(builtIn->label(17), "T");
    EXPECT_EQ(builtIn->label(127), std::nullopt);  // no PC key: the caller's "#127"
    EXPECT_FALSE(install_built_in_key_layout());
    // The refused call must leave the same object in place, not a freshly built US layout.
    EXPECT_EQ(installed_key_layout(), builtIn);

    auto fr = named("fr");
    install_key_layout(fr);  // the display's, read later
    EXPECT_FALSE(install_built_in_key_layout());
    EXPECT_EQ(installed_key_layout(), fr);
    // Leaves nothing installed for other tests in the same process.
    install_key_layout(nullptr);
}

}  // namespace
}  // namespace tavik::os::keys
