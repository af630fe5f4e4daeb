// Writes a dictation into the focused field of the frontmost application, reads that field's
// selection and recognises password fields. A field that takes accessibility writes gets the
// text through them; anything else gets it by paste: the text goes on the clipboard, the paste
// chord is typed, and once it is through the previous clipboard comes back when the target has
// fetched the text, but only while the clipboard still holds it (a chord that stopped leaves it). Main thread only; the waits are delayed work on the
// main executor, never a blocked thread.
#pragma once

#include "app/dictation/own_selection.h"
#include "os/accessibility/accessibility.h"
#include "os/dispatch/executor.h"
#include "os/frontmost/frontmost.h"
#include "os/keys/key_synth.h"
#include "os/pasteboard/pasteboard.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tavik::app {

class TextInserter {
public:
    // A span of a field's text. Accessibility counts characters, our own fields UTF-16 units, so
    // two ranges are equal only when they come from the same kind of source.
    struct Range {
        enum class Unit : std::uint8_t { characters, utf16 };
        std::int64_t location = 0;
        std::int64_t length = 0;
        Unit unit = Unit::characters;
        bool operator==(const Range&) const = default;
    };

    struct Selection {
        std::int32_t pid = 0;
        std::string text;              // as read, never blank
        std::optional<Range> range;
        bool operator==(const Selection&) const = default;
    };

    // `notPasted`: the paste chord stopped before it was through (a key of it did not reach the
    // program) or could not be typed; the clipboard keeps the text for the user to paste.
    enum class Outcome : std::uint8_t { accessibility, pasted, secure, notTrusted, notPasted };

    // What setSelectedText answers.
    enum class WriteAnswer : std::uint8_t { written = 0, ignored = 1, failed = 2 };

    using Element = os::accessibility::Element;

    struct Parts {
        os::accessibility::Accessibility& accessibility;
        os::frontmost::Frontmost& frontmost;
        os::pasteboard::Pasteboard& pasteboard;
        os::keys::KeySynth& keys;
        OwnSelectionSource& ownSelection;
        // Where the trace notes go (the shared trace log in the app).
        std::function<void(std::string_view)> note;
    };

    // How long after the paste the clipboard is first checked for restoring, and the latest.
    static constexpr std::int64_t kRestoreAfterMs = 1500;
    static constexpr std::int64_t kRestoreCapMs = 5000;
    // The write checks: how many, how far apart.
    static constexpr int kWriteChecks = 6;
    static constexpr std::int64_t kWriteCheckMs = 20;

    explicit TextInserter(Parts parts);
    ~TextInserter();
    TextInserter(const TextInserter&) = delete;
    TextInserter& operator=(const TextInserter&) = delete;

    // Writes `text`; `done` runs on the main executor with how it went (never when the inserter
    // died first). Answers at once `secure` or `notTrusted` when the text will not be written at
    // all (`done` still runs with the same outcome), nothing when a write or a paste is under way.
    std::optional<Outcome> insert(std::string text, std::function<void(Outcome)> done);
    void setSelectedText(Element element, std::string text, std::function<void(WriteAnswer)> done);

    // Each blocks at most its own bound (kFocusDeadlineMs for the search).
    std::optional<Element> focusedElement();
    bool isSecureField(const Element& element);
    std::optional<Range> selectedRange(const Element& element);
    std::optional<Selection> readSelection();
    std::optional<Selection> ownSelection();
    std::optional<Element> enableManualAccessibility(std::int32_t pid);

    // `done` (on the main executor, never once the inserter is gone) once the chord is through:
    // `pasted`, or `notPasted` when it stopped, and then the clipboard is not put back.
    void paste(const std::string& text, std::function<void(Outcome)> done = {});

    std::optional<std::int32_t> frontmostPid();

    // Applications (window classes) whose fields get the paste directly; for the process's life.
    const std::set<std::string>& pasteOnlyApps() const { return pasteOnlyApps_; }
    // Window classes that paste with Control+Shift+V, or Shift+Insert (compared without case).
    void setTerminalApps(std::set<std::string> classes);
    const std::set<std::string>& terminalApps() const { return terminalApps_; }
    static std::set<std::string> defaultTerminalApps();
    // Terminals among them that have no key for the clipboard: the text goes on PRIMARY as well
    // and Shift+Insert pastes it; PRIMARY comes back afterwards as the clipboard does.
    static std::set<std::string> primaryPasteApps();

private:
    struct Pending;
    // An accessibility write being checked (text_inserter.cpp).
    struct Write;
    struct Around;
    void check(Element element, std::shared_ptr<Write> write, int round, std::function<void(WriteAnswer)> done);
    std::optional<WriteAnswer> judge(const Element& element, Write& write, int round);
    std::optional<Around> readAround(const Element& element, const Write& write);
    static Around walk(const std::string& read, std::int64_t from, std::int64_t to, bool wideGuess);
    WriteAnswer settleMissing(const Element& element, Write& write, const Around& now, std::size_t at);
    WriteAnswer settleCut(const Element& element, Write& write, const Around& now, std::size_t at);
    void restoreInsertionPoint(const Element& element, const Write& write, const Around& now, std::size_t at);
    void checkByCount(Element element, std::int64_t expected, std::optional<std::int64_t> before, int round,
                      std::function<void(WriteAnswer)> done);
    void placeCaret(const Element& element, std::int64_t at);
    void scheduleRestore(std::uint64_t generation);
    void restoreStep(std::uint64_t generation, bool atCap);

    Parts parts_;
    std::set<std::string> pasteOnlyApps_;
    std::set<std::string> terminalApps_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<Pending> pending_;  // the clipboard restore still to come
    std::uint64_t generation_ = 0;
};

// A pause on the main executor that the caller can end early: `done` runs once, with true when
// the time passed and false when cancel() came first.
class Sleep {
public:
    static std::shared_ptr<Sleep> start(std::int64_t ms, std::function<void(bool elapsed)> done);
    // Ends the pause at once (done runs with false); nothing when it is over already.
    void cancel();

private:
    Sleep() = default;
    void finish(bool elapsed);
    std::function<void(bool)> done_;
    os::dispatch::Cancellable timer_;
};

// The shared pause of the dictation pipeline.
inline std::shared_ptr<Sleep> sleepFor(std::int64_t ms, std::function<void(bool elapsed)> done) {
    return Sleep::start(ms, std::move(done));
}

}  // namespace tavik::app
