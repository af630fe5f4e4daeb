/*
 * Turns raw key and mouse events into voice action reports, and also captures new key
 * combinations. Each event is one step: under the mutex, `handle` passes it to the capture, hold
 * or toggle rules, which change the press state and write what must follow into a `Pending`. Once
 * the lock is gone, `handle` claims modifiers directly and posts the reports to the main executor.
 * A modifier-only hold takes a second step, `confirmPress`, which runs later and must find the
 * same press still active. The main thread changes bindings, mode and capture through `Locked`,
 * which holds that same mutex while it lives.
 */
#include "app/dictation/shortcut_engine.h"

#include "os/dispatch/executor.h"

#include <time.h>

namespace tavik::app {
namespace {

using ModifierKey = Shortcut::ModifierKey;

// Press and release of a modifier arrive as the same event kind, so this bit tells them apart. It
// is side-specific: holding the left key does not make the right one count as down.
bool isDown(const ModifierKey& key, std::uint64_t flags) { return (flags & key.deviceMask) != 0; }

// No modifier of another family is held (the key's own family may be, from its other side).
bool isAlone(const ModifierKey& key, std::uint64_t flags) {
    // Caps Lock and the side-specific bits lie outside `familyMask` and do not count. With a
    // Command key (family 0x100000), flags 0x100000 leave 0 and it is alone; flags 0x120000 leave
    // the Shift bit 0x20000 and it is not.
    return ((flags & ~key.family) & ShortcutEngine::familyMask) == 0;
}

// The key code alone decides the kind of a shortcut; its `modifiers` are not looked at.
bool isModifierOnly(const Shortcut& s) { return Shortcut::modifierKey(s.keyCode) != nullptr; }

// The other side of the pressed key's family let go while the pressed key stays down. A press may
// begin with it held (it does not break "alone"), so its release does not end the press either.
// Synthetic input does this: XTest tools press Left Alt before Right Alt to hold Mod1 for it.
bool otherSideReleased(std::uint16_t pressedCode, std::uint16_t keyCode, const ModifierKey& key, std::uint64_t flags) {
    const ModifierKey* pressed = Shortcut::modifierKey(pressedCode);
    // The last two tests keep the exception narrow: the tracked key must still be down, with no
    // other family held. Otherwise the event goes on to end the press or tap.
    return pressed && keyCode != pressedCode && key.family == pressed->family && !isDown(key, flags) &&
           isDown(*pressed, flags) && isAlone(*pressed, flags);
}

// Time since `at`; a clock that went back counts as no time.
std::uint64_t since(std::uint64_t now, std::uint64_t at) { return now >= at ? now - at : 0; }

}  // namespace

std::uint64_t ShortcutEngine::monotonicUptime() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // 2 s and 5 ns give 2,000,000,005.
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(ts.tv_nsec);
}

// The constructor is private, so std::make_shared cannot reach it. Shared ownership is required:
// posted work holds `weak_from_this()`, which would be empty for an engine without a shared owner,
// and the reports would be dropped.
std::shared_ptr<ShortcutEngine> ShortcutEngine::create(RecordMode mode, Uptime uptime) {
    return std::shared_ptr<ShortcutEngine>(new ShortcutEngine(mode, std::move(uptime)));
}

// An empty `uptime` falls back to the monotonic clock, so `handle` can call `uptime_` without a
// check.
ShortcutEngine::ShortcutEngine(RecordMode mode, Uptime uptime)
    : uptime_(uptime ? std::move(uptime) : Uptime(&monotonicUptime)), mode_(mode) {
    // Build the key tables now, so that no step ever allocates them under the lock.
    (void)Shortcut::modifierKey(0);
    (void)Shortcut::functionKeyNames();
}

// ---- one step -------------------------------------------------------------------------------

