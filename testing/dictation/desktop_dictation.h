// One dictation on a real desktop: the voice controller host over the real shortcut monitor (the
// X11 key source), the real recorder and chimes on PulseAudio, and the real text inserter
// (accessibility bus, X11 frontmost, Qt clipboard, XTest), with the real core behind Cloud over
// the loopback fake cloud. Right Alt is held with XTest from a connection of the harness's own,
// and speech is played into the virtual microphone while it is held.
//
// The process provides the desktop and keeps it for the harness's life: a QApplication on xcb with
// the Qt main executor installed, the accessibility bus, and a PulseServer (its virtual
// microphone). Every wait serves Qt's loop until an event, under a deadline.
#pragma once

#include "app/dictation/record_mode.h"
#include "app/dictation/voice_controller.h"
#include "app/testing/fake_overlay_presenter.h"
#include "os/defaults/defaults.h"
#include "os/notices/notices.h"
#include "os/observe/subscription.h"
#include "testing/dictation/signed_in_cloud.h"
#include "testing/fake_cloud/fake_cloud.h"
#include "testing/temp_container.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavik::os::accessibility { class AtspiAccessibility; }
namespace tavik::os::dispatch { class Executor; }

namespace tavik::testing {

class PulseServer;

class DesktopDictation {
public:
    // What the process set up once.
    struct Desktop {
        os::dispatch::Executor& main;  // the installed main executor
        os::accessibility::AtspiAccessibility& accessibility;
        PulseServer& pulse;
    };

    DesktopDictation(Desktop desktop, app::RecordMode mode);
    ~DesktopDictation();
    DesktopDictation(const DesktopDictation&) = delete;
    DesktopDictation& operator=(const DesktopDictation&) = delete;

    // False when the key source did not come up on the display; why() says more.
    bool ready() const { return ready_; }
    app::VoiceController& controller();

    // Right Alt, typed with XTest.
    void pressShortcut();
    void releaseShortcut();
    // Waits until the microphone delivers to the recorder, plays `wav` into it and waits for a
    // little of the quiet after it to be captured. False when any step misses its deadline.
    bool speak(const std::filesystem::path& wav);
    // Serves Qt's loop until `done` holds; false at the deadline.
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline = std::chrono::seconds(20));
    // Waits for the phase.
    bool waitFor(const app::VoiceController::Phase& phase,
                 std::chrono::milliseconds deadline = std::chrono::seconds(20));
    // Every phase the controller went through since the harness began.
    const std::vector<app::VoiceController::Phase>& phases() const { return phases_; }

    // The last round's start of capture, in ms after the shortcut was confirmed (the engine's
    // `pressed` or `toggled`): when the stream's first buffer reached the recorder, and when its
    // first sample was captured. None before a round's first buffer.
    struct CaptureStart {
        double firstBufferMs = 0;
        double firstSampleMs = 0;
    };
    std::optional<CaptureStart> captureStart() const;

    // Requests to the transcription function, by method.
    std::size_t transcribeRequests(const std::string& method) const;

    // espeak-ng's reading of `sentence` as a WAV file in the harness's directory.
    std::filesystem::path speech(const std::string& sentence);

    TempContainer temp;
    FakeCloud cloud;
    SignedInCloud signedIn{temp, cloud};
    std::shared_ptr<os::defaults::MemoryDefaults> standard = std::make_shared<os::defaults::MemoryDefaults>();
    app::FakeOverlayPresenter overlay;
    os::notices::MemoryNoticeCenter notices;

private:
    struct Parts;
    Desktop desktop_;
    std::unique_ptr<Parts> parts_;
    std::vector<app::VoiceController::Phase> phases_;
    std::int64_t confirmedAt_ = 0;  // host ns of the last confirmed shortcut
    os::observe::Subscription watch_;
    bool ready_ = false;
};

}  // namespace tavik::testing
