// The learned-word store: words the user typed that the spelling dictionary lacks, and words the
// user insisted on, which autocorrection then leaves alone and completion offers. The front end
// keeps the store (most recently touched first) and saves what the updates return. An entry is
// "language TAB word TAB count"; count 2 or more means learned.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::core {

struct LearnedEntry {
    std::string_view language;
    std::string_view word;
    std::uint32_t count = 0;
};

// One store text read as an entry; none when unreadable. A missing count reads as 2.
std::optional<LearnedEntry> learned_key(std::string_view text);
// The entry is for `language` (byte for byte) and `word` (ignoring case, full lower-casing).
bool learned_index(const LearnedEntry& entry, std::string_view language, std::string_view word);
// The shared update: `word` (trimmed) becomes the first entry with count max(old + increment,
// floor), every other readable entry is rewritten in order, unreadable ones are dropped, and the
// result is cut to `limit`. An empty language or word, or a tab in either, changes nothing.
std::vector<std::string> learned_after(const std::vector<std::string>& store, std::string_view language,
                                       std::string_view word, std::uint32_t increment, std::uint32_t floor,
                                       std::uint32_t limit);

// The user finished a word the dictionary lacks: recorded with count 1 (never raised).
std::vector<std::string> learned_after_typed(const std::vector<std::string>& store, std::string_view language,
                                             std::string_view word, std::uint32_t limit);
// The user kept the word as typed: learned at once (count 2 unless higher).
std::vector<std::string> learned_after_keep(const std::vector<std::string>& store, std::string_view language,
                                            std::string_view word, std::uint32_t limit);
bool learned_has(const std::vector<std::string>& store, std::string_view language, std::string_view word);
// Learned words of `language` that are strictly longer completions of `prefix` (ignoring case),
// as stored, most recent first.
std::vector<std::string> learned_completions(const std::vector<std::string>& store, std::string_view language,
                                             std::string_view prefix, std::uint32_t limit);

// The label of the strip's keep-as-typed cell: „word“ for de, «word» for fr, “word” otherwise.
std::string spell_keep_label(std::string_view word, std::string_view language);

}  // namespace tavik::core
