/*
 * Decides whether and how text may be written back into a host's field, and also derives the
 * field's scene and flattens line breaks. Nothing is kept between calls: each decision rests on
 * the snapshots passed in. Replacing a whole field runs through three layers: whole_field_decision
 * asks confirm_whole_field, which has stitch_whole_field join the snapshots of a caret walk and
 * then checks the way back and forth. Doubt at any layer ends in a refusal, never in a guess.
 * Snapshots hold UTF-8, but joining and caret distances use UTF-16 code units.
 */
#include "core/typing/text_replace.h"

#include "base/unicode.h"
#include "base/utf8.h"

#include <algorithm>

namespace tavik::core {
namespace {

bool is_line_break(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Compares bytes without any normalisation, so text that looks alike but is encoded differently
// counts as changed.
bool same(const FieldSnapshot& a, const FieldSnapshot& b) {
    return a.document_id == b.document_id && a.before == b.before && a.selected == b.selected && a.after == b.after;
}

// The size test comes first because the subtraction would wrap around for a tail longer than the
// text. An empty tail matches everything, so callers must rule it out.
bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

WholeFieldRead partial() { return WholeFieldRead{WholeFieldRead::Partial{}}; }

}  // namespace

// The keyboard flag is tested first and wins over the return key, so a URL keyboard with Send is
// Search and not Chat.
FieldScene field_scene(bool web_or_url_keyboard, HostReturnKey return_key) {
    if (web_or_url_keyboard) return FieldScene::Search;
    switch (return_key) {
        case HostReturnKey::Search:
        case HostReturnKey::Go:
        case HostReturnKey::Google:
        case HostReturnKey::Yahoo:
            return FieldScene::Search;
        case HostReturnKey::Send:
            return FieldScene::Chat;
        case HostReturnKey::Other:
            break;
    }
    return FieldScene::Default;
}

// Cuts the text at each break, trims the pieces and joins those that are not empty. "a\r\nb" gives
// the pieces "a", "" and "b", and so "a b".
std::string flatten_line_breaks(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t piece_start = 0;
    bool any_break = false;
    for (base::ScalarReader r(text); auto s = r.next();) {
        // Ill-formed bytes are never breaks; they stay in their piece and are copied as they are.
        if (!s->valid || !is_line_break(s->value)) continue;
        any_break = true;
        pieces.push_back(text.substr(piece_start, s->offset - piece_start));
        piece_start = r.offset();
    }
    // Without a break the text must come back untouched, so this return comes before any trimming.
    if (!any_break) return std::string(text);
    pieces.push_back(text.substr(piece_start));
    std::string out;
    for (std::string_view piece : pieces) {
        piece = base::trim_white_space(piece);
        // Dropping empty pieces is what turns a run of breaks into one space; text made only of
        // breaks and white space becomes empty.
        if (piece.empty()) continue;
        if (!out.empty()) out += ' ';
        out += piece;
    }
    return out;
}

ReplaceDecision replacement_decision(const FieldSnapshot& expected, const FieldSnapshot& current,
                                     std::string_view source) {
    // The field is compared before the selection, so a changed field is reported as such even when
    // `source` does not match either.
    if (!same(expected, current)) return ReplaceDecision::FieldChanged;
    if (source != current.selected) return ReplaceDecision::SelectionMismatch;
    return ReplaceDecision::InsertText;
}

// Undo is allowed in two states: the inserted text is exactly the selection, or it stands right
// before a caret with the remembered text after it.
UndoDecision undo_decision(std::string_view inserted, std::string_view document_id, std::string_view after,
                           const FieldSnapshot& current) {
    if (document_id != current.document_id) return UndoDecision::NotSameField;
    // Empty text would match an empty selection or the end of any text, so it has to be refused
    // before the comparisons below.
    if (inserted.empty()) return UndoDecision::ContentChanged;
    if (current.selected.size() == inserted.size())
        return current.selected == inserted ? UndoDecision::ReplaceSelection : UndoDecision::ContentChanged;
    if (current.selected.empty() && ends_with(current.before, inserted) && current.after == after)
        return UndoDecision::DeleteBeforeCursor;
    return UndoDecision::ContentChanged;
}

std::uint32_t whole_field_max_steps() { return kWholeFieldMaxSteps; }

// Joins overlapping windows. With "abcd" after the start, a step moved by 4 that shows "cd" before
// and "ef" after starts at 4 - 2 = 2, agrees on "cd" and adds "ef", giving "abcdef" with the caret
// at 4. The walk must end with a probe that changes nothing.
WholeFieldRead stitch_whole_field(const std::vector<FieldStep>& steps) {
    if (steps.empty()) return partial();
    const FieldSnapshot& first = steps.front().snapshot;
    // This runs before the length checks so that a switched field or a selection is reported as
    // FieldChanged even for a short walk.
    for (const FieldStep& step : steps)
        if (step.snapshot.document_id != first.document_id || !step.snapshot.selected.empty())
            return WholeFieldRead{WholeFieldRead::FieldChanged{}};
    // Three steps are the minimum: the start, a probe backwards and the closing probe. That is
    // enough for an empty field.
    if (steps.size() > kWholeFieldMaxSteps || steps.size() < 3) return partial();
    const FieldStep& second = steps[1];
    // The second step tries to move back and must show the same snapshot, which proves that the
    // walk began at the start of the field.
    if (!first.before.empty() || second.moved >= 0 || !second.snapshot.before.empty() ||
        second.snapshot.selected != first.selected || second.snapshot.after != first.after || first.after == "\n")
        return partial();

    std::u16string text = base::to_utf16(first.after);
    std::size_t caret = 0;
    for (std::size_t i = 2; i < steps.size(); ++i) {
        const FieldStep& step = steps[i];
        if (step.moved <= 0) return partial();
        const FieldSnapshot& now = step.snapshot;
        if (same(now, steps[i - 1].snapshot) && now.after.empty()) {
            // The closing probe: nothing moved and nothing follows the caret.
            if (i + 1 != steps.size() || caret != text.size()) return partial();
            // A window may cut a surrogate pair in half, so the joined text is checked for
            // unpaired halves only once it is complete.
            auto decoded = base::from_utf16(text);
            if (decoded.first_unpaired) return partial();
            if (text.empty()) return WholeFieldRead{WholeFieldRead::Empty{}};
            return WholeFieldRead{WholeFieldRead::Whole{std::move(decoded.text)}};
        }
        const std::u16string before = base::to_utf16(now.before);
        const std::u16string window = before + base::to_utf16(now.after);
        const std::size_t b = before.size();
        // The caret after this step must have moved and leave `before` inside the text so far.
        const std::size_t lo = std::max(caret + 1, b);
        // The window starts at c - b, which may not lie beyond the end of the joined text, or
        // there would be a gap. At `hi` it starts right at the end and overlaps nothing.
        const std::size_t hi = b + text.size();
        if (lo > hi) return partial();
        auto overlap_at = [&](std::size_t c) { return std::min(window.size(), text.size() - (c - b)); };
        auto agrees = [&](std::size_t c) {
            return std::equal(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(overlap_at(c)),
                              text.begin() + static_cast<std::ptrdiff_t>(c - b));
        };
        // 64 bits: `moved` comes from the front end and may be anything.
        const std::int64_t asked = static_cast<std::int64_t>(caret) + step.moved;
        std::optional<std::size_t> placed;
        // The requested distance is tried first. If it does not fit, the caret may have moved by
        // another amount, and the overlap has to find the place.
        if (asked >= static_cast<std::int64_t>(lo) && asked <= static_cast<std::int64_t>(hi) &&
            agrees(static_cast<std::size_t>(asked))) {
            placed = static_cast<std::size_t>(asked);
        } else {
            // Without the distance, only a real overlap at a single place counts. In "abab" the
            // window "ab" with the caret behind it fits at 2 and at 4, so the read stays partial.
            for (std::size_t c = lo; c <= hi; ++c) {
                if (overlap_at(c) == 0 || !agrees(c)) continue;
                if (placed) return partial();  // two places fit: ambiguous
                placed = c;
            }
            if (!placed) return partial();
        }
        const std::size_t c = *placed;
        // Adds only what lies beyond the overlap; a window wholly inside the joined text adds
        // nothing.
        text.append(window, overlap_at(c), std::u16string::npos);
        if (text.size() > kWholeFieldMaxUnits) return partial();
        caret = c;
    }
    return partial();  // no closing probe
}

WholeFieldRead confirm_whole_field(const std::vector<FieldStep>& steps, const std::optional<FieldStep>& back,
                                   const std::optional<FieldStep>& forth) {
    if (steps.empty()) return partial();
    WholeFieldRead read = stitch_whole_field(steps);
    const auto* whole = std::get_if<WholeFieldRead::Whole>(&read.value);
    // Empty, Partial and FieldChanged pass through unchanged; only a Whole read needs the two
    // checks.
    if (!whole) return read;
    if (!back || !forth) return partial();
    const FieldSnapshot& first = steps.front().snapshot;
    for (const FieldStep* check : {&*back, &*forth})
        if (check->snapshot.document_id != first.document_id || !check->snapshot.selected.empty())
            return WholeFieldRead{WholeFieldRead::FieldChanged{}};
    // Distances count UTF-16 units, not bytes: a letter and an emoji outside the basic plane make
    // n = 3.
    const auto n = static_cast<std::int64_t>(base::utf16_length(whole->text));
    // Both moves must cover exactly the joined length and land on the first and last snapshots, so
    // a wrongly joined length is caught here.
    if (back->moved == -n && forth->moved == n && same(back->snapshot, first) &&
        same(forth->snapshot, steps.back().snapshot))
        return read;
    return partial();
}

ReplaceDecision whole_field_decision(std::string_view source, std::string_view document_id,
                                     const std::vector<FieldStep>& steps, const std::optional<FieldStep>& back,
                                     const std::optional<FieldStep>& forth) {
    if (source.empty()) return ReplaceDecision::SelectionMismatch;
    // The emptiness test must stay first, as front() on an empty vector is undefined.
    if (steps.empty() || steps.front().snapshot.document_id != document_id) return ReplaceDecision::FieldChanged;
    WholeFieldRead read = confirm_whole_field(steps, back, forth);
    const auto* whole = std::get_if<WholeFieldRead::Whole>(&read.value);
    // Any read other than Whole, an empty field included, ends as FieldChanged, so the caller does
    // not learn which check failed.
    if (!whole || whole->text != source) return ReplaceDecision::FieldChanged;
    return ReplaceDecision::ReplaceWholeField;
}

}  // namespace tavik::core
