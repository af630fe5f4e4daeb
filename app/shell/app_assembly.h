// The parts of start-up that stay clear of Qt's headers (the core's and the stores' headers use
// names Qt defines as macros): the service configuration and the real voice controller.
#pragma once

#include "app/dictation/overlay_presenter.h"
#include "app/dictation/voice_controller_interface.h"
#include "os/defaults/defaults.h"
#include "os/dispatch/executor.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tavik::app {

// Reads the service configuration and hands it to the core. Answers the Google sign-in's callback
// scheme (empty when not configured) or, in `error`, why the configuration could not be read.
std::string configureService(std::string& error);

struct VoiceWiring {
    os::dispatch::Executor& main;
    std::shared_ptr<os::defaults::Defaults> defaults;
    OverlayPresenter& overlay;
    std::function<std::optional<std::string>()> userId;
    std::function<bool()> microphoneAuthorized;
    std::function<bool()> trusted;
    std::function<void()> postTidyConsentNotice;
    std::function<bool()> ownAppFrontmost;
    std::function<bool()> reduceMotion;
};

// The voice controller over the system's microphone and speakers, with its audio queue, recorder
// and chimes (kept alive with it).
std::shared_ptr<VoiceControllerInterface> makeVoiceController(VoiceWiring wiring);

}  // namespace tavik::app
