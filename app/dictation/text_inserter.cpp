#include "app/dictation/text_inserter.h"

#include "base/unicode.h"
#include "base/utf8.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace tavik::app {

namespace dispatch = os::dispatch;
using os::accessibility::TextRange;

// The clipboard restore still to come: what was there before our text, and where it stands.
struct TextInserter::Pending {
    os::pasteboard::Contents saved;
    std::optional<os::pasteboard::Contents> savedPrimary;  // PRIMARY, when the paste used it too
    bool served = false;
    bool due = false;  // the first restore time has passed
    dispatch::ScopedCancellable first;
    dispatch::ScopedCancellable cap;
};

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool blank(std::string_view text) {
    return base::trim_white_space(text).empty();
}

}  // namespace

TextInserter::TextInserter(Parts parts) : parts_(std::move(parts)), terminalApps_(defaultTerminalApps()) {}

TextInserter::~TextInserter() {
    *alive_ = false;
}

std::set<std::string> TextInserter::defaultTerminalApps() {
    return {"xterm",      "uxterm",          "urxvt",    "gnome-terminal", "gnome-terminal-server",
            "konsole",    "kitty",           "alacritty", "xfce4-terminal", "mate-terminal",
            "lxterminal", "qterminal",       "terminator", "tilix",          "st-256color",
            "foot",       "org.wezfurlong.wezterm", "terminology", "sakura", "guake", "yakuake"};
}

std::set<std::string> TextInserter::primaryPasteApps() {
    return {"xterm", "uxterm", "urxvt", "rxvt", "urxvt-unicode"};
}

void TextInserter::setTerminalApps(std::set<std::string> classes) {
    terminalApps_.clear();
    for (const auto& c : classes) terminalApps_.insert(lower(c));
}

std::optional<std::int32_t> TextInserter::frontmostPid() {
    auto app = parts_.frontmost.frontmost();
    if (!app) return std::nullopt;
    return app->pid;
}

std::optional<TextInserter::Element> TextInserter::focusedElement() {
    auto app = parts_.frontmost.frontmost();
    if (!app) return std::nullopt;
    return parts_.accessibility.focusedElement(app->pid);
}

bool TextInserter::isSecureField(const Element& element) {
    return parts_.accessibility.isSecure(element);
}

std::optional<TextInserter::Range> TextInserter::selectedRange(const Element& element) {
    auto r = parts_.accessibility.selectedRange(element);
    if (!r) return std::nullopt;
    return Range{r->location, r->length, Range::Unit::characters};
}

std::optional<TextInserter::Element> TextInserter::enableManualAccessibility(std::int32_t pid) {
    (void)pid;  // the switch is session-wide: there is no per-application one
    if (!parts_.accessibility.enableAccessibility()) return std::nullopt;
    return focusedElement();
}

std::optional<TextInserter::Selection> TextInserter::ownSelection() {
    auto own = parts_.ownSelection.read();
    if (!own) {
        parts_.note("Mac 读选区：本 App 的焦点不在文本框上");
        return std::nullopt;
    }
    if (blank(own->text)) {
        parts_.note("Mac 读选区：本 App 文本框里没有选中的字");
        return std::nullopt;
    }
    return Selection{parts_.frontmost.ownPid(), own->text, Range{own->location, own->length, Range::Unit::utf16}};
}

std::optional<TextInserter::Selection> TextInserter::readSelection() {
    if (parts_.frontmost.selfActive()) return ownSelection();
    if (!parts_.accessibility.trusted()) return std::nullopt;
    auto app = parts_.frontmost.frontmost();
    if (!app) return std::nullopt;
    std::int32_t pid = app->pid;
    auto element = parts_.accessibility.focusedElement(pid);
    if (!element) element = enableManualAccessibility(pid);
    if (!element) {
        parts_.note("Mac 读选区：拿不到焦点元素");
        return std::nullopt;
    }
    if (isSecureField(*element)) return std::nullopt;
    auto range = parts_.accessibility.selectedRange(*element);
    std::optional<std::string> text;
    if (range && range->length > 0) text = parts_.accessibility.text(*element, *range);
    if (text && !blank(*text)) {
        return Selection{pid, *text, Range{range->location, range->length, Range::Unit::characters}};
    }
    parts_.note("Mac 读选区：焦点元素没有选中的字");
    return std::nullopt;
}

