#include "app/shell/desktop_entry.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include <unistd.h>

namespace tavik::app {

std::string quoteExecArgument(std::string_view argument) {
    const std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`=%";
    std::string out;
    if (argument.find_first_of(reserved) == std::string_view::npos) {
        out = argument;
    } else {
        out = "\"";
        for (char c : argument) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
            if (c == '%') out += '%';
            out += c;
        }
        out += "\"";
    }
    // The key file format escapes backslashes once more.
    std::string escaped;
    for (char c : out) {
        if (c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string desktopEntryText(const std::filesystem::path& executable, std::string_view scheme) {
    std::string text =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=TavikKey\n"
        "Comment=Voice input\n"
        "Icon=tavikkey\n"
        "Exec=" + quoteExecArgument(executable.string()) + " %u\n"
        "Terminal=false\n"
        "NoDisplay=false\n"
        "Categories=Utility;Accessibility;\n";
    if (!scheme.empty()) text += "MimeType=x-scheme-handler/" + std::string(scheme) + ";\n";
    return text;
}

bool writeIfChanged(const std::filesystem::path& file, std::string_view text) {
    {
        std::ifstream in(file, std::ios::binary);
        if (in) {
            std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (old == text) return false;
        }
    }
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    const std::filesystem::path temp = file.string() + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(text.data(), std::streamsize(text.size()));
        if (!out) return false;
    }
    std::filesystem::rename(temp, file, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
}

std::filesystem::path dataHome() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') return data;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "/tmp") / ".local/share";
}

}  // namespace tavik::app
