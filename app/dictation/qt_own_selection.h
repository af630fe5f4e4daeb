// The selection of this application's focused text widget (QLineEdit, QTextEdit, QPlainTextEdit).
#pragma once

#include "app/dictation/own_selection.h"

namespace tavik::app {

class QtOwnSelection final : public OwnSelectionSource {
public:
    std::optional<OwnTextSelection> read() override;
};

}  // namespace tavik::app
