// The selection of this application's own focused text field, for when the user dictates over
// text in one of our windows. The Qt side (qt_own_selection.h) reads the focused widget; tests
// give a fixed answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavik::app {

struct OwnTextSelection {
    std::string text;              // the selected text, UTF-8
    std::int64_t location = 0;     // in UTF-16 code units, as Qt counts
    std::int64_t length = 0;
};

class OwnSelectionSource {
public:
    virtual ~OwnSelectionSource() = default;
    // None when the focused widget is not a text field; an empty text when nothing is selected.
    virtual std::optional<OwnTextSelection> read() = 0;
};

}  // namespace tavik::app
