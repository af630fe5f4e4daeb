// Field scene, flattening, and the put-back decisions with whole-field walks made by a model host.
#include "core/typing/text_replace.h"

#include "base/unicode.h"
#include "core/service/transcribe/transcribe.h"
#include "core/voice/voice_policy.h"

#include <climits>

#include <gtest/gtest.h>

namespace tavik::core {
namespace {

// A web field is a search scene whatever its return key says: Send gives Search there but Chat
// elsewhere.
TEST(FieldScene, FromKeyboardTraits) {
    struct Case { bool web; HostReturnKey key; FieldScene scene; };
    const Case cases[] = {
        {true, HostReturnKey::Send, FieldScene::Search},
        {true, HostReturnKey::Other, FieldScene::Search},
        {false, HostReturnKey::Search, FieldScene::Search},
        {false, HostReturnKey::Go, FieldScene::Search},
        {false, HostReturnKey::Google, FieldScene::Search},
        {false, HostReturnKey::Yahoo, FieldScene::Search},
        {false, HostReturnKey::Send, FieldScene::Chat},
        {false, HostReturnKey::Other, FieldScene::Default},
    };
    for (const auto& c : cases) EXPECT_EQ(field_scene(c.web, c.key), c.scene) << static_cast<int>(c.key);
    for (FieldScene s : {FieldScene::Default, FieldScene::Search, FieldScene::Chat})
        EXPECT_EQ(field_scene_from_wire(std::string(field_scene_wire(s))), s);
    // Wire names are matched exactly, and an unknown, empty or absent name falls back to Default.
    EXPECT_EQ(field_scene_from_wire(std::string("Chat")), FieldScene::Default);
    EXPECT_EQ(field_scene_from_wire(std::string("")), FieldScene::Default);
    EXPECT_EQ(field_scene_from_wire(std::nullopt), FieldScene::Default);
}

TEST(FlattenLineBreaks, JoinsLinesWithOneSpace) {
    struct Case { std::string in, out; };
    // A run of breaks and the white space touching it become one space, or nothing at either end
    // of the text. Spaces and tabs away from a break are kept. The literals are split after the
    // hex escapes because \x swallows every hex digit that follows, and b, c and d are hex digits.
    const Case cases[] = {
        {"one\r\ntwo", "one two"},
        {"one\n\ntwo", "one two"},
        {"one  \n  two", "one two"},
        {"  lead and trail  ", "  lead and trail  "},  // no break: unchanged
        {"\n  start", "start"},
        {"\n", ""},
        {"a\fb", "a b"},
        {"a\xC2\x85" "b\xE2\x80\xA8" "c\xE2\x80\xA9" "d\vb", "a b c d b"},
        {"keep  inner\tspace\nx", "keep  inner\tspace x"},
        {" \u3000\n\t", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(flatten_line_breaks(c.in), c.out) << c.in;
}

FieldSnapshot snap(std::string doc, std::string before, std::string selected, std::string after) {
    return FieldSnapshot{std::move(doc), std::move(before), std::move(selected), std::move(after)};
}

// A replacement goes ahead if both snapshots agree and the selection equals the expected text; an
// empty expectation then means a plain insertion at the caret.
TEST(PutBack, ReplacementAndUndoDecisions) {
    const auto field = snap("d", "Hello ", "wrld", " there");
    EXPECT_EQ(replacement_decision(field, field, "wrld"), ReplaceDecision::InsertText);
    const auto caret = snap("d", "Hello ", "", " there");
    EXPECT_EQ(replacement_decision(caret, caret, ""), ReplaceDecision::InsertText);
    EXPECT_EQ(replacement_decision(caret, caret, "x"), ReplaceDecision::SelectionMismatch);
    EXPECT_EQ(replacement_decision(caret, snap("d", "Hello x", "", " there"), ""), ReplaceDecision::FieldChanged);
    EXPECT_EQ(replacement_decision(caret, snap("e", "Hello ", "", " there"), ""), ReplaceDecision::FieldChanged);

    struct Case { std::string inserted, doc, after; FieldSnapshot now; UndoDecision want; };
    // Undo needs the same document and the same text after the caret, then either the inserted
    // text selected or the text before the caret ending with it. Empty inserted text is refused
    // explicitly, since every string ends with the empty one.
    const Case cases[] = {
        {"你好", "d", "!", snap("d", "说", "你好", "!"), UndoDecision::ReplaceSelection},
        {"你好", "d", "!", snap("d", "说你好", "", "!"), UndoDecision::DeleteBeforeCursor},
        {"你好", "d", "!", snap("d", "说你好吗", "", "!"), UndoDecision::ContentChanged},
        {"你好", "d", "!", snap("d", "说你好", "", "?"), UndoDecision::ContentChanged},
        {"你好", "d", "!", snap("e", "说你好", "", "!"), UndoDecision::NotSameField},
        {"", "d", "!", snap("d", "说", "", "!"), UndoDecision::ContentChanged},
        {"你好", "d", "!", snap("d", "说", "您好", "!"), UndoDecision::ContentChanged},  // same length, other text
    };
    for (const auto& c : cases)
        EXPECT_EQ(undo_decision(c.inserted, c.doc, c.after, c.now), c.want) << c.now.before << "|" << c.now.selected;
}

// A host that shows at most `window` characters on each side of the caret; the walk the front end
// makes over it: start, one unit back, then forward by the length of `after` (1 as a probe)
// until a read repeats with nothing after the caret, then back to the start and forth to the end.
struct Walk {
    // Each step pairs the move asked for, in UTF-16 units, with the field as read after it.
    std::vector<FieldStep> steps;
    // Reads after moving over the full length to the start and to the end again; tests clear them
    // to model a confirmation that was not made.
    std::optional<FieldStep> back, forth;
};

// The caret here counts code points while moves count UTF-16 units, so the two differ once a 😀 is
// passed. For "abcdefgh" with a window of 4 the moves are 0, -1, 4, 4, 1, five steps in all.
Walk walk(const std::string& text, std::size_t window, std::string doc = "doc") {
    const std::u32string chars = base::decode_lossy(text);
    auto read = [&](std::size_t caret) {
        const std::size_t from = caret > window ? caret - window : 0;
        return snap(doc, base::encode_utf8(std::u32string_view(chars).substr(from, caret - from)), "",
                    base::encode_utf8(std::u32string_view(chars).substr(caret, window)));
    };
    auto units = [&](std::size_t from, std::size_t to) {  // UTF-16 units of chars[from, to)
        return static_cast<std::int32_t>(base::utf16_length(base::encode_utf8(std::u32string_view(chars).substr(from, to - from))));
    };
    Walk w;
    std::size_t caret = 0;
    w.steps.push_back({0, read(0)});
    // A move back that leaves the read unchanged shows that the caret stood at the start of the
    // field.
    w.steps.push_back({-1, read(0)});
    for (;;) {
        const FieldSnapshot now = read(caret);
        // With a window of at least 1, nothing after the caret means the end of the text;
        // otherwise the caret advances, so the loop ends.
        if (now.after.empty()) {
            w.steps.push_back({1, now});  // the probe: nothing moves
            break;
        }
        const std::size_t next = std::min(chars.size(), caret + window);
        w.steps.push_back({units(caret, next), read(next)});
        caret = next;
    }
    const std::int32_t n = units(0, chars.size());
    w.back = FieldStep{-n, read(0)};
    w.forth = FieldStep{n, read(chars.size())};
    return w;
}

WholeFieldRead whole(std::string text) { return WholeFieldRead{WholeFieldRead::Whole{std::move(text)}}; }
const WholeFieldRead kPartial{WholeFieldRead::Partial{}};
const WholeFieldRead kChanged{WholeFieldRead::FieldChanged{}};
const WholeFieldRead kEmpty{WholeFieldRead::Empty{}};

TEST(WholeField, WalksJoinIntoTheWholeText) {
    EXPECT_EQ(whole_field_max_steps(), 40u);
    struct Case { std::string text; std::size_t window; WholeFieldRead want; };
    const std::string emoji = "a😀b😀c😀d😀e😀f";  // every 😀 moves the caret two units
    // A walk costs two opening steps, one per window and the probe: 37 windows give 2 + 37 + 1 =
    // 40. The 5,001-unit text needs just 29 steps, so it is the length limit that stops it, not
    // the step limit.
    const Case cases[] = {
        {"hello world, this is one field", 4, whole("hello world, this is one field")},
        {"", 4, kEmpty},
        {emoji, 3, whole(emoji)},
        {"first line\nsecond line\n\nlast", 5, whole("first line\nsecond line\n\nlast")},
        {std::string(37 * 4, 'x'), 4, whole(std::string(37 * 4, 'x'))},   // exactly 40 steps
        {std::string(38 * 4, 'x'), 4, kPartial},                           // 41 steps
        {std::string(5000, 'y'), 200, whole(std::string(5000, 'y'))},
        {std::string(5001, 'y'), 200, kPartial},                           // over 5,000 units
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const Walk w = walk(c.text, c.window);
        EXPECT_EQ(confirm_whole_field(w.steps, w.back, w.forth), c.want) << i;
    }
    // Characters above U+FFFF count two units: 4,999 units of text plus one 😀 is 5,001.
    const Walk w = walk(std::string(4999, 'y') + "😀", 250);
    // This walk takes 23 steps for 5,000 characters, so counting characters instead of units would
    // wrongly let it through.
    EXPECT_EQ(stitch_whole_field(w.steps), kPartial);
    // 4,998 + 2 is exactly 5,000 units, which is still accepted.
    const Walk ok = walk(std::string(4998, 'y') + "😀", 250);
    EXPECT_EQ(stitch_whole_field(ok.steps), whole(std::string(4998, 'y') + "😀"));
}

TEST(WholeField, StitchRefusesWhatDoesNotJoin) {
    // The cases below each spoil one thing in this five-step walk. A selection or another document
    // gives FieldChanged, as the field is no longer the one being read; steps that prove too
    // little give Partial.
    const Walk w = walk("abcdefgh", 4);
    EXPECT_EQ(stitch_whole_field({}), kPartial);
    EXPECT_EQ(stitch_whole_field({w.steps[0], w.steps[1]}), kPartial);  // fewer than 3 steps
    // Without the probe, the end of the field has been seen once but not confirmed by a repeated
    // read.
    auto without_probe = w.steps;
    without_probe.pop_back();
    EXPECT_EQ(stitch_whole_field(without_probe), kPartial);

    auto selected = w.steps;
    selected[3].snapshot.selected = "e";
    EXPECT_EQ(stitch_whole_field(selected), kChanged);
    auto other_field = w.steps;
    other_field[2].snapshot.document_id = "other";
    EXPECT_EQ(stitch_whole_field(other_field), kChanged);
    auto not_at_start = w.steps;
    not_at_start[0].snapshot.before = "z";
    EXPECT_EQ(stitch_whole_field(not_at_start), kPartial);
    // The second step has to be a move backwards, or nothing proves that no text lies before the
    // first read.
    auto forward_second = w.steps;
    forward_second[1].moved = 0;
    EXPECT_EQ(stitch_whole_field(forward_second), kPartial);
    auto backwards = w.steps;
    backwards[2].moved = -4;
    EXPECT_EQ(stitch_whole_field(backwards), kPartial);
    // Only a line feed after the start: hosts report that at any line break.
    const Walk lone_break = walk("\n", 4);
    EXPECT_EQ(stitch_whole_field(lone_break.steps), kPartial);
}

// After "abcd" is known, a caret at 4 would need "ab" just before it, but "cd" is there. A caret
// at 2 fits and adds "ef", and the next move of 4 then lands on 6, the end.
TEST(WholeField, AStepThatMovedLessIsPlacedWhereItFitsOnce) {
    // Asked to move 4, the host moved 2: the read fits the text at exactly one place.
    std::vector<FieldStep> steps = {
        {0, snap("d", "", "", "abcd")},
        {-1, snap("d", "", "", "abcd")},
        {4, snap("d", "ab", "", "cdef")},
        {4, snap("d", "cdef", "", "")},
        {1, snap("d", "cdef", "", "")},
    };
    EXPECT_EQ(stitch_whole_field(steps), whole("abcdef"));
    // The same read fits two places of "aaaa..." when the asked move is no help (INT32_MAX must
    // not overflow either).
    std::vector<FieldStep> ambiguous = {
        {0, snap("d", "", "", "aa")},
        {-1, snap("d", "", "", "aa")},
        {INT32_MAX, snap("d", "a", "", "aa")},
        {2, snap("d", "aa", "", "")},
        {1, snap("d", "aa", "", "")},
    };
    // With "aa" known, a read of "a" before and "aa" after fits a caret at 1 as well as at 2,
    // giving texts of different length, so no choice is made.
    EXPECT_EQ(stitch_whole_field(ambiguous), kPartial);
}

TEST(WholeField, ConfirmationAndDecision) {
    const Walk w = walk("replace me entirely", 6);
    EXPECT_EQ(confirm_whole_field(w.steps, std::nullopt, w.forth), kPartial);
    EXPECT_EQ(confirm_whole_field(w.steps, w.back, std::nullopt), kPartial);
    EXPECT_EQ(confirm_whole_field({}, w.back, w.forth), kPartial);
    auto short_back = w.back;
    // The text has 19 units, so the move back becomes -18 and no longer spans the whole field,
    // although the read itself is right.
    short_back->moved += 1;
    EXPECT_EQ(confirm_whole_field(w.steps, short_back, w.forth), kPartial);
    auto start_changed = w.back;
    start_changed->snapshot.after = "Replace";
    EXPECT_EQ(confirm_whole_field(w.steps, start_changed, w.forth), kPartial);
    auto elsewhere = w.forth;
    elsewhere->snapshot.document_id = "other";
    EXPECT_EQ(confirm_whole_field(w.steps, w.back, elsewhere), kChanged);
    auto partial_walk = w.steps;
    partial_walk.pop_back();
    EXPECT_EQ(confirm_whole_field(partial_walk, w.back, w.forth), kPartial);

    // The whole field may be replaced once the walk is confirmed at both ends and its text equals
    // the expected text in the expected document.
    EXPECT_EQ(whole_field_decision("replace me entirely", "doc", w.steps, w.back, w.forth),
              ReplaceDecision::ReplaceWholeField);
    // An empty expectation is refused even though the walk is good, so it can never lead to
    // replacing a full field.
    EXPECT_EQ(whole_field_decision("", "doc", w.steps, w.back, w.forth), ReplaceDecision::SelectionMismatch);
    EXPECT_EQ(whole_field_decision("replace me entirely", "other", w.steps, w.back, w.forth),
              ReplaceDecision::FieldChanged);
    EXPECT_EQ(whole_field_decision("replace me entirelY", "doc", w.steps, w.back, w.forth),
              ReplaceDecision::FieldChanged);
    // A walk that proves nothing is reported here as FieldChanged, so callers of the decision do
    // not see Partial as a separate outcome.
    EXPECT_EQ(whole_field_decision("replace me entirely", "doc", {}, w.back, w.forth), ReplaceDecision::FieldChanged);
    EXPECT_EQ(whole_field_decision("replace me entirely", "doc", w.steps, std::nullopt, w.forth),
              ReplaceDecision::FieldChanged);
}

}  // namespace
}  // namespace tavik::core
