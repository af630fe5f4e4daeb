// Emoji hints: a table per language mapping a lower-case word to the emoji that fit it, best
// first; and the process-wide registry through which candidate builders inside the core find a
// language's table, read lazily on first use.
#pragma once

#include "core/typing/line_table.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::core {

// Immutable once loaded; lookups need no lock.
class EmojiHints {
public:
    explicit EmojiHints(LineTable table) : table_(std::move(table)) {}

    // Same reading as predict_open: none for an unreadable file or one without a tab.
    static std::shared_ptr<EmojiHints> load(const std::string& path);

    // At most `limit` emoji for `word`, trimmed of white space and lower-cased in full first.
    std::vector<std::string> lookup(std::string_view word, std::uint32_t limit) const;
    // The file's length plus 8 bytes per indexed line.
    std::uint64_t memory_bytes() const { return table_.memory_bytes(); }

private:
    LineTable table_;
};

std::shared_ptr<EmojiHints> emoji_hints_open(const std::string& path);

// Registers `path` as `language`'s table; the file is read at the first registry lookup of that
// language. Registering the same path again before that read changes nothing; after it (or with
// another path) the table is read anew at the next lookup.
void emoji_hints_register(std::string_view language, std::string_view path);

namespace emoji_hint {

// At most 2 emoji for `word` from the table registered for `language` (byte for byte); empty
// when none is registered or it could not be read. A table that could not be read is not tried
// again until the language is registered again.
std::vector<std::string> hints_for(std::string_view language, std::string_view word);

// How many table files the registry has read since the process started (for tests).
std::uint64_t registry_reads();

}  // namespace emoji_hint

}  // namespace tavik::core
