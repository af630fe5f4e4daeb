// A titled block of text the user can copy: the caption, the text, and the copy that puts the
// text on the clipboard as its one plain-text item. Shared by the history sheets.
#pragma once

#include "os/pasteboard/pasteboard.h"

#include <string>

namespace tavik::app {

struct CopyBlock {
    std::string title;  // the caption, e.g. "原话"
    std::string text;   // shown verbatim and copied whole

    // Replaces the whole clipboard with `text` as one plain-text item (empty text included). Our
    // process keeps serving it on X11 for as long as it owns the clipboard.
    void copy(os::pasteboard::Pasteboard& pasteboard) const;
    // The clipboard contents a copy installs.
    static os::pasteboard::Contents contents(const std::string& text);
};

}  // namespace tavik::app
