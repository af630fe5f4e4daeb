// "在桌面设置里更改…": on Linux: the desktop's own region settings, started with an argument list
// (never a shell); nothing when neither known panel is installed.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavik::app {

// The first known panel whose program `installed` finds: GNOME's, then KDE's.
std::optional<std::vector<std::string>> regionSettingsCommand(const std::function<bool(const std::string&)>& installed);

}  // namespace tavik::app