std::optional<TextInserter::Outcome> TextInserter::insert(std::string text, std::function<void(Outcome)> done) {
    auto finish = [alive = std::weak_ptr<bool>(alive_), done = std::move(done)](Outcome outcome) {
        dispatch::main_executor().post([alive, done, outcome] {
            if (auto a = alive.lock(); a && *a) done(outcome);
        });
    };
    auto refuse = [&finish](Outcome outcome) {
        finish(outcome);
        return std::optional<Outcome>(outcome);
    };
    if (!parts_.accessibility.trusted()) return refuse(Outcome::notTrusted);
    if (parts_.frontmost.selfActive()) {
        paste(text, finish);
        return std::nullopt;
    }
    auto app = parts_.frontmost.frontmost();
    std::optional<Element> element;
    if (app) element = parts_.accessibility.focusedElement(app->pid);
    if (element && isSecureField(*element)) return refuse(Outcome::secure);
    std::string appId = app ? app->appId : std::string();
    if (!appId.empty() && pasteOnlyApps_.count(appId)) {
        paste(text, finish);
        return std::nullopt;
    }
    if (!element) {
        paste(text, finish);
        return std::nullopt;
    }
    std::weak_ptr<bool> alive = alive_;
    setSelectedText(*element, text, [this, alive, appId, text, finish](WriteAnswer answer) {
        if (auto a = alive.lock(); !a || !*a) return;
        if (answer == WriteAnswer::written) return finish(Outcome::accessibility);
        if (answer == WriteAnswer::ignored && !appId.empty()) pasteOnlyApps_.insert(appId);
        paste(text, finish);
    });
    return std::nullopt;
}

namespace {

// How much of the user's text before the insertion point is kept to find that point again, how
// much after it finds the user's text again, how much of that is kept to put back what a length
// cap cut, and how far the field may have moved the insertion point by itself between two checks
// (a pane that drops its first lines).
constexpr std::size_t kHeadKeep = 32;
constexpr std::size_t kTailKey = 32;
constexpr std::int64_t kTailKeep = 1024;
constexpr std::int64_t kDrift = 256;
constexpr char32_t kPad = 0xFEFF;

bool standsAt(const std::u32string& in, std::size_t at, const std::u32string& what) {
    return at <= in.size() && in.size() - at >= what.size() && in.compare(at, what.size(), what) == 0;
}

}  // namespace

// What a write knows of the field: the dictation, where it goes in, and the user's text around
// that point, by which the point and the user's text are found again whatever else the field's
// program did meanwhile. Offsets are in the field's units.
struct TextInserter::Write {
    std::u32string text;
    std::int64_t at = 0;
    std::u32string head;       // the user's text before `at` (the selection included while it stands)
    std::u32string selection;  // the selection still standing right before `at`
    std::u32string deleted;    // the selection whose delete was sent, once the text was seen
    std::u32string tail;       // the user's text after `at`
    bool wide = false;         // the field counts a character outside the BMP as two units
    std::optional<std::u32string> last;  // the previous check's read
    std::optional<std::int64_t> lastCount;
    bool changing = false;  // two reads one check apart differed: the field changes by itself
    bool refused = false;   // the write was refused or not answered in time
    // The field's count before the write, less a selection deleted since: with the text, what
    // the field holds once the write landed, the program's own characters aside.
    std::optional<std::int64_t> count;
};

// The field's text around the insertion point, padding aside, with each character's offset.
struct TextInserter::Around {
    std::u32string text;
    std::vector<std::int64_t> offset;  // one more than text: where the read ends
    std::optional<std::int64_t> count;
    bool wide = false;
    std::int64_t units(std::size_t i) const { return offset[std::min(i, text.size())]; }
};

