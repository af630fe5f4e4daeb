/*
 * Drives onboarding as a state machine around `step_`. Every move passes through `go()`, which
 * leaves the old step, publishes the new one and enters it, while `next()` picks the target or
 * ends the run. Account, permission, meter and voice events come in through the subscriptions and
 * either queue a delayed `next()` by way of `scheduleAdvance()`, start the meter or mark a lesson
 * learned. The practice box is steered only through published values, a seed with a token and a
 * focus counter.
 */
#include "app/onboarding/onboarding_flow.h"

#include "app/dictation/shortcut_monitor.h"
#include "app/shell/account_model_interface.h"
#include "app/shell/app_model_interface.h"
#include "app/shell/permissions_interface.h"
#include "platform/trace/trace_log.h"

#include <utility>

namespace tavik::app {

using os::audio::MicrophoneStatus;
using Phase = VoiceControllerInterface::Phase;

std::shared_ptr<OnboardingFlow> OnboardingFlow::create(Parts parts, std::function<void()> present,
                                                       std::function<void()> finish) {
    // Subscribing has to wait until a shared_ptr owns the flow: `weak_from_this()` yields an empty
    // pointer inside the constructor, and every callback would then do nothing.
    std::shared_ptr<OnboardingFlow> flow(new OnboardingFlow(std::move(parts), std::move(present), std::move(finish)));
    flow->subscribe();
    return flow;
}

OnboardingFlow::OnboardingFlow(Parts parts, std::function<void()> present, std::function<void()> finish)
    : parts_(std::move(parts)), present_(std::move(present)), finish_(std::move(finish)) {}

OnboardingFlow::~OnboardingFlow() {
    pending_.cancel();
    if (parts_.meter) parts_.meter->setOnLevel(nullptr);
}

void OnboardingFlow::subscribe() {
    // The callbacks hold the flow weakly, since the flow itself keeps the subscriptions in `bag_`
    // and a strong capture could keep it alive forever.
    std::weak_ptr<OnboardingFlow> weak = weak_from_this();
    parts_.meter->setOnLevel([weak](float level) {
        if (auto self = weak.lock()) self->hear(level);
    });

    AppModelInterface& m = model();
    // The account counts by presence only, and only its changes after the flow began.
    signedIn_ = m.account().account()->has_value();
    // Comparing presence with `signedIn_` ignores updates that merely change the details of an
    // account already present.
    bag_.push_back(m.account().account().subscribe([weak](const std::optional<bind::AccountInfo>& account) {
        auto self = weak.lock();
        if (!self) return;
        const bool present = account.has_value();
        if (present == self->signedIn_) return;
        self->signedIn_ = present;
        if (present) self->scheduleAdvance(OnboardingStep::account, false, signedInAdvanceMs);
    }));
    // Covers access granted while the step is open; `enter()` covers access that was already
    // there.
    bag_.push_back(m.permissions().microphone().subscribe([weak](MicrophoneStatus status) {
        auto self = weak.lock();
        if (self && *self->step_ == OnboardingStep::microphone && status == MicrophoneStatus::authorized) self->startMeter();
    }));
    bag_.push_back(m.permissions().accessibility().subscribe([weak](bool trusted) {
        auto self = weak.lock();
        if (self && trusted) self->scheduleAdvance(OnboardingStep::accessibility, true, trustedAdvanceMs);
    }));
    bag_.push_back(m.voice().phase().observe([weak](const Phase& phase) {
        if (auto self = weak.lock()) self->notePhase(phase);
    }));
}

void OnboardingFlow::go(OnboardingStep target) {
    if (target == *step_) return;
    auto keep = shared_from_this();
    pending_.cancel();
    // Runs while `step_` still holds the old step. `forward_` is then set before `step_`, so an
    // observer of the step already reads the right direction.
    leave(*step_);
    forward_.set(*step_ < target);
    step_.set(target);
    enter(target);
}

void OnboardingFlow::next() {
    // finish may close the window, which drops the controller's hold on this flow.
    auto keep = shared_from_this();
    const OnboardingStep current = *step_;
    // A repair run jumps straight to the missing step if it lies later than the current one. With
    // nothing missing, or only something at or before this step, it falls through and ends,
    // without touching the onboarded flag.
    if (*repairing_) {
        const auto missing = model().missingStep();
        if (missing && OnboardingStep::Case(*missing) > current) {
            go(*missing);
            return;
        }
    } else {
        if (current < OnboardingStep::summary) {
            go(*OnboardingStep::fromRaw(current.rawValue() + 1));
            return;
        }
        // A failed write is only traced, and the run still finishes.
        if (auto stored = parts_.defaults->set(onboardedKey, true); !stored)
            trace("引导完成标记没写上：" + stored.error().message);
        model().changed().emit();
    }
    // Ending doesn't go through `go()`, so the step's meter or voice round has to be released
    // here.
    leave(*step_);
    if (finish_) finish_();
}

void OnboardingFlow::enter(OnboardingStep step) {
    switch (step) {
        case OnboardingStep::microphone:
            heardVoice_.set(false);
            loudSince_.reset();
            if (*model().permissions().microphone() == MicrophoneStatus::authorized) startMeter();
            break;
        case OnboardingStep::dictate:
        case OnboardingStep::compose:
        case OnboardingStep::translate:
            newSeed("", false);
            // A counter rather than a flag: each request is a new value, so asking for focus twice
            // in a row still counts as a change.
            practiceFocus_.set(*practiceFocus_ + 1);
            break;
        case OnboardingStep::rewrite:
            newSeed(std::string(rewriteSentence), false);
            practiceFocus_.set(*practiceFocus_ + 1);
            break;
        default: break;
    }
}

// Leaving a lesson ends any shortcut capture and stops a round of that lesson's action; leaving
// the microphone step discards the recording and zeroes the level.
void OnboardingFlow::leave(OnboardingStep step) {
    if (auto action = step.lessonAction()) {
        model().shortcutMonitor().endRecording();
        model().recording().set(std::nullopt);
        model().voice().stopRound(*action);
    } else if (step == OnboardingStep::microphone) {
        parts_.meter->discard();
        micLevel_.set(0.0f);
    }
}

void OnboardingFlow::resetPractice() {
    const OnboardingStep current = *step_;
    if (!current.isLesson()) return;
    // Replaces whatever the box holds, unlike the reseed in `focusPractice()`, which fills only an
    // empty box.
    newSeed(current == OnboardingStep::rewrite ? std::string(rewriteSentence) : std::string(), false);
    practiceFocus_.set(*practiceFocus_ + 1);
}

void OnboardingFlow::focusPractice(bool reseed) {
    if (reseed && *step_ == OnboardingStep::rewrite) newSeed(std::string(rewriteSentence), true);
    practiceFocus_.set(*practiceFocus_ + 1);
}

void OnboardingFlow::restartMeter() {
    if (*step_ != OnboardingStep::microphone) return;
    if (*model().permissions().microphone() != MicrophoneStatus::authorized) return;
    heardVoice_.set(false);
    loudSince_.reset();
    startMeter();
}

void OnboardingFlow::cancelPending() { pending_.cancel(); }

void OnboardingFlow::scheduleAdvance(OnboardingStep step, bool presentFirst, std::int64_t delayMs) {
    if (*step_ != step || autoAdvanced_.count(step)) return;
    // Recorded when scheduled, not when fired, so each step advances by itself at most once per
    // flow. Someone who goes back to a step, or leaves before the delay ends, won't be moved on
    // automatically there again.
    autoAdvanced_.insert(step);
    pending_.cancel();
    std::weak_ptr<OnboardingFlow> weak = weak_from_this();
    pending_ = os::dispatch::main_executor().post_after(delayMs, [weak, step, presentFirst] {
        auto self = weak.lock();
        // The step is checked again because it may have changed during the delay.
        if (!self || *self->step_ != step) return;
        if (presentFirst && self->present_) self->present_();
        self->next();
    });
}

void OnboardingFlow::hear(float level) {
    micLevel_.set(level);
    if (*step_ != OnboardingStep::microphone || *heardVoice_) return;
    if (level > voiceThreshold) {
        const std::int64_t t = now();
        // Marks the start of an unbroken loud stretch; a single level at or below the threshold
        // clears it. If the stretch starts at 1000, the voice counts as heard at the first loud
        // level later than 1000 + `sustainedVoiceMs`, so one loud sample is never enough.
        if (!loudSince_) loudSince_ = t;
        if (t - *loudSince_ > sustainedVoiceMs) {
            heardVoice_.set(true);
            scheduleAdvance(OnboardingStep::microphone, false, heardAdvanceMs);
        }
    } else {
        loudSince_.reset();
    }
}

void OnboardingFlow::startMeter() {
    auto started = parts_.meter->start(false, nullptr, 0);
    if (!started) trace(std::string(meterFailedNote) + started.error().description());
}

// A round counts only if it finished, ran the current lesson's own action and ended with the focus
// in the practice box of the active application. A rewrite finished during the dictate lesson
// therefore teaches nothing.
void OnboardingFlow::notePhase(const Phase& phase) {
    if (!phase.is(Phase::Case::done)) return;
    const auto action = OnboardingStep(*step_).lessonAction();
    if (!action) return;
    if (VoiceAction::Case(*model().voice().action()) != VoiceAction::Case(*action)) return;
    const auto& focus = parts_.focus;
    if (!focus || !focus->applicationActive() || focus->focusedName() != practiceEditorName) return;
    if (learned_->count(*action)) return;
    auto learned = *learned_;
    learned.insert(*action);
    learned_.set(std::move(learned));
}

void OnboardingFlow::newSeed(std::string text, bool onlyIfEmpty) {
    // The token rises by one with each seed, say from 4 to 5, so the box can tell a repeated text
    // from a seed it has already applied.
    practiceSeed_.set(PracticeSeed{std::move(text), onlyIfEmpty, practiceSeed_->token + 1});
}

std::int64_t OnboardingFlow::now() const {
    return parts_.clock ? parts_.clock->monotonic_ms() : os::dispatch::system_clock().monotonic_ms();
}

void OnboardingFlow::trace(std::string_view line) const {
    if (parts_.trace) parts_.trace(line);
    else platform::TraceLog::note(line);
}

}  // namespace tavik::app
