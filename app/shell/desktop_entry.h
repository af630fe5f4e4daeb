// The desktop entry that names us the handler of the Google sign-in's URL scheme, so that the
// browser's redirect starts `tavikkey <url>` (which the single instance hands to the running one).
#pragma once

#include <QImage>

#include <filesystem>
#include <string>
#include <string_view>

namespace tavik::app {

// The entry's text: absolute Exec with %u, the scheme handler's MimeType when a scheme is known.
std::string desktopEntryText(const std::filesystem::path& executable, std::string_view scheme);
// The launcher's icon, side × side: the voice glyph in the accent's ink on an accent tile with a
// darker rim, so that it reads on a light panel and on a dark dock alike.
QImage desktopIconImage(int side);
// Quotes a program path for an Exec line when it needs it.
std::string quoteExecArgument(std::string_view argument);
// Writes `text` to `file` (atomically, parents made) unless it already holds exactly that; true
// when it wrote.
bool writeIfChanged(const std::filesystem::path& file, std::string_view text);
// "$XDG_DATA_HOME" or "~/.local/share".
std::filesystem::path dataHome();

}  // namespace tavik::app
