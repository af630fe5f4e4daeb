/*
 * Turns starting at login on and off by writing or deleting a single desktop entry, and keeps no
 * other state. isEnabled reads that entry back and judges its content, so a file that exists but
 * is hidden or starts another program counts as off. Writing and reading both quote the executable
 * with quoteExecArgument and have to stay in step, or an entry just written would read as off.
 */
#include "app/pages/settings/launch_at_login.h"

#include "app/shell/desktop_entry.h"
#include "os/files/files.h"
#include "platform/trace/trace_log.h"

#include <cstdlib>
#include <sstream>
#include <system_error>

namespace tavik::app {
namespace {

std::string trim(std::string s) {
    // Stripping "\r" lets a file with Windows line endings read the same.
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

std::filesystem::path LaunchAtLogin::entryFile() {
    std::filesystem::path config;
    // An XDG_CONFIG_HOME that is not an absolute path is ignored in favour of .config under HOME.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        config = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        config = std::filesystem::path(home) / ".config";
    }
    return config / "autostart" / "tavikkey.desktop";
}

std::string LaunchAtLogin::entryText(const std::filesystem::path& executable) {
    return "[Desktop Entry]\nType=Application\nName=TavikKey\nExec=" + quoteExecArgument(executable.string()) +
           "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

bool LaunchAtLogin::isEnabled(const std::filesystem::path& executable) {
    auto text = os::files::read_file(entryFile());
    if (!text) return false;
    std::istringstream in(*text);
    std::string line;
    bool inEntry = false, sawHeader = false, hidden = false, ours = false, application = false;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            // Keys count only inside this exact group; those of other groups in the file are
            // skipped.
            inEntry = line == "[Desktop Entry]";
            sawHeader = sawHeader || inEntry;
            continue;
        }
        if (!inEntry) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) return false;  // not a desktop entry
        const std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        // When a key is repeated, its last value decides, here and for the two keys below.
        if (key == "Hidden") hidden = value == "true";
        if (key == "Type") application = value == "Application";
        // The path is accepted quoted or bare, but the whole value must match: an entry with added
        // arguments, or one for a copy elsewhere, is not ours.
        if (key == "Exec") ours = value == quoteExecArgument(executable.string()) || value == executable.string();
    }
    return sawHeader && application && ours && !hidden;
}

std::optional<std::string> LaunchAtLogin::setEnabled(bool on, const std::filesystem::path& executable) {
    const std::filesystem::path file = entryFile();
    std::optional<std::string> problem;
    if (on) {
        std::error_code ec;
        std::filesystem::create_directories(file.parent_path(), ec);
        if (ec) {
            problem = "创建 " + file.parent_path().string() + " 失败：" + ec.message();
        } else if (auto written = os::files::write_atomically(file, entryText(executable)); !written) {
            problem = written.error().message;
        }
    } else {
        std::error_code ec;
        // Removing a file that is not there sets no error, so switching off twice succeeds.
        std::filesystem::remove(file, ec);
        if (ec) problem = "删除 " + file.string() + " 失败：" + ec.message();
    }
    if (problem) platform::TraceLog::note("Mac 开机启动没改成：" + *problem);
    return problem;
}

}  // namespace tavik::app
