/*
 * Builds the launcher entry's text and icon, and writes text to disk only when it differs from
 * what is there. desktopEntryText sends the program path through quoteExecArgument before it goes
 * on the Exec line. The functions share no state, and the file to write is the caller's choice.
 */
#include "app/shell/desktop_entry.h"

#include "app/kit/appearance.h"
#include "app/kit/icon_image.h"
#include "platform/icons/tavik_icon.h"

#include <QPainter>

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
            // Inside double quotes these four characters need a backslash; a percent sign is
            // doubled instead, because Exec reads a single one as the start of a field code.
            if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
            if (c == '%') out += '%';
            out += c;
        }
        out += "\"";
    }
    // The key file format escapes backslashes once more.
    std::string escaped;
    // After this pass a dollar sign stands behind two backslashes, and one backslash in the path
    // has become four.
    for (char c : out) {
        if (c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

namespace {

// The same in both appearances: the launcher's panel, not ours, decides what is around it.
QColor light(const platform::DesignTokens::Pair& pair) { return QColor(pair.light.red, pair.light.green, pair.light.blue); }

}  // namespace

QImage desktopIconImage(int side) {
    using Color = platform::DesignTokens::Color;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The tile fills the icon's usual 88 % with the launchers' rounded square; the rim (the
    // accent's light-mode text colour) keeps its outline on white, the tile itself on black.
    const double s = side / 64.0;
    const double rim = 2 * s;
    // Half the rim comes off each edge because the pen straddles the path: at side 64 the path
    // runs from 5 to 59 and the painted tile from 4 to 60.
    const QRectF tile = QRectF(4 * s, 4 * s, 56 * s, 56 * s).adjusted(rim / 2, rim / 2, -rim / 2, -rim / 2);
    p.setPen(QPen(light(Color::macAccentText), rim));
    p.setBrush(light(Color::macAccent));
    p.drawRoundedRect(tile, 13 * s, 13 * s);
    const int glyph = qRound(34 * s);
    const QImage voice = kit::tinted(kit::template_(platform::TavikIcon::voice, glyph, 2), light(Color::macAccentInk));
    p.drawImage(QPointF((side - voice.width()) / 2.0, (side - voice.height()) / 2.0), voice);
    return image;
}

// The %u is added outside the quoted path, since quoting would double its percent sign and the
// launcher would no longer put the address there.
std::string desktopEntryText(const std::filesystem::path& executable, std::string_view scheme) {
    std::string text =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=TavikKey\n"
        "Comment=Voice input\n"
        "Comment[zh_CN]=语音输入\n"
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
    // The temporary file sits beside the target so that the rename stays on one file system and
    // replaces it in one step; the process id keeps two running instances from writing the same
    // one.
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
    // A relative value is ignored, as the base directory specification asks.
    if (data && data[0] == '/') return data;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "/tmp") / ".local/share";
}

}  // namespace tavik::app
