// The shortcut state machine. Every keyboard and mouse event that the global key source sees goes
// through `handle`, which says whether to swallow it and tracks presses of the four bound shortcuts
// in the record mode (hold: pressed/released; toggle: toggled). It also runs the capture state in
// which the settings record a new combination.
//
// `handle` runs on the key thread (or the main thread for the in-app fallback); everything else
// runs on the main thread. Reports always reach `output`/`recordOutput` through the main executor,
// in the order the steps produced them, and never while the engine's lock is held.
#pragma once

#include "app/dictation/record_mode.h"
#include "app/dictation/shortcut.h"
#include "app/dictation/shortcut_store.h"
#include "app/dictation/voice_action.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace tavik::app {

class ShortcutEngine : public std::enable_shared_from_this<ShortcutEngine> {
public:
    // Input kinds; the key sources map their event types to these.
    enum class Kind : std::uint8_t { flagsChanged = 0, keyDown = 1, keyUp = 2, mouse = 3 };

    enum class Event : std::uint8_t { pressed, released, interrupted, toggled, cancelled };

    // The result of a capture.
    struct Recording {
        struct captured {
            Shortcut shortcut;
            bool operator==(const captured&) const = default;
        };
        struct cancelled {
            bool operator==(const cancelled&) const = default;
        };
        struct needsModifier {
            bool operator==(const needsModifier&) const = default;
        };
        std::variant<captured, cancelled, needsModifier> value;
        bool operator==(const Recording&) const = default;
    };

    using Output = std::function<void(VoiceAction, Event)>;
    using RecordOutput = std::function<void(const Recording&)>;
    // Uptime in nanoseconds; never goes back.
    using Uptime = std::function<std::uint64_t()>;

    static constexpr std::uint64_t combinationMask = 0x1E0000;  // shift, control, option, command
    static constexpr std::uint64_t familyMask = 0x9E0000;       // the same and function
    static constexpr std::uint16_t escapeKeyCode = 53;
    static constexpr std::uint16_t capsLockKeyCode = 57;
    static constexpr std::int64_t confirmDelayMs = 300;          // a modifier held alone this long fires
    static constexpr std::uint64_t tapLimitNs = 450'000'000;     // a toggle tap is at most this long
    static constexpr std::uint64_t debounceNs = 250'000'000;     // between two toggles, any actions

    // CLOCK_MONOTONIC in nanoseconds.
    static std::uint64_t monotonicUptime();

    // No bindings, not listening, not capturing; `mode` is the stored record mode.
    static std::shared_ptr<ShortcutEngine> create(RecordMode mode, Uptime uptime = &monotonicUptime);

    // Set and read on the main thread only.
    Output output;
    RecordOutput recordOutput;
    // A press that may become `pressed` (a modifier held alone) or `toggled` (a modifier tap) has
    // begun; posted to the main executor before any report of that press. Most never fire.
    std::function<void(VoiceAction)> began;
    // Called at once, not posted: the modifier key `keyCode`, held alone, now stands for a
    // shortcut, and the program under it must not take its release for that key pressed alone.
    // In hold mode when the press is confirmed (main thread, before `pressed` is reported); in
    // toggle mode as soon as a bound modifier goes down alone, since its release is the toggle
    // itself (the thread of `handle`, after the lock is released, before `handle` returns). A
    // shorter hold is never claimed: it passes as it was typed. Set before any event is handled.
    std::function<void(std::uint16_t keyCode)> modifierClaimed;

    // One step of the state machine; true when the event is to be swallowed. Takes the lock, does
    // only table lookups and scans of at most four bindings under it, allocates nothing there, and
    // posts what it has to report after releasing it (a claimed modifier is handed to
    // `modifierClaimed` at once, also after releasing it).
    bool handle(Kind kind, std::uint16_t keyCode, std::uint64_t flags, bool autorepeat);

