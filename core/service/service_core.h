// What every request of the core needs: the configuration, the settings that are not part of the
// configuration record, and the application's transport and session store.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/interface/records.h"
#include "core/service/http_transport.h"
#include "core/service/session_store.h"

namespace tavik::core {

// Settings of the sign-in flows (addresses of outside services are configuration, never code).
struct ServiceSettings {
    std::string google_authorize_endpoint;  // https, no query
    std::string google_token_endpoint;
    std::string google_client_id_ending;    // ".apps.googleusercontent.com" style; its labels reversed
                                            // make the redirect scheme's prefix
    std::string mainland_web_origin;        // compared with the "app_origin" claim
};

struct ServiceCore {
    ServiceConfig config;
    ServiceSettings settings;
    std::shared_ptr<HttpTransport> transport;
    std::shared_ptr<SessionStore> store;
    // Extra sign-out clean-up of modules built on top (writing-style state); run by
    // remove_session_files between the outbox and the consent record.
    std::function<void()> remove_style_state;
};

}  // namespace tavik::core
