#include "app/dictation/text_inserter.h"

#include "base/unicode.h"
#include "base/utf8.h"

#include <algorithm>
#include <utility>

namespace tavik::app {

namespace dispatch = os::dispatch;
using os::accessibility::TextRange;

// The clipboard restore still to come: what was there before our text, and where it stands.
struct TextInserter::Pending {
    os::pasteboard::Contents saved;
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
        paste(text);
        finish(Outcome::pasted);
        return std::nullopt;
    }
    auto app = parts_.frontmost.frontmost();
    std::optional<Element> element;
    if (app) element = parts_.accessibility.focusedElement(app->pid);
    if (element && isSecureField(*element)) return refuse(Outcome::secure);
    std::string appId = app ? app->appId : std::string();
    if (!appId.empty() && pasteOnlyApps_.count(appId)) {
        paste(text);
        finish(Outcome::pasted);
        return std::nullopt;
    }
    if (!element) {
        paste(text);
        finish(Outcome::pasted);
        return std::nullopt;
    }
    std::weak_ptr<bool> alive = alive_;
    setSelectedText(*element, text, [this, alive, appId, text, finish](WriteAnswer answer) {
        if (auto a = alive.lock(); !a || !*a) return;
        if (answer == WriteAnswer::written) return finish(Outcome::accessibility);
        if (answer == WriteAnswer::ignored && !appId.empty()) pasteOnlyApps_.insert(appId);
        paste(text);
        finish(Outcome::pasted);
    });
    return std::nullopt;
}

void TextInserter::setSelectedText(Element element, std::string text, std::function<void(WriteAnswer)> done) {
    auto answer = [done = std::move(done)](WriteAnswer a) {
        dispatch::main_executor().post([done, a] { done(a); });
    };
    auto& a11y = parts_.accessibility;
    if (!a11y.isEditable(element)) return answer(WriteAnswer::failed);
    std::optional<TextRange> before = a11y.selectedRange(element);
    // What the write replaces, to tell later a field that kept none of it from one that kept a part.
    Write write;
    if (before) {
        auto count = a11y.characterCount(element);
        if (count) write.countWithout = *count - before->length;
        write.replaced = before->length > 0 ? a11y.text(element, *before) : std::string();
        write.replacedLength = before->length;
    }
    if (!a11y.replace(element, before, text)) return answer(WriteAnswer::failed);
    if (!before || text.empty()) return answer(WriteAnswer::written);
    // Judged by the text, not the caret: Qt puts the caret at the end after a write. The length
    // here is a guess for a field that does not tell its count; the count's change is the
    // field's own measure of what arrived.
    write.range = Range{before->location, a11y.length(element, text), Range::Unit::characters};
    check(std::move(element), std::move(text), write, 1, std::move(answer));
}

namespace {

// Firefox adds U+FEFF after each character outside the BMP in the text it hands out, so that its
// UTF-16 offsets count as characters.
std::string withoutPadding(std::string text) {
    static const std::string kPad = "\xEF\xBB\xBF";
    for (auto at = text.find(kPad); at != std::string::npos; at = text.find(kPad, at)) text.erase(at, kPad.size());
    return text;
}

}  // namespace

void TextInserter::check(Element element, std::string inserted, Write write, int round,
                         std::function<void(WriteAnswer)> done) {
    std::weak_ptr<bool> alive = alive_;
    dispatch::main_executor().post_after(kWriteCheckMs, [this, alive, element = std::move(element),
                                                         inserted = std::move(inserted), write, round,
                                                         done = std::move(done)]() mutable {
        if (auto a = alive.lock(); !a || !*a) return;
        auto& a11y = parts_.accessibility;
        Range r = write.range;
        // In the field's own unit (characters, UTF-16 units): how much its text grew.
        if (write.countWithout) {
            if (auto count = a11y.characterCount(element)) r.length = *count - *write.countWithout;
        }
        std::optional<std::string> now;
        bool readable = false;
        if (r.length >= 0) {
            now = a11y.text(element, TextRange{r.location, r.length});
            readable = now.has_value();
        }
        if (r.length >= 0 && (!readable || withoutPadding(*now) == withoutPadding(inserted))) {
            if (readable) placeCaret(element, r.location + r.length);
            return done(WriteAnswer::written);
        }
        if (round < kWriteChecks) return check(std::move(element), std::move(inserted), write, round + 1, std::move(done));
        done(settleMismatch(element, write));
    });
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

// The write did not land as written. A field that kept none of it is one that ignores writes; one
// that kept a part (a length cap, a filter, a length it read in another unit) has that part
// taken out, so the paste that follows writes the text once, where the write began.
TextInserter::WriteAnswer TextInserter::settleMismatch(const Element& element, const Write& write) {
    auto& a11y = parts_.accessibility;
    auto count = a11y.characterCount(element);
    if (!count || !write.countWithout) return WriteAnswer::ignored;
    const std::int64_t at = write.range.location;
    const std::int64_t kept = *count - *write.countWithout;  // what stands where the selection stood
    // Unchanged (or not known to be changed: what stood there could not be read before).
    if (kept == write.replacedLength &&
        (kept == 0 || !write.replaced || a11y.text(element, TextRange{at, kept}) == write.replaced))
        return WriteAnswer::ignored;
    if (kept < 0) return WriteAnswer::failed;
    parts_.note("Mac 写入：目标只收下了一部分，删掉后改用粘贴");
    if (kept > 0) a11y.replace(element, TextRange{at, kept}, "");
    a11y.setCaret(element, at);
    return WriteAnswer::failed;
}

void TextInserter::paste(const std::string& text) {
    auto& board = parts_.pasteboard;
    os::pasteboard::Contents saved;
    // A paste still waiting to put the clipboard back: what it saved is the user's, while ours
    // is only the earlier dictation.
    if (pending_ && board.unchanged()) {
        saved = std::move(pending_->saved);
    } else {
        saved = board.save();
    }
    pending_.reset();
    std::uint64_t generation = ++generation_;
    std::weak_ptr<bool> alive = alive_;
    auto pending = std::make_unique<Pending>();
    pending->saved = std::move(saved);
    pending_ = std::move(pending);
    board.writeText(text, [this, alive, generation] {
        if (auto a = alive.lock(); !a || !*a) return;
        if (!pending_ || generation != generation_) return;
        pending_->served = true;
        if (pending_->due) restoreStep(generation, false);
    });
    auto app = parts_.frontmost.frontmost();
    bool terminal = app && terminalApps_.count(lower(app->appId));
    parts_.keys.paste(terminal ? os::keys::PasteChord::controlShiftV : os::keys::PasteChord::controlV);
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
    if (!parts_.pasteboard.unchanged()) {
        pending_.reset();
        return;
    }
    if (!pending_->served && !atCap) return;
    auto pending = std::move(pending_);
    parts_.pasteboard.restore(pending->saved);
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
