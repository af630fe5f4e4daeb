/*
 * Builds one shared set of tables from the pinyin list and cuts letter strings with them. The
 * syllable set must be filled before the omission table, which keeps a shortened spelling only if
 * it is itself a syllable. split_syllables then fills a table of best cuts by end position and
 * walks it backwards.
 */
#include "core/correction/syllable_index.h"

#include <algorithm>

#include "core/correction/syllables.h"

namespace tavik::core::assist {
namespace {

// For "zhang", position 4 gives kDroppedG and position 1 kDroppedH; the h of "hang" is at 0, so it
// gives kDroppedFirst.
OmissionKind kind_of_drop(std::string_view s, std::size_t p) {
    const char c = s[p];
    if (c == 'g' && s.size() > 1 && p == s.size() - 1 && s.ends_with("ng")) return kDroppedG;
    if (c == 'h' && p == 1) return kDroppedH;
    return p == 0 ? kDroppedFirst : kDroppedOther;
}

SyllableIndex build_index() {
    SyllableIndex index;
    const auto& list = pinyin_syllable_list();
    for (std::string_view s : list) index.syllables.insert(s);
    for (std::string_view s : list)
        for (std::size_t i = 1; i <= s.size(); ++i) index.prefixes.emplace(s.substr(0, i));
    for (std::string_view s : list)
        for (std::size_t p = 0; p < s.size(); ++p) {
            std::string t(s);
            t.erase(p, 1);
            if (index.is_syllable(t)) index.omissions[t].push_back(Omission{kind_of_drop(s, p), s});
        }
    for (auto& [key, entries] : index.omissions) {
        std::sort(entries.begin(), entries.end(), [](const Omission& a, const Omission& b) {
            return a.kind != b.kind ? a.kind < b.kind : a.full < b.full;
        });
        // unique removes only neighbours, so it relies on the sort above having put equal pairs
        // together.
        entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    }
    return index;
}

}  // namespace

const std::vector<Omission>* SyllableIndex::omissions_of(std::string_view s) const {
    auto it = omissions.find(s);
    return it == omissions.end() ? nullptr : &it->second;
}

const SyllableIndex& syllable_index() {
    static const SyllableIndex index = build_index();
    return index;
}

std::optional<std::vector<Piece>> split_syllables(std::string_view text) {
    struct Best {
        std::size_t pieces;
        std::size_t start;
    };
    const SyllableIndex& index = syllable_index();
    const std::size_t n = text.size();
    std::vector<std::optional<Best>> best(n + 1);
    best[0] = Best{0, 0};
    for (std::size_t end = 1; end <= n; ++end)
        for (std::size_t i = end > 6 ? end - 6 : 0; i < end; ++i) {
            if (!best[i]) continue;
            const std::string_view piece = text.substr(i, end - i);
            // An unfinished piece may only close the text: "nih" cuts into "ni" and "h".
            if (!index.is_syllable(piece) && !(end == n && index.is_prefix(piece))) continue;
            const std::size_t pieces = best[i]->pieces + 1;
            // Starts run upwards and a tie does not replace, so the longest last piece stays:
            // "fangan" keeps "fan" + "gan" (start 3) over "fang" + "an" (start 4).
            if (!best[end] || pieces < best[end]->pieces) best[end] = Best{pieces, i};
        }
    if (!best[n]) return std::nullopt;
    std::vector<Piece> out;
    for (std::size_t end = n; end > 0; end = best[end]->start) out.push_back(Piece{best[end]->start, end});
    std::reverse(out.begin(), out.end());
    return out;
}

}  // namespace tavik::core::assist
