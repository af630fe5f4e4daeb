// The keyboard setup guide's logic: which steps it shows, which are done, where it opens and
// when it moves on. Pure: the caller gathers the facts into a SetupProgress each time.
#pragma once

#include "platform/settings/tavik_settings.h"

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tavik::platform {

enum class SetupStep { keyboard, fullAccess, signIn, voice };

inline constexpr std::array<SetupStep, 4> allSetupSteps = {SetupStep::keyboard, SetupStep::fullAccess,
                                                           SetupStep::signIn, SetupStep::voice};
// The raw string, which is also the step's id: "keyboard", "fullAccess", "signIn", "voice".
std::string_view id(SetupStep step);
std::optional<SetupStep> setupStep(std::string_view rawValue);

// Whether the guide moves on: to `step`, or not at all.
struct SetupAdvance {
    std::optional<SetupStep> go;  // none means stay
    static SetupAdvance stay() { return {}; }
    static SetupAdvance goTo(SetupStep step) { return {step}; }
    bool operator==(const SetupAdvance&) const = default;
};

struct SetupProgress {
    bool keyboardAdded = false;
    bool fullAccess = false;
    bool signedIn = false;
    bool voiceReady = false;

    // Ready once the microphone is granted, a user is signed in and the AI question was
    // answered either way.
    static bool voiceReadyFor(bool micGranted, bool signedIn, std::optional<TavikSettings::AiPermission> aiPermission);
    // keyboard, fullAccess, signIn (only when signed out), voice.
    static std::vector<SetupStep> guideSteps(bool signedIn);

    bool isDone(SetupStep step) const;
    std::vector<SetupStep> pending() const;
    // The requested step when the guide has it; else the first step not done; else the first.
    std::optional<SetupStep> start(std::span<const SetupStep> steps, std::optional<SetupStep> requested) const;
    // Moves on only when the step shown has just turned done (never from voice), to the next
    // step after it that is not done.
    SetupAdvance advance(SetupStep step, std::span<const SetupStep> steps, const SetupProgress& previous) const;

    bool operator==(const SetupProgress&) const = default;
};

}  // namespace tavik::platform
