// The bindings over the shared core library, as the application links it.
#include <gtest/gtest.h>

#include "core/interface/client/bindings.h"
#include "core/interface/client/bridge.h"
#include "core/interface/client/objects.h"

namespace tavik::bind {
namespace {

// Each call goes through a different kind of binding: a route to text, an enumeration result, an
// enumeration argument, and a buffer. Together they show that the client side links and runs
// against the shared library.
TEST(SharedCoreTest, BindingsReachTheSharedLibrary) {
    EXPECT_EQ(routeRecord(Route::global), "global");
    EXPECT_EQ(voiceTidyLevel(VoiceIntent::dictate, false, std::nullopt), TidyLevel::off);
    EXPECT_EQ(cloudProblemNotice(CloudProblem::offline), ProblemNotice::offline);
    // Even an empty span gives a buffer with a non-null data pointer, so length rather than the
    // pointer tells whether it holds bytes. The core allocates it, so it goes back through
    // freeCoreBuffer.
    auto buffer = makeCoreBuffer(std::span<const std::uint8_t>());
    ASSERT_TRUE(buffer);
    EXPECT_NE(buffer.value().data, nullptr);
    EXPECT_TRUE(freeCoreBuffer(buffer.value()));
}

// Answers nothing: the calls below make no request.
class NoNetwork final : public HttpTransport {
public:
    // Fails with the declared transport error, the same one sendStreaming gives, so a request made
    // by mistake would look like being offline.
    base::Result<HttpResponse, CallbackFailure<TransportError>> send(const HttpRequest&) override {
        return base::failure(CallbackFailure<TransportError>(TransportError{TransportError::Offline{"none"}}));
    }
    base::Result<void, CallbackFailure<TransportError>> sendStreaming(const HttpRequest&,
                                                                      std::shared_ptr<ResponseSinkProtocol>) override {
        return base::failure(CallbackFailure<TransportError>(TransportError{TransportError::Offline{"none"}}));
    }
    void sleepMs(std::uint64_t) override {}
};

class NoSession final : public SessionStore {
public:
    std::optional<SessionTokens> load() override { return std::nullopt; }
    void save(const SessionTokens&) override {}
    void clear() override {}
    void notify() override {}
    std::int64_t nowMs() override { return 0; }
    bool aiProcessingAllowed(const std::string&) override { return false; }
    std::string timeZone() override { return "UTC"; }
};

class NoStops final : public VoiceSegmentListener {
public:
    void onStopped() override {}
};

TEST(SharedCoreTest, ServiceAndSessionReachTheSharedLibrary) {
    // The settings are held by the core rather than passed to each call, so configureCore must run
    // before the lookups of the API base and the confirm URL below.
    CoreSettings settings{};
    settings.internationalApiBase = "https://intl.example.test";
    settings.internationalWebOrigin = "https://www.example.test";
    settings.fourthProviderName = "Z.ai";
    configureCore(settings);
    EXPECT_EQ(routeApiBase(Route::global), "https://intl.example.test");
    EXPECT_EQ(macUpdateFeed(), MacUpdateFeed{});
    auto service = TavikService::create(ServiceConfig{}, std::make_shared<NoNetwork>(), std::make_shared<NoSession>());
    EXPECT_EQ(service.account(), std::nullopt);
    // The URL is the configured international web origin followed by /account.
    EXPECT_EQ(service.ageConfirmUrl(), "https://www.example.test/account");
    auto session = service.voiceSession("s", "audio/mp4", "m4a", {}, std::make_shared<NoStops>());
    // Cancelling first is the point: a segment submitted afterwards gets no value back and leaves
    // no entry in the report.
    session->cancel();
    EXPECT_EQ(session->submitSegment(VoiceSegmentAudio{{1}, 1}), std::nullopt);
    EXPECT_TRUE(session->report().segments.empty());
}

TEST(SharedCoreDeathTest, ACoreFailureInABindingEndsTheProcess) {
    // The threadsafe style runs the binary again for the child process. The entry is replaced only
    // in that child, so the table in the parent stays as it was.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An entry without a declared error that reports one: the binding cannot go on.
    EXPECT_DEATH(
        {
            coreEntries().voice_clip_max_seconds = [](CallStatus* status) -> std::uint32_t {
                // The status code marks the call as failed; the returned 0 alone would pass for a
                // valid number of seconds.
                status->code = TAVIK_CALL_ERROR;
                status->errorBuffer = ::tavik_core_buffer_from_bytes(0, nullptr, status);
                return 0;
            };
            (void)voiceClipMaxSeconds();
        },
        "voice_clip_max_seconds: CALL_ERROR but no errorClass specified");
}

}  // namespace
}  // namespace tavik::bind
