// Owns the first-run window and the flow inside it: creates both on the first show, moves the
// flow when asked, brings the window forward, and drops both when the window closes, so the next
// show starts a fresh flow. The window itself comes from a factory, so the rules run without Qt.
// Main thread only.
#pragma once

#include "app/onboarding/onboarding_flow.h"
#include "app/shell/onboarding_controlling.h"

#include <functional>
#include <memory>

namespace tavik::app {

class OnboardingWindowController;

// What the controller needs of its window. Closing it, by the user or through close(), must end
// in the controller's windowWillClose.
class OnboardingWindow {
public:
    virtual ~OnboardingWindow() = default;
    // Activates the application and makes the window key and frontmost.
    virtual void present() = 0;
    virtual void close() = 0;
    // The window is being dropped: let go of its views once the current call has unwound.
    virtual void dispose() = 0;
};

class OnboardingWindowController final : public OnboardingControlling {
public:
    static constexpr std::string_view title = "欢迎使用 TavikKey";
    static constexpr int width = 880;
    static constexpr int height = 580;

    using WindowFactory =
        std::function<std::unique_ptr<OnboardingWindow>(OnboardingWindowController&, const std::shared_ptr<OnboardingFlow>&)>;

    struct Parts {
        AppModelInterface* model = nullptr;                                    // outlives the controller
        std::shared_ptr<os::defaults::Defaults> defaults{};                    // the standard domain
        std::function<std::shared_ptr<RecorderInterface>()> makeMeter{};       // one per flow
        std::shared_ptr<const FocusProbe> focus{};
        os::dispatch::Clock* clock = nullptr;
        std::function<void(std::string_view)> trace{};
        WindowFactory makeWindow{};
    };

    explicit OnboardingWindowController(Parts parts);
    ~OnboardingWindowController() override;

    void show(std::optional<OnboardingStep> step, bool onlyThisStep) override;
    void present();
    // The flow's finish: closes the window and, unless it was repairing, opens the main window.
    void close();
    // The window is closing: ends the step, cancels the pending advance, drops flow and window.
    void windowWillClose();

    const std::shared_ptr<OnboardingFlow>& flow() const { return flow_; }
    bool hasWindow() const { return window_ != nullptr; }

private:
    Parts parts_;
    std::shared_ptr<OnboardingFlow> flow_;
    std::unique_ptr<OnboardingWindow> window_;
    // Closures hold the controller through this, weakly.
    std::shared_ptr<OnboardingWindowController*> self_;
};

}  // namespace tavik::app
