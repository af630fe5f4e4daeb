/*
 * Holds the key tables behind a shortcut and turns a shortcut into keycap labels and JSON. The
 * tables are built on first use and not changed afterwards, so references and pointers into them
 * stay valid. keyLabels treats a lone modifier key and a combination differently, and leaves the
 * naming of a combination's main key to keyLabel, which goes through the tables and the installed
 * keyboard layout.
 */
#include "app/dictation/shortcut.h"

#include "app/dictation/key_names.h"
#include "os/keys/key_layout.h"

#include <array>

namespace tavik::app {
namespace {

using ModifierKey = Shortcut::ModifierKey;
using Side = Shortcut::Side;

constexpr std::size_t kKeyCodes = 128;  // every modifier key code is below this

// An array over the map for quick lookup by key code; codes that are no modifier stay null.
const std::array<const ModifierKey*, kKeyCodes>& modifierIndex() {
    static const auto index = [] {
        std::array<const ModifierKey*, kKeyCodes> a{};
        for (const auto& [code, key] : Shortcut::modifierKeys()) a[code] = &key;
        return a;
    }();
    return index;
}

}  // namespace

// Each entry gives the key's own device bit, its side-independent flag, its label and its side. fn
// has no side, and its device bit equals its flag bit in key_names.h.
const std::map<std::uint16_t, ModifierKey>& Shortcut::modifierKeys() {
    static const std::map<std::uint16_t, ModifierKey> keys = {
        {55, {0x8, command, keys::super, Side::left}},   {54, {0x10, command, keys::super, Side::right}},
        {58, {0x20, option, keys::alt, Side::left}},     {61, {0x40, option, keys::alt, Side::right}},
        {59, {0x1, control, keys::ctrl, Side::left}},    {62, {0x2000, control, keys::ctrl, Side::right}},
        {56, {0x2, shift, keys::shift, Side::left}},     {60, {0x4, shift, keys::shift, Side::right}},
        {63, {0x800000, function, keys::fn, std::nullopt}},
    };
    return keys;
}

const ModifierKey* Shortcut::modifierKey(std::uint16_t keyCode) {
    // The bound check comes first, since stored key codes may go up to 0xFFFF.
    return keyCode < kKeyCodes ? modifierIndex()[keyCode] : nullptr;
}

const std::map<std::uint16_t, std::string_view>& Shortcut::functionKeyNames() {
    static const std::map<std::uint16_t, std::string_view> names = {
        {122, "F1"},  {120, "F2"},  {99, "F3"},   {118, "F4"},  {96, "F5"},   {97, "F6"},   {98, "F7"},
        {100, "F8"},  {101, "F9"},  {109, "F10"}, {103, "F11"}, {111, "F12"}, {105, "F13"}, {107, "F14"},
        {113, "F15"}, {106, "F16"}, {64, "F17"},  {79, "F18"},  {80, "F19"},  {90, "F20"},
    };
    return names;
}

const std::map<std::uint16_t, std::string_view>& Shortcut::specialKeySymbols() {
    static const std::map<std::uint16_t, std::string_view> symbols = [] {
        std::map<std::uint16_t, std::string_view> m;
        for (const auto& key : keys::namedKeys) m.emplace(key.keyCode, key.label);
        return m;
    }();
    return symbols;
}

std::vector<std::string> Shortcut::keyLabels() const {
    // A modifier key as the shortcut itself gets a single label and `modifiers` is ignored: code
    // 61 gives "右 Alt", code 63 plain "fn".
    if (const ModifierKey* key = modifierKey(keyCode)) {
        if (!key->side) return {std::string(key->symbol)};
        return {std::string(*key->side == Side::left ? keys::leftPrefix : keys::rightPrefix) + std::string(key->symbol)};
    }
    std::vector<std::string> labels;
    // The table's order sets the order of the labels, and a held fn is left out: modifiers 0xC0000
    // with code 49 give "Ctrl", "Alt", "Space".
    for (const auto& m : keys::modifierNames)
        if (m.family != function && (modifiers & m.family)) labels.emplace_back(m.label);
    labels.push_back(keyLabel(keyCode));
    return labels;
}

// The order of the lookups matters. Named keys come before the layout, so keypad code 83 reads
// "Num 1" and not like the main row's key; layoutKeys come after it, so they serve only where the
// layout has no character. A code that nothing names shows its number, as in "#200".
std::string Shortcut::keyLabel(std::uint16_t keyCode) {
    if (auto it = functionKeyNames().find(keyCode); it != functionKeyNames().end()) return std::string(it->second);
    if (auto it = specialKeySymbols().find(keyCode); it != specialKeySymbols().end()) return std::string(it->second);
    if (auto label = layoutLabel(keyCode)) return *label;
    for (const auto& key : keys::layoutKeys)
        if (key.keyCode == keyCode) return std::string(key.label);
    std::string label = "#";
    label += std::to_string(keyCode);
    return label;
}

std::optional<std::string> Shortcut::layoutLabel(std::uint16_t keyCode) {
    auto layout = os::keys::installed_key_layout();
    // Without an installed layout, keyLabel goes on to its fallback names.
    if (!layout) return std::nullopt;
    return layout->label(keyCode);
}

// fromJson reads these same two names; changing one here alone would make saved shortcuts
// unreadable.
base::OrderedJson Shortcut::toJson() const {
    base::OrderedJson j = base::OrderedJson::object();
    j["keyCode"] = keyCode;
    j["modifiers"] = modifiers;
    return j;
}

base::Result<Shortcut, base::JsonError> Shortcut::fromJson(const base::Json& value, std::string path) {
    auto reader = TAVIK_TRY(base::JsonObjectReader::of(value, std::move(path)));
    std::uint64_t code = TAVIK_TRY(reader.get_uint64("keyCode"));
    // Must precede the narrowing cast: 65536 would otherwise wrap to 0 and load as a different
    // key.
    if (code > 0xFFFF) {
        return base::failure(base::JsonError{base::JsonError::Kind::out_of_range, base::JsonError::npos,
                                             reader.path_of("keyCode"), "uint16", "integer"});
    }
    std::uint64_t modifiers = TAVIK_TRY(reader.get_uint64("modifiers"));
    return Shortcut{static_cast<std::uint16_t>(code), modifiers};
}

}  // namespace tavik::app
