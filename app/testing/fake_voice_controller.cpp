/*
 * Notes every call first and then decides whether the phase allows it, so a call that changes
 * nothing still shows in calls(). finish and cancel act only while listening, whereas stopRound
 * ends any phase but idle when the action matches.
 */
#include "app/testing/fake_voice_controller.h"

namespace tavik::app {

void FakeVoiceController::prepare(VoiceAction action) {
    calls_.push_back("prepare " + std::string(action.rawValue()));
}

void FakeVoiceController::begin(VoiceAction action) {
    calls_.push_back("begin " + std::string(action.rawValue()));
    if (listening()) return;
    action_.set(action);
    progress_.set(std::nullopt);
    // The phase goes last, so whoever reacts to it finds the new round's action and no old
    // progress.
    phase_.set(Phase::listening());
}

void FakeVoiceController::finish() {
    calls_.emplace_back("finish");
    if (listening()) phase_.set(Phase::transcribing());
}

void FakeVoiceController::cancel() {
    calls_.emplace_back("cancel");
    if (!listening()) return;
    progress_.set(std::nullopt);
    phase_.set(Phase::idle());
}

void FakeVoiceController::stopRound(VoiceAction action) {
    calls_.push_back("stopRound " + std::string(action.rawValue()));
    // With compose transcribing, stopRound for dictate is noted and changes nothing.
    if (phase_->is(Phase::Case::idle) || *action_ != action) return;
    fix_.set(std::nullopt);
    progress_.set(std::nullopt);
    phase_.set(Phase::idle());
}

void FakeVoiceController::reset() {
    calls_.emplace_back("reset");
    // A round past listening, such as transcribing, keeps its phase and progress through a reset.
    if (listening()) {
        progress_.set(std::nullopt);
        phase_.set(Phase::idle());
    }
    lastText_.set(std::nullopt);
    ageConfirmNeeded_.set(false);
    fix_.set(std::nullopt);
}

}  // namespace tavik::app
