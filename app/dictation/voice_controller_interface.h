// What the rest of the application sees of the voice controller: its published state and the
// five operations the shortcuts, the menu, the lessons and the overlay drive it with.
// VoiceController is the real one; app/testing's FakeVoiceController stands in for it in tests.
// Main thread only.
#pragma once

#include "app/dictation/voice_action.h"
#include "os/observe/published.h"
#include "platform/voice/voice_progress.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace tavik::app {

class VoiceControllerInterface {
public:
    // Where the current round stands. Two phases are equal when their cases are, and for a
    // failure also their messages.
    class Phase {
    public:
        enum class Case : std::uint8_t { idle, listening, transcribing, thinking, done, failed };

        Phase() = default;
        static Phase idle() { return Phase(Case::idle); }
        static Phase listening() { return Phase(Case::listening); }
        static Phase transcribing() { return Phase(Case::transcribing); }
        static Phase thinking() { return Phase(Case::thinking); }
        static Phase done() { return Phase(Case::done); }
        static Phase failed(std::string message) { return Phase(Case::failed, std::move(message)); }

        Case kind() const { return case_; }
        bool is(Case c) const { return case_ == c; }
        // The failure text; empty for every other case.
        const std::string& message() const { return message_; }

        bool operator==(const Phase&) const = default;

    private:
        explicit Phase(Case c, std::string message = {}) : case_(c), message_(std::move(message)) {}
        Case case_ = Case::idle;
        std::string message_;
    };

    // The remedy the interface may offer for the last failure.
    enum class Fix : std::uint8_t { signIn, microphone, accessibility, selectText, ageConfirm };

    VoiceControllerInterface() = default;
    virtual ~VoiceControllerInterface() = default;
    VoiceControllerInterface(const VoiceControllerInterface&) = delete;
    VoiceControllerInterface& operator=(const VoiceControllerInterface&) = delete;

    // A press of `action`'s shortcut began and may be confirmed soon: the next begin's checks and
    // the recorder's device are got ready. Changes nothing that can be seen.
    virtual void prepare(VoiceAction action) = 0;
    // Starts a round of `action`; does nothing while listening. Refusals end in a failed phase.
    virtual void begin(VoiceAction action) = 0;
    // Stops the recording and starts its transcription; only while listening.
    virtual void finish() = 0;
    // Abandons a recording; only while listening.
    virtual void cancel() = 0;
    // Ends the current round, whatever its phase, when it belongs to `action`.
    virtual void stopRound(VoiceAction action) = 0;
    // cancel(), then forgets the last text, the age flag and the remedy.
    virtual void reset() = 0;

    // Published state: readers get and subscribe; only the controller sets.
    os::observe::Published<Phase>& phase() { return phase_; }
    const os::observe::Published<Phase>& phase() const { return phase_; }
    os::observe::Published<std::optional<Fix>>& fix() { return fix_; }
    const os::observe::Published<std::optional<Fix>>& fix() const { return fix_; }
    // The transcription's progress curve: none while listening and once the overlay is dismissed.
    os::observe::Published<std::optional<platform::VoiceProgress>>& progress() { return progress_; }
    const os::observe::Published<std::optional<platform::VoiceProgress>>& progress() const { return progress_; }
    // The action of the latest begin.
    os::observe::Published<VoiceAction>& action() { return action_; }
    const os::observe::Published<VoiceAction>& action() const { return action_; }
    // The last text handed to insertion.
    os::observe::Published<std::optional<std::string>>& lastText() { return lastText_; }
    const os::observe::Published<std::optional<std::string>>& lastText() const { return lastText_; }
    // The service asked for age confirmation; the menu offers it while set.
    os::observe::Published<bool>& ageConfirmNeeded() { return ageConfirmNeeded_; }
    const os::observe::Published<bool>& ageConfirmNeeded() const { return ageConfirmNeeded_; }

protected:
    os::observe::Published<Phase> phase_{Phase::idle()};
    os::observe::Published<std::optional<Fix>> fix_{std::nullopt};
    os::observe::Published<std::optional<platform::VoiceProgress>> progress_{std::nullopt};
    os::observe::Published<VoiceAction> action_{VoiceAction::dictate};
    os::observe::Published<std::optional<std::string>> lastText_{std::nullopt};
    os::observe::Published<bool> ageConfirmNeeded_{false};
};

}  // namespace tavik::app