bool ShortcutEngine::handle(Kind kind, std::uint16_t keyCode, std::uint64_t flags, bool autorepeat) {
    Pending pending;
    bool swallow = false;
    const std::uint64_t now = uptime_();  // read before the lock: nothing is called under it
    {
        std::lock_guard lock(mutex_);
        // Capture comes first: while it runs, neither the Escape cancel nor a bound shortcut can
        // act.
        if (recording_) {
            swallow = capture(kind, keyCode, flags, autorepeat, pending);
        } else if (kind == Kind::keyDown && keyCode == escapeKeyCode && (flags & combinationMask) == 0 &&
                   listening_) {
            // The cancel names the hold press if there is one, else the pending tap, else dictate.
            // Both are then cleared directly rather than through `endPress`, so `cancelled` is the
            // only report, and a confirmation still on its way finds no press.
            VoiceAction action = active_         ? active_->action
                                 : tapCandidate_ ? tapCandidate_->action
                                                 : VoiceAction(VoiceAction::dictate);
            active_.reset();
            tapCandidate_.reset();
            // A held Escape is swallowed on each repeat but reported once.
            if (!autorepeat) pending.add(action, Event::cancelled);
            swallow = true;
        } else if (mode_ == RecordMode::hold) {
            swallow = holdRules(kind, keyCode, flags, autorepeat, pending);
        } else {
            swallow = toggleRules(kind, keyCode, flags, autorepeat, now, pending);
        }
    }
    // First: the key's release may follow at any moment.
    if (pending.claim && modifierClaimed) modifierClaimed(*pending.claim);
    for (std::size_t i = 0; i < pending.count; ++i) emit(pending.deliveries[i].action, pending.deliveries[i].event);
    if (pending.recording) {
        os::dispatch::main_executor().post(
            [weak = weak_from_this(), recording = *pending.recording] {
                if (auto engine = weak.lock()) engine->deliverRecording(recording);
            });
    }
    if (pending.began) {
        os::dispatch::main_executor().post([weak = weak_from_this(), action = *pending.began] {
            auto engine = weak.lock();
            if (engine && engine->began) engine->began(action);
        });
    }
    // The generation travels with the delayed call, so a timer left over from an earlier press
    // cannot confirm a later one.
    if (pending.confirm) {
        (void)os::dispatch::main_executor().post_after(
            confirmDelayMs, [weak = weak_from_this(), action = pending.confirm->action, generation = pending.confirmGeneration] {
                if (auto engine = weak.lock()) engine->confirmPress(action, generation);
            });
    }
    return swallow;
}

// Combinations are taken on key down and swallowed. A modifier alone is taken on its release,
// because until then it may still become part of a combination.
bool ShortcutEngine::capture(Kind kind, std::uint16_t keyCode, std::uint64_t flags, bool autorepeat,
                             Pending& pending) {
    switch (kind) {
        case Kind::keyUp:
        case Kind::mouse:
            return false;
        case Kind::keyDown: {
            // Any key down, even a repeat, means the held modifier is not being pressed alone.
            recordCandidate_.reset();
            if (autorepeat) return false;
            // A modified Escape is a combination like any other, so modifiers are looked at first.
            if (std::uint64_t modifiers = flags & combinationMask) {
                // Capture ends inside the locked step, so the very next event already follows the
                // normal rules.
                recording_ = false;
                // Only the four combination bits are stored. Command, Shift and fn held together
                // (0x920000) are recorded as 0x120000.
                pending.recording = Recording{Recording::captured{Shortcut{keyCode, modifiers}}};
                return true;
            }
            if (keyCode == escapeKeyCode) {
                recording_ = false;
                pending.recording = Recording{Recording::cancelled{}};
                return true;
            }
            if (Shortcut::functionKeyNames().contains(keyCode)) {
                recording_ = false;
                pending.recording = Recording{Recording::captured{Shortcut{keyCode, 0}}};
                return true;
            }
            // `recording_` stays set, so the user can try again, and the refused key passes
            // through.
            pending.recording = Recording{Recording::needsModifier{}};
            return false;
        }
        case Kind::flagsChanged: {
            const ModifierKey* key = Shortcut::modifierKey(keyCode);
            if (keyCode == capsLockKeyCode || !key) return false;
            if (isDown(*key, flags)) {
                // A modifier of another family clears the candidate: Shift then Control leaves
                // none, so releasing either records nothing.
                recordCandidate_ = isAlone(*key, flags) ? std::optional<std::uint16_t>(keyCode) : std::nullopt;
            } else if (recordCandidate_ == keyCode) {
                recordCandidate_.reset();
                recording_ = false;
                pending.recording = Recording{Recording::captured{Shortcut{keyCode, 0}}};
            }
            return false;
        }
    }
    return false;
}