// The text a field handed out for the units [from, to), with each character's offset. Firefox
// adds U+FEFF after each character outside the BMP in the text it hands out, so that its UTF-16
// offsets count as characters: the text as the user sees it leaves that padding out.
// Whether a character outside the BMP counts as two units (UTF-16 offsets) or one is told
// by what came back for the units asked, where the guess by toolkit can be wrong (LibreOffice's
// and Firefox's ATK bridges count UTF-16 units; Firefox's padding makes each such character and
// its U+FEFF one unit each).
TextInserter::Around TextInserter::walk(const std::string& read, std::int64_t from, std::int64_t to, bool wideGuess) {
    const std::u32string raw = base::decode_lossy(read);
    auto padding = [&](std::size_t i) { return raw[i] == kPad && i > 0 && raw[i - 1] >= 0x10000; };
    auto pair = [&](std::size_t i) { return raw[i] >= 0x10000 && !(i + 1 < raw.size() && padding(i + 1)); };
    std::int64_t pairs = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) pairs += pair(i) ? 1 : 0;
    const auto narrow = static_cast<std::int64_t>(raw.size());
    Around around;
    around.wide = wideGuess;
    if (pairs > 0 && narrow == to - from) around.wide = false;
    if (pairs > 0 && narrow + pairs == to - from) around.wide = true;
    std::int64_t at = from;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (padding(i)) {
            ++at;  // one unit of the character before it
            continue;
        }
        around.text.push_back(raw[i]);
        around.offset.push_back(at);
        at += around.wide && pair(i) ? 2 : 1;
    }
    around.offset.push_back(at);
    return around;
}

void TextInserter::setSelectedText(Element element, std::string text, std::function<void(WriteAnswer)> done) {
    auto answer = [done = std::move(done)](WriteAnswer a) {
        dispatch::main_executor().post([done, a] { done(a); });
    };
    auto& a11y = parts_.accessibility;
    if (!a11y.isEditable(element)) return answer(WriteAnswer::failed);
    std::optional<TextRange> before = a11y.selectedRange(element);
    if (!before || text.empty()) {
        if (!a11y.replace(element, before, text)) return answer(WriteAnswer::failed);
        return answer(WriteAnswer::written);
    }
    auto count = a11y.characterCount(element);
    const std::int64_t at = before->location;
    const std::int64_t headFrom = std::max<std::int64_t>(0, at - static_cast<std::int64_t>(kHeadKeep));
    const std::int64_t tailAt = at + before->length;
    // One read for the user's text before the point, the selection and the text after it: each
    // call to a busy program may use up its bound, and the write must not wait behind them.
    const std::int64_t to = count ? std::clamp<std::int64_t>(*count, tailAt, tailAt + kTailKeep) : tailAt + kTailKeep;
    auto read = a11y.text(element, TextRange{headFrom, to - headFrom});
    if (!read) {
        // A field that gives no text back: the growth of its count is the only sign of the write.
        if (!a11y.replace(element, before, text)) return answer(WriteAnswer::failed);
        const std::int64_t expected = count.value_or(0) - before->length + a11y.length(element, text);
        checkByCount(std::move(element), expected, count, 1, std::move(answer));
        return;
    }
    auto write = std::make_shared<Write>();
    write->wide = a11y.length(element, "\xF0\x9F\x98\x80") == 2;
    const Around around = walk(*read, headFrom, to, write->wide);
    auto index = [&](std::int64_t unit) {
        std::size_t i = 0;
        while (i < around.text.size() && around.offset[i] < unit) ++i;
        return i;
    };
    const std::size_t selectionAt = index(at), tailIndex = index(tailAt);
    write->text = base::decode_lossy(text);
    write->head = around.text.substr(0, tailIndex);
    write->selection = around.text.substr(selectionAt, tailIndex - selectionAt);
    write->tail = around.text.substr(tailIndex);
    write->at = tailAt;
    write->wide = around.wide;
    write->count = count;
    // A selection is replaced by inserting after it and deleting it once the text is seen there:
    // a field that refuses the text then still holds the user's selection.
    // A write the program did not answer in time may still land: it is checked like any other,
    // so the paste that follows never writes the text a second time.
    write->refused = !a11y.replace(element, TextRange{tailAt, 0}, text);
    check(std::move(element), std::move(write), 1, std::move(answer));
}

void TextInserter::check(Element element, std::shared_ptr<Write> write, int round, std::function<void(WriteAnswer)> done) {
    std::weak_ptr<bool> alive = alive_;
    dispatch::main_executor().post_after(kWriteCheckMs, [this, alive, element = std::move(element),
                                                         write = std::move(write), round, done = std::move(done)]() mutable {
        if (auto a = alive.lock(); !a || !*a) return;
        if (auto answer = judge(element, *write, round)) return done(*answer);
        check(std::move(element), std::move(write), round + 1, std::move(done));
    });
}

