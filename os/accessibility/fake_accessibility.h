// Accessibility for tests: fields the test describes, with the behaviours the inserter must
// handle (a write that lands, one the field ignores, one that fails, a field that cannot be read,
// one that filters or caps what it takes, Firefox's padding, a program that puts spaces into it),
// and a paste typed into a field under its own rules.
#pragma once

#include "os/accessibility/accessibility.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tavik::os::accessibility {

class FakeAccessibility final : public Accessibility {
public:
    struct Field {
        bool secure = false;
        bool editable = true;
        std::string text;                        // UTF-8
        std::optional<TextRange> selection;      // none: the field reports no range
        // partial: the field keeps only the first `keeps` characters of what is written.
        enum class Write { lands, ignored, fails, partial } write = Write::lands;
        std::int64_t keeps = 0;
        // Where a write leaves the caret: at the end of the field (Qt's line edit), right after
        // the written text (GTK), or where the write began.
        enum class CaretAfterWrite { end, after, stays } caretAfterWrite = CaretAfterWrite::end;
        std::optional<std::int64_t> caret;       // where setCaret put it
        bool unreadable = false;                 // text() answers none
        // What the field makes of any text it takes (written, typed or pasted): an empty answer
        // refuses it whole, as a Swing DocumentFilter can.
        std::function<std::string(const std::string&)> filter;
        // Java's wrapper: an insertion the field ignored still moves the caret past it by its length.
        bool ignoredMovesCaret = false;
        // The write is made but its answer is lost (a busy program answering after the bound).
        bool answerLost = false;
        // Accessibility deletes are refused (the user's own typing still deletes).
        bool refusesDeletes = false;
        // A length cap in characters: a typed or pasted text is cut to what fits; a write either
        // the same way (GTK's entry) or by cutting the field's end (Qt's bridge sets the whole text).
        std::optional<std::int64_t> maxLength;
        bool capCutsEnd = false;
        // Firefox: offsets in UTF-16 units, and U+FEFF after each character outside the BMP in
        // the text handed out.
        bool pads = false;
        // The field's program puts a space between a Chinese character and a Latin letter or digit
        // that touch, after every change (as "auto-spacing" programs do); a caret right before
        // such a space stays before it.
        bool spaces = false;
    };

    bool trusted() override;
    bool enableAccessibility() override;
    std::optional<Element> focusedElement(pid_t pid) override;
    bool isSecure(const Element& element) override;
    bool isEditable(const Element& element) override;
    std::optional<TextRange> selectedRange(const Element& element) override;
    std::optional<std::string> text(const Element& element, TextRange range) override;
    bool replace(const Element& element, std::optional<TextRange> range, const std::string& text) override;
    std::int64_t length(const Element& element, const std::string& text) override;
    std::optional<std::int64_t> characterCount(const Element& element) override;
    bool setCaret(const Element& element, std::int64_t offset) override;
    bool select(const Element& element, TextRange range) override;
    bool reduceMotion() override;

    // ---- the test's side ----
    void setTrusted(bool trusted) { trusted_ = trusted; }
    void setReduceMotion(bool on) { reduceMotion_ = on; }
    // The focused field of `pid`; replaces what was there. Hidden fields appear only once the
    // accessibility switch is turned on.
    void setFocused(pid_t pid, Field field, bool hiddenUntilEnabled = false);
    void clearFocused(pid_t pid);
    const Field* field(pid_t pid) const;
    // The field to change as its program would (a pane that prints, a program trimming its text).
    Field* change(pid_t pid);
    // The user's paste (or typing) of `text` into the field of `pid`, under the field's own rules:
    // over the selection, filtered, cut to the cap, the caret after it. False when the field refused.
    bool type(pid_t pid, const std::string& text);
    bool enabled() const { return enabled_; }
    int enableCalls() const { return enableCalls_; }
    // Every call, by name ("focusedElement 42", "replace", ...), in order.
    const std::vector<std::string>& calls() const { return calls_; }

private:
    struct Entry {
        Field field;
        bool hidden = false;
    };
    Entry* entry(const Element& element);

    bool trusted_ = true;
    bool enabled_ = false;
    bool reduceMotion_ = false;
    int enableCalls_ = 0;
    std::map<pid_t, Entry> fields_;
    std::vector<std::string> calls_;
};

}  // namespace tavik::os::accessibility
