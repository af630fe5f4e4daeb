#include "app/pages/history/sheets/copy_block.h"

namespace tavik::app {

os::pasteboard::Contents CopyBlock::contents(const std::string& text) {
    // One plain-text item and nothing else: no transient marker, so clipboard managers keep it.
    return os::pasteboard::Contents{{{"text/plain", text}}};
}

void CopyBlock::copy(os::pasteboard::Pasteboard& pasteboard) const { pasteboard.restore(contents(text)); }

}  // namespace tavik::app