void TextInserter::checkByCount(Element element, std::int64_t expected, std::optional<std::int64_t> before, int round,
                                std::function<void(WriteAnswer)> done) {
    std::weak_ptr<bool> alive = alive_;
    dispatch::main_executor().post_after(kWriteCheckMs, [this, alive, element = std::move(element), expected, before,
                                                         round, done = std::move(done)]() mutable {
        if (auto a = alive.lock(); !a || !*a) return;
        auto count = parts_.accessibility.characterCount(element);
        if (!count || !before || *count != *before || expected == *before) return done(WriteAnswer::written);
        if (round >= kWriteChecks) return done(WriteAnswer::ignored);
        checkByCount(std::move(element), expected, before, round + 1, std::move(done));
    });
}

std::optional<TextInserter::Around> TextInserter::readAround(const Element& element, const Write& write) {
    auto& a11y = parts_.accessibility;
    auto units = [&](const std::u32string& s) {
        std::int64_t n = 0;
        for (char32_t c : s) n += write.wide && c >= 0x10000 ? 2 : 1;
        return n;
    };
    const auto count = a11y.characterCount(element);
    const std::int64_t from = std::max<std::int64_t>(0, write.at - units(write.head) - kDrift);
    std::int64_t to = write.at + units(write.deleted) + units(write.text) + units(write.tail) + kDrift;
    if (count) to = std::min(to, *count);
    to = std::max(to, from);
    auto read = a11y.text(element, TextRange{from, to - from});
    if (!read) return std::nullopt;
    Around around = walk(*read, from, to, write.wide);
    around.count = count;
    return around;
}

namespace {

// Where the insertion point stands in `in` now: right after the user's text that preceded it,
// its longest ending that is still there, nearest where the offsets put it.
std::size_t findInsertionPoint(const std::u32string& in, const std::vector<std::int64_t>& offset, std::int64_t at,
                               const std::u32string& head) {
    std::size_t expected = 0;
    while (expected < in.size() && offset[expected] < at) ++expected;
    for (std::size_t n = head.size(); n > 0; n = n > 1 ? std::min(n - 1, n / 2 + 1) : 0) {
        const std::u32string key = head.substr(head.size() - n);
        std::optional<std::size_t> best;
        for (auto pos = in.find(key); pos != std::u32string::npos; pos = in.find(key, pos + 1)) {
            const std::size_t end = pos + n;
            auto distance = [&](std::size_t x) { return x > expected ? x - expected : expected - x; };
            if (!best || distance(end) < distance(*best)) best = end;
        }
        if (best) return *best;
    }
    return expected;
}

// Where the text stands amid characters the field's program put in by itself, neither the user's
// nor the dictation's (a space between Chinese and Latin text, as "auto-spacing" programs add):
// from the insertion point, the text's characters in order with others before or among them,
// then the user's text after it whole, with exactly `own` units of such characters in all.
// The span from the text's first character to its last, or none.
std::optional<std::pair<std::size_t, std::size_t>> amidOwn(const std::u32string& in, const std::vector<std::int64_t>& offset,
                                                           std::size_t at, const std::u32string& text,
                                                           const std::u32string& tail, std::int64_t own) {
    std::optional<std::size_t> first;
    std::size_t i = at;
    for (std::size_t k = 0; k < text.size(); ++i) {
        if (i >= in.size()) return std::nullopt;
        if (in[i] == text[k]) {
            if (!first) first = i;
            ++k;
        } else if ((own -= offset[i + 1] - offset[i]) < 0) {
            return std::nullopt;
        }
    }
    for (std::size_t j = i; own > 0 || !standsAt(in, j, tail); ++j) {
        if (j >= in.size() || (own -= offset[j + 1] - offset[j]) < 0) return std::nullopt;
    }
    return std::pair{first.value_or(at), i};
}

std::int64_t unitsOf(const std::u32string& s, bool wide) {
    std::int64_t n = 0;
    for (char32_t c : s) n += wide && c >= 0x10000 ? 2 : 1;
    return n;
}

// Where what the field kept of the text ends: at the user's text after the point, found again by
// its first characters no further than the text's length; with no user text there, after what
// reads as a start of the text.
std::size_t keptEnd(const std::u32string& in, std::size_t at, const std::u32string& text, const std::u32string& tail) {
    if (!tail.empty()) {
        const std::u32string key = tail.substr(0, kTailKey);
        for (std::size_t i = at; i <= at + text.size(); ++i) {
            if (standsAt(in, i, key)) return i;
        }
    }
    std::size_t k = 0;
    while (k < text.size() && at + k < in.size() && in[at + k] == text[k]) ++k;
    return at + k;
}

// How much of the user's text after the point still stands, from its start, and where that part
// ends: right after what the field kept of the text, or, pushed on by the program's characters,
// ending the field (when the read reached the field's end).
std::pair<std::size_t, std::size_t> tailLeft(const std::u32string& in, std::size_t end, const std::u32string& tail,
                                             bool readToEnd) {
    std::size_t left = 0;
    while (left < tail.size() && end + left < in.size() && in[end + left] == tail[left]) ++left;
    if (readToEnd) {
        for (std::size_t n = std::min(tail.size(), in.size() - end); n > left; --n) {
            if (in.compare(in.size() - n, n, tail, 0, n) == 0) return {n, in.size()};
        }
    }
    return {left, end + left};
}

}  // namespace

