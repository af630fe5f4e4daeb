// The voice controller over the real desktop and the real cloud: the application builds one host
// and hands its controller to whatever drives dictation. The host owns the audio queue
// "TavikKey.audio"; the controller goes first, then the queue runs out what was posted to it.
// Main thread only.
#pragma once

#include "app/dictation/voice_controller.h"

#include "os/accessibility/accessibility.h"
#include "os/audio/audio_input.h"
#include "os/dispatch/serial_queue.h"
#include "os/frontmost/frontmost.h"
#include "os/notices/notices.h"

#include <memory>

namespace tavik::app {

class VoiceControllerHost {
public:
    static constexpr const char* audioQueueLabel = "TavikKey.audio";
    // Posted when a transcript's tidying needs the user's consent.
    static constexpr std::string_view tidyConsentNotice = "mac.tidyConsentNeeded";

    // What the host reaches; every one outlives the host.
    struct Ports {
        os::dispatch::Executor& main;
        os::dispatch::Clock& clock;
        RecorderInterface& recorder;
        ChimePlayerInterface& chimes;
        OverlayPresenter& overlay;
        TextInserter& inserter;
        os::accessibility::Accessibility& accessibility;
        os::frontmost::Frontmost& frontmost;
        os::audio::AudioInput& audioInput;  // whether a microphone is there
        // The process's one notice centre, which the app model observes on main.
        os::notices::NoticeCenter& notices;
        // The standard domain: record mode, segmented recognition, latency estimates.
        std::shared_ptr<os::defaults::Defaults> standard;
    };

    explicit VoiceControllerHost(Ports ports);
    ~VoiceControllerHost();
    VoiceControllerHost(const VoiceControllerHost&) = delete;
    VoiceControllerHost& operator=(const VoiceControllerHost&) = delete;

    const std::shared_ptr<VoiceController>& controller() const { return controller_; }

    // The controller's parts over `ports`, the cloud (Cloud::shared) and the signed-in account's
    // stores; `audio` runs recorder start, stop and discard.
    static VoiceController::Parts parts(const Ports& ports, os::dispatch::Executor& audio);

private:
    std::unique_ptr<os::dispatch::SerialQueue> audio_;
    std::shared_ptr<VoiceController> controller_;
};

}  // namespace tavik::app
