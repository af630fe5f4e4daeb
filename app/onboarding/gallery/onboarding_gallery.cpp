// Writes PNGs of the onboarding window's setup steps in every state, 880 × 580, light and dark:
// welcome; account signed out and in; microphone not determined, with three devices, heard and
// denied; accessibility untrusted (X11 and Wayland) and trusted; the lessons (hold and toggle,
// listening, processing, capturing a new shortcut, failed with a remedy, selected, learned) and the
// summary with its cheat sheet (press twice and hold). Fails when any text is cut short.
//
//   tavik_onboarding_gallery <output directory>
#include "app/onboarding/tests/onboarding_rig.h"
#include "app/kit/motion.h"
#include "app/testing/fake_voice_controller.h"
#include "testing/qt/qt_fixture.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string_view>

namespace qt = tavik::testing::qt;
using namespace tavik::app;
using tavik::os::audio::MicrophoneStatus;
using Phase = VoiceControllerInterface::Phase;
using Fix = VoiceControllerInterface::Fix;

// Returns 2 for a wrong argument count, 1 when some shot failed and 0 otherwise. A failed shot
// does not stop the loop, so one run reports the clipped texts of all shots.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tavik_onboarding_gallery <output directory>\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    // The application has to exist before the first rig builds its widgets; it is released after
    // the last rig is gone.
    qt::application();
    tavik::app::kit::setReduceMotion(true);  // every page at rest
    bool ok = true;
    // One picture to take. The stem names the output and is also compared in the loop to pick out
    // two special cases, so renaming a shot there means changing the comparison too.
    struct Shot {
        const char* stem;
        OnboardingStep step;
        // Runs on the fresh rig before the page is opened, for state the page should find when it
        // appears; null for none.
        std::function<void(OnboardingRig&)> before;
        // Runs once the page is open, for things that happen while it is showing; null for none.
        std::function<void(OnboardingRig&)> after;
    };
    const std::vector<Shot> shots = {
        {"welcome", OnboardingStep::welcome, nullptr, nullptr},
        {"account-signed-out", OnboardingStep::account, nullptr, nullptr},
        {"account-signed-in", OnboardingStep::account,
         [](OnboardingRig& r) { r.account.setSignedIn("lin.xiaoyu.very.long.address.for.the.card"); }, nullptr},
        {"microphone-not-determined", OnboardingStep::microphone,
         [](OnboardingRig& r) { r.model.permissions().setMicrophone(MicrophoneStatus::notDetermined); }, nullptr},
        {"microphone-three-devices", OnboardingStep::microphone, nullptr,
         [](OnboardingRig& r) {
             r.meter->emitLevel(0.3f);
             r.executor.run_pending();
         }},
        {"microphone-heard", OnboardingStep::microphone, nullptr,
         [](OnboardingRig& r) {
             // Six loud readings, at 0 to 500 in steps of 100, with the rig's executor advanced by
             // 600 in all. Its queued tasks run after each reading, so the readings are handled
             // one at a time.
             for (int t = 0; t <= 500; t += 100) {
                 r.meter->emitLevel(0.7f);
                 r.executor.run_pending();
                 r.executor.advance(100);
             }
         }},
        {"microphone-denied", OnboardingStep::microphone,
         [](OnboardingRig& r) { r.model.permissions().setMicrophone(MicrophoneStatus::denied); }, nullptr},
        {"accessibility-untrusted", OnboardingStep::accessibility,
         [](OnboardingRig& r) { r.model.permissions().setAccessibility(false); }, nullptr},
        {"accessibility-trusted", OnboardingStep::accessibility, nullptr, nullptr},
        {"accessibility-wayland", OnboardingStep::accessibility,
         [](OnboardingRig& r) { r.model.permissions().setAccessibility(false); }, nullptr},
        {"lesson-dictate-hold", OnboardingStep::dictate, [](OnboardingRig& r) { r.model.setRecordMode(RecordMode::hold); },
         nullptr},
        {"lesson-compose-toggle", OnboardingStep::compose, nullptr, nullptr},
        {"lesson-dictate-listening", OnboardingStep::dictate, nullptr,
         [](OnboardingRig& r) {
             // The action has to be the page's own lesson: lessonStatus passes over a round that
             // belongs to another action, and the listening line would not show.
             r.model.voice().setAction(VoiceAction::dictate);
             r.model.voice().setPhase(Phase::listening());
         }},
        {"lesson-dictate-processing", OnboardingStep::dictate, nullptr,
         [](OnboardingRig& r) {
             r.model.voice().setAction(VoiceAction::dictate);
             r.model.voice().setPhase(Phase::transcribing());
         }},
        {"lesson-compose-capturing", OnboardingStep::compose, nullptr,
         [](OnboardingRig& r) { r.model.captureShortcut(VoiceAction::compose); }},
        {"lesson-rewrite-failed", OnboardingStep::rewrite, nullptr,
         [](OnboardingRig& r) {
             r.model.voice().setAction(VoiceAction::rewrite);
             // Set before the phase, so the remedy is in place when the failure arrives; fixButton
             // turns it into the button that selects the text again.
             r.model.voice().setFix(Fix::selectText);
             r.model.voice().setPhase(Phase::failed("没有选中文字：先选中要改的那段，再按快捷键。"));
         }},
        {"lesson-rewrite-selected", OnboardingStep::rewrite, nullptr, [](OnboardingRig& r) { r.executor.run_pending(); }},
        {"lesson-translate-learned", OnboardingStep::translate, nullptr,
         [](OnboardingRig& r) { r.flow->learned().set({VoiceAction::translate}); }},
        {"summary-some-skipped", OnboardingStep::summary,
         [](OnboardingRig& r) {
             // Changes a copy of the bindings and sets it back whole, which leaves translate
             // without a shortcut on this summary.
             ShortcutBindings bindings = *r.model.shortcuts();
             bindings.erase(VoiceAction::translate);
             r.model.setShortcuts(bindings);
         },
         nullptr},
        {"summary-all-learned", OnboardingStep::summary, nullptr, nullptr},
        {"summary-hold", OnboardingStep::summary,
         [](OnboardingRig& r) { (void)r.defaults->set(RecordMode::defaultsKey, std::string("hold")); }, nullptr},
    };
    // Each shot gets a rig of its own, so permissions, bindings and learned lessons set for one do
    // not carry over to the next.
    for (const Shot& shot : shots) {
        OnboardingRig rig;
        if (shot.before) shot.before(rig);
        if (std::string_view(shot.stem) == "summary-all-learned") {
            // The learned set only grows on the lessons: walk them as a learner would.
            rig.open(OnboardingStep::dictate);
            // Set before moving on, so the summary is entered with all four lessons learned.
            rig.flow->learned().set({VoiceAction::dictate, VoiceAction::compose, VoiceAction::rewrite, VoiceAction::translate});
            rig.flow->go(OnboardingStep::summary);
        }
        // The note is the only difference between this shot and accessibility-untrusted, which has
        // the same step and permission.
        const std::optional<std::string> trustNote =
            std::string_view(shot.stem) == "accessibility-wayland" ? std::optional<std::string>("全局快捷键需要 X11 会话")
                                                                   : std::nullopt;
        // The all-learned shot keeps the view it opened on the dictate lesson, which the flow has
        // since moved to the summary; the others open theirs here.
        auto& view = std::string_view(shot.stem) == "summary-all-learned" ? *rig.view : rig.open(shot.step, trustNote);
        if (shot.after) shot.after(rig);
        // Stands between the after step and the capture, so the pictures show what that step
        // brought about.
        rig.settle();
        const auto paths = qt::captureLightAndDark(view, dir, shot.stem);
        const auto clipped = qt::clippedTexts(view);
        for (const auto& c : clipped) std::fprintf(stderr, "%s: clipped %s\n", shot.stem, c.toStdString().c_str());
        // A shot passes with both its light and dark pictures and no clipped text. The &= keeps an
        // earlier failure: a later good shot cannot turn the result back to true.
        ok &= paths.size() == 2 && clipped.empty();
        // The view goes first, while the model and executor it was opened on still exist; the rig
        // is settled once more before it is destroyed at the end of the pass.
        rig.view.reset();
        rig.settle();
    }
    // By now each rig has gone out of scope with its widgets, which must not outlive the
    // application.
    qt::releaseApplication();
    return ok ? 0 : 1;
}
