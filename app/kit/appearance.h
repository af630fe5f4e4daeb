// The window appearance and the palette every kit view paints with.
//
// Colours come from the design tokens' light/dark pairs and are resolved when a view paints, so
// switching the appearance is a repaint, not a rebuild. Qt 6.4 has no colour-scheme API, so the
// appearance is kept here: the stored setting forces light or dark, "system" asks the desktop
// portal's color-scheme and, when no portal answers, the lightness of the platform's palette.
#pragma once

#include "os/defaults/defaults.h"
#include "platform/design/design_tokens.h"

#include <QColor>

#include <array>
#include <optional>
#include <string_view>

class QPalette;

namespace tavik::app::kit {

using Pair = platform::DesignTokens::Pair;

class MacAppearance {
public:
    enum class Case { system, light, dark };

    static const MacAppearance system;
    static const MacAppearance light;
    static const MacAppearance dark;
    static const std::array<MacAppearance, 3> allCases;

    constexpr MacAppearance(Case value) : value_(value) {}
    constexpr Case value() const { return value_; }
    bool operator==(const MacAppearance&) const = default;

    std::string_view rawValue() const;
    // "light" and "dark" exactly; anything else, letter case included, is system.
    static MacAppearance fromStored(std::optional<std::string_view> text);
    // The standard-defaults string "mac.appearance".
    static MacAppearance stored(os::defaults::Defaults& defaults);
    static constexpr std::string_view storageKey = "mac.appearance";

    // Makes this the application's appearance and repaints every widget.
    static void apply(MacAppearance appearance);
    // What apply last set (system until then).
    static MacAppearance applied();

private:
    Case value_;
};

// The appearance colours resolve against now: light or dark.
platform::Appearance currentAppearance();

// The desktop's preference as the portal reports it (org.freedesktop.appearance color-scheme:
// 1 dark, 2 light); nullopt when no portal answers or it has no preference.
std::optional<platform::Appearance> portalColorScheme();

// The token's colour in the current appearance.
QColor color(const Pair& pair);
// Same colour with an alpha fraction.
QColor color(const Pair& pair, double opacity);

// A Qt palette built from the tokens, so standard widgets (text fields, scroll areas, menus)
// match the kit in both appearances.
QPalette paletteFor(platform::Appearance appearance);

}  // namespace tavik::app::kit
