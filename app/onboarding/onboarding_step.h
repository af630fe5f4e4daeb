// The steps of the first-run flow, in order. The flow's own code adds their rules.
#pragma once

#include <array>
#include <cstdint>

namespace tavik::app {

class OnboardingStep {
public:
    enum Case : std::uint8_t { welcome, account, microphone, accessibility, dictate, compose, rewrite, translate, summary };

    constexpr OnboardingStep(Case c) : case_(c) {}  // NOLINT: implicit on purpose
    constexpr operator Case() const { return case_; }

    static constexpr std::array<Case, 9> allCases = {welcome, account,  microphone, accessibility, dictate,
                                                     compose, rewrite, translate,  summary};

private:
    Case case_;
};

}  // namespace tavik::app