// A bound modifier starts an unconfirmed press that is reported only after the delay, since it may
// turn out to be ordinary typing. A bound combination is confirmed and reported at once. Modifier
// events pass through; the combination's own key is swallowed from press to release while its
// press lasts.
bool ShortcutEngine::holdRules(Kind kind, std::uint16_t keyCode, std::uint64_t flags, bool autorepeat,
                               Pending& pending) {
    switch (kind) {
        case Kind::flagsChanged: {
            const ModifierKey* key = Shortcut::modifierKey(keyCode);
            if (!active_) {
                if (!key || !isDown(*key, flags) || !isAlone(*key, flags)) return false;
                auto action = modifierBinding(keyCode);
                if (!action) return false;
                // Makes confirmations scheduled for earlier presses stale.
                generation_ += 1;
                // The modifiers come from the binding, not from the event, so that `setBindings`
                // finds this press equal to an unchanged binding and keeps it.
                active_ = Active{*action, Shortcut{keyCode, bindings_[*action]->modifiers}, false};
                pending.confirm = Delivery{*action, Event::pressed};
                pending.confirmGeneration = generation_;
                pending.began = *action;
                return false;
            }
            // A combination press is not ended by its modifiers: only its key's release ends it.
            if (!isModifierOnly(active_->shortcut) || !key) return false;
            if (otherSideReleased(active_->shortcut.keyCode, keyCode, *key, flags)) return false;
            if (keyCode == active_->shortcut.keyCode) {
                if (isDown(*key, flags)) return false;
                VoiceAction action = active_->action;
                // `endPress` clears `active_`, hence the copy above. A 120 ms hold ends
                // unconfirmed and reports nothing; a 500 ms hold, confirmed at 300 ms, reports
                // `pressed` and then `released`.
                if (endPress()) pending.add(action, Event::released);
                return false;
            }
            if (auto action = endPress()) pending.add(*action, Event::interrupted);
            return false;
        }
        case Kind::keyDown: {
            if (active_) {
                // Repeats of the held combination key are swallowed, so they neither reach the
                // program nor interrupt the press.
                if (!isModifierOnly(active_->shortcut) && active_->shortcut.keyCode == keyCode) return true;
                // Another key means the modifier is being used for typing, or the combination has
                // been left. Only a confirmed press reports it, and the new key passes through.
                if (auto action = endPress()) pending.add(*action, Event::interrupted);
                return false;
            }
            // A key held down since before, for example after an interruption, cannot start a
            // press by repeating.
            if (autorepeat) return false;
            std::uint64_t modifiers = flags & combinationMask;
            auto action = combinationBinding(keyCode, modifiers);
            if (!action) return false;
            generation_ += 1;
            active_ = Active{*action, Shortcut{keyCode, modifiers}, true};
            pending.add(*action, Event::pressed);
            return true;
        }
        case Kind::keyUp: {
            // The release is matched by key code alone, so the modifiers may be let go first.
            if (!active_ || isModifierOnly(active_->shortcut) || active_->shortcut.keyCode != keyCode) return false;
            VoiceAction action = active_->action;
            active_.reset();
            pending.add(action, Event::released);
            return true;
        }
        case Kind::mouse: {
            // A click with a modifier held is a modified click, so it ends that press; a
            // combination press survives it.
            if (active_ && isModifierOnly(active_->shortcut)) {
                if (auto action = endPress()) pending.add(*action, Event::interrupted);
            }
            return false;
        }
    }
    return false;
}

