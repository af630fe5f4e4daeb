// The Qt side of the onboarding window: the 880 × 580 window around the onboarding view, the
// factory the controller makes it with, and the focus probe of the lessons.
#pragma once

#include "app/onboarding/onboarding_view.h"
#include "app/onboarding/onboarding_window_controller.h"

#include <QPointer>
#include <QWidget>

namespace tavik::app {

class OnboardingWindowWidget : public QWidget {
    Q_OBJECT
public:
    OnboardingWindowWidget(OnboardingWindowController& controller, std::shared_ptr<OnboardingFlow> flow, UrlOpener& opener,
                           std::optional<std::string> trustNote);
    OnboardingView* view() const { return view_; }
    // Forgets the controller: a close after this tears nothing down.
    void detach() { controller_ = nullptr; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    OnboardingWindowController* controller_;
    OnboardingView* view_;
};

// The factory of real windows; `opener` serves the sign-in's links (it outlives the windows);
// `trustNote` is shown on the accessibility step when trust cannot be granted on this desktop.
OnboardingWindowController::WindowFactory qtOnboardingWindows(UrlOpener& opener,
                                                              std::optional<std::string> trustNote = std::nullopt);
// The window a controller shows now, if any (tests and previews).
OnboardingWindowWidget* currentOnboardingWindow();

// Focus as Qt sees it.
class QtFocusProbe final : public FocusProbe {
public:
    bool applicationActive() const override;
    std::string focusedName() const override;
};

}  // namespace tavik::app
