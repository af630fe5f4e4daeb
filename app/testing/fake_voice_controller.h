// A voice controller on paper for the shell's, the pages' and onboarding's tests: it remembers
// every call and moves its phase the way the real one does for the simple cases (begin listens,
// finish transcribes, cancel and stopRound go idle); tests set the rest through the setters.
#pragma once

#include "app/dictation/voice_controller_interface.h"

#include <string>
#include <vector>

namespace tavik::app {

class FakeVoiceController final : public VoiceControllerInterface {
public:
    // "prepare dictate", "begin dictate", "finish", "cancel", "stopRound compose", "reset", in call order.
    const std::vector<std::string>& calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }

    void prepare(VoiceAction action) override;
    void begin(VoiceAction action) override;
    void finish() override;
    void cancel() override;
    void stopRound(VoiceAction action) override;
    void reset() override;

    void setPhase(Phase phase) { phase_.set(std::move(phase)); }
    void setFix(std::optional<Fix> fix) { fix_.set(fix); }
    void setProgress(std::optional<platform::VoiceProgress> progress) { progress_.set(progress); }
    void setAction(VoiceAction action) { action_.set(action); }
    void setLastText(std::optional<std::string> text) { lastText_.set(std::move(text)); }
    void setAgeConfirmNeeded(bool needed) { ageConfirmNeeded_.set(needed); }

private:
    bool listening() const { return phase_->is(Phase::Case::listening); }
    std::vector<std::string> calls_;
};

}  // namespace tavik::app