// A modifier toggles on release, if it was tapped briefly and alone; a combination toggles on key
// down. Both share `lastToggle_`, so two toggles closer than the debounce time count as one.
bool ShortcutEngine::toggleRules(Kind kind, std::uint16_t keyCode, std::uint64_t flags, bool autorepeat,
                                 std::uint64_t now, Pending& pending) {
    switch (kind) {
        case Kind::flagsChanged: {
            const ModifierKey* key = Shortcut::modifierKey(keyCode);
            if (!key) return false;  // Caps Lock and the like keep a tap candidate
            if (!tapCandidate_) {
                if (!isDown(*key, flags) || !isAlone(*key, flags)) return false;
                if (auto action = modifierBinding(keyCode)) {
                    tapCandidate_ = TapCandidate{*action, keyCode, now};
                    pending.began = *action;
                    pending.claim = keyCode;
                }
                return false;
            }
            if (otherSideReleased(tapCandidate_->keyCode, keyCode, *key, flags)) return false;
            // The candidate is copied and cleared before it is judged, so a failed tap cannot be
            // completed by a later event.
            TapCandidate candidate = *tapCandidate_;
            tapCandidate_.reset();
            // A key down at 1.00 s and up at 1.40 s was held 400 ms and may toggle; up at 1.50 s
            // is over the 450 ms limit. After a toggle at 1.40 s, a tap ending at 1.60 s is
            // dropped, and it does not move `lastToggle_`, so one ending at 1.70 s passes.
            if (keyCode == candidate.keyCode && !isDown(*key, flags) && isAlone(*key, flags) &&
                since(now, candidate.at) <= tapLimitNs && since(now, lastToggle_) >= debounceNs) {
                lastToggle_ = now;
                pending.add(candidate.action, Event::toggled);
            }
            return false;
        }
        case Kind::keyDown: {
            // A key pressed during the hold makes the modifier part of a combination, not a tap.
            tapCandidate_.reset();
            if (heldCombo_ == keyCode) return true;
            if (autorepeat) return false;
            auto action = combinationBinding(keyCode, flags & combinationMask);
            if (!action) return false;
            // Set before the debounce test, so that a press too soon to toggle still has its
            // repeats and release swallowed along with it.
            heldCombo_ = keyCode;
            if (since(now, lastToggle_) >= debounceNs) {
                lastToggle_ = now;
                pending.add(*action, Event::toggled);
            }
            return true;
        }
        case Kind::keyUp: {
            if (heldCombo_ != keyCode) return false;
            heldCombo_.reset();
            return true;
        }
        case Kind::mouse:
            tapCandidate_.reset();
            return false;
    }
    return false;
}

// When two actions share a key, the first in `allCases` order wins. Callers pass modifier key
// codes only.
std::optional<VoiceAction> ShortcutEngine::modifierBinding(std::uint16_t keyCode) const {
    for (VoiceAction action : VoiceAction::allCases) {
        const auto& binding = bindings_[action];
        if (binding && binding->keyCode == keyCode) return action;
    }
    return std::nullopt;
}

// The modifiers must match exactly: a binding with Control (0x40000) does not fire for Control and
// Shift (0x60000).
std::optional<VoiceAction> ShortcutEngine::combinationBinding(std::uint16_t keyCode, std::uint64_t modifiers) const {
    for (VoiceAction action : VoiceAction::allCases) {
        const auto& binding = bindings_[action];
        if (!binding || isModifierOnly(*binding)) continue;
        if (binding->keyCode == keyCode && binding->modifiers == modifiers) return action;
    }
    return std::nullopt;
}

