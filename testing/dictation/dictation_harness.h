// One dictation from shortcut to written text without a desktop: the real voice controller host
// (the real recorder, the real core behind Cloud, the real history and usage on a temporary
// container) over a scripted key source, a scripted sound server carrying a speech-like signal,
// fake accessibility, clipboard, frontmost application and key synthesis, and the loopback fake
// cloud. The main executor is manual; the audio and cloud queues are real threads, so waits are
// for events under a deadline.
#pragma once

#include "app/dictation/audio_recorder.h"
#include "app/dictation/record_mode.h"
#include "app/dictation/shortcut_monitor.h"
#include "app/dictation/text_inserter.h"
#include "app/dictation/voice_controller_host.h"
#include "app/testing/fake_chime_player.h"
#include "app/testing/fake_overlay_presenter.h"
#include "os/accessibility/fake_accessibility.h"
#include "os/audio/fake_audio_input.h"
#include "os/defaults/defaults.h"
#include "os/dispatch/manual_executor.h"
#include "os/keys/fake_key_source.h"
#include "os/notices/notices.h"
#include "testing/dictation/signed_in_cloud.h"
#include "testing/fake_cloud/fake_cloud.h"
#include "testing/temp_container.h"

#include <chrono>
#include <functional>
#include <memory>
#include <span>

namespace tavik::testing {

// What the app model does with a shortcut monitor: its events go to the controller through
// routeShortcut, and the controller's listening phase goes back to the monitor.
os::observe::Subscription connectShortcuts(const std::shared_ptr<app::ShortcutMonitor>& monitor,
                                           const std::shared_ptr<app::VoiceController>& controller);

class DictationHarness {
public:
    static constexpr pid_t kTargetPid = 4242;
    static constexpr const char* kUser = SignedInCloud::kUser;
    static constexpr double kInputRate = 48000;

    explicit DictationHarness(app::RecordMode mode);
    ~DictationHarness();
    DictationHarness(const DictationHarness&) = delete;
    DictationHarness& operator=(const DictationHarness&) = delete;

    app::VoiceController& controller() { return *host_->controller(); }

    // The default dictation shortcut, right Alt held alone: down (confirmed after the engine's
    // delay, in virtual time) and up.
    void pressShortcut();
    void releaseShortcut();
    // Waits until the recorder captures, then feeds `samples` as the microphone would and moves
    // virtual time on by their length.
    bool speak(std::span<const float> samples);
    // Runs main-thread work as it arrives until `done` holds; false after the real-time deadline.
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline = std::chrono::seconds(60));

    // The focused field of the target application.
    std::string fieldText();

    TempContainer temp;
    FakeCloud cloud;
    SignedInCloud signedIn{temp, cloud};
    os::dispatch::ManualExecutor main;
    os::dispatch::ScopedMainExecutor scoped{main};
    std::shared_ptr<os::defaults::MemoryDefaults> standard = std::make_shared<os::defaults::MemoryDefaults>();
    std::unique_ptr<os::audio::FakeAudioInput> input = os::audio::FakeAudioInput::withMicrophone();
    app::FakeChimePlayer chimes;
    app::FakeOverlayPresenter overlay;
    os::accessibility::FakeAccessibility a11y;
    os::frontmost::FakeFrontmost frontmost{1000};
    os::pasteboard::FakePasteboard pasteboard;
    os::keys::FakeKeySynth keys;
    os::notices::MemoryNoticeCenter notices;

private:
    class NoOwnSelection;
    std::unique_ptr<NoOwnSelection> own_;
    std::shared_ptr<app::AudioRecorder> recorder_;
    std::unique_ptr<app::TextInserter> inserter_;
    std::unique_ptr<app::VoiceControllerHost> host_;
    os::keys::FakeKeySource* keySource_ = nullptr;
    std::shared_ptr<app::ShortcutMonitor> monitor_;
    os::observe::Subscription listening_;
};

}  // namespace tavik::testing
