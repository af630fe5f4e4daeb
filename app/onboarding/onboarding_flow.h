// The model behind the onboarding window: the step shown and the direction of the last change,
// what the microphone test heard, which voice actions were practised and what the practice box
// should hold. It listens to the account, both permissions and the voice controller and moves on
// by itself once the user has done what a step asks, at most once per step.
//
// Main thread only. Always held by a shared_ptr (create): every closure and subscription holds
// the flow weakly, and an operation that may end the window keeps it alive until it returns.
#pragma once

#include "app/dictation/recorder_interface.h"
#include "app/dictation/voice_action.h"
#include "app/dictation/voice_controller_interface.h"
#include "app/onboarding/onboarding_step.h"
#include "os/defaults/defaults.h"
#include "os/dispatch/clock.h"
#include "os/dispatch/executor.h"
#include "os/observe/published.h"
#include "os/observe/subscription.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::app {

class AppModelInterface;

// What the practice box of the lessons is asked to hold; a new token makes even the same text new.
struct PracticeSeed {
    std::string text;
    bool onlyIfEmpty = false;
    std::int64_t token = 0;
    bool operator==(const PracticeSeed&) const = default;
};

// Whether the practice box holds the keyboard focus of the active application.
class FocusProbe {
public:
    virtual ~FocusProbe() = default;
    virtual bool applicationActive() const = 0;
    // The object name of the widget with the keyboard focus; empty when none.
    virtual std::string focusedName() const = 0;
};

class OnboardingFlow : public std::enable_shared_from_this<OnboardingFlow> {
public:
    static constexpr std::string_view practiceEditorName = "tavik.practiceEditor";
    static constexpr std::string_view rewriteSentence = "明天的会我去不了了，有点事，你们自己先开吧，有啥结果跟我说一声。";
    static constexpr std::string_view onboardedKey = "mac.onboarded";
    static constexpr std::string_view meterFailedNote = "Mac 引导里开麦没成：";
    static constexpr float voiceThreshold = 0.35f;
    static constexpr std::int64_t sustainedVoiceMs = 400;
    static constexpr std::int64_t signedInAdvanceMs = 800;
    static constexpr std::int64_t heardAdvanceMs = 1200;
    static constexpr std::int64_t trustedAdvanceMs = 800;

    struct Parts {
        AppModelInterface* model = nullptr;                   // outlives the flow
        std::shared_ptr<RecorderInterface> meter{};           // the flow's own, levels only
        std::shared_ptr<os::defaults::Defaults> defaults{};   // the standard domain
        std::shared_ptr<const FocusProbe> focus{};
        os::dispatch::Clock* clock = nullptr;                 // "now"; the system clock when null
        std::function<void(std::string_view)> trace{};        // the trace log when empty
    };

    static std::shared_ptr<OnboardingFlow> create(Parts parts, std::function<void()> present, std::function<void()> finish);
    ~OnboardingFlow();
    OnboardingFlow(const OnboardingFlow&) = delete;
    OnboardingFlow& operator=(const OnboardingFlow&) = delete;

    // Published state: views subscribe; only the flow sets.
    const os::observe::Published<OnboardingStep>& step() const { return step_; }
    os::observe::Published<OnboardingStep>& step() { return step_; }
    const os::observe::Published<bool>& forward() const { return forward_; }
    os::observe::Published<bool>& forward() { return forward_; }
    const os::observe::Published<bool>& heardVoice() const { return heardVoice_; }
    os::observe::Published<bool>& heardVoice() { return heardVoice_; }
    const os::observe::Published<float>& micLevel() const { return micLevel_; }
    os::observe::Published<float>& micLevel() { return micLevel_; }
    const os::observe::Published<std::set<VoiceAction::Case>>& learned() const { return learned_; }
    os::observe::Published<std::set<VoiceAction::Case>>& learned() { return learned_; }
    const os::observe::Published<PracticeSeed>& practiceSeed() const { return practiceSeed_; }
    os::observe::Published<PracticeSeed>& practiceSeed() { return practiceSeed_; }
    const os::observe::Published<std::int64_t>& practiceFocus() const { return practiceFocus_; }
    os::observe::Published<std::int64_t>& practiceFocus() { return practiceFocus_; }
    // The practice box reports its selection here.
    os::observe::Published<std::int64_t>& practiceSelected() { return practiceSelected_; }
    // Set by the window controller for a flow that fills in missing setup steps only.
    os::observe::Published<bool>& repairing() { return repairing_; }
    const os::observe::Published<bool>& repairing() const { return repairing_; }

    AppModelInterface& model() const { return *parts_.model; }
    RecorderInterface& meter() const { return *parts_.meter; }
    os::defaults::Defaults& defaults() const { return *parts_.defaults; }
    const std::shared_ptr<os::defaults::Defaults>& sharedDefaults() const { return parts_.defaults; }

    void go(OnboardingStep target);
    void next();
    void enter(OnboardingStep step);
    void leave(OnboardingStep step);
    void resetPractice();
    void focusPractice(bool reseed);
    void restartMeter();
    // Drops the scheduled automatic advance, if any.
    void cancelPending();

    // Steps that already scheduled their one automatic advance.
    const std::set<OnboardingStep::Case>& autoAdvanced() const { return autoAdvanced_; }

private:
    OnboardingFlow(Parts parts, std::function<void()> present, std::function<void()> finish);
    void subscribe();
    void scheduleAdvance(OnboardingStep step, bool presentFirst, std::int64_t delayMs);
    void hear(float level);
    void startMeter();
    void notePhase(const VoiceControllerInterface::Phase& phase);
    void newSeed(std::string text, bool onlyIfEmpty);
    std::int64_t now() const;
    void trace(std::string_view line) const;

    Parts parts_;
    std::function<void()> present_;
    std::function<void()> finish_;

    os::observe::Published<OnboardingStep> step_{OnboardingStep::welcome};
    os::observe::Published<bool> forward_{true};
    os::observe::Published<bool> heardVoice_{false};
    os::observe::Published<float> micLevel_{0.0f};
    os::observe::Published<std::set<VoiceAction::Case>> learned_;
    os::observe::Published<PracticeSeed> practiceSeed_;
    os::observe::Published<std::int64_t> practiceFocus_{0};
    os::observe::Published<std::int64_t> practiceSelected_{0};
    os::observe::Published<bool> repairing_{false};

    std::set<OnboardingStep::Case> autoAdvanced_;
    std::vector<os::observe::Subscription> bag_;
    bool signedIn_ = false;
    std::optional<std::int64_t> loudSince_;
    os::dispatch::Cancellable pending_;
};

}  // namespace tavik::app
