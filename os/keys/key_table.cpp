// The PC keys and their macOS positional codes. fn (63) has no PC key and so no row.
#include "os/keys/key_table.h"

#include <linux/input-event-codes.h>

#include <array>

namespace tavik::os::keys {
namespace {

// Rows may stand in any order, as Index places each by its codes. A new row needs an evdev code
// below 256 and a macOS code below 128, neither used by another row: a repeated code would
// overwrite the earlier entry in one direction and break the round trip.
constexpr KeyCodes kRows[] = {
    // letters
    {KEY_A, 0}, {KEY_S, 1}, {KEY_D, 2}, {KEY_F, 3}, {KEY_H, 4}, {KEY_G, 5}, {KEY_Z, 6},
    {KEY_X, 7}, {KEY_C, 8}, {KEY_V, 9}, {KEY_B, 11}, {KEY_Q, 12}, {KEY_W, 13}, {KEY_E, 14},
    {KEY_R, 15}, {KEY_Y, 16}, {KEY_T, 17}, {KEY_O, 31}, {KEY_U, 32}, {KEY_I, 34}, {KEY_P, 35},
    {KEY_L, 37}, {KEY_J, 38}, {KEY_K, 40}, {KEY_N, 45}, {KEY_M, 46},
    // digits
    {KEY_1, 18}, {KEY_2, 19}, {KEY_3, 20}, {KEY_4, 21}, {KEY_6, 22}, {KEY_5, 23}, {KEY_9, 25},
    {KEY_7, 26}, {KEY_8, 28}, {KEY_0, 29},
    // punctuation
    {KEY_EQUAL, 24}, {KEY_MINUS, 27}, {KEY_RIGHTBRACE, 30}, {KEY_LEFTBRACE, 33},
    {KEY_APOSTROPHE, 39}, {KEY_SEMICOLON, 41}, {KEY_BACKSLASH, 42}, {KEY_COMMA, 43},
    {KEY_SLASH, 44}, {KEY_DOT, 47}, {KEY_GRAVE, 50}, {KEY_102ND, 10},
    // editing and navigation
    {KEY_ENTER, 36}, {KEY_TAB, 48}, {KEY_SPACE, 49}, {KEY_BACKSPACE, 51}, {KEY_ESC, 53},
    {KEY_DELETE, 117}, {KEY_INSERT, 114}, {KEY_HOME, 115}, {KEY_END, 119}, {KEY_PAGEUP, 116},
    {KEY_PAGEDOWN, 121}, {KEY_LEFT, 123}, {KEY_RIGHT, 124}, {KEY_DOWN, 125}, {KEY_UP, 126},
    {KEY_COMPOSE, 110},
    // modifiers (Command is Super, Option is Alt) and Caps Lock
    {KEY_LEFTMETA, 55}, {KEY_RIGHTMETA, 54}, {KEY_LEFTALT, 58}, {KEY_RIGHTALT, 61},
    {KEY_LEFTCTRL, 59}, {KEY_RIGHTCTRL, 62}, {KEY_LEFTSHIFT, 56}, {KEY_RIGHTSHIFT, 60},
    {KEY_CAPSLOCK, 57},
    // function keys
    {KEY_F1, 122}, {KEY_F2, 120}, {KEY_F3, 99}, {KEY_F4, 118}, {KEY_F5, 96}, {KEY_F6, 97},
    {KEY_F7, 98}, {KEY_F8, 100}, {KEY_F9, 101}, {KEY_F10, 109}, {KEY_F11, 103}, {KEY_F12, 111},
    {KEY_F13, 105}, {KEY_F14, 107}, {KEY_F15, 113}, {KEY_F16, 106}, {KEY_F17, 64}, {KEY_F18, 79},
    {KEY_F19, 80}, {KEY_F20, 90},
    // keypad (Num Lock sits where the Mac keypad has Clear)
    {KEY_KP0, 82}, {KEY_KP1, 83}, {KEY_KP2, 84}, {KEY_KP3, 85}, {KEY_KP4, 86}, {KEY_KP5, 87},
    {KEY_KP6, 88}, {KEY_KP7, 89}, {KEY_KP8, 91}, {KEY_KP9, 92}, {KEY_KPDOT, 65},
    {KEY_KPASTERISK, 67}, {KEY_KPPLUS, 69}, {KEY_NUMLOCK, 71}, {KEY_KPSLASH, 75},
    {KEY_KPENTER, 76}, {KEY_KPMINUS, 78}, {KEY_KPEQUAL, 81},
    // media keys
    {KEY_VOLUMEUP, 72}, {KEY_VOLUMEDOWN, 73}, {KEY_MUTE, 74},
    // Japanese keyboards
    {KEY_YEN, 93}, {KEY_RO, 94}, {KEY_KPJPCOMMA, 95}, {KEY_MUHENKAN, 102}, {KEY_HENKAN, 104},
};

// Marks an entry without a row. Zero cannot serve, since it is the macOS code of KEY_A.
constexpr std::uint16_t kNone = 0xFFFF;
constexpr std::size_t kMacCodes = 128;   // macOS virtual key codes are below 128
constexpr std::size_t kEvdevCodes = 256;  // every row's evdev code is below 256

// The rows turned into two arrays, one per direction, so that a lookup is a single read instead of
// a search. KEY_E (18) with macOS code 14 fills mac_of_evdev[18] = 14 and evdev_of_mac[14] = 18.
struct Index {
    std::array<std::uint16_t, kEvdevCodes> mac_of_evdev{};
    std::array<std::uint16_t, kMacCodes> evdev_of_mac{};
    constexpr Index() {
        // Both fills come before the rows are written; afterwards they would wipe them.
        mac_of_evdev.fill(kNone);
        evdev_of_mac.fill(kNone);
        for (const auto& row : kRows) {
            mac_of_evdev[row.evdev] = row.mac;
            evdev_of_mac[row.mac] = row.evdev;
        }
    }
};

// Built at compile time, so it is ready before any static initialiser runs. A row whose code lies
// outside its array stops the build, because constant evaluation rejects the out-of-range write.
constexpr Index kIndex;

}  // namespace

// The span refers to a static array and stays valid for the life of the program.
std::span<const KeyCodes> key_table() { return kRows; }

std::optional<std::uint16_t> mac_from_evdev(std::uint16_t evdev) {
    // The bounds test must come first, as it guards the array read after it.
    if (evdev >= kEvdevCodes || kIndex.mac_of_evdev[evdev] == kNone) return std::nullopt;
    return kIndex.mac_of_evdev[evdev];
}

std::optional<std::uint16_t> evdev_from_mac(std::uint16_t mac) {
    // Code 63 is in range but has no row, so it ends at kNone; 128 and above stop at the bounds
    // test.
    if (mac >= kMacCodes || kIndex.evdev_of_mac[mac] == kNone) return std::nullopt;
    return kIndex.evdev_of_mac[mac];
}

std::optional<std::uint16_t> mac_from_x11(std::uint32_t keycode) {
    // The first test keeps the unsigned subtraction from wrapping for keycodes 0 to 7. The second
    // must precede the narrowing to 16 bits: 65562 minus 8 is 65554, which would be cut to 18 and
    // pass for KEY_E.
    if (keycode < x11_keycode_offset || keycode - x11_keycode_offset >= kEvdevCodes) return std::nullopt;
    return mac_from_evdev(static_cast<std::uint16_t>(keycode - x11_keycode_offset));
}

// The reverse of mac_from_x11: macOS 14 gives evdev 18 and so keycode 26.
std::optional<std::uint32_t> x11_from_mac(std::uint16_t mac) {
    auto evdev = evdev_from_mac(mac);
    if (!evdev) return std::nullopt;
    return std::uint32_t{*evdev} + x11_keycode_offset;
}

}  // namespace tavik::os::keys
