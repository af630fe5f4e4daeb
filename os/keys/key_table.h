// The key-code table between the PC keyboard (Linux evdev codes, X11 keycodes) and the macOS
// virtual key codes in which shortcuts are stored and judged. The codes are positional: a row
// names a physical key, not the character the active layout puts on it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace tavik::os::keys {

struct KeyCodes {
    std::uint16_t evdev;  // KEY_* of <linux/input-event-codes.h>
    std::uint16_t mac;    // macOS virtual key code (ANSI positions)
};

// X11 keycodes are the evdev codes shifted by this amount.
inline constexpr std::uint32_t x11_keycode_offset = 8;

// Every row; no evdev code and no macOS code appears twice.
std::span<const KeyCodes> key_table();

std::optional<std::uint16_t> mac_from_evdev(std::uint16_t evdev);
std::optional<std::uint16_t> evdev_from_mac(std::uint16_t mac);
// An X11 keycode below the offset, or one with no row, has no macOS code.
std::optional<std::uint16_t> mac_from_x11(std::uint32_t keycode);
std::optional<std::uint32_t> x11_from_mac(std::uint16_t mac);

}  // namespace tavik::os::keys
