/*
 * Simulates other programs' text fields in memory, one per pid, behind the accessibility
 * interface. An element carries just a pid, so each operation looks its field up again in fields_,
 * and flags on the field decide how reads and writes misbehave. Text is stored as UTF-8 and edited
 * as one char32_t per scalar. Offsets passed in and out count the handed-out text, which may
 * contain padding, so writes convert them to real offsets, edit, store the text and convert the
 * caret back. Many of the calls are also logged in calls_ in the order they arrive.
 */
#include "os/accessibility/fake_accessibility.h"

#include "base/unicode.h"

#include <algorithm>

namespace tavik::os::accessibility {

namespace {

// Holds no text or state of its own: an element kept across setFocused for the same pid reads the
// new field, and after clearFocused it resolves to nothing.
class FakeElement final : public ElementRef {
public:
    explicit FakeElement(pid_t pid) : pid(pid) {}
    pid_t pid;
};

// Clamps instead of failing: a negative location reads from 0, a negative length gives nothing,
// and a range running past the end stops there. The check on `at` is needed because substr throws
// when the start lies beyond the size.
std::u32string slice(const std::u32string& text, TextRange range) {
    auto at = static_cast<std::size_t>(std::max<std::int64_t>(0, range.location));
    if (at > text.size()) return {};
    return text.substr(at, static_cast<std::size_t>(std::max<std::int64_t>(0, range.length)));
}

constexpr char32_t kPad = 0xFEFF;

// The field's text as it hands it out, one scalar per offset: Firefox's padding after each
// character outside the BMP.
std::u32string viewOf(const FakeAccessibility::Field& f) {
    std::u32string real = base::decode_lossy(f.text);
    if (!f.pads) return real;
    std::u32string out;
    for (char32_t c : real) {
        out.push_back(c);
        if (c >= 0x10000) out.push_back(kPad);
    }
    return out;
}

// An offset of the handed-out text as one of the real text, and back.
std::size_t realAt(const FakeAccessibility::Field& f, std::int64_t offset) {
    // With padding, "a😀b" is handed out as four units: a, 😀, pad, b. Offset 3 covers one pad and
    // so gives real offset 2; offset 2, between the emoji and its pad, also gives 2, so an edit
    // can't split the pair. In the other direction, viewAt turns real 2 into 3.
    const std::u32string view = viewOf(f);
    auto end = std::min<std::size_t>(static_cast<std::size_t>(std::max<std::int64_t>(0, offset)), view.size());
    if (!f.pads) return end;
    std::size_t real = 0;
    for (std::size_t i = 0; i < end; ++i) {
        // A pad is skipped only straight after a character outside the BMP. A kPad that belongs to
        // the real text still counts, even after an emoji, because the inserted pad then stands
        // between them.
        if (!(view[i] == kPad && i > 0 && view[i - 1] >= 0x10000)) ++real;
    }
    return real;
}
std::int64_t viewAt(const FakeAccessibility::Field& f, std::size_t real) {
    const std::u32string text = base::decode_lossy(f.text);
    std::int64_t out = 0;
    for (std::size_t i = 0; i < real && i < text.size(); ++i) out += f.pads && text[i] >= 0x10000 ? 2 : 1;
    return out;
}

// What the field takes of `text` inserted at `at` (real offsets) after `removed` characters went:
// filtered, then cut to the cap.
std::u32string taken(const FakeAccessibility::Field& f, const std::u32string& all, const std::string& text) {
    std::u32string in = base::decode_lossy(f.filter ? f.filter(text) : text);
    if (f.maxLength && !f.capCutsEnd) {
        // `all` is the text with the replaced part already gone, so removed characters make room:
        // with a cap of 10 and 8 characters left, 5 new ones are cut to 2. A text already over the
        // cap gives room 0.
        auto room = static_cast<std::size_t>(std::max<std::int64_t>(0, *f.maxLength - static_cast<std::int64_t>(all.size())));
        in.resize(std::min(in.size(), room));
    }
    return in;
}

bool chinese(char32_t c) {
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0x20000 && c <= 0x3134F);
}
bool latin(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
}

// The auto-spacing program's pass over its text after a change: a space wherever a Chinese
// character and a Latin one touch. Offsets after a space move on; a caret right before it stays.
void respace(FakeAccessibility::Field& f) {
    if (!f.spaces) return;
    std::u32string all = base::decode_lossy(f.text);
    // Runs from the end so that an inserted space doesn't shift the pairs still to be checked.
    // Texts of zero or one character never enter the loop.
    for (std::size_t i = all.size(); i-- > 1;) {
        const char32_t a = all[i - 1], b = all[i];
        if (!((chinese(a) && latin(b)) || (latin(a) && chinese(b)))) continue;
        all.insert(i, 1, U' ');
        const auto at = static_cast<std::int64_t>(i);
        if (f.selection) {
            std::int64_t start = f.selection->location, end = start + f.selection->length;
            // A selection starting right at the space moves past it, so it still covers the same
            // characters: in "中a" with "a" selected, {1,1} becomes {2,1}. A caret at 1 stays,
            // while one at 2 moves to 3.
            if (f.selection->length > 0 ? start >= at : start > at) ++start;
            if (end > at) ++end;
            f.selection = TextRange{start, std::max<std::int64_t>(0, end - start)};
        }
    }
    f.text = base::encode_utf8(all);
}

}  // namespace

