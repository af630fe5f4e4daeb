// Writes PNGs of the onboarding window's setup steps in every state, 880 × 580, light and dark:
// welcome; account signed out and in; microphone not determined, with three devices, heard and
// denied; accessibility untrusted and trusted. Fails when any text is cut short.
//
//   tavik_onboarding_gallery <output directory>
#include "app/onboarding/tests/onboarding_rig.h"
#include "testing/qt/qt_fixture.h"

#include <cstdio>
#include <filesystem>
#include <functional>

namespace qt = tavik::testing::qt;
using namespace tavik::app;
using tavik::os::audio::MicrophoneStatus;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tavik_onboarding_gallery <output directory>\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    qt::application();
    bool ok = true;
    struct Shot {
        const char* stem;
        OnboardingStep step;
        std::function<void(OnboardingRig&)> before;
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
        {"lesson-interim", OnboardingStep::dictate, nullptr, nullptr},
    };
    for (const Shot& shot : shots) {
        OnboardingRig rig;
        if (shot.before) shot.before(rig);
        auto& view = rig.open(shot.step);
        if (shot.after) shot.after(rig);
        rig.settle();
        const auto paths = qt::captureLightAndDark(view, dir, shot.stem);
        const auto clipped = qt::clippedTexts(view);
        for (const auto& c : clipped) std::fprintf(stderr, "%s: clipped %s\n", shot.stem, c.toStdString().c_str());
        ok &= paths.size() == 2 && clipped.empty();
        rig.view.reset();
        rig.settle();
    }
    qt::releaseApplication();
    return ok ? 0 : 1;
}
