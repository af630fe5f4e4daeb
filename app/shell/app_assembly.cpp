/*
 * Builds three start-up parts from what the caller wires in: the service setup, the account model
 * and the voice controller. The setup is read first, because it also configures the core and
 * supplies the hosts and privacy address the account model is built with. Each factory puts its
 * product and the helpers that product borrows into one shared block, then returns a pointer to
 * the product that keeps the whole block alive. The voice controller reads the account through a
 * weak pointer at each call, so it follows sign-in and sign-out without owning the account model.
 */
#include "app/shell/app_assembly.h"

#include "app/dictation/audio_recorder.h"
#include "app/dictation/record_mode.h"
#include "app/dictation/voice_chime_player.h"
#include "app/dictation/voice_controller_host.h"
#include "app/dictation/voice_controller.h"
#include "app/shell/account_model.h"
#include "app/shell/instance_message.h"
#include "cloud/service/service_config.h"
#include "core/interface/client/bindings.h"
#include "os/audio/pulse_audio.h"
#include "os/dispatch/clock.h"
#include "os/dispatch/serial_queue.h"
#include "platform/settings/tavik_settings.h"
#include "platform/trace/trace_log.h"

namespace tavik::app {

ServiceSetup configureService() {
    ServiceSetup setup;
    auto addresses = cloud::CloudConfig::load();
    if (!addresses) {
        // On a failed load only `error` is filled and the core is left unconfigured; the other
        // fields keep their empty defaults.
        setup.error = addresses.error().message;
        platform::TraceLog::note("Mac 服务配置读不了：" + setup.error);
        return setup;
    }
    bind::configureCore(cloud::CloudConfig::coreSettings(*addresses));
    setup.hosts = WebLoginHosts::from(*addresses);
    // Trailing slashes go first, so an origin stored with or without one yields a single slash
    // before "privacy". An empty origin leaves the address empty.
    if (!addresses->siteOrigin.empty()) {
        std::string origin = addresses->siteOrigin;
        while (!origin.empty() && origin.back() == '/') origin.pop_back();
        setup.privacyAddress = origin + "/privacy";
    }
    setup.updatePublicKey = addresses->updatePublicKey;
    if (!addresses->googleClientId.empty())
        setup.googleScheme = googleCallbackScheme(addresses->googleClientId, addresses->googleClientIdEnding);
    return setup;
}

std::shared_ptr<AccountModelInterface> makeAccountModel(AccountWiring w) {
    // Members die in reverse order: the model goes first, while the two sessions it holds
    // references to still exist. Keep `model` declared last.
    struct Owned {
        Owned(AccountWiring& w) : web(w.webView, w.service.hosts), browser(w.urls, w.authWait) {}
        WebLoginSession web;
        BrowserAuthSession browser;
        std::unique_ptr<AccountModel> model;
    };
    auto owned = std::make_shared<Owned>(w);
    owned->model = std::make_unique<AccountModel>(AccountModel::Ports{
        .cloud = cloud::Cloud::shared(),
        .prompts = w.prompts,
        .urls = w.urls,
        .web = owned->web,
        .browser = owned->browser,
        .events = w.events,
        .clock = os::dispatch::system_clock(),
        .random = {},
        .privacyAddress = w.service.privacyAddress,
    });
    // Shares ownership of `owned` but points at the model, so the sessions live exactly as long as
    // the last holder of the model.
    return std::shared_ptr<AccountModelInterface>(owned, owned->model.get());
}

std::shared_ptr<VoiceController> makeVoiceController(VoiceWiring w) {
    // The controller borrows its queue, recorder and chimes: one block owns them all, and the
    // controller goes first when it dies, then the queue, which finishes the work the controller
    // gave it (a round's start, at a quit in the middle of a round) while the recorder and the
    // chimes that work uses are still there.
    struct Owned {
        std::shared_ptr<AudioRecorder> recorder;
        std::unique_ptr<VoiceChimePlayer> chimes;
        os::dispatch::SerialQueue audio{"TavikKey.audio"};
        std::shared_ptr<VoiceController> controller;
    };
    auto owned = std::make_shared<Owned>();
    AudioRecorder::Environment environment;
    environment.input = &os::audio::systemAudioInput();
    environment.standard = w.defaults;
    owned->recorder = AudioRecorder::create(std::move(environment));
    owned->chimes = std::make_unique<VoiceChimePlayer>(os::audio::systemAudioOutput(), w.defaults);
    auto defaults = w.defaults;
    // Weak, so the closures below don't keep the account model alive; the caller has to hold it.
    // Once it is gone, the user reads as signed out.
    std::weak_ptr<AccountModelInterface> account = w.account;
    // Looks the user up at each call instead of capturing an ID, so a switch of accounts is seen
    // at once.
    auto userId = [account]() -> std::optional<std::string> {
        auto model = account.lock();
        if (!model || !*model->account()) return std::nullopt;
        return (*model->account())->userId;
    };
    VoiceController::Parts parts = VoiceControllerHost::parts(
        VoiceControllerHost::Ports{
            .main = w.main,
            .clock = os::dispatch::system_clock(),
            .recorder = *owned->recorder,
            .chimes = *owned->chimes,
            .overlay = w.overlay,
            .inserter = w.inserter,
            .accessibility = w.accessibility,
            .frontmost = w.frontmost,
            .audioInput = os::audio::systemAudioInput(),
            .notices = w.notices,
            .standard = defaults,
        },
        owned->audio);
    // The host's parts cover the desktop; the fields set from here on must be in place before
    // `create` takes `parts`.
    parts.userId = userId;
    parts.microphoneAuthorized = w.microphoneAuthorized;
    parts.trusted = w.trusted;
    parts.postTidyConsentNotice = w.postTidyConsentNotice;
    parts.ownAppFrontmost = w.ownAppFrontmost;
    parts.reduceMotion = w.reduceMotion;
    owned->controller = VoiceController::create(std::move(parts));
    // Processing by AI is asked once per user, before the first round that needs it.
    auto undecided = [userId] {
        auto user = userId();
        return user && platform::TavikSettings::aiPermission(*user) == platform::TavikSettings::AiPermission::undecided;
    };
    owned->controller->aiPermissionNeeded = undecided;
    owned->controller->askAiPermission = [account, undecided](std::function<void(bool)> answer) {
        auto model = account.lock();
        // Checked again because the state may have changed since the controller asked. True here
        // means there is nothing to ask: the model is gone, nobody is signed in, or a choice is
        // already stored, whichever it was.
        if (!model || !undecided()) {
            answer(true);
            return;
        }
        model->askAiPermission(true, std::move(answer));
    };
    return std::shared_ptr<VoiceController>(owned, owned->controller.get());
}

}  // namespace tavik::app
