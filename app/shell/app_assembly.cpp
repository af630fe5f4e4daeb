#include "app/shell/app_assembly.h"

#include "app/dictation/audio_recorder.h"
#include "app/dictation/record_mode.h"
#include "app/dictation/voice_chime_player.h"
#include "app/dictation/voice_controller.h"
#include "app/shell/instance_message.h"
#include "cloud/service/service_config.h"
#include "core/interface/client/bindings.h"
#include "os/audio/pulse_audio.h"
#include "os/dispatch/clock.h"
#include "os/dispatch/serial_queue.h"
#include "platform/trace/trace_log.h"

namespace tavik::app {

std::string configureService(std::string& error) {
    auto addresses = cloud::CloudConfig::load();
    if (!addresses) {
        error = addresses.error().message;
        platform::TraceLog::note("Mac 服务配置读不了：" + error);
        return {};
    }
    bind::configureCore(cloud::CloudConfig::coreSettings(*addresses));
    if (addresses->googleClientId.empty()) return {};
    return googleCallbackScheme(addresses->googleClientId, addresses->googleClientIdEnding);
}

std::shared_ptr<VoiceControllerInterface> makeVoiceController(VoiceWiring w) {
    // The controller borrows its queue, recorder and chimes: one block owns them all, and the
    // controller goes first when it dies.
    struct Owned {
        os::dispatch::SerialQueue audio{"TavikKey.audio"};
        std::shared_ptr<AudioRecorder> recorder;
        std::unique_ptr<VoiceChimePlayer> chimes;
        std::shared_ptr<VoiceController> controller;
    };
    auto owned = std::make_shared<Owned>();
    AudioRecorder::Environment environment;
    environment.input = &os::audio::systemAudioInput();
    environment.standard = w.defaults;
    owned->recorder = AudioRecorder::create(std::move(environment));
    owned->chimes = std::make_unique<VoiceChimePlayer>(os::audio::systemAudioOutput(), w.defaults);
    auto defaults = w.defaults;
    owned->controller = VoiceController::create({
        .main = w.main,
        .audio = owned->audio,
        .clock = os::dispatch::system_clock(),
        .recorder = *owned->recorder,
        .chimes = *owned->chimes,
        .overlay = w.overlay,
        .userId = w.userId,
        .microphoneAuthorized = w.microphoneAuthorized,
        .trusted = w.trusted,
        .secureFieldFocused = [] { return false; },
        .readSelection = [] { return std::optional<TextInserter::Selection>(); },
        .note = [](std::string_view line) { platform::TraceLog::note(line); },
        .postTidyConsentNotice = w.postTidyConsentNotice,
        .holdMode = [defaults] { return RecordMode::load(defaults) == RecordMode::hold; },
        .ownAppFrontmost = w.ownAppFrontmost,
        .reduceMotion = w.reduceMotion,
    });
    return std::shared_ptr<VoiceControllerInterface>(owned, owned->controller.get());
}

}  // namespace tavik::app
