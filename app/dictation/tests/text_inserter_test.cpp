// The text inserter over fakes, on virtual time: which path each field gets, what the clipboard
// and the trace show afterwards, and when the clipboard comes back.
#include "app/dictation/text_inserter.h"

#include "os/accessibility/fake_accessibility.h"
#include "base/unicode.h"
#include "os/dispatch/manual_executor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace tavik::app {
namespace {

using os::accessibility::FakeAccessibility;
using os::accessibility::TextRange;
using os::frontmost::FakeFrontmost;
using os::frontmost::FrontmostApp;
using os::keys::FakeKeySynth;
using os::keys::PasteChord;
using os::pasteboard::Contents;
using os::pasteboard::FakePasteboard;
using Outcome = TextInserter::Outcome;
using Field = FakeAccessibility::Field;
using Strings = std::vector<std::string>;

// The fakes are keyed by this pid: a field focused under it belongs to the frontmost application,
// and a Rig where no field was focused stands for "no focused element".
constexpr pid_t kApp = 4242;
// Two formats, so that a comparison with the whole Contents fails if a restore brings back only
// the plain text.
const Contents kPrevious{{{"text/plain", "private note"}, {"text/html", "<b>private note</b>"}}};

// Stands for this application's own text fields. The answer is empty until a test sets it, which
// reads as the focus not being on a text field.
class FixedOwnSelection : public OwnSelectionSource {
public:
    std::optional<OwnTextSelection> answer;
    std::optional<OwnTextSelection> read() override { return answer; }
};

// The inserter over its fakes, with a virtual main executor installed.
struct Rig {
    // The window class "Gedit" gets plain Control+V, so a case that says nothing about terminals
    // expects that chord. Filling the clipboard here must not count in writes(), because the cases
    // without a paste expect wrote() to be false.
    Rig() {
        frontmost.set(FrontmostApp{kApp, "Gedit", 77});
        pasteboard.set(kPrevious);
    }

    // Runs insert to its end on virtual time; the outcome and the virtual time it took.
    std::pair<std::optional<Outcome>, std::int64_t> insert(const std::string& text) {
        std::optional<Outcome> outcome;
        std::int64_t start = executor.monotonic_ms();
        inserter.insert(text, [&](Outcome o) { outcome = o; });
        // Work posted without delay runs first, so an immediate outcome costs 0 ms. After that the
        // clock jumps from timer to timer and stops at the outcome, which makes the elapsed time
        // exact. The 200 ms bound leaves room for the six checks (120 ms) but keeps the clipboard
        // restore, due at 1500 ms or later, from running here. If nothing answers in that window
        // the outcome stays empty and the caller's comparison fails.
        executor.run_pending();
        while (!outcome && executor.next_due_ms() && *executor.next_due_ms() - start <= 200) executor.advance_to_next();
        return {outcome, executor.monotonic_ms() - start};
    }
    bool wrote() const { return pasteboard.writes() > 0; }

