/*
 * Turns the text before the caret into a single lookup key and reads that key's words from a line
 * table. predict_context decides whether a prediction is due and under which key; next_words hands
 * the key to LineTable::values, and without a key returns an empty list with no lookup.
 * predict_open gives null when the table cannot be loaded.
 */
#include "core/typing/predict_table.h"

#include "base/unicode.h"

namespace tavik::core {
namespace {

bool is_letter(char32_t c) {
    return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= 0xAA && base::is_alphabetic(c));
}

bool is_word_joiner(char32_t c) { return c == U'\'' || c == U'-' || c == 0x2019 || c == 0x02BC; }

}  // namespace

std::optional<std::string> predict_context(std::string_view before) {
    // Only the end of the text matters: walk back from it, never over the whole text.
    const auto last = base::scalar_before(before, before.size());
    if (!last || last->value == U'\n') return "<s>";
    const std::size_t end = base::run_start(before, before.size(), [](char32_t c) { return c == U' ' || c == 0xA0; });
    // Also taken right after a mark: "Hi." has no space yet, so nothing is predicted until one
    // follows.
    if (end == before.size()) return std::nullopt;  // still inside a word
    const auto mark = base::scalar_before(before, end);
    if (!mark) return "<s>";
    const char32_t c = mark->value;
    if (c == U'\n' || c == U'!' || c == U'.' || c == U'?' || c == 0x2026) return "<s>";
    if (c == U',') return ",";
    if (!is_letter(c)) return std::nullopt;
    // Digits are neither letters nor joiners and end the run, so "4you " looks up "you".
    const std::size_t start = base::run_start(before, end, [](char32_t x) { return is_letter(x) || is_word_joiner(x); });
    std::u32string word = base::decode_lossy(before.substr(start, end - start));
    word.erase(0, word.find_first_not_of(U"'-\u2019\u02BC"));  // ends in a letter, so something stays
    for (char32_t& x : word)
        if (x == 0x2019 || x == 0x02BC) x = U'\'';
    return base::to_lower(base::encode_utf8(word));
}

std::vector<std::string> PredictTable::next_words(std::string_view before, std::uint32_t limit) const {
    auto key = predict_context(before);
    if (!key) return {};
    return table_.values(*key, limit);
}

std::shared_ptr<PredictTable> predict_open(const std::string& path) {
    auto table = LineTable::load(path);
    if (!table) return nullptr;
    return std::make_shared<PredictTable>(std::move(*table));
}

}  // namespace tavik::core