bool FakeAccessibility::trusted() {
    calls_.emplace_back("trusted");
    return trusted_;
}

bool FakeAccessibility::enableAccessibility() {
    calls_.emplace_back("enableAccessibility");
    ++enableCalls_;
    enabled_ = true;
    return true;
}

std::optional<Element> FakeAccessibility::focusedElement(pid_t pid) {
    calls_.push_back("focusedElement " + std::to_string(pid));
    auto it = fields_.find(pid);
    // A hidden field is reported as no focus until enableAccessibility has been called.
    if (it == fields_.end() || (it->second.hidden && !enabled_)) return std::nullopt;
    return std::make_shared<FakeElement>(pid);
}

// Gives null for a null element, for one of another ElementRef type, and for a pid without a
// field; callers turn that into their own failure answer. The hidden flag isn't checked here.
FakeAccessibility::Entry* FakeAccessibility::entry(const Element& element) {
    auto* fake = dynamic_cast<const FakeElement*>(element.get());
    if (!fake) return nullptr;
    auto it = fields_.find(fake->pid);
    return it == fields_.end() ? nullptr : &it->second;
}

bool FakeAccessibility::isSecure(const Element& element) {
    calls_.emplace_back("isSecure");
    auto* e = entry(element);
    return e && e->field.secure;
}

bool FakeAccessibility::isEditable(const Element& element) {
    calls_.emplace_back("isEditable");
    auto* e = entry(element);
    return e && e->field.editable;
}

std::optional<TextRange> FakeAccessibility::selectedRange(const Element& element) {
    calls_.emplace_back("selectedRange");
    auto* e = entry(element);
    if (!e) return std::nullopt;
    return e->field.selection;
}

std::optional<std::string> FakeAccessibility::text(const Element& element, TextRange range) {
    calls_.emplace_back("text");
    auto* e = entry(element);
    // Secure fields refuse their text, yet characterCount still answers for them.
    if (!e || e->field.unreadable || e->field.secure) return std::nullopt;
    return base::encode_utf8(slice(viewOf(e->field), range));
}

bool FakeAccessibility::replace(const Element& element, std::optional<TextRange> range, const std::string& text) {
    calls_.emplace_back("replace");
    auto* e = entry(element);
    if (!e || e->field.write == Field::Write::fails) return false;
    Field& f = e->field;
    // Without a range the selection is replaced; without a selection either, the text is appended
    // at the end.
    const TextRange r =
        range.value_or(f.selection.value_or(TextRange{static_cast<std::int64_t>(viewOf(f).size()), 0}));
    const std::size_t at = realAt(f, r.location);
    const std::size_t to = std::max(at, realAt(f, r.location + std::max<std::int64_t>(0, r.length)));
    std::u32string all = base::decode_lossy(f.text);
    // With refusesDeletes the old characters stay and the new text goes in before them: replacing
    // the "a" of "abc" with "X" gives "Xabc".
    if (f.write != Field::Write::ignored && !f.refusesDeletes) all.erase(at, to - at);
    std::u32string written;
    if (!text.empty() && f.write != Field::Write::ignored) {
        written = taken(f, all, text);
        if (f.write == Field::Write::partial)
            written.resize(std::min<std::size_t>(written.size(), static_cast<std::size_t>(std::max<std::int64_t>(0, f.keeps))));
        all.insert(at, written);
        // Here the cap trims the end of the whole text, not the insertion: with a cap of 4, "X"
        // put at the start of "abcd" gives "Xabc".
        if (f.maxLength && f.capCutsEnd && static_cast<std::int64_t>(all.size()) > *f.maxLength)
            all.resize(static_cast<std::size_t>(*f.maxLength));
    }
    // Must come before the caret is worked out, since viewAt and viewOf read f.text.
    f.text = base::encode_utf8(all);
    if (f.selection) {
        std::int64_t caret = viewAt(f, at);
        if (f.write == Field::Write::ignored) {
            // An ignored write still reports success, so only reading the text back shows that
            // nothing changed.
            if (!f.ignoredMovesCaret || text.empty()) return true;
            caret = std::min<std::int64_t>(r.location + length(element, text), static_cast<std::int64_t>(viewOf(f).size()));
        } else if (f.caretAfterWrite == Field::CaretAfterWrite::end) {
            caret = static_cast<std::int64_t>(viewOf(f).size());
        } else if (f.caretAfterWrite == Field::CaretAfterWrite::after) {
            // Limited to the text's size because the cap may have cut off part of what was just
            // written.
            caret = viewAt(f, std::min(at + written.size(), all.size()));
        }
        f.selection = TextRange{caret, 0};
    }
    respace(f);
    // With answerLost the result is false although the text has changed, so false doesn't prove
    // the field was left alone.
    return !f.answerLost;
}

