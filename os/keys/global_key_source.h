// A source of every key and mouse press of the desktop, for global shortcuts. It runs a thread of
// its own that hands each event, in macOS key codes and flag bits, to a handler that answers at
// once whether to swallow it. Only keys the source has grabbed can actually be swallowed: the
// bound combinations, a plain Escape while listening, and every key during a capture; everything
// else is only observed. X11 backs it in the app (x11_key_source.h), FakeKeySource in tests.
#pragma once

#include "base/result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavik::os::keys {

// The kinds the shortcut engine takes, numbered as it numbers them.
enum class KeyKind : std::uint8_t { flagsChanged = 0, keyDown = 1, keyUp = 2, mouse = 3 };

struct KeyEvent {
    KeyKind kind = KeyKind::keyDown;
    std::uint16_t keyCode = 0;  // macOS virtual key code; 0 for the mouse
    std::uint64_t flags = 0;    // macOS event flags: family bits and side-specific device bits
    bool autorepeat = false;
    bool operator==(const KeyEvent&) const = default;
};

// A combination to grab: a macOS key code and any set of the control, option, shift and command
// bits (0x40000, 0x80000, 0x20000, 0x100000).
struct KeyCombination {
    std::uint16_t keyCode = 0;
    std::uint64_t modifiers = 0;
    bool operator==(const KeyCombination&) const = default;
};

struct KeySourceError {
    std::string message;  // short, for the trace ("没有 X 显示")
    bool operator==(const KeySourceError&) const = default;
};

// Not a verdict: the display did not answer a check in time (a stalled server). The source may
// well serve once it answers.
inline const KeySourceError kNoAnswer{"X 显示没有回应"};

// How long an expected own injection stays expected once the typist may have typed it all (a
// chord typed under SlowKeys takes a delay per key more: the typist says how long).
inline constexpr std::int64_t kOwnInjectionWindowMs = 500;

class GlobalKeySource {
public:
    struct Handlers {
        // Key thread. Every event of the desktop; true swallows it (honoured only for grabbed
        // keys). Must return at once: the keyboard may be frozen until it does.
        std::function<bool(const KeyEvent&)> event{};
        // Key thread. A press in progress can no longer be followed (a grab was lost, the keymap
        // changed): the receiver resets its press state.
        std::function<void()> reset{};
        // Key thread, at most once. The source ended by itself (the display went away); no event
        // follows.
        std::function<void(const KeySourceError&)> lost{};
        // Key thread. These combinations are held by another program: they are observed but
        // cannot be swallowed.
        std::function<void(const std::vector<KeyCombination>&)> taken{};
        // Key thread, once per keymap that leaves no key to mask a fired modifier with
        // (`maskModifier` then types nothing).
        std::function<void()> noMaskKey{};
    };

    virtual ~GlobalKeySource() = default;

    // Why this source cannot see the whole desktop here; none when it can.
    virtual std::optional<KeySourceError> untrusted() = 0;
    bool trusted() { return !untrusted(); }

    // Starts the key thread and waits until it runs, for a bounded time. Fails (and leaves
    // nothing running) when the source is untrusted or the thread did not come up.
    [[nodiscard]] virtual base::Result<void, KeySourceError> start(Handlers handlers) = 0;
    // Ends the key thread and releases every grab; no handler runs once it returns. Safe to call
    // when nothing runs.
    virtual void stop() = 0;
    virtual bool running() const = 0;

    // The combinations to swallow (modifier keys alone are never grabbed). Replaces the set.
    virtual void setCombinations(std::vector<KeyCombination> combinations) = 0;
    // A plain Escape (no control, option, shift or command) is grabbed while this is on.
    virtual void setEscapeGrab(bool on) = 0;
    // During a capture every key is grabbed, so the capture can swallow what it takes.
    virtual void setCaptureGrab(bool on) = 0;

    // The caller is about to type these keys itself (X11 keycodes, each to be pressed and
    // released once): their events do not reach the handler until counted off or
    // kOwnInjectionWindowMs pass. Any thread.
    virtual void expectOwnInjection(std::span<const std::uint32_t> keycodes) = 0;

    // Types these keys (X11 keycodes) as its own injection, pressed in order and released in
    // reverse, at the pace the keyboard's accessibility settings ask: with SlowKeys a press
    // reaches programs only once held past its delay, and the server keeps one such press per
    // device, so each key is pressed once the one before it was accepted; with BounceKeys a key
    // is not pressed again within its delay of its release. A press that does not reach programs
    // (SlowKeys rejected it, or another press took its place before it was accepted) stops the
    // chord: what is down is released and nothing more is pressed. Returns at once; false when
    // this source cannot type (nothing runs), and the caller types them itself. Else `done` runs
    // once the chord is through, on the source's thread, with whether every key reached programs
    // (false also when the source stopped first).
    virtual bool typeOwnChord(std::span<const std::uint32_t> keycodes, std::function<void(bool typed)> done) {
        (void)keycodes;
        (void)done;
        return false;
    }

    // The modifier key `keyCode` (a macOS code), held now, stands for a shortcut that has fired
    // or fires at its release: the focused program must not take that release for the key
    // pressed alone, which many read as a command of its own (a lone Alt focuses the menu bar of
    // Firefox, LibreOffice and Electron editors, a lone Control may show the pointer, a lone
    // Super opens the overview). A source that can types a key of no meaning while the modifier
    // is still down, its own injection, which programs take for a chord; nothing once the
    // modifier is up or when nothing runs, and nothing for a key that, pressed alone in the group
    // the keyboard was in as it went down, is no plain Alt, Super, Control or Shift (AltGr, a
    // level or group shift, Compose), which no program reads alone. The main thread, or the key thread
    // inside `event` (typed there before `event` returns, unless SlowKeys holds the modifier's
    // own press: then once the server has accepted it).
    virtual void maskModifier(std::uint16_t keyCode) { (void)keyCode; }
};

}  // namespace tavik::os::keys
