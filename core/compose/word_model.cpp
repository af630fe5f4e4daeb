/*
 * Finds words in a WordModel by binary search over its byte-ordered list; find_word turns the
 * insertion point from lower_bound_word into an exact match.
 */
#include "core/compose/word_model.h"

#include "base/utf8.h"

namespace tavik::core {

std::uint32_t lower_bound_word(const WordModel& model, std::string_view text) {
    std::uint32_t low = 0;
    std::uint32_t high = model.word_count();
    while (low < high) {
        const std::uint32_t mid = low + (high - low) / 2;
        if (model.word(mid) < text)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

std::optional<std::uint32_t> find_word(const WordModel& model, std::string_view text) {
    const std::uint32_t id = lower_bound_word(model, text);
    // The search can end at word_count(), one past the last id, so the range test must come before
    // word(id) is read.
    if (id < kFirstWordId || id >= model.word_count() || model.word(id) != text) return std::nullopt;
    return id;
}

std::string_view word_text(const WordModel& model, std::uint32_t id) {
    const std::string_view bytes = model.word(id);
    return base::is_valid_utf8(bytes) ? bytes : std::string_view();
}

}  // namespace tavik::core