// One check of a write. It landed when the text stands whole at the insertion point with the
// user's text after it whole, or whole in a field that keeps changing by itself, or when the
// field's program put characters of its own around or among them and the field grew by exactly
// the text and those. A stable field that did not take it is settled after the last check.
std::optional<TextInserter::WriteAnswer> TextInserter::judge(const Element& element, Write& write, int round) {
    auto now = readAround(element, write);
    if (!now) return WriteAnswer::written;  // no text back after the write: taken as landed
    write.wide = now->wide;
    const std::u32string& in = now->text;
    const std::size_t at = findInsertionPoint(in, now->offset, write.at, write.head);
    const bool tailWhole = standsAt(in, at + write.text.size(), write.tail);
    // Dictating 右边 in front of 右边: the user's own text at the point is not the write.
    const bool whole = standsAt(in, at, write.text) && (tailWhole || !standsAt(in, at, write.tail));
    if (write.last && (*write.last != in || write.lastCount != now->count)) write.changing = true;
    write.last = in;
    write.lastCount = now->count;
    std::optional<std::pair<std::size_t, std::size_t>> span;
    if (whole && (tailWhole || write.changing)) {
        span = std::pair{at, at + write.text.size()};
    } else if (now->count && write.count && (write.deleted.empty() || !standsAt(in, at, write.deleted))) {
        // The selection whose delete did not take is the user's, not the program's.
        const std::int64_t own = *now->count - *write.count - unitsOf(write.text, write.wide);
        if (own > 0) span = amidOwn(in, now->offset, at, write.text, write.tail, own);
    }
    if (span) {
        if (!write.selection.empty() && at >= write.selection.size() &&
            standsAt(in, at - write.selection.size(), write.selection)) {
            const std::size_t from = at - write.selection.size();
            const std::int64_t removed = now->units(at) - now->units(from);
            parts_.accessibility.replace(element, TextRange{now->units(from), removed}, "");
            write.at = now->units(from);
            if (write.count) *write.count -= removed;
            write.head.resize(write.head.size() - write.selection.size());
            write.deleted = std::move(write.selection);
            write.selection.clear();
            write.last.reset();
            // Programs that answer on their bus have deleted it by now; a later check sees the rest.
            return judge(element, write, round);
        }
        placeCaret(element, now->units(span->second));
        return WriteAnswer::written;
    }
    if (round < kWriteChecks) return std::nullopt;
    return settleMissing(element, write, *now, at);
}

// The caret right after the written text, as typing would leave it: Qt's line edit puts it at
// the end of the field, Java's wrapper past the text by its length, some bridges leave it where
// it was.
void TextInserter::placeCaret(const Element& element, std::int64_t at) {
    auto& a11y = parts_.accessibility;
    auto caret = a11y.selectedRange(element);
    if (caret && *caret == TextRange{at, 0}) return;
    a11y.setCaret(element, at);
}