std::int64_t FakeAccessibility::length(const Element& element, const std::string& text) {
    auto* e = entry(element);
    // UTF-16 units match the padded text, where a character outside the BMP takes two places: "a😀"
    // is 3 here and 2 in a field without padding.
    if (e && e->field.pads) return static_cast<std::int64_t>(base::utf16_length(text));
    return static_cast<std::int64_t>(base::decode_lossy(text).size());
}

std::optional<std::int64_t> FakeAccessibility::characterCount(const Element& element) {
    calls_.emplace_back("characterCount");
    auto* e = entry(element);
    if (!e || e->field.unreadable) return std::nullopt;
    return static_cast<std::int64_t>(viewOf(e->field).size());
}

bool FakeAccessibility::setCaret(const Element& element, std::int64_t offset) {
    calls_.push_back("setCaret " + std::to_string(offset));
    auto* e = entry(element);
    if (!e) return false;
    // The offset is kept as given, without clamping, and is recorded even when the field has no
    // selection to move.
    e->field.caret = offset;
    if (e->field.selection) e->field.selection = TextRange{offset, 0};
    return true;
}

bool FakeAccessibility::select(const Element& element, TextRange range) {
    calls_.push_back("select " + std::to_string(range.location) + "," + std::to_string(range.length));
    auto* e = entry(element);
    if (!e || !e->field.selection) return false;
    e->field.selection = range;
    e->field.caret = range.location;
    return true;
}

bool FakeAccessibility::type(pid_t pid, const std::string& text) {
    auto it = fields_.find(pid);
    if (it == fields_.end()) return false;
    Field& f = it->second.field;
    const TextRange r = f.selection.value_or(TextRange{static_cast<std::int64_t>(viewOf(f).size()), 0});
    const std::size_t at = realAt(f, r.location);
    const std::size_t to = std::max(at, realAt(f, r.location + r.length));
    std::u32string all = base::decode_lossy(f.text);
    // The edit is made on a copy, so input that is refused whole leaves the selected text in
    // place. The field's write mode plays no part in typing.
    std::u32string rest = all;
    rest.erase(at, to - at);
    // Typing and pasting cut to what fits, whichever way the field's writes are cut.
    Field typing = f;
    typing.capCutsEnd = false;
    std::u32string in = taken(typing, rest, text);
    if (in.empty()) return false;  // refused whole: the selection stays
    rest.insert(at, in);
    f.text = base::encode_utf8(rest);
    // Unlike replace, typing gives the field a caret even if it had no selection before.
    f.selection = TextRange{viewAt(f, at + in.size()), 0};
    respace(f);
    return true;
}

bool FakeAccessibility::reduceMotion() {
    return reduceMotion_;
}

void FakeAccessibility::setFocused(pid_t pid, Field field, bool hiddenUntilEnabled) {
    fields_[pid] = Entry{std::move(field), hiddenUntilEnabled};
}

void FakeAccessibility::clearFocused(pid_t pid) {
    fields_.erase(pid);
}

// The pointer leads into fields_ and dangles once clearFocused removes that pid. Changes made
// through it don't trigger respace.
FakeAccessibility::Field* FakeAccessibility::change(pid_t pid) {
    auto it = fields_.find(pid);
    return it == fields_.end() ? nullptr : &it->second.field;
}

const FakeAccessibility::Field* FakeAccessibility::field(pid_t pid) const {
    auto it = fields_.find(pid);
    return it == fields_.end() ? nullptr : &it->second.field;
}

}  // namespace tavik::os::accessibility