    // The engine's state under its lock, for the main thread's changes. Report what the changes
    // return (`emit(action, Event::interrupted)`) only after this is gone.
    class Locked {
    public:
        // Keeps a press only when the new bindings give its action exactly its shortcut; otherwise
        // ends it and answers its action when it had been confirmed. Candidates stay.
        [[nodiscard]] std::optional<VoiceAction> setBindings(const ShortcutBindings& bindings);
        // Ends any press and candidate; answers the action of a confirmed press.
        [[nodiscard]] std::optional<VoiceAction> setMode(RecordMode mode);
        // True exactly while the voice controller listens: then a plain Escape cancels.
        void setListening(bool listening);
        // Ends the press and every candidate (hold, capture, tap, held combination); answers the
        // action of a confirmed press. Capture, bindings, mode and listening stay.
        [[nodiscard]] std::optional<VoiceAction> pressReset();
        // Turns capture on or off (a running press is not touched).
        void setRecording(bool recording);
        // Clears the capture candidate, the tap candidate and the held combination.
        void clearCandidates();

        ShortcutBindings bindings() const;
        RecordMode mode() const;
        bool listening() const;
        bool recording() const;

    private:
        friend class ShortcutEngine;
        explicit Locked(ShortcutEngine& engine) : engine_(&engine), lock_(engine.mutex_) {}
        ShortcutEngine* engine_;
        std::unique_lock<std::mutex> lock_;
    };
    Locked locked();

    // Posts one report to the main executor; it reaches `output` if the engine still exists then.
    void emit(VoiceAction action, Event event);

    // Runs on the main thread `confirmDelayMs` after a modifier-only press began: confirms that
    // press and reports `pressed` when it is still the same, unconfirmed press of `generation`;
    // does nothing otherwise.
    void confirmPress(VoiceAction action, std::int64_t generation);

    ShortcutEngine(const ShortcutEngine&) = delete;
    ShortcutEngine& operator=(const ShortcutEngine&) = delete;

private:
    ShortcutEngine(RecordMode mode, Uptime uptime);

    struct Active {
        VoiceAction action;
        Shortcut shortcut;
        bool confirmed;
    };
    struct TapCandidate {
        VoiceAction action;
        std::uint16_t keyCode;
        std::uint64_t at;
    };
    struct Delivery {
        VoiceAction action;
        Event event;
    };
    // What one locked step leaves to do after unlocking. Each step lists at most one report.
    struct Pending {
        std::array<Delivery, 2> deliveries{Delivery{VoiceAction::dictate, Event::pressed},
                                           Delivery{VoiceAction::dictate, Event::pressed}};
        std::size_t count = 0;
        std::optional<Recording> recording;
        std::optional<Delivery> confirm;  // the action of a new hold press
        std::optional<VoiceAction> began;
        std::optional<std::uint16_t> claim;  // a modifier key claimed at once
        std::int64_t confirmGeneration = 0;
        void add(VoiceAction action, Event event) {
            if (count < deliveries.size()) deliveries[count++] = Delivery{action, event};
        }
    };

    bool capture(Kind kind, std::uint16_t keyCode, std::uint64_t flags, bool autorepeat, Pending& pending);
    bool holdRules(Kind kind, std::uint16_t keyCode, std::uint64_t flags, bool autorepeat, Pending& pending);
    bool toggleRules(Kind kind, std::uint16_t keyCode, std::uint64_t flags, bool autorepeat, std::uint64_t now,
                     Pending& pending);
    std::optional<VoiceAction> modifierBinding(std::uint16_t keyCode) const;
    std::optional<VoiceAction> combinationBinding(std::uint16_t keyCode, std::uint64_t modifiers) const;
    std::optional<VoiceAction> endPress();  // clears `active_`; its action when it was confirmed
    void deliverRecording(const Recording& recording);

    const Uptime uptime_;

    mutable std::mutex mutex_;
    // Guarded by mutex_.
    std::array<std::optional<Shortcut>, VoiceAction::allCases.size()> bindings_;
    std::optional<Active> active_;
    std::int64_t generation_ = 0;
    bool recording_ = false;
    std::optional<std::uint16_t> recordCandidate_;
    RecordMode mode_;
    bool listening_ = false;
    std::optional<TapCandidate> tapCandidate_;
    std::optional<std::uint16_t> heldCombo_;
    std::uint64_t lastToggle_ = 0;
};

}  // namespace tavik::app
