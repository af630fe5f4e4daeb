/*
 * Remembers the text around an insertion and later judges what the user made of the stretch in
 * between. correction_anchors works while the inserted text is still selected or directly before
 * the caret. read_correction looks in a later snapshot for stretches lying between the two
 * anchors, has judge compare each with the insertion and keeps the cheapest verdict. judge trims
 * the common ends, widens the difference to whole words and reports a replacement only when both
 * sides have the shape of a term.
 */
#include "core/typing/term_correction.h"

#include "base/unicode.h"
#include "base/utf8.h"

#include <algorithm>

namespace tavik::core {
namespace {

using Chars = std::u32string;
using CharsView = std::u32string_view;

bool is_ascii_alnum(char32_t c) { return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }

bool is_term_char(char32_t c) {
    if (base::is_alphanumeric(c) || c == U' ') return true;
    if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
        (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F))
        return true;
    return CharsView(U"-_.\u00B7'&+#@").find(c) != CharsView::npos;
}

bool occurs_at(CharsView haystack, CharsView needle, std::size_t p) {
    return p + needle.size() <= haystack.size() && haystack.compare(p, needle.size(), needle) == 0;
}

// The cost counts the characters removed plus those added between the common ends; it serves only
// to choose between candidate stretches.
struct Judged {
    CorrectionRead read;
    std::size_t cost;
};

CorrectionRead rejected() { return CorrectionRead{CorrectionRead::Rejected{}}; }

Judged judge(CharsView ins, CharsView now) {
    if (ins == now) return {CorrectionRead{CorrectionRead::Unchanged{}}, 0};
    std::size_t p = 0;
    while (p < ins.size() && p < now.size() && ins[p] == now[p]) ++p;
    std::size_t q = 0;
    // Keeps the common end from overlapping the common start. For "aa" and "aaa" p is 2 and q_max
    // 0, so the cost is 5 - 4 = 1; counting characters twice would make the unsigned cost wrap.
    const std::size_t q_max = std::min(ins.size(), now.size()) - p;
    while (q < q_max && ins[ins.size() - 1 - q] == now[now.size() - 1 - q]) ++q;
    const std::size_t cost = ins.size() + now.size() - 2 * (p + q);
    // Nothing is shared at either end, so the text counts as rewritten, not as one term replaced.
    if (p == 0 && q == 0) return {rejected(), cost};

    // Lambdas, because p and q still shrink below and each call must see the current range.
    auto wrong = [&] { return ins.substr(p, ins.size() - q - p); };
    auto right = [&] { return now.substr(p, now.size() - q - p); };
    {
        CharsView w = wrong(), r = right();
        // A difference of only ASCII letters and digits lies within a single word, so the two
        // checks for changes across words are skipped.
        const bool all_ascii = std::all_of(w.begin(), w.end(), is_ascii_alnum) && std::all_of(r.begin(), r.end(), is_ascii_alnum);
        if (!all_ascii && !w.empty()) {
            // A separator that stayed on both sides: several words changed.
            for (char32_t c : w)
                if (!base::is_alphanumeric(c) && r.find(c) != CharsView::npos) return {rejected(), cost};
            // A pair that survived in another place: a rearrangement, not a replaced term.
            if (w.size() >= 2 && r.size() >= 2)
                for (std::size_t i = 0; i + 1 < w.size(); ++i)
                    if (r.find(w.substr(i, 2)) != CharsView::npos) return {rejected(), cost};
        }
        // Widen to whole ASCII words.
        if ((!w.empty() && is_ascii_alnum(w.front())) || (!r.empty() && is_ascii_alnum(r.front())))
            while (p > 0 && is_ascii_alnum(ins[p - 1])) --p;
        // "the cat now" against "the cut now" differs in "a" and "u"; the left end moves back over
        // "c" and this one over "t", so "cat" and "cut" are reported. Reading ins alone is enough,
        // since both texts agree outside the difference.
        if ((!w.empty() && is_ascii_alnum(w.back())) || (!r.empty() && is_ascii_alnum(r.back())))
            while (q > 0 && is_ascii_alnum(ins[ins.size() - q])) --q;
    }
    // Tested after widening, so a letter added inside a word still counts: "helo" to "hello" has
    // an empty raw side but two whole words here.
    if (wrong().empty() || right().empty()) return {rejected(), cost};  // pure insertion or deletion
    // A corrected Han character is reported with its neighbour, as a two-character word.
    if (right().size() == 1 && is_han(right().front())) {
        // The right neighbour is preferred. It belongs to the common part, so both sides grow by
        // the same character.
        if (q > 0 && is_han(ins[ins.size() - q])) --q;
        else if (p > 0 && is_han(ins[p - 1])) --p;
    }
    const CharsView w = wrong(), r = right();
    if (!boundary_at(w) || !boundary_at(r)) return {rejected(), cost};
    if (alnum_only(w) == alnum_only(r)) return {rejected(), cost};  // punctuation or spacing only
    return {CorrectionRead{CorrectionRead::Replaced{base::encode_utf8(w), base::encode_utf8(r)}}, cost};
}

}  // namespace