    // The order of these members matters. The executor is built before it is installed as the main
    // one, and the inserter comes last because it is constructed from references to the fakes.
    // Destruction runs backwards, so the inserter goes while its executor and fakes still exist.
    os::dispatch::ManualExecutor executor;
    os::dispatch::ScopedMainExecutor installed{executor};
    FakeAccessibility a11y;
    // 1000 is the pid of this application itself, the one reported after setSelf().
    FakeFrontmost frontmost{1000};
    FakePasteboard pasteboard;
    FakeKeySynth keys;
    FixedOwnSelection own;
    Strings notes;
    // The note callback captures this, so a Rig must stay where it was built; helpers take it by
    // reference.
    TextInserter inserter{{a11y, frontmost, pasteboard, keys, own, [this](std::string_view n) { notes.emplace_back(n); }}};
};

// Tests with one scenario use the inherited Rig directly. Table tests build a fresh Rig for each
// case, so that remembered applications, notes and clock time do not leak from one case into the
// next.
class TextInserterTest : public ::testing::Test, public Rig {};

// Selections count characters, not bytes: {6, 5} in "Hello brave world" is "brave", and {2, 2} in
// "你好世界" is "世界". What is not set here keeps the fake's defaults, an editable field that takes
// writes.
Field plain(std::string text, std::optional<TextRange> selection) {
    Field f;
    f.text = std::move(text);
    f.selection = selection;
    return f;
}

TEST_F(TextInserterTest, EachFieldGetsItsPathAndLeavesTheClipboardAsItShould) {
    struct Case {
        const char* name;
        // A function rather than a Field, because some cases change the trust or the frontmost
        // application instead of the field.
        std::function<void(Rig&)> setUp;
        std::string text;
        Outcome outcome;
        std::int64_t tookMs;          // virtual time until the outcome
        bool pasted;                  // the clipboard was written and Control+V typed
        std::string fieldAfter;       // the field's text afterwards ("-" when there is no field)
        Strings notes = {};
    };
    const Field brave = plain("Hello brave world", TextRange{6, 5});
    // The field is captured by value, so each table entry owns its copy and setUp can run after
    // the local that built it is gone.
    auto field = [](Field f) { return [f](Rig& t) { t.a11y.setFocused(kApp, f); }; };
    // The change is made to a copy, so brave stays the same starting point for every entry that
    // uses it.
    auto with = [&](auto change) {
        Field f = brave;
        change(f);
        return field(f);
    };
    // Checks run 20 ms apart: a write that landed is seen at the first one, at 20 ms, and a write
    // that never shows is given up after the sixth, at 6 × 20 = 120 ms. With no range or with
    // empty text the outcome comes at 0 ms. No paste handler is installed in this test, so a
    // pasted case records the chord but its field keeps the old text. The expected note says that
    // the target did not take the text, the selected words are still there, and they were selected
    // again before pasting.
    const Case cases[] = {
        {"write lands", field(brave), "dictated", Outcome::accessibility, 20, false, "Hello dictated world"},
        {"write ignored for six checks", with([](Field& f) { f.write = Field::Write::ignored; }), "dictated",
         Outcome::pasted, 120, true, "Hello brave world",
         {"Mac 写入：目标没收下，选中的字原样留着，重新选中后改用粘贴"}},
        {"write refused (or not answered in time: checked all the same)",
         with([](Field& f) { f.write = Field::Write::fails; }), "dictated", Outcome::pasted, 120, true,
         "Hello brave world", {"Mac 写入：目标没收下，选中的字原样留着，重新选中后改用粘贴"}},
        {"write made but its answer lost", with([](Field& f) { f.answerLost = true; }), "dictated",
         Outcome::accessibility, 20, false, "Hello dictated world"},
        {"not editable", with([](Field& f) { f.editable = false; }), "dictated", Outcome::pasted, 0, true,
         "Hello brave world"},
        {"no range: done at once", with([](Field& f) { f.selection.reset(); }), "!", Outcome::accessibility, 0, false,
         "Hello brave world!"},
        {"empty text: done at once", field(brave), "", Outcome::accessibility, 0, false, "Hello  world"},
        {"unreadable after the write", with([](Field& f) { f.unreadable = true; }), "dictated",
         Outcome::accessibility, 20, false, "Hello dictated world"},
        {"characters, not bytes", field(plain("你好世界", TextRange{2, 2})), "大家", Outcome::accessibility, 20, false,
         "你好大家"},
        {"password field", with([](Field& f) { f.secure = true; }), "dictated", Outcome::secure, 0, false,
         "Hello brave world"},
        {"no focused element", [](Rig&) {}, "dictated", Outcome::pasted, 0, true, "-"},
        {"no frontmost application", [](Rig& t) { t.frontmost.set(std::nullopt); }, "dictated",
         Outcome::pasted, 0, true, "-"},
        {"this application in front", [&](Rig& t) { field(brave)(t); t.frontmost.setSelf(); },
         "dictated", Outcome::pasted, 0, true, "Hello brave world"},
        {"not trusted", [&](Rig& t) { field(brave)(t); t.a11y.setTrusted(false); }, "dictated",
         Outcome::notTrusted, 0, false, "Hello brave world"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig t;
        c.setUp(t);
        auto [outcome, took] = t.insert(c.text);
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(took, c.tookMs);
        EXPECT_EQ(t.wrote(), c.pasted);
        EXPECT_EQ(t.keys.chords(), c.pasted ? std::vector<PasteChord>{PasteChord::controlV} : std::vector<PasteChord>{});
        // insert() stopped at the outcome, before any restore, so the dictated text is still on
        // the clipboard. Only the first format is compared here; the marker formats after it are
        // covered by the clipboard test below.
        if (c.pasted) {
            EXPECT_EQ(t.pasteboard.current().formats.at(0), (std::pair<std::string, std::string>{"text/plain", c.text}));
        } else {
            EXPECT_EQ(t.pasteboard.current(), kPrevious);
        }
        // field() gives null when nothing was focused for the pid. The "-" keeps that apart from a
        // field whose text is empty.
        const Field* f = t.a11y.field(kApp);
        EXPECT_EQ(f ? f->text : "-", c.fieldAfter);
        EXPECT_EQ(t.notes, c.notes);
    }
}

// What the user sees of a field whose program changes it by itself: its own marks left out (what
// an appending pane printed, the filler a trimming program eats, the lines a log pane dropped),
// with the selection where it stands in what is left.
enum class Own { none, appends, trims, dropsLines };

std::pair<std::string, TextRange> seen(const Field& f, Own own) {
    if (f.pads) return {f.text, f.selection.value_or(TextRange{})};  // its offsets count the padding
    const std::u32string all = base::decode_lossy(f.text);
    // With dropped lines, only what follows the last newline counts, so the result does not depend
    // on how many lines had gone by the time of the look.
    std::size_t from = 0;
    if (own == Own::dropsLines) {
        auto nl = all.rfind(U'\n');
        from = nl == std::u32string::npos ? 0 : nl + 1;
    }
    const TextRange sel = f.selection.value_or(TextRange{});
    std::u32string out;
    // -1 marks an offset that was never met. A selection pointing outside the text keeps it and
    // cannot match an expected range.
    std::int64_t start = -1, end = -1;
    // The loop goes one past the last character so that a caret at the very end is found too.
    // Offsets are noted before the skip below, so one that stands on a left-out character maps to
    // the place where the kept text continues. In "左边新的话右边+" a caret at 5 stays at 5.
    for (std::size_t i = 0; i <= all.size(); ++i) {
        if (static_cast<std::int64_t>(i) == sel.location) start = static_cast<std::int64_t>(out.size());
        if (static_cast<std::int64_t>(i) == sel.location + sel.length) end = static_cast<std::int64_t>(out.size());
        if (i == all.size() || i < from) continue;
        // The '+' and '~' marks occur in none of the dictated texts, so leaving them out cannot
        // hide a missing or doubled piece of the dictation.
        if ((own == Own::appends && all[i] == U'+') || (own == Own::trims && all[i] == U'~')) continue;
        out.push_back(all[i]);
    }
    return {base::encode_utf8(out), TextRange{start, end - start}};
}

// Every 40 ms from 10 ms after the write (between the write and its first check), as long as `on`
// holds: the field's program changes it by itself.
void changeEvery40Ms(Rig& t, Own own, std::shared_ptr<bool> on, std::int64_t first = 10) {
    if (own == Own::none) return;
    // The task posts itself again with a 40 ms delay, so it fires at 10, 50, 90 ms and so on,
    // between the checks at multiples of 20. It holds the Rig by reference and therefore must not
    // run after the Rig is gone. The shared flag ends the chain: once it is false, the next firing
    // returns without posting another.
    t.executor.post_after(first, [&t, own, on] {
        if (!*on) return;
        Field* f = t.a11y.change(kApp);
        std::u32string all = base::decode_lossy(f->text);
        // Moves the selection along with the text around it. Dropping "1\n" finds the newline at
        // index 1 and shifts by -2, so a caret at 17 goes to 15 and still follows the same
        // character.
        auto shift = [&](std::int64_t by, std::int64_t after) {
            if (f->selection && f->selection->location >= after) f->selection->location += by;
        };
        if (own == Own::appends) all.push_back(U'+');
        if (own == Own::trims && !all.empty()) all.pop_back();
        if (own == Own::dropsLines) {
            auto nl = all.find(U'\n');
            if (nl != std::u32string::npos) {
                all.erase(0, nl + 1);
                shift(-static_cast<std::int64_t>(nl + 1), 0);
            }
        }
        f->text = base::encode_utf8(all);
        // Characters removed from the end may leave the caret beyond the text, so it is pulled
        // back to the new length.
        if (f->selection) f->selection->location = std::min<std::int64_t>(f->selection->location, static_cast<std::int64_t>(all.size()));
        changeEvery40Ms(t, own, on, 40);
    });
}

// A field that did not take the dictation whole is left as typing would leave it: what it kept
// is taken out (never the user's text, never what its program added), the caret or the selection
// goes back where the write began, and the paste, delivered into the field under its own rules,
// writes the text once. A write that landed is never pasted again, however the field changes by
// itself meanwhile.
TEST_F(TextInserterTest, WhatAFieldKeptOfAWriteIsTakenOutBeforeThePasteWritesTheTextOnce) {
    // The three notes tell the repairs apart. kPartial: only a part was taken, and it was deleted
    // before pasting. kReselected: the selected words are still there and were selected again.
    // kCut: the field cut off the text behind the caret, which was put back first. One case may
    // give two of them, and their order is checked.
    const std::string kPartial = "Mac 写入：目标只收下了一部分，删掉后改用粘贴";
    const std::string kReselected = "Mac 写入：目标没收下，选中的字原样留着，重新选中后改用粘贴";
    const std::string kCut = "Mac 写入：目标截掉了后面的字，补回后改用粘贴";
    const std::vector<PasteChord> kPaste{PasteChord::controlV};
    struct Case {
        const char* name;
        Field field;
        Own own;
        std::string text;
        std::string fieldAfter;        // as the user sees it (the program's own marks left out)
        TextRange selectionAfter;      // there, in its offsets
        std::vector<PasteChord> chords;
        // True in the cases where nothing of the text was taken by the write. A partial, cut or
        // altered write does not put the application on that list.
        bool pasteOnly;                // the application lands in pasteOnlyApps
        Strings notes;
    };
    // The changes are applied from left to right to one field, so several habits can be combined,
    // such as an ignored write that also moves the caret.
    auto field = [](std::string text, TextRange selection, auto... change) {
        Field f = plain(std::move(text), selection);
        (change(f), ...);
        return f;
    };
    auto ignored = [](Field& f) { f.write = Field::Write::ignored; };
    // The caret ends up where a successful write would have put it although the text did not
    // change, so the caret alone cannot prove that a write landed.
    auto javaCaret = [](Field& f) { f.ignoredMovesCaret = true; f.caretAfterWrite = Field::CaretAfterWrite::after; };
    // n is the number of characters that survive: keeps(3) leaves "dic" of "dictated".
    auto keeps = [](std::int64_t n) { return [n](Field& f) { f.write = Field::Write::partial; f.keeps = n; }; };
    // Either way the field holds at most n characters; cutsEnd chooses what is lost. Writing "新的话"
    // into the middle of "左边右边" makes 4 + 3 = 7 characters under a cap of 6. Cutting the end gives
    // "左边新的话右" and loses the user's last character, while cutting the text gives "左边新的右边".
    auto cap = [](std::int64_t n, bool cutsEnd) { return [n, cutsEnd](Field& f) { f.maxLength = n; f.capCutsEnd = cutsEnd; }; };
    // A text with anything but digits becomes an empty string, so writing it over a selection
    // removes the selection and inserts nothing. An empty text passes, which is why a delete is
    // accepted.
    auto digitsOnly = [](Field& f) {
        f.filter = [](const std::string& s) {
            return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }) ? s : std::string();
        };
    };
    auto refusesAll = [](Field& f) { f.filter = [](const std::string&) { return std::string(); }; };
    auto upperCases = [](Field& f) {
        f.filter = [](std::string s) {
            // The cast to unsigned char is needed because std::toupper is undefined for negative
            // values other than EOF, and bytes of UTF-8 text may be negative as char.
            for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return s;
        };
    };
    auto pads = [](Field& f) { f.pads = true; };
    auto spaces = [](Field& f) { f.spaces = true; };
    // An empty chord list means the write itself was accepted; the rest must first be undone and
    // then pasted once. The cap case shows the path: "左边新的话右" is put back to "左边右边", then the
    // paste fits two characters into the room and gives "左边新的右边" with the caret at 4. Added spaces
    // do not count as damage: "abc 新的话 def" is complete, with the caret at 3 + 1 + 3 = 7. In "右边"
    // before "右边", the kept piece equals the text after it, so the place of the write must decide
    // what is removed.
    const Case cases[] = {
        {"a pane appending at its end, the caret in the middle", field("左边右边", {2, 0}), Own::appends, "新的话",
         "左边新的话右边", {5, 0}, {}, false, {}},
        {"a pane appending at its end, the caret at the end", field("左边右边", {4, 0}), Own::appends, "新的话",
         "左边右边新的话", {7, 0}, {}, false, {}},
        {"a program trimming its end", field("左边右边~~~~~~~~~~", {2, 0}), Own::trims, "新的话", "左边新的话右边",
         {5, 0}, {}, false, {}},
        {"a log pane dropping its first line", field("1\n2\n3\n4\n5\n6\n左边右边", {14, 0}), Own::dropsLines, "新的话",
         "左边新的话右边", {5, 0}, {}, false, {}},
        {"an ignored write that moves the caret by the text's length (Java's wrapper)",
         field("左边右边", {2, 0}, ignored, javaCaret), Own::none, "新的话", "左边新的话右边", {5, 0}, kPaste, true, {}},
        {"a field refusing every text, the caret moved by the ignored write",
         field("左边右边", {2, 0}, ignored, javaCaret, refusesAll), Own::none, "新的话", "左边右边", {2, 0}, kPaste, true,
         {}},
        {"a selection whose delete lands and whose insert is refused", field("123456", {2, 2}, digitsOnly), Own::none,
         "新的话", "123456", {2, 2}, kPaste, true, {kReselected}},
        {"a selection in a field that ignores the write", field("左边中间右边", {2, 2}, ignored, javaCaret), Own::none,
         "新的话", "左边新的话右边", {5, 0}, kPaste, true, {kReselected}},
        {"a selection the field will not delete", field("左边中间右边", {2, 2}, [](Field& f) { f.refusesDeletes = true; }),
         Own::none, "新的话", "左边中间新的话右边", {7, 0}, {}, false,
         {"Mac 写入：目标没删掉选中的字，文字写在了选中的字后面"}},
        {"a selection with a part of the text kept", field("Hello brave world", {6, 5}, keeps(3)), Own::none,
         "dictated", "Hello dictated world", {14, 0}, kPaste, false, {kPartial, kReselected}},
        {"a capped field that cuts the user's tail (Qt's bridge)", field("左边右边", {2, 0}, cap(6, true)), Own::none,
         "新的话", "左边新的右边", {4, 0}, kPaste, false, {kCut}},
        {"a capped field that cuts the user's tail, a text longer than the room (Qt's bridge)",
         field("左边右边", {2, 0}, cap(6, true)), Own::none, "新的话好呀", "左边新的右边", {4, 0}, kPaste, false, {kCut}},
        {"a full capped field with a selection (Qt's bridge)", field("左边中间右边", {2, 2}, cap(6, true)), Own::none,
         "新的话好", "左边新的右边", {4, 0}, kPaste, false, {kCut, kReselected}},
        {"a capped field that cuts the text (GTK's entry)", field("左边右边", {2, 0}, cap(6, false)), Own::none,
         "新的话", "左边新的右边", {4, 0}, kPaste, false, {kPartial}},
        {"a filter that upper-cases", field("abcd", {2, 0}, upperCases), Own::none, "xy", "abXYcd", {4, 0}, kPaste,
         false, {kPartial}},
        {"the text in front of the same text, a part kept", field("右边", {0, 0}, keeps(1)), Own::none, "右边",
         "右边右边", {2, 0}, kPaste, false, {kPartial}},
        {"an auto-spacing program, the user's Latin text after the caret", field("abcdef", {3, 0}, spaces), Own::none,
         "新的话", "abc 新的话 def", {7, 0}, {}, false, {}},
        {"an auto-spacing program, the user's Chinese text before the caret", field("左边abc", {2, 0}, spaces),
         Own::none, "新的话", "左边新的话 abc", {5, 0}, {}, false, {}},
        {"an auto-spacing program, Latin text between Chinese", field("左边右边", {2, 0}, spaces), Own::none, "ok",
         "左边 ok 右边", {5, 0}, {}, false, {}},
        {"an auto-spacing program, the caret at the end", field("abc", {3, 0}, spaces), Own::none, "新的话",
         "abc 新的话", {7, 0}, {}, false, {}},
        {"an auto-spacing program, a selection", field("左边中间右边", {2, 2}, spaces), Own::none, "ok", "左边 ok 右边",
         {5, 0}, {}, false, {}},
        {"an auto-spacing program, a mixed text spaced inside", field("左边右边", {2, 0}, spaces), Own::none,
         "用iPhone拍", "左边用 iPhone 拍右边", {12, 0}, {}, false, {}},
        {"Firefox's padding, into an empty field", field("", {0, 0}, pads), Own::none, "好😀的🎉", "好😀的🎉", {6, 0},
         {}, false, {}},
        {"Firefox's padding, into the middle", field("左边右边", {2, 0}, pads), Own::none, "好😀的🎉",
         "左边好😀的🎉右边", {8, 0}, {}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig t;
        t.a11y.setFocused(kApp, c.field);
        // Makes the chord act as a real paste: the field receives the first clipboard format under
        // its own cap or filter. A text left over from the write would therefore show up doubled
        // in the result.
        t.keys.setOnPaste([&t](PasteChord) { t.a11y.type(kApp, t.pasteboard.current().formats.at(0).second); });
        // The changes are scheduled before insert() starts, so the first one, at 10 ms, falls
        // between the write at 0 and its check at 20.
        auto on = std::make_shared<bool>(true);
        changeEvery40Ms(t, c.own, on);
        auto [outcome, took] = t.insert(c.text);
        *on = false;
        EXPECT_EQ(outcome, c.chords.empty() ? Outcome::accessibility : Outcome::pasted);
        // The field is read through seen() so that the program's own marks do not blur the
        // comparison; the expected text and range are those of the remaining characters.
        const auto [text, selection] = seen(*t.a11y.field(kApp), c.own);
        EXPECT_EQ(text, c.fieldAfter);
        EXPECT_EQ(selection, c.selectionAfter);
        EXPECT_EQ(t.keys.chords(), c.chords);
        EXPECT_EQ(t.inserter.pasteOnlyApps(), c.pasteOnly ? std::set<std::string>{"Gedit"} : std::set<std::string>{});
        EXPECT_EQ(t.notes, c.notes);
    }
}

// A dictation into the middle of a line leaves the caret where a typed text would: right after it,
// wherever the field put it.
TEST_F(TextInserterTest, AfterAWriteThatLandedTheCaretStandsRightAfterTheText) {
    using Caret = Field::CaretAfterWrite;
    // The flag says whether the inserter has to move the caret itself. It must when the field
    // sends the caret to the end or leaves it in place, and not when the field already put it
    // after the text.
    const std::pair<Caret, bool> cases[] = {{Caret::end, true}, {Caret::after, false}, {Caret::stays, true}};
    for (const auto& [caret, moved] : cases) {
        SCOPED_TRACE(static_cast<int>(caret));
        Rig t;
        Field f = plain("左边右边", TextRange{2, 0});
        f.caretAfterWrite = caret;
        t.a11y.setFocused(kApp, f);
        EXPECT_EQ(t.insert("中文").first, Outcome::accessibility);
        EXPECT_EQ(t.a11y.field(kApp)->text, "左边中文右边");
        // The write began at 2 and "中文" is two characters, so the caret belongs at 4.
        EXPECT_EQ(t.a11y.field(kApp)->selection, (TextRange{4, 0}));
        const auto& calls = t.a11y.calls();
        // The recorded calls are counted as well as the position, so a needless caret move in a
        // field that already did it right fails too.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "setCaret 4"), moved ? 1 : 0);
    }
}

TEST_F(TextInserterTest, AnAppThatIgnoresWritesIsPastedIntoAtOnceFromThenOn) {
    Field f = plain("Hello brave world", TextRange{6, 5});
    f.write = Field::Write::ignored;
    a11y.setFocused(kApp, f);
    EXPECT_EQ(insert("one").first, Outcome::pasted);
    EXPECT_EQ(inserter.pasteOnlyApps(), (std::set<std::string>{"Gedit"}));

    // The call log keeps growing, so its length is remembered here and only the calls of the
    // second insert are compared below.
    std::size_t callsBefore = a11y.calls().size();
    auto [outcome, took] = insert("two");
    EXPECT_EQ(outcome, Outcome::pasted);
    // The first insert spent its checks waiting for a write that never showed. The remembered
    // application skips that wait.
    EXPECT_EQ(took, 0);
    Strings after(a11y.calls().begin() + static_cast<std::ptrdiff_t>(callsBefore), a11y.calls().end());
    // The trust and password checks still come before the paste, even for a remembered
    // application.
    EXPECT_EQ(after, (Strings{"trusted", "focusedElement 4242", "isSecure"}));  // no write tried
    EXPECT_EQ(keys.chords().size(), 2u);

    // A refused write is not the app's habit: it is not remembered.
    Rig t;
    Field refused = plain("x", TextRange{0, 0});
    refused.write = Field::Write::fails;
    t.a11y.setFocused(kApp, refused);
    EXPECT_EQ(t.insert("y").first, Outcome::pasted);
    EXPECT_TRUE(t.inserter.pasteOnlyApps().empty());
}

TEST_F(TextInserterTest, TerminalsGetTheirPasteKeysAndTheXtermFamilyPrimaryAsWell) {
    const Contents selected{{{"text/plain", "what the user highlighted"}}};
    const std::pair<const char*, PasteChord> cases[] = {
        {"Gnome-terminal", PasteChord::controlShiftV}, {"XTerm", PasteChord::shiftInsert},
        {"UXTerm", PasteChord::shiftInsert}, {"URxvt", PasteChord::shiftInsert}, {"Gedit", PasteChord::controlV}};
    for (const auto& [appClass, chord] : cases) {
        SCOPED_TRACE(appClass);
        Rig t;
        t.frontmost.set(FrontmostApp{kApp, appClass, 5});
        // PRIMARY is filled beforehand in every case. Finding it unchanged at the end means that
        // it was restored for the xterm family and left alone for the others.
        t.pasteboard.setPrimary(selected);
        EXPECT_EQ(t.insert("ls").first, Outcome::pasted);
        EXPECT_EQ(t.keys.chords(), std::vector<PasteChord>{chord});
        const bool primary = chord == PasteChord::shiftInsert;
        EXPECT_EQ(t.pasteboard.primaryWrites(), primary ? 1 : 0);
        if (primary) {
            EXPECT_EQ(t.pasteboard.primary().formats.at(0), (std::pair<std::string, std::string>{"text/plain", "ls"}));
            // A fetch is needed for the restore to come at kRestoreAfterMs rather than at the
            // later cap. For Shift+Insert a fetch of PRIMARY alone is enough to bring back both
            // selections.
            t.pasteboard.servePrimary();  // the terminal fetched PRIMARY
        } else {
            t.pasteboard.serve();
        }
        t.executor.advance(TextInserter::kRestoreAfterMs);
        EXPECT_EQ(t.pasteboard.current(), kPrevious);
        EXPECT_EQ(t.pasteboard.primary(), selected);
    }
    // The user's own list replaces the default one.
    inserter.setTerminalApps({"Gedit"});
    EXPECT_EQ(insert("ls").first, Outcome::pasted);
    frontmost.set(FrontmostApp{kApp, "XTerm", 5});
    EXPECT_EQ(insert("ls").first, Outcome::pasted);
    // XTerm is not on the new list, so it loses its Shift+Insert and is treated like an ordinary
    // application.
    EXPECT_EQ(keys.chords(), (std::vector<PasteChord>{PasteChord::controlShiftV, PasteChord::controlV}));
}

// ---- the clipboard after a paste ----

TEST_F(TextInserterTest, TheClipboardComesBackOnlyOnceTheTextWasFetchedAndOnlyWhileItIsOurs) {
    struct Case {
        const char* name;
        // The events must be in ascending time, since the loop only moves the clock forward.
        std::vector<std::pair<std::int64_t, std::string>> events;  // at ms: "serve" or "copy"
        std::optional<std::int64_t> restoredAt;                    // none: never restored
        Contents end;
    };
    const Contents third{{{"text/plain", "THIRD"}}};
    // The two extra formats are markers that clipboard managers conventionally read as a request
    // not to keep the content. They must come after the text, because the whole Contents is
    // compared in order.
    const Contents ours{{{"text/plain", "dictated"}, {"org.nspasteboard.TransientType", ""},
                         {"x-kde-passwordManagerHint", "secret"}}};
    // The restore waits for both the fetch and 1500 ms: a fetch at 15 gives 1500, and one at 2600
    // restores right then. Without a fetch it comes at 5000. A foreign copy, before or after the
    // fetch, cancels it for good, so that newer content is never overwritten.
    const Case cases[] = {
        {"fetched at once", {{15, "serve"}}, 1500, kPrevious},
        {"fetched late", {{2600, "serve"}}, 2600, kPrevious},
        {"never fetched: the cap", {}, 5000, kPrevious},
        {"someone copied after the fetch", {{15, "serve"}, {800, "copy"}}, std::nullopt, third},
        {"someone copied before the fetch", {{2000, "copy"}}, std::nullopt, third},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig t;
        t.inserter.paste("dictated");
        EXPECT_EQ(t.pasteboard.current(), ours);
        std::optional<std::int64_t> restoredAt;
        // Records the time of the first restore only. It has to run after each step of the clock,
        // or the restore would be dated to a later step.
        auto watch = [&] {
            if (!restoredAt && t.pasteboard.restores() > 0) restoredAt = t.executor.monotonic_ms();
        };
        for (const auto& [at, what] : c.events) {
            // Timers due up to the event run one at a time so that watch() sees the exact moment
            // of each; the advance after the loop covers the rest of the gap.
            while (t.executor.next_due_ms() && *t.executor.next_due_ms() <= at) {
                t.executor.advance_to_next();
                watch();
            }
            t.executor.advance(at - t.executor.monotonic_ms());
            watch();
            if (what == "serve") t.pasteboard.serve();
            if (what == "copy") t.pasteboard.set(third);
            // A late fetch may lead to a restore with no further delay. Running pending work here
            // lets it be seen at the event's own time, such as 2600.
            t.executor.run_pending();
            watch();
        }
        while (t.executor.advance_to_next()) watch();
        // The queue was drained before this, so an empty value means that no later timer restored
        // anything either.
        EXPECT_EQ(restoredAt, c.restoredAt);
        EXPECT_EQ(t.pasteboard.current(), c.end);
    }
}

TEST_F(TextInserterTest, SavingLeavesOutMetaTargetsAndPromisesAndAPromiseOnlyClipboardEndsEmpty) {
    // Of these four formats only the file list is real data that can be put back. The others
    // describe the selection or promise content that its owner would have to deliver.
    pasteboard.set(Contents{{{"TARGETS", "x"}, {"com.apple.pasteboard.promised-file-url", "file:///a"},
                             {"text/uri-list", "file:///b"}, {"TIMESTAMP", "1"}}});
    inserter.paste("a");
    pasteboard.serve();
    executor.advance(1500);
    EXPECT_EQ(pasteboard.current(), (Contents{{{"text/uri-list", "file:///b"}}}));

    Rig t;
    t.pasteboard.set(Contents{{{"com.apple.NSFilePromiseItemMetaData", "m"}, {"MULTIPLE", ""}}});
    t.inserter.paste("a");
    t.pasteboard.serve();
    t.executor.advance(1500);
    // The count is what separates a restore to an empty clipboard from no restore at all; the
    // dictated text must not stay behind just because nothing could be saved.
    EXPECT_EQ(t.pasteboard.restores(), 1);
    EXPECT_TRUE(t.pasteboard.current().empty());
}

TEST_F(TextInserterTest, ASecondPasteBeforeTheRestoreKeepsTheUsersClipboardNotTheFirstDictation) {
    inserter.paste("first");
    pasteboard.serve();
    executor.advance(700);
    inserter.paste("second");
    pasteboard.serve();
    // The second paste at 700 ms starts the wait again, so the restore is due at 700 + 1500 =
    // 2200. This stops at 2199, well past the 1500 of the first paste, whose timer must no longer
    // act.
    executor.advance(1499);
    EXPECT_EQ(pasteboard.restores(), 0);
    executor.advance(1);
    EXPECT_EQ(pasteboard.current(), kPrevious);
    while (executor.advance_to_next()) {
    }
    // After the remaining timers ran out there is still one restore: two overlapping pastes share
    // one saved clipboard.
    EXPECT_EQ(pasteboard.restores(), 1);
}

// ---- the selection ----

TEST_F(TextInserterTest, ReadSelectionAnswersAndNotes) {
    using Selection = TextInserter::Selection;
    using Range = TextInserter::Range;
    struct Case {
        const char* name;
        std::function<void(Rig&)> setUp;
        std::optional<Selection> selection;
        Strings notes;
        // How often accessibility had to be switched on in the application: not when an element is
        // found at once, and once when none is, whether or not that helps.
        int enables;
    };
    // With hidden set, the field cannot be found until accessibility has been enabled for its
    // application.
    auto field = [](Field f, bool hidden = false) {
        return [f, hidden](Rig& t) { t.a11y.setFocused(kApp, f, hidden); };
    };
    const Field brave = plain("Hello brave world", TextRange{6, 5});
    Field secure = brave;
    secure.secure = true;
    // A selection of nothing but blanks counts as none, yet blanks around real text are kept: {1,
    // 3} in "a  b c" reads "  b". This application's own fields answer through OwnSelectionSource
    // and count UTF-16 units, so "😀 hi" has length 5, though it is four characters. Password
    // fields, missing trust and a missing frontmost application give no selection and no note.
    const Case cases[] = {
        {"a selection", field(brave), Selection{kApp, "brave", Range{6, 5, Range::Unit::characters}}, {}, 0},
        {"kept as read, not trimmed", field(plain("a  b c", TextRange{1, 3})),
         Selection{kApp, "  b", Range{1, 3, Range::Unit::characters}}, {}, 0},
        {"only blanks", field(plain("a \n b", TextRange{1, 3})), std::nullopt, {"Mac 读选区：焦点元素没有选中的字"}, 0},
        {"only a caret", field(plain("abc", TextRange{1, 0})), std::nullopt, {"Mac 读选区：焦点元素没有选中的字"}, 0},
        {"no range", field(plain("abc", std::nullopt)), std::nullopt, {"Mac 读选区：焦点元素没有选中的字"}, 0},
        {"password field", field(secure), std::nullopt, {}, 0},
        {"hidden until accessibility is on", field(brave, true),
         Selection{kApp, "brave", Range{6, 5, Range::Unit::characters}}, {}, 1},
        {"no element even then", [](Rig&) {}, std::nullopt, {"Mac 读选区：拿不到焦点元素"}, 1},
        {"not trusted", [&](Rig& t) { field(brave)(t); t.a11y.setTrusted(false); }, std::nullopt, {}, 0},
        {"no frontmost application", [](Rig& t) { t.frontmost.set(std::nullopt); }, std::nullopt, {}, 0},
        {"our own field", [](Rig& t) { t.frontmost.setSelf(); t.own.answer = OwnTextSelection{"😀 hi", 3, 5}; },
         Selection{1000, "😀 hi", Range{3, 5, Range::Unit::utf16}}, {}, 0},
        {"our own focus is not a text field", [](Rig& t) { t.frontmost.setSelf(); }, std::nullopt,
         {"Mac 读选区：本 App 的焦点不在文本框上"}, 0},
        {"nothing selected in our field", [](Rig& t) { t.frontmost.setSelf(); t.own.answer = OwnTextSelection{" ", 0, 1}; },
         std::nullopt, {"Mac 读选区：本 App 文本框里没有选中的字"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig t;
        c.setUp(t);
        EXPECT_EQ(t.inserter.readSelection(), c.selection);
        EXPECT_EQ(t.notes, c.notes);
        EXPECT_EQ(t.a11y.enableCalls(), c.enables);
    }
    // Ranges of different sources never compare equal.
    EXPECT_NE((Selection{1, "a", Range{0, 1, Range::Unit::characters}}),
              (Selection{1, "a", Range{0, 1, Range::Unit::utf16}}));
}

TEST_F(TextInserterTest, FrontmostPidAndThePause) {
    EXPECT_EQ(inserter.frontmostPid(), kApp);
    frontmost.setSelf();
    EXPECT_EQ(inserter.frontmostPid(), 1000);
    frontmost.set(std::nullopt);
    EXPECT_EQ(inserter.frontmostPid(), std::nullopt);

    // Each entry is whether the pause ran its full time and when the callback came.
    std::vector<std::pair<bool, std::int64_t>> ends;
    auto record = [&](bool elapsed) { ends.emplace_back(elapsed, executor.monotonic_ms()); };
    sleepFor(300, record);  // the handle may be dropped: the pause still ends
    auto cancelled = sleepFor(300, record);
    executor.advance(100);
    cancelled->cancel();
    // Cancelling twice must not report twice, which the single false entry below confirms.
    cancelled->cancel();
    executor.advance(200);
    // The cancelled pause reports at 100 ms, when it is cancelled, and not at the 300 ms it was
    // set for. The other one is not affected by it.
    EXPECT_EQ(ends, (std::vector<std::pair<bool, std::int64_t>>{{false, 100}, {true, 300}}));
}

TEST_F(TextInserterTest, NothingArrivesAfterTheInserterIsGone) {
    a11y.setFocused(kApp, plain("Hello brave world", TextRange{6, 5}));
    bool called = false;
    {
        // The inserter lives only in this block, while the fakes and the called flag outlive it.
        // It is destroyed with a write waiting for its first check and a paste waiting for its
        // restore.
        TextInserter shortLived{{a11y, frontmost, pasteboard, keys, own, [](std::string_view) {}}};
        shortLived.insert("x", [&](Outcome) { called = true; });
        shortLived.paste("y");
    }
    // Runs every timer still queued after the destruction, so a callback that outlived the
    // inserter would show itself here.
    while (executor.advance_to_next()) {
    }
    executor.run_pending();
    EXPECT_FALSE(called);
    // The pending restore goes with the inserter, so the clipboard is not put back after its end.
    EXPECT_EQ(pasteboard.restores(), 0);
}

}  // namespace
}  // namespace tavik::app
