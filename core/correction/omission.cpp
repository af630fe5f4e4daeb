/*
 * Proposes restored strings in one of two ways, chosen by whether the text splits into syllables.
 * If it does, the syllables in the window are walked from left to right; each is replaced by the
 * fuller spellings the syllable index lists, or joined to the letter before it behind a new
 * initial, and the results are ranked and thinned. If not, single letters are tried near the end
 * of the longest prefix that splits, and a result counts only if the whole string then splits.
 */
#include "core/correction/omission.h"

#include <algorithm>
#include <set>

namespace tavik::core::assist::omission {
namespace {

// Initials that may have been dropped before a syllable's vowel, in the order they are tried.
constexpr std::string_view kInitials = "bpmfdtnlgkhjqxrzcsyw";

std::vector<Restore> split_restorations(std::string_view text, const std::vector<Piece>& pieces, std::size_t window) {
    const SyllableIndex& index = syllable_index();
    const std::size_t n = pieces.size();
    auto piece_text = [&](std::size_t i) { return text.substr(pieces[i].start, pieces[i].end - pieces[i].start); };
    std::vector<Restore> out;
    for (std::size_t i = window >= n ? 0 : n - window; i < n; ++i) {
        const std::string_view piece = piece_text(i);
        if (!index.is_syllable(piece)) continue;  // the unfinished last syllable
        const std::string prev(i > 0 ? piece_text(i - 1) : std::string_view());
        const std::string next(i + 1 < n ? piece_text(i + 1) : std::string_view());
        const std::string_view before = text.substr(0, pieces[i].start);
        const std::string_view after = text.substr(pieces[i].end);
        const std::string typed = prev + std::string(piece) + next;
        const std::size_t from_end = n - 1 - i;
        // A syllable without a list still goes on to the boundary case below.
        if (const auto* list = index.omissions_of(piece))
            for (const Omission& o : *list)
                out.push_back(Restore{std::string(before) + std::string(o.full) + std::string(after),
                                      prev + std::string(o.full) + next, typed, o.kind, from_end});
        // The last letter of the previous syllable read as the second letter of this one, whose
        // initial was dropped: niuan read as ni guan.
        const char first = piece.front();
        if (i > 0 && (first == 'a' || first == 'e' || first == 'o') && prev.size() > 1) {
            // With the pieces niu and an, the stem is ni and c is u; trying g forms guan, and g
            // goes in at index 2, just before the u, giving niguan. prev needs two letters or
            // more, or the stem would be empty.
            const std::string_view stem = std::string_view(prev).substr(0, prev.size() - 1);
            const char c = prev.back();
            if (!index.is_syllable(stem)) continue;
            for (char initial : kInitials) {
                const std::string syllable = std::string{initial, c} + std::string(piece);
                if (!index.is_syllable(syllable)) continue;
                const std::size_t at = pieces[i].start - 1;
                std::string input(text);
                input.insert(at, 1, initial);
                out.push_back(Restore{std::move(input), std::string(stem) + syllable + next, typed, kInserted, from_end});
            }
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const Restore& a, const Restore& b) {
        return a.kind != b.kind ? a.kind < b.kind : a.from_end < b.from_end;
    });
    // Thinning after the sort keeps, for each input, the copy that ranks first by (kind,
    // from_end).
    std::vector<Restore> kept;
    std::set<std::string, std::less<>> seen;
    for (Restore& r : out)
        if (r.input != text && seen.insert(r.input).second) kept.push_back(std::move(r));
    return kept;
}

std::vector<Restore> insertions(std::string_view text) {
    std::size_t m = text.size();
    while (m > 0 && !split_syllables(text.substr(0, m))) --m;
    std::vector<Restore> out;
    std::set<std::string, std::less<>> formed;
    // At most four places: m = 6 tries 3 to 6, and m = 2 tries 0 to 2, where m - 3 would wrap.
    for (std::size_t q = m > 3 ? m - 3 : 0; q <= m; ++q)
        for (char letter = 'a'; letter <= 'z'; ++letter) {
            std::string candidate(text);
            candidate.insert(q, 1, letter);
            const auto pieces = split_syllables(candidate);
            // Two places can give the same string, as n put at 1 or at 2 in an makes ann; only the
            // first is kept.
            if (!pieces || !formed.insert(candidate).second) continue;
            auto at = std::find_if(pieces->begin(), pieces->end(), [&](const Piece& p) { return p.start <= q && q < p.end; });
            // The fragment starts at the syllable before the corrected one, if there is one, and
            // stops at the corrected one's end.
            const std::size_t from = at == pieces->begin() ? at->start : std::prev(at)->start;
            std::string fixed = candidate.substr(from, at->end - from);
            out.push_back(Restore{std::move(candidate), std::move(fixed), std::string(), kInserted, 0});
        }
    return out;
}

}  // namespace

std::vector<Restore> candidates(std::string_view text, std::size_t window) {
    if (auto pieces = split_syllables(text)) return split_restorations(text, *pieces, window);
    return insertions(text);
}

}  // namespace tavik::core::assist::omission
