/*
 * Keeps learned words as text entries of language, word and count, separated by tabs. learned_key
 * reads an entry and written produces one; learned_after builds a new store with the changed word
 * in front, and the typed and keep variants call it with different floors. A count of 2 is the
 * threshold at which learned_has and learned_completions take notice of a word. The store passed
 * in is never modified, so the caller has to keep the returned list.
 */
#include "core/typing/learned_words.h"

#include "base/unicode.h"
#include "base/utf8.h"

#include <algorithm>
#include <limits>

namespace tavik::core {
namespace {

// Accepts digits with one optional leading plus sign; an empty text, a lone plus or a value above
// 4294967295 gives none. The range is tested after each digit, so the 64-bit value cannot overflow
// however long the text is.
std::optional<std::uint32_t> parse_count(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::string written(std::string_view language, std::string_view word, std::uint32_t count) {
    std::string out;
    // 12 covers the two tabs and the ten digits of the largest count.
    out.reserve(language.size() + word.size() + 12);
    out.append(language).append("\t").append(word).append("\t").append(std::to_string(count));
    return out;
}

}  // namespace

std::optional<LearnedEntry> learned_key(std::string_view text) {
    const std::size_t tab1 = text.find('\t');
    if (tab1 == std::string_view::npos) return std::nullopt;
    const std::string_view language = text.substr(0, tab1);
    const std::size_t tab2 = text.find('\t', tab1 + 1);
    const std::string_view word = text.substr(tab1 + 1, tab2 == std::string_view::npos ? std::string_view::npos
                                                                                        : tab2 - tab1 - 1);
    if (language.empty() || word.empty()) return std::nullopt;
    // An entry without a count is a full learned word: it gets 2, enough for learned_has.
    if (tab2 == std::string_view::npos) return LearnedEntry{language, word, 2};
    std::string_view third = text.substr(tab2 + 1);
    third = third.substr(0, third.find('\t'));  // further fields are ignored
    auto count = parse_count(third);
    if (!count) return std::nullopt;
    return LearnedEntry{language, word, *count};
}

// The language must match byte for byte, while the word is compared in lower case.
bool learned_index(const LearnedEntry& entry, std::string_view language, std::string_view word) {
    return entry.language == language && base::to_lower(entry.word) == base::to_lower(word);
}

// Merges the entries of this language that differ from the word only in case into one, which takes
// the new spelling and the largest count found. With "Cat" at 1 and "cat" at 3, an increment of 1
// gives a single entry with 4.
std::vector<std::string> learned_after(const std::vector<std::string>& store, std::string_view language,
                                       std::string_view word, std::uint32_t increment, std::uint32_t floor,
                                       std::uint32_t limit) {
    const std::string_view w = base::trim_white_space(word);
    // A tab in the language would write an entry that reads back with another language and word.
    if (language.empty() || w.empty() || w.find('\t') != std::string_view::npos ||
        language.find('\t') != std::string_view::npos)
        return store;
    const std::string lower = base::to_lower(w);
    std::uint32_t largest = 0;
    std::vector<std::string> others;
    for (const auto& text : store) {
        auto entry = learned_key(text);
        // Entries that cannot be read are dropped from the new store.
        if (!entry) continue;
        if (entry->language == language && base::to_lower(entry->word) == lower)
            largest = std::max(largest, entry->count);
        else
            others.push_back(written(entry->language, entry->word, entry->count));
    }
    // Added in 64 bits and capped, so a count at the maximum stays there instead of wrapping to a
    // small one.
    const std::uint64_t raised = std::min<std::uint64_t>(std::uint64_t{largest} + increment,
                                                         std::numeric_limits<std::uint32_t>::max());
    const auto count = static_cast<std::uint32_t>(std::max<std::uint64_t>(raised, floor));
    std::vector<std::string> out;
    if (limit == 0) return out;
    out.reserve(std::min<std::size_t>(limit, others.size() + 1));
    out.push_back(written(language, w, count));
    // The remaining entries keep their order, so the limit cuts off those at the end, which were
    // changed longest ago.
    for (auto& text : others) {
        if (out.size() >= limit) break;
        out.push_back(std::move(text));
    }
    return out;
}

std::vector<std::string> learned_after_typed(const std::vector<std::string>& store, std::string_view language,
                                             std::string_view word, std::uint32_t limit) {
    // A new word enters with 1, below the threshold, and typing it again does not raise it; a
    // higher count is kept.
    return learned_after(store, language, word, 0, 1, limit);
}

std::vector<std::string> learned_after_keep(const std::vector<std::string>& store, std::string_view language,
                                            std::string_view word, std::uint32_t limit) {
    // The floor of 2 makes the word count as learned at once, even if it was only typed before.
    return learned_after(store, language, word, 0, 2, limit);
}

bool learned_has(const std::vector<std::string>& store, std::string_view language, std::string_view word) {
    const std::string_view w = base::trim_white_space(word);
    const std::string lower = base::to_lower(w);
    for (const auto& text : store) {
        auto entry = learned_key(text);
        if (entry && entry->count >= 2 && entry->language == language && base::to_lower(entry->word) == lower)
            return true;
    }
    return false;
}

// Results follow store order, so words changed most recently come first, in their stored spelling.
std::vector<std::string> learned_completions(const std::vector<std::string>& store, std::string_view language,
                                             std::string_view prefix, std::uint32_t limit) {
    std::vector<std::string> out;
    const std::string p = base::to_lower(base::trim_white_space(prefix));
    if (p.empty()) return out;
    for (const auto& text : store) {
        if (out.size() >= limit) break;
        auto entry = learned_key(text);
        if (!entry || entry->language != language || entry->count < 2) continue;
        const std::string lower = base::to_lower(entry->word);
        // The word must be longer than the prefix, so a word already typed in full is not offered.
        if (lower.size() > p.size() && lower.compare(0, p.size(), p) == 0) out.emplace_back(entry->word);
    }
    return out;
}

std::string spell_keep_label(std::string_view word, std::string_view language) {
    // Only the part before the first underscore or hyphen chooses the quotes: "de-AT" gives "de".
    const std::string_view primary = language.substr(0, language.find_first_of("_-"));
    std::string out;
    if (primary == "de") out.append("\xE2\x80\x9E").append(word).append("\xE2\x80\x9C");       // „word“
    else if (primary == "fr") out.append("\xC2\xAB").append(word).append("\xC2\xBB");          // «word»
    else out.append("\xE2\x80\x9C").append(word).append("\xE2\x80\x9D");                       // “word”
    return out;
}

}  // namespace tavik::core
