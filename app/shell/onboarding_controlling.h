// What the shell needs of the first-run window's controller. The onboarding code implements it;
// app/testing's FakeOnboarding stands in for it. Main thread only.
#pragma once

#include "app/onboarding/onboarding_step.h"

#include <optional>

namespace tavik::app {

class OnboardingControlling {
public:
    OnboardingControlling() = default;
    virtual ~OnboardingControlling() = default;
    OnboardingControlling(const OnboardingControlling&) = delete;
    OnboardingControlling& operator=(const OnboardingControlling&) = delete;

    // Moves the flow to `step` when given (with `onlyThisStep`, a new flow shows that step alone),
    // creates the window on first use, brings it to the front and starts the permission poll.
    virtual void show(std::optional<OnboardingStep> step, bool onlyThisStep) = 0;
};

}  // namespace tavik::app