// An unconfirmed press was never reported as `pressed`, so it ends silently with no action to
// answer. The caller must hold the mutex.
std::optional<VoiceAction> ShortcutEngine::endPress() {
    std::optional<VoiceAction> confirmed;
    if (active_ && active_->confirmed) confirmed = active_->action;
    active_.reset();
    return confirmed;
}

// ---- reports --------------------------------------------------------------------------------

void ShortcutEngine::emit(VoiceAction action, Event event) {
    os::dispatch::main_executor().post([weak = weak_from_this(), action, event] {
        auto engine = weak.lock();
        if (engine && engine->output) engine->output(action, event);
    });
}

void ShortcutEngine::deliverRecording(const Recording& recording) {
    if (recordOutput) recordOutput(recording);
}

void ShortcutEngine::confirmPress(VoiceAction action, std::int64_t generation) {
    std::uint16_t keyCode;
    {
        std::lock_guard lock(mutex_);
        // If press 5 is released and press 6 begins within the delay, the timer of press 5 sees
        // generation 6 and stops here. A press that ended with no successor is caught by the empty
        // `active_`.
        if (generation_ != generation || !active_ || active_->action != action || active_->confirmed) return;
        active_->confirmed = true;
        keyCode = active_->shortcut.keyCode;
    }
    // Both callbacks run after the lock is released, so they may call back into the engine. The
    // claim precedes the report.
    if (modifierClaimed) modifierClaimed(keyCode);
    if (output) output(action, Event::pressed);
}

// ---- changes from the main thread ----------------------------------------------------------

ShortcutEngine::Locked ShortcutEngine::locked() { return Locked(*this); }

// The mutex is not recursive: while a `Locked` lives, the same thread must not call `handle` or
// take another one.
std::optional<VoiceAction> ShortcutEngine::Locked::setBindings(const ShortcutBindings& bindings) {
    auto& e = *engine_;
    for (VoiceAction action : VoiceAction::allCases) {
        auto it = bindings.find(action);
        // An action missing from the map becomes unbound rather than keeping its old shortcut.
        e.bindings_[action] = it == bindings.end() ? std::nullopt : std::optional<Shortcut>(it->second);
    }
    if (e.active_ && e.bindings_[e.active_->action] == e.active_->shortcut) return std::nullopt;
    return e.endPress();
}

std::optional<VoiceAction> ShortcutEngine::Locked::setMode(RecordMode mode) {
    auto& e = *engine_;
    // Candidates and the held combination belong to the old mode's rules, so they are dropped with
    // the change.
    e.mode_ = mode;
    e.tapCandidate_.reset();
    e.heldCombo_.reset();
    return e.endPress();
}

void ShortcutEngine::Locked::setListening(bool listening) { engine_->listening_ = listening; }

std::optional<VoiceAction> ShortcutEngine::Locked::pressReset() {
    auto& e = *engine_;
    e.recordCandidate_.reset();
    e.tapCandidate_.reset();
    e.heldCombo_.reset();
    return e.endPress();
}

void ShortcutEngine::Locked::setRecording(bool recording) { engine_->recording_ = recording; }

void ShortcutEngine::Locked::clearCandidates() {
    engine_->recordCandidate_.reset();
    engine_->tapCandidate_.reset();
    engine_->heldCombo_.reset();
}

// Unbound actions are left out of the map, so its result can be handed back to `setBindings`
// unchanged.
ShortcutBindings ShortcutEngine::Locked::bindings() const {
    ShortcutBindings out;
    for (VoiceAction action : VoiceAction::allCases) {
        if (const auto& b = engine_->bindings_[action]) out.emplace(action, *b);
    }
    return out;
}

RecordMode ShortcutEngine::Locked::mode() const { return engine_->mode_; }
bool ShortcutEngine::Locked::listening() const { return engine_->listening_; }
bool ShortcutEngine::Locked::recording() const { return engine_->recording_; }

}  // namespace tavik::app
