// The parts of start-up that stay clear of Qt's headers (the core's and the stores' headers use
// names Qt defines as macros): the service configuration, the account model and the real voice
// controller.
#pragma once

#include "app/dictation/overlay_presenter.h"
#include "app/dictation/text_inserter.h"
#include "app/shell/account_model_interface.h"
#include "app/shell/app_events.h"
#include "app/shell/browser_auth_session.h"
#include "app/shell/system_prompt.h"
#include "app/shell/url_opener.h"
#include "app/shell/web_login_session.h"
#include "os/defaults/defaults.h"
#include "os/dispatch/executor.h"
#include "os/notices/notices.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tavik::app {

class VoiceController;

struct ServiceSetup {
    std::string googleScheme;    // the Google sign-in's callback scheme; empty when not configured
    std::string error;           // why the configuration could not be read; empty when it was
    WebLoginHosts hosts;         // what the embedded sign-in page may load
    std::string privacyAddress;  // the privacy-policy page; empty without the maker's site
    std::string updatePublicKey;  // base64 Ed25519 key of the update packages; blank: no updates
};

// Reads the service configuration and hands it to the core.
ServiceSetup configureService();

struct AccountWiring {
    const ServiceSetup& service;
    SystemPrompt& prompts;
    UrlOpener& urls;
    WebLoginView& webView;
    AuthWaitPresenter& authWait;
    AppEvents& events;
};

// The account model over the process's cloud owner, with its sign-in sessions (kept alive with it).
std::shared_ptr<AccountModelInterface> makeAccountModel(AccountWiring wiring);

struct VoiceWiring {
    os::dispatch::Executor& main;
    std::shared_ptr<os::defaults::Defaults> defaults;
    OverlayPresenter& overlay;
    std::shared_ptr<AccountModelInterface> account;
    // The desktop a round reads from and writes into; each outlives the controller.
    TextInserter& inserter;
    os::accessibility::Accessibility& accessibility;
    os::frontmost::Frontmost& frontmost;
    os::notices::NoticeCenter& notices;
    std::function<bool()> microphoneAuthorized;
    std::function<bool()> trusted;
    std::function<void()> postTidyConsentNotice;
    std::function<bool()> ownAppFrontmost;
    std::function<bool()> reduceMotion;
};

// The voice controller over the system's microphone and speakers, with its audio queue, recorder
// and chimes (kept alive with it): the desktop host's parts, with the user, the permissions and
// the consent taken from the app's own models.
std::shared_ptr<VoiceController> makeVoiceController(VoiceWiring wiring);

}  // namespace tavik::app
