// What the app asks of the desktop's accessibility layer: the focused element of an application,
// whether it is a password field, its selection and text, and writing into it. Every call blocks
// the caller for a bounded time only, so a hung application cannot stall the main thread. AT-SPI
// backs it on Linux (atspi_accessibility.h), FakeAccessibility in tests.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <sys/types.h>

namespace tavik::os::accessibility {

// A span of a field's text, in the field's own offsets: characters (Unicode scalars) for GTK's
// fields, UTF-16 units for Qt's, Java's, LibreOffice's and Firefox's.
struct TextRange {
    std::int64_t location = 0;
    std::int64_t length = 0;
    bool operator==(const TextRange&) const = default;
};

// An element of another application. The backend keeps what it needs behind it and lets go of
// it when the last copy dies.
class ElementRef {
public:
    virtual ~ElementRef() = default;
};
using Element = std::shared_ptr<const ElementRef>;

// How long one element call may take before it counts as failed.
inline constexpr std::int64_t kCallTimeoutMs = 250;
// How long the session's accessibility switch may take to answer off the caller's thread: its bus
// launcher answers in milliseconds on an idle desktop but can take seconds on a loaded one (a
// desktop's login, when the app starts with it).
inline constexpr std::int64_t kSwitchAnswerMs = 5000;
// How long finding the focused element may take in all (the walk of a large tree included).
inline constexpr std::int64_t kFocusDeadlineMs = 500;
// The most elements the walk looks at.
inline constexpr int kWalkNodeLimit = 500;

class Accessibility {
public:
    virtual ~Accessibility() = default;

    // The desktop lets this process see and write other applications' fields: the display checks
    // pass and the session's accessibility switch is on. Asked on the caller's thread, so the
    // switch gets the element timeout to answer; silence is not "off" and counts as on (a write
    // that then finds no field pastes).
    virtual bool trusted() = 0;
    // The same question with `waitMs` for the answer; none when none came in that time.
    virtual std::optional<bool> trust(std::int64_t waitMs) {
        (void)waitMs;
        return trusted();
    }
    // Turns the session's accessibility switch on (applications started afterwards expose their
    // fields). Only on the user's request or a retry the user's action started; true when it is
    // on afterwards.
    virtual bool enableAccessibility() = 0;

    // The element of application `pid` that has the keyboard focus; none when there is none or
    // it cannot be found within kFocusDeadlineMs.
    virtual std::optional<Element> focusedElement(pid_t pid) = 0;

    // A password field; false when the role cannot be read.
    virtual bool isSecure(const Element& element) = 0;
    // The field takes writes (editable text, editable state).
    virtual bool isEditable(const Element& element) = 0;
    // The first selection; an empty range at the caret when nothing is selected; none when the
    // field has no text or does not answer.
    virtual std::optional<TextRange> selectedRange(const Element& element) = 0;
    // The text in `range`; none when it cannot be read.
    virtual std::optional<std::string> text(const Element& element, TextRange range) = 0;
    // Replaces `range` with `text`: deletes it, then inserts at its start; with no range, inserts
    // at the caret. False when the field refused or did not answer. Two steps the field may take
    // one without the other: a field that refuses the text after the delete loses what stood
    // there, so a write over a selection inserts after it first (TextInserter).
    virtual bool replace(const Element& element, std::optional<TextRange> range, const std::string& text) = 0;
    // The length of `text` in the element's offsets as its toolkit is known to count them: a guess,
    // for a field that does not tell its character count (the count's change is the field's word).
    virtual std::int64_t length(const Element& element, const std::string& text) = 0;
    // The length of the field's whole text in its offsets; none when it does not answer.
    virtual std::optional<std::int64_t> characterCount(const Element& element) = 0;
    // Puts the caret at `offset`; false when the field refused or did not answer.
    virtual bool setCaret(const Element& element, std::int64_t offset) = 0;
    // Selects `range` (a caret when it is empty); false when the field refused or did not answer.
    virtual bool select(const Element& element, TextRange range) = 0;

    // The desktop asks for less motion (animations off).
    virtual bool reduceMotion() = 0;
};

}  // namespace tavik::os::accessibility