// The write did not land whole. What the field kept of it (a part, a filtered or transformed
// text) stands between the insertion point and the user's text after it; that is taken out, never
// more, so the paste that follows writes the text once, where the write began. Only a write that
// left the field as it was is the application's habit of ignoring writes.
TextInserter::WriteAnswer TextInserter::settleMissing(const Element& element, Write& write, const Around& now,
                                                      std::size_t at) {
    auto& a11y = parts_.accessibility;
    const std::u32string& in = now.text;
    if (!write.deleted.empty() && standsAt(in, at, write.deleted + write.text)) {
        // The text landed but the field would not delete the selection: taking the text out would
        // be refused as well, and a paste would write it twice. It stays after the selection.
        placeCaret(element, now.units(at + write.deleted.size() + write.text.size()));
        parts_.note("Mac 写入：目标没删掉选中的字，文字写在了选中的字后面");
        return WriteAnswer::written;
    }
    const std::size_t end = keptEnd(in, at, write.text, write.tail);
    // A stable field shorter than the user's text and the dictation together, with the end of the
    // user's text after the point gone: a length cap cut it.
    const bool readToEnd = now.count && now.units(in.size()) == *now.count;
    const bool tailToEnd = write.count && *write.count - write.at == unitsOf(write.tail, write.wide);
    const bool shorter = !now.count || !write.count || *now.count < *write.count + unitsOf(write.text, write.wide);
    if (!write.changing && tailToEnd && shorter && tailLeft(in, end, write.tail, readToEnd).first < write.tail.size())
        return settleCut(element, write, now, at);
    const bool kept = end > at;
    if (kept) {
        parts_.note("Mac 写入：目标只收下了一部分，删掉后改用粘贴");
        a11y.replace(element, TextRange{now.units(at), now.units(end) - now.units(at)}, "");
    }
    restoreInsertionPoint(element, write, now, at);
    const bool unchanged = !now.count || !write.count || *now.count == *write.count;
    return kept || write.refused || !unchanged ? WriteAnswer::failed : WriteAnswer::ignored;
}

// A length cap cut the user's text after the point (Qt's bridge sets the whole text, and the cap
// cuts the field's end), whether or not the text stands whole: what the field kept of the text
// goes, the part of the user's text that is missing (never a part that stands) comes back after
// what is left of it, and the paste cuts the dictation as typing would.
TextInserter::WriteAnswer TextInserter::settleCut(const Element& element, Write& write, const Around& now,
                                                  std::size_t at) {
    auto& a11y = parts_.accessibility;
    const std::u32string& in = now.text;
    const std::size_t end = keptEnd(in, at, write.text, write.tail);
    const bool readToEnd = now.count && now.units(in.size()) == *now.count;
    const auto [left, leftEnd] = tailLeft(in, end, write.tail, readToEnd);
    parts_.note("Mac 写入：目标截掉了后面的字，补回后改用粘贴");
    const std::int64_t removed = now.units(end) - now.units(at);
    if (removed > 0) a11y.replace(element, TextRange{now.units(at), removed}, "");
    a11y.replace(element, TextRange{now.units(leftEnd) - removed, 0},
                 base::encode_utf8(std::u32string_view(write.tail).substr(left)));
    restoreInsertionPoint(element, write, now, at);
    return WriteAnswer::failed;
}

// Before the paste: the caret back where the write began (Java's wrapper moves it by the text's
// length even when the field refused the text), or the selection selected again.
void TextInserter::restoreInsertionPoint(const Element& element, const Write& write, const Around& now,
                                         std::size_t at) {
    auto& a11y = parts_.accessibility;
    if (write.selection.empty()) {
        placeCaret(element, now.units(at));
        return;
    }
    const std::size_t n = write.selection.size();
    if (at >= n && standsAt(now.text, at - n, write.selection) &&
        a11y.select(element, TextRange{now.units(at - n), now.units(at) - now.units(at - n)})) {
        parts_.note("Mac 写入：目标没收下，选中的字原样留着，重新选中后改用粘贴");
        return;
    }
    placeCaret(element, now.units(at));
    parts_.note("Mac 写入：目标没收下，选区没能保住，改在原处粘贴");
}

