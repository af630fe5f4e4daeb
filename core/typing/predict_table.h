// Next-word predictions: a table per language mapping a context token (the last word typed, "<s>"
// at a sentence start, "," after a comma) to the words that often follow it, best first.
#pragma once

#include "core/typing/line_table.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::core {

// Immutable once opened; any number of threads may look up at once.
class PredictTable {
public:
    explicit PredictTable(LineTable table) : table_(std::move(table)) {}

    // At most `limit` words that may follow `before` (the text before the caret); empty when no
    // prediction is due or the table has no line for the context.
    std::vector<std::string> next_words(std::string_view before, std::uint32_t limit) const;

    const LineTable& table() const { return table_; }

private:
    LineTable table_;
};

// None when the file cannot be read (or is not a regular file, or is 4 GiB or more) or has no
// line with a tab.
std::shared_ptr<PredictTable> predict_open(const std::string& path);

// The key next_words looks up for `before`, or none when no prediction is due: "<s>" for an empty
// text, one ending in a line feed, or one ending in a sentence mark and a space; "," after a comma
// and a space; after a word and a space, the word in lower case with its apostrophes straight.
std::optional<std::string> predict_context(std::string_view before);

}  // namespace tavik::core
