// The service and voice objects end to end through the C boundary: the application's wrappers
// call the core's entries, whose requests come back out through the registered callback tables
// into an application transport that replays the core tests' scripted service. Also the
// free-function bindings that read the process's service settings.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/interface/abi/core_buffer.h"
#include "core/interface/abi/object_handle.h"
#include "core/interface/client/bindings.h"
#include "core/interface/client/bridge.h"
#include "core/interface/client/callback_tables.h"
#include "core/interface/client/objects.h"
#include "core/service/object/tavik_service.h"
#include "core/service/response_sink.h"
#include "core/voice/voice_session.h"
#include "testing/service/service_harness.h"

namespace tavik::bind {
namespace {

namespace core = ::tavik::core;
namespace fs = std::filesystem;
using testing::ScriptedAnswer;

// The same value on the other side of the boundary (both sides share the wire format).
template <class To, class From>
To toCore(const From& app) {
    // The value is encoded by the application's encoder and decoded by the core's decoder, so two
    // sides that disagree on a type's wire form show up here as a test failure. Every request and
    // saved session that the core hands to the doubles below comes back through this path.
    auto v = core::decode_value<To>(encodeValue(app));
    if (!v) ADD_FAILURE() << "does not convert to the core: " << v.error().message;
    // ADD_FAILURE marks the test failed but lets it run on, so a default value is returned to keep
    // the caller going after a bad conversion.
    return v ? std::move(v).value() : To{};
}
template <class To, class From>
To toApp(const From& c) {
    // The encoded bytes stay in a local because the span below merely points into them and needs
    // them alive until decodeValue has finished reading.
    auto bytes = wire::encode_whole(c);
    auto v = decodeValue<To>(std::span<const std::uint8_t>(bytes.value()));
    if (!v) ADD_FAILURE() << "does not convert to the application";
    return v ? std::move(v).value() : To{};
}

// The application's transport, answering from the core tests' scripted service. A streamed
// answer is collected and then poured into the core's sink one server-sent event at a time,
// stopping when the sink says the answer is complete.
class ScriptedAppTransport final : public HttpTransport {
public:
    // The scripted transport is shared with the fixture: a test queues answers and reads the
    // recorded requests there, while the core reaches the same object through this wrapper.
    explicit ScriptedAppTransport(std::shared_ptr<testing::ScriptedTransport> scripted) : scripted_(std::move(scripted)) {}

    base::Result<HttpResponse, CallbackFailure<TransportError>> send(const HttpRequest& request) override {
        auto r = scripted_->send(toCore<core::HttpRequest>(request));
        // The scripted error crosses back as the TransportError alternative of CallbackFailure,
        // that is, as the transport's own declared error.
        if (!r) return base::failure(CallbackFailure<TransportError>(toApp<TransportError>(r.error())));
        return toApp<HttpResponse>(r.value());
    }

    base::Result<void, CallbackFailure<TransportError>> sendStreaming(const HttpRequest& request,
                                                                      std::shared_ptr<ResponseSinkProtocol> sink) override {
        // The scripted transport fills a private sink first, and the core's sink is fed once that
        // call has returned. The core therefore sees the events one after another while
        // sendStreaming is still running, however the script produced them.
        auto collector = std::make_shared<core::ResponseSink>();
        auto r = scripted_->send_streaming(toCore<core::HttpRequest>(request), collector);
        const core::HttpResponse whole = collector->take_response();
        // Status 0 is treated as no response at all: the core's sink is then neither started nor
        // fed, and the result returned at the end is all the core learns.
        if (whole.status != 0) {
            sink->start(whole.status);
            const std::string body(whole.body.begin(), whole.body.end());
            std::size_t at = 0;
            while (at < body.size()) {
                // Each piece ends just after a blank line. For the body "a\n\nb\n\n" the first
                // find gives 1, so end is 3 and the piece is "a\n\n"; the second find gives 4, so
                // end is 6. A tail without a blank line goes out whole, with end at body.size().
                // As end is past at in both cases, the loop finishes.
                std::size_t end = body.find("\n\n", at);
                end = end == std::string::npos ? body.size() : end + 2;
                const std::vector<std::uint8_t> piece(body.begin() + static_cast<std::ptrdiff_t>(at),
                                                      body.begin() + static_cast<std::ptrdiff_t>(end));
                at = end;
                {
                    // The lock covers the recording and is gone before push. Pushing can run a
                    // transcript listener on the way, and a test's listener calls pieces(), which
                    // takes this same non-recursive mutex; holding it across push would deadlock.
                    std::lock_guard lock(mutex_);
                    pieces_.push_back(std::string(piece.begin(), piece.end()));
                }
                // The piece was recorded before this call, so the one that completes the answer is
                // counted in pieces_, and those after it are neither recorded nor pushed.
                if (sink->push(piece)) break;
            }
        }
        // The error is looked at after the forwarding, so an answer that broke off midway still
        // delivers what had arrived before the failure is reported.
        if (!r) return base::failure(CallbackFailure<TransportError>(toApp<TransportError>(r.error())));
        return {};
    }

    void sleepMs(std::uint64_t ms) override { scripted_->sleep_ms(ms); }

