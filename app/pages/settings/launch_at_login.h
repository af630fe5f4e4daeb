// Launch at login through an XDG autostart entry. It counts as on only when the entry is ours:
// it parses, starts this executable and is not hidden.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tavik::app {

class LaunchAtLogin {
public:
    // "$XDG_CONFIG_HOME/autostart/tavikkey.desktop" ($XDG_CONFIG_HOME defaulting to ~/.config).
    static std::filesystem::path entryFile();
    // The entry for `executable`.
    static std::string entryText(const std::filesystem::path& executable);

    static bool isEnabled(const std::filesystem::path& executable);
    // Writes or deletes the entry; the failure's description, traced as well.
    static std::optional<std::string> setEnabled(bool on, const std::filesystem::path& executable);
};

}  // namespace tavik::app
