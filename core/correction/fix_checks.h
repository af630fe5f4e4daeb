// Small decisions the correction step and the decoding run share: whether a probe answer may replace
// a text, which suggestions pass, their order, how the carried restoration extends, whether a
// reading's last syllable survives in what was typed, and whether typed letters are an English word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/correction/fix_state.h"

namespace tavik::core {

// A once cell: 2 until asked, then 0 or 1; lives for one decoding run.
inline constexpr std::uint8_t kOnceUnasked = 2;

// The probe's whole, non-empty text for `text`, else `text` itself.
std::string probe_or_input(const FixState& state, std::string_view text);

// The probe weight of `text` when its answer is whole. Uncached probes count on `counter`; past 16
// only cached answers are given.
std::optional<double> probe_usable(const FixState& state, std::size_t& counter, std::string_view text);

// In `kept`, or the main top (text, flag 1) not in `excluded`.
bool listed_or_main_top(const std::vector<std::string>& kept,
                        const std::optional<std::pair<std::string, std::uint8_t>>& main_top,
                        const std::vector<std::string>& excluded, std::string_view text);
// The same; a pass needs the main top to come from the user dictionary while the shadow level is 2.
bool listed_or_main_top_checked(const std::vector<std::string>& kept,
                                const std::optional<std::pair<std::string, std::uint8_t>>& main_top,
                                const std::vector<std::string>& excluded, const FixState& state,
                                std::uint8_t& once, std::string_view text);

struct FixWithSum {
    std::string text;
    std::string comment;
    double score = 0;
    std::string payload;
};
FixWithSum fix_with_sum(std::string_view text, std::string_view comment, std::string_view payload, double a,
                        double b);

// Whether item `a` sorts before item `b`: the top text first, then reference-list order, then the
// unlisted by descending score (total order).
bool suggestion_order(const std::vector<std::pair<std::string, double>>& items,
                      const std::optional<std::string>& top, const std::vector<std::string>& reference,
                      std::size_t a, std::size_t b);

// Whether the engine's main top comes from the user dictionary; asks the bridge once per cell.
bool MAIN_TOP_IS_USER(std::uint8_t& once);

// Whether the reading's last syllable was typed in full after the typed text left the reading.
bool omission_matches(std::string_view typed, std::string_view reading);

// Typed letters to offer as they are: 2 or more a-z, a listed English word, not whole pinyin.
bool raw_english_lead(std::string_view text, const std::set<std::string, std::less<>>& english_words);

}  // namespace tavik::core
