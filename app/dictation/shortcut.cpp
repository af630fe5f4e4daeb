#include "app/dictation/shortcut.h"

#include "os/keys/key_layout.h"

#include <array>

namespace tavik::app {
namespace {

using ModifierKey = Shortcut::ModifierKey;
using Side = Shortcut::Side;

constexpr std::size_t kKeyCodes = 128;  // every modifier key code is below this

const std::array<const ModifierKey*, kKeyCodes>& modifierIndex() {
    static const auto index = [] {
        std::array<const ModifierKey*, kKeyCodes> a{};
        for (const auto& [code, key] : Shortcut::modifierKeys()) a[code] = &key;
        return a;
    }();
    return index;
}

}  // namespace

const std::map<std::uint16_t, ModifierKey>& Shortcut::modifierKeys() {
    static const std::map<std::uint16_t, ModifierKey> keys = {
        {55, {0x8, command, "⌘", Side::left}},     {54, {0x10, command, "⌘", Side::right}},
        {58, {0x20, option, "⌥", Side::left}},     {61, {0x40, option, "⌥", Side::right}},
        {59, {0x1, control, "⌃", Side::left}},     {62, {0x2000, control, "⌃", Side::right}},
        {56, {0x2, shift, "⇧", Side::left}},       {60, {0x4, shift, "⇧", Side::right}},
        {63, {0x800000, function, "fn", std::nullopt}},
    };
    return keys;
}

const ModifierKey* Shortcut::modifierKey(std::uint16_t keyCode) {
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
    static const std::map<std::uint16_t, std::string_view> symbols = {
        {49, "Space"}, {36, "↩"}, {48, "⇥"},  {53, "⎋"},  {51, "⌫"},  {117, "⌦"}, {123, "←"},
        {124, "→"},    {126, "↑"}, {125, "↓"}, {115, "↖"}, {119, "↘"}, {116, "⇞"}, {121, "⇟"},
    };
    return symbols;
}

std::vector<std::string> Shortcut::keyLabels() const {
    if (const ModifierKey* key = modifierKey(keyCode)) {
        if (!key->side) return {std::string(key->symbol)};
        return {(*key->side == Side::left ? "左 " : "右 ") + std::string(key->symbol)};
    }
    std::vector<std::string> labels;
    if (modifiers & control) labels.emplace_back("⌃");
    if (modifiers & option) labels.emplace_back("⌥");
    if (modifiers & shift) labels.emplace_back("⇧");
    if (modifiers & command) labels.emplace_back("⌘");
    labels.push_back(keyLabel(keyCode));
    return labels;
}

std::string Shortcut::keyLabel(std::uint16_t keyCode) {
    if (auto it = functionKeyNames().find(keyCode); it != functionKeyNames().end()) return std::string(it->second);
    if (auto it = specialKeySymbols().find(keyCode); it != specialKeySymbols().end()) return std::string(it->second);
    if (auto label = layoutLabel(keyCode)) return *label;
    return "#" + std::to_string(keyCode);
}

std::optional<std::string> Shortcut::layoutLabel(std::uint16_t keyCode) {
    auto layout = os::keys::installed_key_layout();
    if (!layout) return std::nullopt;
    return layout->label(keyCode);
}

base::OrderedJson Shortcut::toJson() const {
    base::OrderedJson j = base::OrderedJson::object();
    j["keyCode"] = keyCode;
    j["modifiers"] = modifiers;
    return j;
}

base::Result<Shortcut, base::JsonError> Shortcut::fromJson(const base::Json& value, std::string path) {
    auto reader = TAVIK_TRY(base::JsonObjectReader::of(value, std::move(path)));
    std::uint64_t code = TAVIK_TRY(reader.get_uint64("keyCode"));
    if (code > 0xFFFF) {
        return base::failure(base::JsonError{base::JsonError::Kind::out_of_range, base::JsonError::npos,
                                             reader.path_of("keyCode"), "uint16", "integer"});
    }
    std::uint64_t modifiers = TAVIK_TRY(reader.get_uint64("modifiers"));
    return Shortcut{static_cast<std::uint16_t>(code), modifiers};
}

}  // namespace tavik::app
