// Key labels from the keyboard layout: the character the layout puts on a key, as a shortcut
// keycap shows it ("E" for macOS key 14 on a US layout). Built over xkbcommon, either from
// rules/model/layout names or from a keymap the caller already holds (the X server's).
#pragma once

#include "base/result.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct xkb_keymap;

namespace tavik::os::keys {

struct KeymapNames {
    std::string rules = "evdev";
    std::string model = "pc105";
    std::string layout = "us";
    std::string variant;
    std::string options;
};

struct KeyLayoutError {
    std::string message;
    bool operator==(const KeyLayoutError&) const = default;
};

// Immutable once built: every label is worked out up front, so one layout may be read from any
// thread.
class KeyLayout {
public:
    [[nodiscard]] static base::Result<std::shared_ptr<const KeyLayout>, KeyLayoutError> from_names(
        const KeymapNames& names);
    // Reads `keymap` during the call only; the caller keeps its reference.
    static std::shared_ptr<const KeyLayout> from_keymap(xkb_keymap* keymap);

    // The label of a macOS key code: from the first layout (group) whose letter keys give ASCII,
    // the key's unshifted character, trimmed of white space and in upper case. None for a key
    // without a character, a code with no PC key, or when no group is ASCII-capable.
    std::optional<std::string> label(std::uint16_t mac_key_code) const;

    // The group the labels come from; none when no group is ASCII-capable.
    std::optional<std::uint32_t> ascii_group() const { return ascii_group_; }

private:
    KeyLayout() = default;
    std::array<std::optional<std::string>, 128> labels_;
    std::optional<std::uint32_t> ascii_group_;
};

// The layout of this process, which `Shortcut::layoutLabel` reads. Nothing is installed at start;
// the app installs the display's layout and tests a named one. nullptr uninstalls.
void install_key_layout(std::shared_ptr<const KeyLayout> layout);
std::shared_ptr<const KeyLayout> installed_key_layout();
// For a display that gives no layout (offscreen, Wayland): installs the US layout of the default
// names unless a layout is already installed; a display's layout read later replaces it. True
// when it installed one.
bool install_built_in_key_layout();

}  // namespace tavik::os::keys