void TextInserter::paste(const std::string& text, std::function<void(Outcome)> done) {
    auto& board = parts_.pasteboard;
    auto app = parts_.frontmost.frontmost();
    const std::string appClass = app ? lower(app->appId) : std::string();
    const bool terminal = app && terminalApps_.count(appClass);
    const bool primary = terminal && primaryPasteApps().count(appClass);
    os::pasteboard::Contents saved;
    std::optional<os::pasteboard::Contents> savedPrimary;
    // A paste still waiting to put the clipboard back: what it saved is the user's, while ours
    // is only the earlier dictation.
    if (pending_ && board.unchanged()) {
        saved = std::move(pending_->saved);
    } else {
        saved = board.save();
    }
    if (primary) {
        if (pending_ && pending_->savedPrimary && board.primaryUnchanged()) {
            savedPrimary = std::move(pending_->savedPrimary);
        } else {
            savedPrimary = board.savePrimary();
        }
    } else if (pending_ && pending_->savedPrimary && board.primaryUnchanged()) {
        board.restorePrimary(*pending_->savedPrimary);
    }
    pending_.reset();
    std::uint64_t generation = ++generation_;
    std::weak_ptr<bool> alive = alive_;
    auto pending = std::make_unique<Pending>();
    pending->saved = std::move(saved);
    pending->savedPrimary = std::move(savedPrimary);
    pending_ = std::move(pending);
    auto served = [this, alive, generation] {
        if (auto a = alive.lock(); !a || !*a) return;
        if (!pending_ || generation != generation_) return;
        pending_->served = true;
        if (pending_->due) restoreStep(generation, false);
    };
    board.writeText(text, served);
    if (primary) board.writePrimary(text, served);
    using os::keys::PasteChord;
    const PasteChord chord = primary ? PasteChord::shiftInsert : terminal ? PasteChord::controlShiftV : PasteChord::controlV;
    // The chord may take a while (SlowKeys accepts each key after a delay): the restore counts
    // from when it is through, and a chord that stopped leaves the text on the clipboard.
    parts_.keys.paste(chord, [this, alive, generation, done = std::move(done)](bool typed) {
        dispatch::main_executor().post([this, alive, generation, done, typed] {
            if (auto a = alive.lock(); !a || !*a) return;
            if (typed) {
                scheduleRestore(generation);
            } else if (pending_ && generation == generation_) {
                pending_.reset();
            }
            if (done) done(typed ? Outcome::pasted : Outcome::notPasted);
        });
    });
}

void TextInserter::scheduleRestore(std::uint64_t generation) {
    if (!pending_ || generation != generation_) return;
    std::weak_ptr<bool> alive = alive_;
    auto& main = dispatch::main_executor();
    pending_->first = main.post_after(kRestoreAfterMs, [this, alive, generation] {
        if (auto a = alive.lock(); !a || !*a) return;
        if (!pending_ || generation != generation_) return;
        pending_->due = true;
        restoreStep(generation, false);
    });
    pending_->cap = main.post_after(kRestoreCapMs, [this, alive, generation] {
        if (auto a = alive.lock(); !a || !*a) return;
        restoreStep(generation, true);
    });
}

// Puts the saved clipboard back once the target has fetched our text (or at the cap), and only
// while the clipboard still holds our text: restoring blindly could hand a slow target the old,
// perhaps private, contents in place of the dictation, or overwrite what the user copied since.
void TextInserter::restoreStep(std::uint64_t generation, bool atCap) {
    if (!pending_ || generation != generation_) return;
    auto& board = parts_.pasteboard;
    const bool clipboard = board.unchanged();
    const bool primary = pending_->savedPrimary && board.primaryUnchanged();
    if (!clipboard && !primary) {
        pending_.reset();
        return;
    }
    if (!pending_->served && !atCap) return;
    auto pending = std::move(pending_);
    if (clipboard) board.restore(pending->saved);
    if (primary) board.restorePrimary(*pending->savedPrimary);
}

// ---- Sleep ----

std::shared_ptr<Sleep> Sleep::start(std::int64_t ms, std::function<void(bool)> done) {
    std::shared_ptr<Sleep> sleep(new Sleep());
    sleep->done_ = std::move(done);
    // The timer keeps the pause alive: dropping the handle does not end it.
    sleep->timer_ = dispatch::main_executor().post_after(ms, [sleep] { sleep->finish(true); });
    return sleep;
}

void Sleep::cancel() {
    timer_.cancel();
    finish(false);
}

void Sleep::finish(bool elapsed) {
    if (auto done = std::exchange(done_, nullptr)) done(elapsed);
}

}  // namespace tavik::app
