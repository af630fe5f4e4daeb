// A key combination: a macOS virtual key code and macOS modifier flag bits. Stored bindings and
// the shortcut engine work in these codes on every platform; the X11 layer maps at its boundary.
#pragma once

#include "base/json.h"
#include "base/result.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::app {

struct Shortcut {
    // Modifier flag bits of a combination (the device-independent bits of an event's flags).
    static constexpr std::uint64_t control = 0x40000;
    static constexpr std::uint64_t option = 0x80000;
    static constexpr std::uint64_t shift = 0x20000;
    static constexpr std::uint64_t command = 0x100000;
    static constexpr std::uint64_t function = 0x800000;

    std::uint16_t keyCode = 0;
    std::uint64_t modifiers = 0;  // any set of the four above; 0 for a modifier key alone

    bool operator==(const Shortcut&) const = default;

    enum class Side { left, right };

    // A key that can be a shortcut on its own.
    struct ModifierKey {
        std::uint64_t deviceMask;  // the side-specific bit of the key in an event's flags
        std::uint64_t family;      // the device-independent bit of its modifier
        std::string_view symbol;
        std::optional<Side> side;
        bool operator==(const ModifierKey&) const = default;
    };

    // Keyed by key code: the left and right Command, Option, Control and Shift keys, and fn (63).
    static const std::map<std::uint16_t, ModifierKey>& modifierKeys();
    // The same table without a map lookup; nullptr for any other key.
    static const ModifierKey* modifierKey(std::uint16_t keyCode);
    // F1 to F20; also the keys that may be captured without a modifier.
    static const std::map<std::uint16_t, std::string_view>& functionKeyNames();
    static const std::map<std::uint16_t, std::string_view>& specialKeySymbols();

    // Keycap labels in display order (names from key_names.h): one label for a modifier key alone
    // ("右 Alt", "fn"); else Ctrl Alt Shift Super for the modifiers that are set, then the key's label.
    std::vector<std::string> keyLabels() const;
    // The function key name, else the named key ("Enter", "Esc", "Num 1"), else the layout's label,
    // else a Japanese keyboard key's name ("Muhenkan"), else "#" and the code in decimal.
    static std::string keyLabel(std::uint16_t keyCode);
    // The character of the process's installed keyboard layout on the key, in upper case; none
    // when no layout is installed or the key has no character.
    static std::optional<std::string> layoutLabel(std::uint16_t keyCode);

    // {"keyCode": <integer>, "modifiers": <integer>}. Reading refuses a key code beyond 16 bits,
    // a negative or fractional number and a missing member.
    base::OrderedJson toJson() const;
    [[nodiscard]] static base::Result<Shortcut, base::JsonError> fromJson(const base::Json& value,
                                                                          std::string path = "$");
};

}  // namespace tavik::app

template <>
struct std::hash<tavik::app::Shortcut> {
    std::size_t operator()(const tavik::app::Shortcut& s) const noexcept {
        std::size_t h = std::hash<std::uint64_t>()(s.modifiers);
        return h ^ (std::hash<std::uint16_t>()(s.keyCode) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};
