/*
 * Answers the setup guide's questions from a snapshot of four facts, without reading or writing
 * settings. The caller builds the step list, asks where to open, and later compares a new snapshot
 * with the previous one to see whether to move on. Those decisions share one test of whether a
 * step is done.
 */
#include "platform/settings/setup_progress.h"

#include <algorithm>

namespace tavik::platform {

std::string_view id(SetupStep step) {
    switch (step) {
        case SetupStep::keyboard: return "keyboard";
        case SetupStep::fullAccess: return "fullAccess";
        case SetupStep::signIn: return "signIn";
        case SetupStep::voice: return "voice";
    }
    // Reached only for a value outside the enumeration.
    return "";
}

// Inverts `id` by trying each step, so the two cannot drift apart; the match is exact and
// case-sensitive.
std::optional<SetupStep> setupStep(std::string_view rawValue) {
    for (auto step : allSetupSteps) {
        if (id(step) == rawValue) return step;
    }
    return std::nullopt;
}

bool SetupProgress::voiceReadyFor(bool micGranted, bool signedIn,
                                  std::optional<TavikSettings::AiPermission> aiPermission) {
    // Both a missing answer and `undecided` block readiness; any other answer will do, a refusal
    // included.
    return micGranted && signedIn && aiPermission && *aiPermission != TavikSettings::AiPermission::undecided;
}

std::vector<SetupStep> SetupProgress::guideSteps(bool signedIn) {
    std::vector<SetupStep> steps{SetupStep::keyboard, SetupStep::fullAccess};
    if (!signedIn) steps.push_back(SetupStep::signIn);
    steps.push_back(SetupStep::voice);
    return steps;
}

bool SetupProgress::isDone(SetupStep step) const {
    switch (step) {
        case SetupStep::keyboard: return keyboardAdded;
        case SetupStep::fullAccess: return fullAccess;
        case SetupStep::signIn: return signedIn;
        case SetupStep::voice: return voiceReady;
    }
    return false;
}

// Covers all four steps, including sign-in, whatever list the guide is showing.
std::vector<SetupStep> SetupProgress::pending() const {
    std::vector<SetupStep> out;
    for (auto step : allSetupSteps) {
        if (!isDone(step)) out.push_back(step);
    }
    return out;
}

std::optional<SetupStep> SetupProgress::start(std::span<const SetupStep> steps,
                                              std::optional<SetupStep> requested) const {
    // A requested step is honoured even if it is already done, as long as the list contains it.
    if (requested && std::find(steps.begin(), steps.end(), *requested) != steps.end()) return requested;
    if (steps.empty()) return std::nullopt;
    for (auto step : steps) {
        if (!isDone(step)) return step;
    }
    return steps.front();
}

SetupAdvance SetupProgress::advance(SetupStep step, std::span<const SetupStep> steps,
                                    const SetupProgress& previous) const {
    // Only a change from not done to done counts. Opening a step that was finished earlier
    // therefore does not skip past it.
    bool justDone = false;
    switch (step) {
        case SetupStep::keyboard: justDone = keyboardAdded && !previous.keyboardAdded; break;
        case SetupStep::fullAccess: justDone = fullAccess && !previous.fullAccess; break;
        case SetupStep::signIn: justDone = signedIn && !previous.signedIn; break;
        case SetupStep::voice: break;
    }
    if (!justDone) return SetupAdvance::stay();
    auto at = std::find(steps.begin(), steps.end(), step);
    if (at == steps.end()) return SetupAdvance::stay();
    // Searches forward only, so an unfinished earlier step is not revisited. If keyboard has just
    // turned done, full access is already on and the user is signed out, the guide goes to
    // sign-in.
    for (auto it = at + 1; it != steps.end(); ++it) {
        if (!isDone(*it)) return SetupAdvance::goTo(*it);
    }
    return SetupAdvance::stay();
}

}  // namespace tavik::platform
