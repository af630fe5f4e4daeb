// The steps of the first-run flow, in order, and the rules every onboarding view shares: raw
// values, which steps are lessons and what they practise, and which section of the progress row
// a step belongs to.
#pragma once

#include "app/dictation/voice_action.h"

#include <array>
#include <cstdint>
#include <optional>

namespace tavik::app {

class OnboardingStep {
public:
    enum Case : std::uint8_t { welcome, account, microphone, accessibility, dictate, compose, rewrite, translate, summary };

    constexpr OnboardingStep(Case c) : case_(c) {}  // NOLINT: implicit on purpose
    constexpr operator Case() const { return case_; }

    static constexpr std::array<Case, 9> allCases = {welcome, account,  microphone, accessibility, dictate,
                                                     compose, rewrite, translate,  summary};

    constexpr int rawValue() const { return case_; }
    // None outside 0 to 8.
    static constexpr std::optional<OnboardingStep> fromRaw(int raw) {
        if (raw < 0 || raw > summary) return std::nullopt;
        return OnboardingStep(static_cast<Case>(raw));
    }
    constexpr bool isLesson() const { return case_ >= dictate && case_ <= translate; }
    // The voice action a lesson practises; none for the other steps.
    constexpr std::optional<VoiceAction> lessonAction() const {
        if (!isLesson()) return std::nullopt;
        return VoiceAction(VoiceAction::allCases[case_ - dictate]);
    }
    // The progress row's section: account 0, the two permissions 1, lessons and summary 2;
    // welcome has none.
    constexpr std::optional<int> section() const {
        if (case_ == welcome) return std::nullopt;
        if (case_ == account) return 0;
        if (case_ == microphone || case_ == accessibility) return 1;
        return 2;
    }

private:
    Case case_;
};

}  // namespace tavik::app
