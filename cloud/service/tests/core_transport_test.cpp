// The core's request executor over the libcurl transport: a kept-alive connection that the
// service drops before the reply head reaches the executor as a failure, once, and the executor's
// own resend is the only second copy on the wire.
#include "cloud/service/core_transport.h"

#include "cloud/transport/url_session_transport.h"
#include "core/interface/client/objects.h"
#include "testing/fake_cloud/fake_cloud.h"
#include "testing/temp_container.h"

#include <gtest/gtest.h>

namespace tavik::cloud {
namespace {

using tavik::testing::RawHttpServer;

class SignedInStore final : public bind::SessionStore {
public:
    std::optional<bind::SessionTokens> load() override {
        bind::SessionTokens t;
        t.refreshToken = "refresh-1";
        t.accessToken = "access-1";
        t.expiresAtMs = nowMs() + 3'600'000;
        t.userId = "user-1";
        t.issuer = bind::SessionIssuer::oAuth;
        return t;
    }
    void save(const bind::SessionTokens&) override {}
    void clear() override {}
    void notify() override {}
    std::int64_t nowMs() override { return 1'750'000'000'000; }
    bool aiProcessingAllowed(const std::string&) override { return true; }
    std::string timeZone() override { return "UTC"; }
};

class CoreTransportTest : public tavik::testing::TempContainerTest {};

TEST_F(CoreTransportTest, ADroppedKeptAliveConnectionIsResentOnlyByTheExecutor) {
    const std::string reply = R"({"translated_text":"hello"})";
    RawHttpServer server({{}, false}, {1, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                              std::to_string(reply.size()) + "\r\n\r\n" + reply});
    bind::ServiceConfig config;
    config.apiBase = server.baseUrl();
    config.anonKey = "anon";
    config.lockPath = (temp_.root() / "refresh.lock").string();
    config.outboxDir = (temp_.root() / "outbox").string();
    auto service = bind::TavikService::create(
        config, std::make_shared<CoreTransport>(std::make_shared<URLSessionTransport>()),
        std::make_shared<SignedInStore>());
    const bind::TranslateRequest request{"r-1", "你好", "en", std::nullopt, "zh-Hans", std::nullopt};

    for (int call = 0; call < 2; ++call) {
        auto translated = service.translate(request);
        ASSERT_TRUE(translated) << call;
        EXPECT_EQ(translated->translatedText, "hello");
    }
    // The first call opened the connection; the second went out on it and was dropped, failed to
    // the executor, which sent it again on a fresh connection without the region.
    const auto sent = server.requests();
    ASSERT_EQ(sent.size(), 3u);
    for (int i : {0, 1}) EXPECT_NE(sent[i].find("\r\nx-region: ap-southeast-1\r\n"), std::string::npos) << i;
    EXPECT_EQ(sent[2].find("x-region"), std::string::npos);
    EXPECT_EQ(sent[1].substr(sent[1].find("\r\n\r\n")), sent[2].substr(sent[2].find("\r\n\r\n")));
}

}  // namespace
}  // namespace tavik::cloud
