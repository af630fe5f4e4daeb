/*
 * Ties the lifetime of one flow to one window: show creates whichever is missing, and
 * windowWillClose drops both. The flow calls back through closures that do nothing once the
 * controller is gone.
 */
#include "app/onboarding/onboarding_window_controller.h"

#include "app/shell/app_model_interface.h"
#include "app/shell/main_window_controlling.h"
#include "app/shell/permissions_interface.h"

#include <utility>

namespace tavik::app {

OnboardingWindowController::OnboardingWindowController(Parts parts)
    : parts_(std::move(parts)), self_(std::make_shared<OnboardingWindowController*>(this)) {}

OnboardingWindowController::~OnboardingWindowController() {
    *self_ = nullptr;
    if (window_) window_->dispose();
}

void OnboardingWindowController::show(std::optional<OnboardingStep> step, bool onlyThisStep) {
    bool created = false;
    if (!flow_) {
        std::weak_ptr<OnboardingWindowController*> weak = self_;
        auto call = [weak](void (OnboardingWindowController::*member)()) {
            return [weak, member] {
                if (auto self = weak.lock(); self && *self) ((**self).*member)();
            };
        };
        OnboardingFlow::Parts flowParts{parts_.model, parts_.makeMeter(), parts_.defaults, parts_.focus, parts_.clock,
                                        parts_.trace};
        flow_ = OnboardingFlow::create(std::move(flowParts), call(&OnboardingWindowController::present),
                                       call(&OnboardingWindowController::close));
        created = true;
    }
    // Keeps the flow alive through this call even if a step change closes the window and clears
    // flow_.
    auto flow = flow_;
    if (step) {
        // A flow already walking the whole onboarding is never switched into repair mode.
        if (onlyThisStep && (created || *flow->repairing())) flow->repairing().set(true);
        flow->go(*step);
    }
    // Made after go, so a new window's view starts from the requested step.
    if (!window_) window_ = parts_.makeWindow(*this, flow);
    window_->present();
    parts_.model->permissions().startPolling();
    flow->enter(*flow->step());
}

void OnboardingWindowController::present() {
    if (window_) window_->present();
}

void OnboardingWindowController::close() {
    // Read before closing, because windowWillClose drops the flow and the answer with it.
    const bool repairing = flow_ && *flow_->repairing();
    if (window_) window_->close();
    if (repairing) return;
    parts_.model->mainWindow().show(std::nullopt);
}

// Both members are moved out before they are used, so a nested call finds nothing left to end. The
// step is left while the window still exists.
void OnboardingWindowController::windowWillClose() {
    if (flow_) {
        auto flow = std::move(flow_);
        flow->leave(*flow->step());
        flow->cancelPending();
    }
    if (auto window = std::move(window_)) window->dispose();
}

}  // namespace tavik::app
