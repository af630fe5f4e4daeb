// A configured service core over the scripted transport and the fake session store, in a private
// directory, with helpers that make access tokens, token replies and signed-in sessions. Every
// core test that talks to the service starts from here:
//     class MyTest : public tavik::testing::ServiceTest {};
//     sign_in();  transport->queue("POST", url("functions/v1/x"), ScriptedAnswer::json(200, "{}"));
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/service/service_core.h"
#include "testing/service/fake_session_store.h"
#include "testing/service/scripted_transport.h"
#include "testing/temp_container.h"

namespace tavik::testing {

inline constexpr const char* kServiceBase = "https://api.example.test";

// A JWT whose payload is `claims_json` (the header and signature are never read).
std::string make_jwt(const std::string& claims_json);
// A first-party access token of `user`; `tag` makes tokens of one user differ.
std::string user_jwt(const std::string& user, const std::string& tag = "a");
// A token endpoint's reply.
std::string token_reply(const std::string& access, const std::string& refresh, long long expires_in = 3600);

class ServiceTest : public ::testing::Test {
protected:
    ServiceTest();

    // Stores a session of `user` good for an hour, with AI processing allowed.
    core::SessionTokens sign_in(const std::string& user = "u1", const std::string& refresh = "r1");

    std::string url(const std::string& path) const { return std::string(kServiceBase) + "/" + path; }
    std::string token_url() const { return url("auth/v1/oauth/token"); }

    TempContainer temp;
    std::shared_ptr<LocalTime> time;
    std::shared_ptr<ScriptedTransport> transport;
    std::shared_ptr<FakeSessionStore> store;
    core::ServiceCore core;  // api_base kServiceBase; lock and outbox under temp.root()/auth
};

}  // namespace tavik::testing