    // Returns a copy made under the lock, so the caller can inspect it while a transfer goes on
    // adding pieces.
    std::vector<std::string> pieces() const {
        std::lock_guard lock(mutex_);
        return pieces_;
    }

private:
    std::shared_ptr<testing::ScriptedTransport> scripted_;
    // Guards pieces_; mutable so that the const pieces() can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> pieces_;
};

// The application's session store over the core tests' fake store.
class FakeAppStore final : public SessionStore {
public:
    // The fake is shared with the fixture, so what the core saves or clears through the boundary
    // can be checked directly on the core-side store.
    explicit FakeAppStore(std::shared_ptr<testing::FakeSessionStore> fake) : fake_(std::move(fake)) {}
    std::optional<SessionTokens> load() override {
        auto t = fake_->load();
        if (!t) return std::nullopt;
        return toApp<SessionTokens>(*t);
    }
    void save(const SessionTokens& tokens) override { fake_->save(toCore<core::SessionTokens>(tokens)); }
    void clear() override { fake_->clear(); }
    void notify() override { fake_->notify(); }
    std::int64_t nowMs() override { return fake_->now_ms(); }
    bool aiProcessingAllowed(const std::string& userId) override { return fake_->ai_processing_allowed(userId); }
    // A fixed zone rather than the fake's or the machine's, so what the core receives is the same
    // wherever the tests run.
    std::string timeZone() override { return "Asia/Shanghai"; }

private:
    std::shared_ptr<testing::FakeSessionStore> fake_;
};

// Keeps the transcripts in the order heard and then runs an optional hook, which lets a test
// sample other state at the very moment a transcript arrives.
class RecordingListener final : public TranscriptListener {
public:
    explicit RecordingListener(std::function<void()> onText = {}) : onText_(std::move(onText)) {}
    void onTranscript(const std::string& text) override {
        {
            // The inner scope releases the mutex before the hook runs, so a hook may itself lock
            // it to read texts.
            std::lock_guard lock(mutex);
            texts.push_back(text);
        }
        if (onText_) onText_();
    }
    std::mutex mutex;
    std::vector<std::string> texts;

private:
    std::function<void()> onText_;
};

// Counts how often the session reports that it has stopped. The count is atomic because the report
// can come from a core thread while the test polls it through eventually().
class CountingSegmentListener final : public VoiceSegmentListener {
public:
    void onStopped() override { ++stops; }
    std::atomic<int> stops{0};
};

// Waits for a core thread's work under a deadline; never a fixed sleep.
template <class Pred>
bool eventually(Pred pred) {
    // The deadline is on the steady clock, so a change of the system time cannot shorten or
    // stretch it. The predicate is tested before the deadline, and the full 20 seconds pass only
    // when the awaited state does not come.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The hosts use reserved example names, and the international and mainland addresses differ so
// that a test can tell which one was chosen. Several tests below spell these strings out again, so
// a change here has to be made there too.
CoreSettings testSettings() {
    CoreSettings s;
    s.internationalApiBase = "https://intl.example.test";
    s.mainlandApiBase = "https://cn.example.test";
    s.internationalWebOrigin = "https://www.example.test";
    s.googleAuthorizeEndpoint = "https://accounts.example.com/o/oauth2/v2/auth";
    s.googleTokenEndpoint = "https://oauth2.example.com/token";
    s.googleClientIdEnding = ".apps.example.com";
    s.appcastUrl = "https://updates.example.test/appcast.xml";
    s.releaseNotesUrl = "https://updates.example.test/changelog";
    s.fourthProviderName = "Z.ai";
    return s;
}

// Builds a minimal request; fields not set here keep their defaults. The audio bytes are not a
// playable clip, which is enough because the replies are scripted and do not depend on them.
TranscribeRequest clip(const std::string& id, TidyLevel tidy) {
    TranscribeRequest r{};
    r.requestId = id;
    r.audio = {'A', 'U', 'D', 'I', 'O'};
    r.fileName = "clip.m4a";
    r.mimeType = "audio/mp4";
    r.tidy = tidy;
    r.scene = FieldScene::default_;
    return r;
}

// Gives null both for a success and for an error of another alternative, such as a BridgeError, so
// one check against null proves that the call failed and that it failed as E. The pointer goes
// into r and is valid only while r lives unchanged.
template <class E, class T>
const E* errorOf(const base::Result<T, CallError<ServiceError>>& r) {
    if (r) return nullptr;
    return std::get_if<E>(&r.error());
}

// Builds on the core's service fixture, whose scripted transport, fake store and config it wraps
// in application-side types. A test thus drives the application's wrappers while it scripts and
// inspects the core-side doubles.
class BridgeServiceTest : public testing::ServiceTest {
protected:
    BridgeServiceTest() {
        // The bridge is made ready before anything crosses it. The settings belong to the process,
        // not to the test, and one test below leaves them empty, so they are set again for each
        // fixture.
        ensureCoreBridgeReady();
        configureCore(testSettings());
        appTransport = std::make_shared<ScriptedAppTransport>(transport);
        appStore = std::make_shared<FakeAppStore>(store);
        config = toApp<ServiceConfig>(core.config);
    }
    // TearDown requires the same number of live core buffers as here. The test body's locals are
    // gone by then, so a buffer that either side forgot to free makes the test fail, including in
    // tests that do not look at buffers themselves.
    void SetUp() override { buffers_ = core::abi::live_buffer_count(); }
    void TearDown() override { EXPECT_EQ(core::abi::live_buffer_count(), buffers_); }

    TavikService make() { return TavikService::create(config, appTransport, appStore); }
    std::string proxy() const { return url("functions/v1/ai_transcribe_proxy"); }
    std::string assist() const { return url("functions/v1/keyboard_assist"); }
    // The core object behind a wrapper, to watch its reference count.
    template <class T, class W>
    std::weak_ptr<T> coreObject(const W& wrapper) {
        // Handed back as a weak pointer, so the watcher adds nothing to the count it observes and
        // can tell when the object is gone.
        return core::abi::object_at<T>(wrapper.handle());
    }

    std::shared_ptr<ScriptedAppTransport> appTransport;
    std::shared_ptr<FakeAppStore> appStore;
    ServiceConfig config;

private:
    std::int64_t buffers_ = 0;
};

// ---- Transcription -----------------------------------------------------------------------------

TEST_F(BridgeServiceTest, StreamedTranscriptionHandsTheRawTranscriptToTheListenerFirst) {
    sign_in();
    // The stream holds a transcript, the tidied text that completes the answer, and a second
    // transcript. The last one is there to prove that nothing after the completing event is
    // delivered.
    transport->queue("POST", proxy(),
                     ScriptedAnswer::stream(200, {"event: transcript\ndata: {\"text\":\"嗯 raw\"}\n\n",
                                                  "event: tidy\ndata: {\"tidied_text\":\"Tidy.\",\"tidy_status\":\"ok\"}\n\n",
                                                  "event: transcript\ndata: {\"text\":\"again\"}\n\n"}));
    auto service = make();
    std::size_t piecesAtTranscript = 0;
    // The hook runs inside the push that carried the transcript, so it records how many pieces had
    // been handed over by then. A value of 1 shows that the listener was not kept waiting for the
    // tidy event.
    auto listener = std::make_shared<RecordingListener>([&] { piecesAtTranscript = appTransport->pieces().size(); });
    // Passing a listener gives the core a handle from this map. The size is compared again after
    // the call, since a handle that was not given back would keep the listener alive.
    const std::size_t listenersBefore = handleMap<TranscriptListener>().size();

    auto result = service.transcribe(clip("r1", TidyLevel::written), listener);

    ASSERT_TRUE(result) << description(std::get<ServiceError>(result.error()));
    EXPECT_EQ(listener->texts, std::vector<std::string>{"嗯 raw"});
    EXPECT_EQ(piecesAtTranscript, 1u);              // heard before the tidy event arrived
    EXPECT_EQ(appTransport->pieces().size(), 2u);   // the sink said "complete" at the tidy event
    EXPECT_EQ(result->requestId, "r1");
    // The raw transcript stays in text even though tidying succeeded; the tidied version has a
    // field of its own.
    EXPECT_EQ(result->text, "嗯 raw");
    EXPECT_EQ(result->tidiedText, "Tidy.");
    EXPECT_EQ(result->tidyStatus, TidyStatus::ok);
    // The core gave the listener's handle back when the call ended.
    EXPECT_EQ(handleMap<TranscriptListener>().size(), listenersBefore);
    EXPECT_TRUE(transport->events().at(0).streamed);
}

TEST_F(BridgeServiceTest, OperationErrorsLiftAsServiceError) {
    auto service = make();
    // Signed out: the operation's own error, with its case and fields.
    auto signedOut = service.transcribe(clip("r1", TidyLevel::off), std::make_shared<RecordingListener>());
    const ServiceError* e = errorOf<ServiceError>(signedOut);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(std::holds_alternative<ServiceError::NotSignedIn>(e->value));

    sign_in();
    // Status 429 with this code becomes RateLimited, and the reply's retry_after of 30 has to
    // survive the crossing as the field retryAfterSeconds.
    transport->queue("POST", proxy(), ScriptedAnswer::json(429, R"({"code":"KEYBOARD_RATE_LIMITED","retry_after":30})"));
    auto limited = service.transcribe(clip("r2", TidyLevel::off), std::make_shared<RecordingListener>());
    e = errorOf<ServiceError>(limited);
    ASSERT_NE(e, nullptr) << "expected a ServiceError";
    const auto* rate = std::get_if<ServiceError::RateLimited>(&e->value);
    ASSERT_NE(rate, nullptr) << description(*e);
    EXPECT_EQ(rate->retryAfterSeconds, 30u);
    // A failed call changes nothing: the wrapper can be called again.
    transport->queue("POST", proxy(), ScriptedAnswer::json(200, R"({"text":"好"})"));
    auto again = service.transcribe(clip("r3", TidyLevel::off), std::make_shared<RecordingListener>());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->text, "好");
}

TEST_F(BridgeServiceTest, CallsLeaveTheServiceReferenceCountAsItWas) {
    auto service = make();
    auto watched = coreObject<core::TavikService>(service);
    // Taken after the wrapper exists, so it includes what the wrapper's handle holds. A strong
    // reference kept after one of the calls below, the failing one included, would leave the count
    // higher.
    const long before = watched.use_count();
    EXPECT_EQ(service.account(), std::nullopt);
    (void)service.logout();
    (void)service.transcribe(clip("r1", TidyLevel::off), std::make_shared<RecordingListener>());  // fails: signed out
    EXPECT_EQ(watched.use_count(), before);
}

// ---- Voice sessions ----------------------------------------------------------------------------

class BridgeVoiceTest : public BridgeServiceTest {
protected:
    // Answers every request by its idempotency key.
    void answerByKey(std::function<ScriptedAnswer(const std::string&)> f) {
        // The function is captured by value because the fallback is used long after this helper
        // returns. Choosing the answer by key makes it independent of the order in which uploads
        // arrive; a request without the header is looked up under an empty key.
        transport->set_fallback([f](const core::HttpRequest& r) {
            return f(testing::header_value(r, "X-Idempotency-Key").value_or(""));
        });
    }
    VoiceSegmentAudio seg(const std::string& audio, std::uint64_t ms) {
        return {std::vector<std::uint8_t>(audio.begin(), audio.end()), ms};
    }
    // The id "ignored" must not show up in results: a session reports under its own id, which the
    // first session test checks with "abc-session".
    TranscribeRequest whole() {
        TranscribeRequest r = clip("ignored", TidyLevel::off);
        r.audio = {'W', 'H', 'O', 'L', 'E'};
        r.durationMs = 17500;
        r.terms = {"词"};
        return r;
    }
    std::shared_ptr<CountingSegmentListener> segments = std::make_shared<CountingSegmentListener>();
};

TEST_F(BridgeVoiceTest, SessionWithSegmentsFinishesWithTheStitchedText) {
    sign_in();
    answerByKey([](const std::string& key) {
        // The id given as "AbC-Session" is used in lower case. Segment uploads add ":0" and ":1"
        // to it, and the closing request uses the bare id, so the key alone tells the three
        // requests apart.
        if (key == "abc-session:0") return ScriptedAnswer::json(200, R"({"seq":0,"sealed":"S0"})");
        if (key == "abc-session:1") return ScriptedAnswer::json(200, R"({"seq":1,"sealed":"S1"})");
        if (key == "abc-session") return ScriptedAnswer::json(200, R"({"text":"第一段第二段结尾"})");
        // An unexpected key is answered as a failed transfer that names the key, so a wrong key
        // shows in the failure text.
        return ScriptedAnswer::failed("unexpected " + key);
    });
    auto wrapper = make();
    // Held through the protocols, as the application holds them.
    const TavikServiceProtocol& service = wrapper;
    std::shared_ptr<VoiceSessionProtocol> voice =
        service.voiceSession("AbC-Session", "audio/mp4", "m4a", {"词"}, segments);
    ASSERT_TRUE(std::dynamic_pointer_cast<VoiceSession>(voice));
    const VoiceSessionProtocol& session = *voice;

    EXPECT_EQ(session.submitSegment(seg("A0", 1000)), 0u);
    EXPECT_EQ(session.submitSegment(seg("A1", 1000)), 1u);
    // submitSegment returns an index before the upload is done. The test waits until both segments
    // are sealed, because the checks below expect S0 and S1 in the closing request.
    ASSERT_TRUE(eventually([&] {
        const auto report = session.report();
        return report.segments.size() == 2 && report.segments[0].outcome == "sealed" &&
               report.segments[1].outcome == "sealed";
    }));
    auto result = session.finish(whole(), seg("T", 500), std::make_shared<RecordingListener>());

    ASSERT_TRUE(result) << description(std::get<ServiceError>(result.error()));
    EXPECT_EQ(result->requestId, "abc-session");
    EXPECT_EQ(result->text, "第一段第二段结尾");
    // "final" is the request built from sealed segments; a session that had none sends "whole", as
    // a later test shows.
    EXPECT_EQ(session.report().request, "final");
    const std::string last = testing::body_text(transport->requests().back());
    // In a multipart body a blank line ends a part's headers and a line break precedes the next
    // boundary, so this pattern matches a part whose entire content is S0, not a chance occurrence
    // of the letters.
    EXPECT_NE(last.find("\r\n\r\nS0\r\n"), std::string::npos);
    EXPECT_NE(last.find("\r\n\r\nS1\r\n"), std::string::npos);
    // Whichever segment was uploaded first, its file name starts with the lower-cased session id,
    // and it carries the extension and type given when the session was made.
    const std::string first = testing::body_text(transport->requests().front());
    EXPECT_NE(first.find("filename=\"abc-session-"), std::string::npos);
    EXPECT_NE(first.find(".m4a\"\r\nContent-Type: audio/mp4\r\n"), std::string::npos);
    EXPECT_EQ(session.submitSegment(seg("late", 1)), std::nullopt);  // finished: takes no more
    EXPECT_EQ(segments->stops, 0);
}

TEST_F(BridgeVoiceTest, SessionRefusedAtAccountLevelFailsWithThatServiceError) {
    // Signed out: the first upload is refused, the listener hears it, finishing sends nothing.
    auto service = make();
    auto session = service.voiceSession("s2", "audio/mp4", "m4a", {}, segments);
    // The segment is still accepted with index 0, because the refusal comes from the background
    // upload and reaches the application through onStopped.
    EXPECT_EQ(session->submitSegment(seg("A0", 1000)), 0u);
    ASSERT_TRUE(eventually([&] { return segments->stops.load() == 1; }));
    // Counted after the stop has been heard and compared after finish(), so any request that
    // finishing sent would show as a difference.
    const std::size_t sent = transport->requests().size();
    auto result = session->finish(whole(), std::nullopt, std::make_shared<RecordingListener>());
    const ServiceError* e = errorOf<ServiceError>(result);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(std::holds_alternative<ServiceError::NotSignedIn>(e->value));
    EXPECT_EQ(transport->requests().size(), sent);
}

TEST_F(BridgeVoiceTest, SessionKeepsItsServiceAliveAfterTheServiceWrapperGoes) {
    sign_in();
    transport->queue("POST", proxy(), ScriptedAnswer::json(200, R"({"text":"整段"})"));
    std::weak_ptr<core::TavikService> watched;
    std::shared_ptr<VoiceSessionProtocol> session;
    {
        auto service = make();
        watched = coreObject<core::TavikService>(service);
        // The count with the service wrapper alone, as the base for the check that the session
        // adds exactly one.
        const long before = watched.use_count();
        session = service.voiceSession("s3", "audio/mp4", "m4a", {}, segments);
        EXPECT_EQ(watched.use_count(), before + 1);  // the session took the call's reference
    }
    ASSERT_FALSE(watched.expired());
    // The service wrapper is already destroyed, so this request can only go through if the session
    // itself holds the service. No segment was submitted, so the full recording is sent in one
    // request.
    auto result = session->finish(whole(), std::nullopt, std::make_shared<RecordingListener>());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, "整段");
    EXPECT_EQ(session->report().request, "whole");
    session.reset();
    // The session held the last reference, so the service goes with it.
    EXPECT_TRUE(watched.expired());
}

TEST_F(BridgeVoiceTest, CancelledSessionTakesNoSegmentsAndReleasesOnce) {
    auto service = make();
    auto voice = std::dynamic_pointer_cast<VoiceSession>(service.voiceSession("s4", "audio/mp4", "m4a", {}, segments));
    ASSERT_TRUE(voice);
    VoiceSession& session = *voice;
    session.cancel();
    // After cancel a segment gets no index, and the empty request list below shows that nothing
    // was uploaded either.
    EXPECT_EQ(session.submitSegment(seg("A0", 1000)), std::nullopt);
    EXPECT_TRUE(transport->requests().empty());
    // Moving leaves one owner; the handle is given up once, by the last wrapper.
    VoiceSession moved = std::move(session);
    // The moved-from wrapper lives on inside voice with handle 0. When both are destroyed, moved
    // alone has a handle to free; a second free of the same handle would end the process.
    EXPECT_EQ(session.handle(), 0u);
    EXPECT_NE(moved.handle(), 0u);
}

TEST_F(BridgeVoiceTest, ClonesOfTheServiceAndASessionAreTheSameHandle) {
    std::weak_ptr<core::TavikService> service;
    std::weak_ptr<core::VoiceSession> session;
    {
        auto wrapper = make();
        auto voice = std::dynamic_pointer_cast<VoiceSession>(wrapper.voiceSession("s5", "audio/mp4", "m4a", {}, segments));
        ASSERT_TRUE(voice);
        service = coreObject<core::TavikService>(wrapper);
        session = coreObject<core::VoiceSession>(*voice);
        // cloneHandle returns the same number with its reference count raised by one, here from 1
        // to 2. The raw clones have no wrapper to free them, so the test must do it by hand.
        const std::uint64_t clones[] = {wrapper.cloneHandle(), voice->cloneHandle()};
        EXPECT_EQ(clones[0], wrapper.handle());
        EXPECT_EQ(clones[1], voice->handle());
        EXPECT_EQ(core::abi::reference_count<core::TavikService>(wrapper.handle()), 2u);
        CallStatus status{};
        ::tavik_free_tavikservice(clones[0], &status);
        ::tavik_free_voicesession(clones[1], &status);
        EXPECT_EQ(core::abi::reference_count<core::VoiceSession>(voice->handle()), 1u);
        // Freeing the clones leaves the wrappers' own references intact, so both still answer
        // calls. The expired checks after the block show that the wrappers then dropped the last
        // ones.
        EXPECT_EQ(wrapper.account(), std::nullopt);
        voice->cancel();
        EXPECT_TRUE(voice->report().segments.empty());
    }
    EXPECT_TRUE(service.expired());
    EXPECT_TRUE(session.expired());
}

TEST_F(BridgeVoiceTest, SegmenterCutsThroughTheBoundary) {
    auto segmenter = VoiceSegmenter::create();
    // An empty list of levels is valid input: it causes no cut, and with nothing heard there is no
    // tail to send.
    EXPECT_EQ(segmenter.push({}), std::nullopt);
    EXPECT_FALSE(segmenter.tailWorthSending());
}

// ---- Sign-in and saving ------------------------------------------------------------------------

TEST_F(BridgeServiceTest, BrowserSignInStoresTheSession) {
    auto service = make();
    auto authorize = service.authorizeUrl("st", "ch");
    ASSERT_TRUE(authorize);
    // rfind with position 0 looks for a match at the very start only, so this is a prefix test.
    EXPECT_EQ(authorize->rfind(url("auth/v1/oauth/authorize?"), 0), 0u);
    EXPECT_NE(authorize->find("state=st"), std::string::npos);
    EXPECT_NE(authorize->find("code_challenge=ch"), std::string::npos);
    EXPECT_EQ(service.googleAuthorizeUrl("st", "ch", "nh").rfind("https://accounts.example.com/o/oauth2/v2/auth?", 0), 0u);
    // No account is signed in yet, so the page is on the international origin; after the sign-in
    // below the same call gives the mainland address.
    EXPECT_EQ(service.ageConfirmUrl(), "https://www.example.test/account");

    // The account's id, e-mail and region come from the token's claims. The region "cn" is what
    // later makes accountCn() true and moves ageConfirmUrl() to the mainland host.
    const std::string access = testing::make_jwt(
        R"({"sub":"u9","session_id":"s9","role":"authenticated","email":"u9@example.test",)"
        R"("app_metadata":{"account_region":"cn"}})");
    transport->queue("POST", token_url(), ScriptedAnswer::json(200, testing::token_reply(access, "r9")));
    auto signedIn = service.completeLogin(config.redirectUri + "?state=st&code=c", "st", "v");

    ASSERT_TRUE(signedIn) << description(std::get<ServiceError>(signedIn.error()));
    EXPECT_EQ(signedIn->userId, "u9");
    EXPECT_EQ(store->saves(), 1);
    ASSERT_TRUE(store->load());
    EXPECT_EQ(store->load()->refresh_token, "r9");
    EXPECT_EQ(store->load()->access_token, access);
    EXPECT_EQ(service.account(), signedIn.value());
    EXPECT_EQ(service.accountCn(), true);
    EXPECT_EQ(service.ageConfirmUrl(), "https://cn.example.test/account");

    // A callback whose state differs is refused as a ServiceError, and stores nothing.
    auto wrongState = service.completeLogin(config.redirectUri + "?state=other&code=c", "st", "v");
    ASSERT_NE(errorOf<ServiceError>(wrongState), nullptr);
    // Still 1, from the successful sign-in: the refused callback must not overwrite the session
    // already stored.
    EXPECT_EQ(store->saves(), 1);

    ASSERT_TRUE(service.logout());
    EXPECT_EQ(service.account(), std::nullopt);
}

TEST_F(BridgeServiceTest, SaveReachesTheOutbox) {
    sign_in("u1");
    auto service = make();
    SaveRequest request{};
    request.requestId = "r1";
    request.sourceText = "S";
    request.replyText = "R";
    request.explainLang = "zh-Hans";
    request.timeZone = "Asia/Shanghai";
    // The outbox keeps one file per save, named after the request id, so the second attempt with
    // the same id clears the entry left by the first.
    const fs::path entry = fs::path(config.outboxDir) / "save-r1.json";

    transport->queue("POST", assist(), ScriptedAnswer::offline());
    auto offline = service.save(request);
    const ServiceError* e = errorOf<ServiceError>(offline);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(std::holds_alternative<ServiceError::Offline>(e->value));
    EXPECT_TRUE(fs::exists(entry));  // kept for a later attempt

    transport->queue("POST", assist(), ScriptedAnswer::json(200, R"({"note_id":"note-7"})"));
    auto saved = service.save(request);
    ASSERT_TRUE(saved) << description(std::get<ServiceError>(saved.error()));
    EXPECT_EQ(saved.value(), (SaveResult{"r1", "note-7"}));
    EXPECT_FALSE(fs::exists(entry));
    // The retry succeeded, so there is no failure left to report to the user later.
    EXPECT_EQ(service.takeSaveFailure(), std::nullopt);
}

TEST_F(BridgeServiceTest, TextArgumentsKeepTheirOrder) {
    sign_in("u1");
    auto service = make();
    // Both dates cross as plain text, so swapped arguments would still compile and run. The check
    // on the request body is what ties the first to p_from and the second to p_to.
    transport->queue("POST", url("rest/v1/rpc/get_my_keyboard_usage"), ScriptedAnswer::json(200, "[]"));
    (void)service.keyboardUsage("2026-01-01", "2026-01-31");
    ASSERT_EQ(transport->requests().size(), 1u);
    const std::string body = testing::body_text(transport->requests()[0]);
    EXPECT_NE(body.find(R"("p_from":"2026-01-01")"), std::string::npos) << body;
    EXPECT_NE(body.find(R"("p_to":"2026-01-31")"), std::string::npos) << body;
}

// ---- Settings and free functions ---------------------------------------------------------------

TEST_F(BridgeServiceTest, AddressFunctionsReadTheConfiguredSettings) {
    EXPECT_EQ(routeApiBase(Route::global), "https://intl.example.test");
    EXPECT_EQ(routeApiBase(Route::cn), "https://cn.example.test");
    EXPECT_EQ(macUpdateFeed(), (MacUpdateFeed{"https://updates.example.test/appcast.xml",
                                              "https://updates.example.test/changelog"}));
    CoreSettings unset = testSettings();
    unset.appcastUrl = "http://updates.example.test/appcast.xml";  // not https: no feed
    // The address functions read the process's settings at each call, so the new value takes
    // effect at once.
    configureCore(unset);
    EXPECT_EQ(macUpdateFeed().appcastUrl, std::nullopt);
    // A service built before keeps the settings it was built with.
    configureCore(testSettings());
    auto service = make();
    // Empty settings now apply to the free functions, while the service goes on using the
    // addresses it was built with. The next fixture sets the test settings again.
    configureCore(CoreSettings{});
    EXPECT_EQ(service.ageConfirmUrl(), "https://www.example.test/account");
    EXPECT_EQ(routeApiBase(Route::cn), "");
}

TEST_F(BridgeServiceTest, VoiceClockAndTickBindings) {
    EXPECT_TRUE(std::holds_alternative<VoiceClipClock::running>(voiceClipClock(0.0, 1.0).value));
    const VoiceTick tick = voiceSessionTick(100.0, 99.0, 99.0, 5, 0.0, false);
    EXPECT_FALSE(tick.idleExpired);
}

// ---- Wrappers without a core object, and calls that cannot fail --------------------------------

TEST_F(BridgeServiceTest, WrapperWithoutHandleMakesNoCoreCall) {
    // The wrappers below live in blocks of their own, so their destructors have run by the second
    // count. Destroying a wrapper without a handle must not reach the core's free entry, which
    // treats handle 0 as fatal.
    const std::int64_t before = core::abi::live_buffer_count();
    { TavikService none{TavikService::NoHandle{}}; }
    { VoiceSession none{VoiceSession::NoHandle{}}; }
    EXPECT_EQ(core::abi::live_buffer_count(), before);
}

using BridgeServiceDeathTest = BridgeServiceTest;

TEST_F(BridgeServiceDeathTest, MethodWithoutHandleEndsTheProcess) {
    // The threadsafe style runs the test binary anew for the child instead of continuing from a
    // plain fork, which matters in a process that may have other threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TavikService none{TavikService::NoHandle{}};
    EXPECT_DEATH((void)none.account(), "TavikService has no core object to call");
}

TEST_F(BridgeServiceDeathTest, MethodThatCannotFailEndsTheProcessOnAnError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto service = make();
    // The entry is replaced inside the death statement, so the change happens in the child process
    // alone. The parent's table stays as it was and needs no restoring.
    EXPECT_DEATH(
        {
            coreEntries().tavikservice_account = [](std::uint64_t self, CallStatus* status) -> CoreBuffer {
                // The wrapper passes an extra reference along with the call and the entry gives it
                // back, so a replacement has to free self just as the real entry does.
                CallStatus ignored{};
                ::tavik_free_tavikservice(self, &ignored);
                status->code = TAVIK_CALL_ERROR;
                status->errorBuffer = ::tavik_core_buffer_from_bytes(0, nullptr, status);
                return CoreBuffer{};
            };
            (void)service.account();
        },
        "tavikservice_account: CALL_ERROR but no errorClass specified");
}

TEST_F(BridgeServiceTest, FailingMethodLiftsBridgeErrorsApartFromServiceErrors) {
    auto service = make();
    // Put back straight after the call and before the first ASSERT, since a failing ASSERT returns
    // from the test and would leave the replacement in place for later tests.
    const auto saved = coreEntries().tavikservice_logout;
    // An error buffer whose tag ServiceError does not have.
    coreEntries().tavikservice_logout = [](std::uint64_t self, CallStatus* status) {
        CallStatus ignored{};
        ::tavik_free_tavikservice(self, &ignored);
        // An error starts with its case number as four bytes, highest first, so these bytes read
        // as case 99. The result is a BridgeError, not a ServiceError with a made-up case.
        const std::uint8_t tag99[] = {0, 0, 0, 99};
        status->code = TAVIK_CALL_ERROR;
        // The buffer is made under a status of its own, which keeps that call away from the error
        // status this entry is reporting.
        status->errorBuffer = ::tavik_core_buffer_from_bytes(4, tag99, &ignored);
    };
    auto badTag = service.logout();
    coreEntries().tavikservice_logout = saved;
    ASSERT_FALSE(badTag);
    const auto* bridge = std::get_if<BridgeError>(&badTag.error());
    ASSERT_NE(bridge, nullptr);
    EXPECT_TRUE(std::holds_alternative<BridgeError::unexpectedEnumCase>(bridge->value));
    // And the real entry again answers.
    EXPECT_TRUE(service.logout());
}

// ---- What crosses, with the core entry substituted ------------------------------------------

// Bytes a substituted entry saw, and a buffer it answers with.
struct Seen {
    // Static because the replacement entries are plain function pointers: their lambdas cannot
    // capture, so what they see has to be left in shared state.
    static inline std::vector<std::vector<std::uint8_t>> buffers;
    static void take(CoreBuffer b) {
        // The bytes are copied out before the buffer is freed. An entry owns the buffers passed to
        // it, so one that was kept would show up in the fixture's count at TearDown.
        buffers.emplace_back(b.data, b.data + b.length);
        CallStatus ignored{};
        ::tavik_core_buffer_free(b, &ignored);
    }
    // Gives back the service reference that came with the call; without it the service would
    // outlive its wrapper.
    static void drop(std::uint64_t self) {
        CallStatus ignored{};
        ::tavik_free_tavikservice(self, &ignored);
    }
    // The buffer passes to the calling wrapper, which decodes it and frees it, so the replacement
    // must not free it as well.
    static CoreBuffer answer(std::vector<std::uint8_t> bytes) {
        CallStatus ignored{};
        return ::tavik_core_buffer_from_bytes(static_cast<std::int32_t>(bytes.size()), bytes.data(), &ignored);
    }
    static inline std::vector<std::uint8_t> reply;
};

// Puts `replacement` in front of the entry for the life of the guard.
template <class Member, class Fn>
class Substitute {
public:
    // The old entry is saved before the new one is written. Clearing the recorded buffers lets a
    // test index them from 0 for each guard.
    Substitute(Member member, Fn replacement) : member_(member), saved_(coreEntries().*member) {
        coreEntries().*member_ = replacement;
        Seen::buffers.clear();
    }
    // Runs on an early return from a failed ASSERT too, so a replacement cannot leak into the next
    // test.
    ~Substitute() { coreEntries().*member_ = saved_; }

private:
    Member member_;
    Fn saved_;
};
// The type of fn is taken from the entry named by member and not deduced from the argument, which
// is what lets a captureless lambda convert to the entry's function pointer type.
template <class Member>
auto substitute(Member member, std::remove_reference_t<decltype(coreEntries().*member)> fn) {
    // Returned as a temporary and so built directly in the caller's guard. A copy on the way would
    // run the destructor and put the old entry back too early.
    return Substitute<Member, decltype(fn)>(member, fn);
}

TEST_F(BridgeServiceTest, AbsentOptionalArgumentsCrossAsTheSingleByteZero) {
    auto service = make();
    {
        auto guard = substitute(&CoreEntries::tavikservice_sign_in_with_identity,
                                [](std::uint64_t self, CoreBuffer grant, CoreBuffer invite, CallStatus* status) {
                                    Seen::drop(self);
                                    Seen::take(grant);
                                    Seen::take(invite);
                                    // This status comes with no error buffer, so the wrapper has
                                    // no message to decode and reports corePanic with its default
                                    // text.
                                    status->code = TAVIK_CALL_UNEXPECTED_ERROR;
                                    return CoreBuffer{};
                                });
        auto r = service.signInWithIdentity(IdentityGrant{IdentityProvider::google, "tok", "n", std::nullopt}, std::nullopt);
        ASSERT_FALSE(r);
        const auto* bridge = std::get_if<BridgeError>(&r.error());
        ASSERT_NE(bridge, nullptr);
        EXPECT_EQ(*bridge, BridgeError(BridgeError::corePanic{"The core library panicked"}));
        ASSERT_EQ(Seen::buffers.size(), 2u);
        // Buffer 0 is the grant and buffer 1 the invite. An absent optional crosses as one zero
        // byte, not as an empty buffer.
        EXPECT_EQ(Seen::buffers[1], std::vector<std::uint8_t>{0});
    }
    auto session = service.voiceSession("s", "audio/mp4", "m4a", {}, std::make_shared<CountingSegmentListener>());
    {
        auto guard = substitute(&CoreEntries::voicesession_finish,
                                [](std::uint64_t self, CoreBuffer whole, CoreBuffer tail, std::uint64_t listener,
                                   CallStatus* status) {
                                    CallStatus ignored{};
                                    ::tavik_free_voicesession(self, &ignored);
                                    Seen::take(whole);
                                    Seen::take(tail);
                                    // The entry also owns the listener handle it receives and
                                    // releases it through the callback table, as the core does
                                    // when a call ends.
                                    transcriptListenerTable().release(listener);
                                    status->code = TAVIK_CALL_ERROR;
                                    // Case number 1 in four bytes, highest first, which the
                                    // wrapper reads as ServiceError::Offline.
                                    const std::vector<std::uint8_t> offline{0, 0, 0, 1};
                                    status->errorBuffer = Seen::answer(offline);
                                    return CoreBuffer{};
                                });
        auto r = session->finish(clip("w", TidyLevel::off), std::nullopt, std::make_shared<RecordingListener>());
        const ServiceError* e = errorOf<ServiceError>(r);
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(std::holds_alternative<ServiceError::Offline>(e->value));
        ASSERT_EQ(Seen::buffers.size(), 2u);
        EXPECT_EQ(Seen::buffers[1], std::vector<std::uint8_t>{0});
    }
}

TEST_F(BridgeServiceTest, ResultsReadStrictlyExceptForTexts) {
    auto service = make();
    {
        // An optional Bool followed by a stray byte: the failing method fails with incompleteData.
        auto guard = substitute(&CoreEntries::tavikservice_host_return_switch, [](std::uint64_t self, CallStatus*) {
            Seen::drop(self);
            // The first 1 says that a value is present, the second is the Bool true, and the 0 is
            // left over. Reading stops with an error although a complete value was already
            // decoded.
            return Seen::answer({1, 1, 0});
        });
        auto r = service.hostReturnSwitch();
        ASSERT_FALSE(r);
        const auto* bridge = std::get_if<BridgeError>(&r.error());
        ASSERT_NE(bridge, nullptr);
        EXPECT_TRUE(std::holds_alternative<BridgeError::incompleteData>(bridge->value));
    }
    {
        // A text result with an ill-formed sequence is repaired, not refused.
        auto guard = substitute(&CoreEntries::tavikservice_google_redirect_uri, [](std::uint64_t self, CallStatus*) {
            Seen::drop(self);
            // 0xFF cannot occur in well-formed UTF-8, so it is replaced by U+FFFD, whose bytes are
            // EF BF BD.
            return Seen::answer({'a', 0xFF, 'b'});
        });
        // The literal is split before the b because b is a hex digit and would otherwise be taken
        // as part of the \xBD escape.
        EXPECT_EQ(service.googleRedirectUri(), "a\xEF\xBF\xBD" "b");
    }
    {
        auto guard = substitute(&CoreEntries::voicesegmenter_push, [](std::uint64_t self, CoreBuffer levels, CallStatus*) {
            CallStatus ignored{};
            ::tavik_free_voicesegmenter(self, &ignored);
            Seen::take(levels);
            // A 1 for present, then eight bytes with the highest first: 0x0140 is 1 * 256 + 64 =
            // 320.
            return Seen::answer({1, 0, 0, 0, 0, 0, 0, 0x01, 0x40});
        });
        auto segmenter = VoiceSegmenter::create();
        EXPECT_EQ(segmenter.push({-1.0f}), std::optional<std::uint64_t>(320));
        // The list crosses as a four-byte count of 1 followed by the float, highest byte first:
        // -1.0f has the bit pattern 0xBF800000.
        EXPECT_EQ(Seen::buffers.at(0), (std::vector<std::uint8_t>{0, 0, 0, 1, 0xBF, 0x80, 0, 0}));
    }
}

TEST_F(BridgeServiceDeathTest, UndecodableResultOfAMethodThatCannotFailEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto service = make();
    EXPECT_DEATH(
        {
            coreEntries().tavikservice_account_cn = [](std::uint64_t self, CallStatus*) {
                Seen::drop(self);
                // The same left-over byte as in the strict-reading test, but accountCn() has no
                // error to return, so the wrapper ends the process with the entry's name and the
                // reason.
                return Seen::answer({1, 1, 0});
            };
            (void)service.accountCn();
        },
        "tavikservice_account_cn: The buffer still has data after lifting its containing value");
    auto session = service.voiceSession("s", "audio/mp4", "m4a", {}, std::make_shared<CountingSegmentListener>());
    EXPECT_DEATH(
        {
            coreEntries().voicesession_submit_segment = [](std::uint64_t self, CoreBuffer segment, CallStatus*) {
                CallStatus ignored{};
                ::tavik_free_voicesession(self, &ignored);
                Seen::take(segment);
                // An optional starts with 0 for absent or 1 for present; a 2 is refused at once,
                // before any value is read.
                return Seen::answer({2});
            };
            (void)session->submitSegment(VoiceSegmentAudio{{1}, 1});
        },
        "voicesession_submit_segment: Unexpected optional tag; should be 0 or 1");
}

}  // namespace
}  // namespace tavik::bind
