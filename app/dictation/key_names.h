// Key names as Linux keyboards and desktops print them. Every keycap and every text that names a
// key takes its words from here; stored bindings keep their key codes and flag bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::app::keys {

// One label per modifier, by its device-independent flag bit (Shortcut::control ...).
inline constexpr std::string_view ctrl = "Ctrl";
inline constexpr std::string_view alt = "Alt";
inline constexpr std::string_view shift = "Shift";
inline constexpr std::string_view super = "Super";
inline constexpr std::string_view fn = "fn";

// A modifier key of one side: "右 Alt", "左 Ctrl".
inline constexpr std::string_view leftPrefix = "左 ";
inline constexpr std::string_view rightPrefix = "右 ";

struct ModifierName {
    std::uint64_t family;
    std::string_view label;
};

// In the order a combination lists them (Ctrl Alt Shift Super, then the key).
inline constexpr std::array<ModifierName, 5> modifierNames{{
    {0x40000, ctrl},
    {0x80000, alt},
    {0x20000, shift},
    {0x100000, super},
    {0x800000, fn},
}};

// The label of a modifier flag bit; "" for anything else.
constexpr std::string_view modifierLabel(std::uint64_t family) {
    for (const auto& m : modifierNames)
        if (m.family == family) return m.label;
    return {};
}

// Keys without a character, and the keypad's (named apart from the main rows' keys of the same
// character), by macOS virtual key code (the stored code).
struct NamedKey {
    std::uint16_t keyCode;
    std::string_view label;
};
inline constexpr std::array<NamedKey, 38> namedKeys{{
    {49, "Space"},
    {36, "Enter"},
    {48, "Tab"},
    {53, "Esc"},
    {51, "Backspace"},
    {117, "Delete"},
    {114, "Insert"},
    {123, "←"},
    {124, "→"},
    {126, "↑"},
    {125, "↓"},
    {115, "Home"},
    {119, "End"},
    {116, "PgUp"},
    {121, "PgDn"},
    {110, "Menu"},
    {71, "Num Lock"},
    {82, "Num 0"},
    {83, "Num 1"},
    {84, "Num 2"},
    {85, "Num 3"},
    {86, "Num 4"},
    {87, "Num 5"},
    {88, "Num 6"},
    {89, "Num 7"},
    {91, "Num 8"},
    {92, "Num 9"},
    {65, "Num ."},
    {95, "Num ,"},
    {67, "Num *"},
    {69, "Num +"},
    {75, "Num /"},
    {78, "Num -"},
    {81, "Num ="},
    {76, "Num Enter"},
    {72, "Volume Up"},
    {73, "Volume Down"},
    {74, "Mute"},
}};

// Keys that print a character on some layouts only (Japanese keyboards' extra keys): the layout's
// character where it has one, else this name.
inline constexpr std::array<NamedKey, 4> layoutKeys{{
    {93, "Yen"},
    {94, "Ro"},
    {102, "Muhenkan"},
    {104, "Henkan"},
}};

// The keycaps as one phrase: "右 Alt", "Ctrl Alt E".
inline std::string capsText(const std::vector<std::string>& labels) {
    std::string out;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (i) out += ' ';
        out += labels[i];
    }
    return out;
}

// A combination quoted in running text: "Ctrl+A".
inline std::string comboText(const std::vector<std::string>& labels) {
    std::string out;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (i) out += '+';
        out += labels[i];
    }
    return out;
}

// Texts fixed at compile time that quote key names: the pieces, joined.
template <std::size_t N>
struct FixedText {
    std::array<char, N> chars{};
    std::size_t size = 0;
    constexpr std::string_view view() const { return {chars.data(), size}; }
};

template <const std::string_view&... Parts>
inline constexpr auto fixedText = [] {
    FixedText<(Parts.size() + ... + 1)> text;
    for (std::string_view part : {Parts...})
        for (char c : part) text.chars[text.size++] = c;
    return text;
}();

// `Parts` joined, as a string_view over static storage.
template <const std::string_view&... Parts>
inline constexpr std::string_view joined = fixedText<Parts...>.view();

// Key names that texts quote.
inline constexpr std::string_view plus = "+";
inline constexpr std::string_view space = " ";
inline constexpr std::string_view letterA = "A";
inline constexpr std::string_view letterE = "E";
inline constexpr std::string_view selectAll = joined<ctrl, plus, letterA>;             // "Ctrl+A"
inline constexpr std::string_view rightAlt = joined<rightPrefix, alt>;                   // "右 Alt"
inline constexpr std::string_view ctrlAltE = joined<ctrl, space, alt, space, letterE>;  // "Ctrl Alt E"

}  // namespace tavik::app::keys
