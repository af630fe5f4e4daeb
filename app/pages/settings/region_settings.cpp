/*
 * Picks the region settings command by asking `installed` about each candidate's program in order
 * and returning the first match whole, program first, arguments after.
 */
#include "app/pages/settings/region_settings.h"

namespace tavik::app {

std::optional<std::vector<std::string>> regionSettingsCommand(const std::function<bool(const std::string&)>& installed) {
    const std::vector<std::vector<std::string>> panels = {
        {"gnome-control-center", "region"},
        {"systemsettings", "kcm_regionandlang"},
    };
    for (const auto& panel : panels) {
        if (installed(panel.front())) return panel;
    }
    return std::nullopt;
}

}  // namespace tavik::app