bool is_han(char32_t c) {
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0x20000 && c <= 0x2FA1F);
}

bool boundary_at(std::u32string_view chars) {
    if (chars.empty() || chars.size() > 12) return false;
    if (base::is_white_space(chars.front()) || base::is_white_space(chars.back())) return false;
    if (!std::all_of(chars.begin(), chars.end(), is_term_char)) return false;
    return std::any_of(chars.begin(), chars.end(), base::is_alphanumeric);
}

std::string alnum_only(std::u32string_view chars) {
    std::string out;
    for (char32_t c : chars)
        if (base::is_alphanumeric(c)) base::append_utf8(out, c);
    return out;
}

std::vector<std::size_t> find_chars(std::u32string_view haystack, std::u32string_view needle, std::size_t from,
                                    std::size_t to) {
    std::vector<std::size_t> out;
    // The upper bound is inclusive and matches may overlap: "aa" occurs in "aaa" at 0 and 1.
    for (std::size_t p = from; p <= to && p + needle.size() <= haystack.size(); ++p)
        if (occurs_at(haystack, needle, p)) out.push_back(p);
    return out;
}

std::optional<CorrectionAnchors> correction_anchors(std::string_view inserted, const FieldSnapshot& current) {
    if (inserted.empty()) return std::nullopt;
    std::size_t split;
    // These sizes are bytes. As inserted is not empty, equal sizes mean a real selection, and
    // before then stops ahead of it; otherwise before must end with the inserted text, which split
    // cuts off.
    if (current.selected.size() == inserted.size()) {
        if (current.selected != inserted) return std::nullopt;
        split = current.before.size();
    } else {
        if (!current.selected.empty()) return std::nullopt;
        if (current.before.size() < inserted.size() ||
            current.before.compare(current.before.size() - inserted.size(), inserted.size(), inserted) != 0)
            return std::nullopt;
        split = current.before.size() - inserted.size();
    }
    const Chars before = base::decode_lossy(std::string_view(current.before).substr(0, split));
    const Chars after = base::decode_lossy(current.after);
    // Cut after decoding, so the limit counts characters and cannot split a UTF-8 sequence.
    const std::size_t keep = std::min(before.size(), kCorrectionAnchorChars);
    return CorrectionAnchors{base::encode_utf8(CharsView(before).substr(before.size() - keep)),
                             base::encode_utf8(CharsView(after).substr(0, kCorrectionAnchorChars))};
}

CorrectionRead read_correction(std::string_view inserted, const CorrectionAnchors& anchors,
                               std::string_view document_id, const FieldSnapshot& current) {
    if (document_id != current.document_id) return CorrectionRead{CorrectionRead::Lost{}};
    if (!current.selected.empty()) return CorrectionRead{CorrectionRead::Busy{}};
    const Chars ins = base::decode_lossy(inserted);
    if (ins.empty()) return CorrectionRead{CorrectionRead::Lost{}};
    // The caret may now stand anywhere, even inside the stretch, so both sides are joined before
    // searching.
    const Chars full = base::decode_lossy(current.before) + base::decode_lossy(current.after);
    const Chars anchor_before = base::decode_lossy(anchors.before);
    const Chars anchor_after = base::decode_lossy(anchors.after);

    std::vector<std::size_t> starts;
    if (anchor_before.empty()) {
        starts.push_back(0);
    } else {
        // The anchor's text may occur several times; the position after each occurrence is a
        // candidate start.
        for (std::size_t p : find_chars(full, anchor_before, 0, full.size())) starts.push_back(p + anchor_before.size());
        if (starts.empty()) return CorrectionRead{CorrectionRead::Lost{}};
    }

    std::optional<Judged> kept;
    for (std::size_t s : starts) {
        // Guarded because the lengths are unsigned: 10 inserted characters allow stretches of 0 to
        // 34, and 100 allow 76 to 124.
        const std::size_t lo = s + (ins.size() > kCorrectionStretchSlack ? ins.size() - kCorrectionStretchSlack : 0);
        const std::size_t hi = s + ins.size() + kCorrectionStretchSlack;
        std::vector<std::size_t> ends;
        if (anchor_after.empty()) {
            // Nothing followed the insertion, so the stretch must run to the end of the text,
            // including whatever was typed after it.
            if (lo <= full.size() && full.size() <= hi) ends.push_back(full.size());
        } else if (lo <= full.size()) {
            ends = find_chars(full, anchor_after, lo, std::min(hi, full.size()));
        }
        for (std::size_t e : ends) {
            // An unchanged stretch costs 0 and therefore beats every altered candidate.
            Judged j = judge(ins, CharsView(full).substr(s, e - s));
            if (!kept || j.cost < kept->cost) kept = std::move(j);  // ties keep the earlier candidate
        }
    }
    if (!kept) return CorrectionRead{CorrectionRead::Lost{}};
    return std::move(kept->read);
}

}  // namespace tavik::core
