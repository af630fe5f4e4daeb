// Service test harness.
#include "testing/service/service_harness.h"

#include "base/base64.h"

namespace tavik::testing {

// Joins three parts with dots, of which only the payload varies. The claims are encoded as given,
// so they must already be valid JSON.
std::string make_jwt(const std::string& claims_json) {
    return "eyJhbGciOiJIUzI1NiJ9." + base::base64url_encode(claims_json) + ".c2ln";
}

std::string user_jwt(const std::string& user, const std::string& tag) {
    return make_jwt(R"({"sub":")" + user + R"(","session_id":"s-)" + user + R"(","role":"authenticated","email":")" +
                    user + R"(@example.test","n":")" + tag + R"("})");
}

std::string token_reply(const std::string& access, const std::string& refresh, long long expires_in) {
    return R"({"access_token":")" + access + R"(","refresh_token":")" + refresh + R"(","expires_in":)" +
           std::to_string(expires_in) + "}";
}

ServiceTest::ServiceTest() {
    // Created first because transport and store share this one clock: a sleep in the transport
    // also moves the time by which the store's sessions expire.
    time = std::make_shared<LocalTime>();
    transport = std::make_shared<ScriptedTransport>(time);
    store = std::make_shared<FakeSessionStore>(time);
    core.config.api_base = kServiceBase;
    core.config.anon_key = "anon-key";
    core.config.client_id = "client-1";
    core.config.redirect_uri = "https://web.example.test/oauth/keyboard/callback";
    core.config.google_client_id = "1234-abcd.apps.example.com";
    // Only the paths are set; nothing is created under temp.root() here.
    core.config.lock_path = (temp.root() / "auth" / "refresh.lock").string();
    core.config.outbox_dir = (temp.root() / "auth" / "outbox").string();
    core.settings.google_authorize_endpoint = "https://accounts.example.com/o/oauth2/v2/auth";
    core.settings.google_token_endpoint = "https://oauth2.example.com/token";
    core.settings.google_client_id_ending = ".apps.example.com";
    core.settings.mainland_web_origin = "https://cn.example.test";
    core.transport = transport;
    core.store = store;
}

core::SessionTokens ServiceTest::sign_in(const std::string& user, const std::string& refresh) {
    core::SessionTokens t;
    t.refresh_token = refresh;
    // The refresh token doubles as the tag, so signing in again with "r2" also gives a different
    // access token.
    t.access_token = user_jwt(user, refresh);
    t.expires_at_ms = time->now_ms() + 3'600'000;
    t.user_id = user;
    t.session_id = "s-" + user;
    t.email = user + "@example.test";
    t.issuer = core::SessionIssuer::OAuth;
    // put() leaves the save counter alone, so a test's saves() counts only what happens after the
    // set-up.
    store->put(t);
    store->set_ai_allowed(user, true);
    return t;
}

}  // namespace tavik::testing
