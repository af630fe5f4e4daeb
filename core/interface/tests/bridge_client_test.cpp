// The application's side of the boundary against the real core: bindings, the call status and
// what each code becomes, the once-only start-up check (death tests through a substituted core
// entry table), and the callback direction from the core's proxies through the registered tables
// to application objects.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "core/interface/abi/callback_proxy.h"
#include "core/interface/abi/core_buffer.h"
#include "core/interface/abi/entry_frame.h"
#include "core/interface/abi/object_handle.h"
#include "core/interface/client/bindings.h"
#include "core/interface/client/bridge.h"
#include "core/interface/client/callback_tables.h"
#include "core/interface/client/objects.h"
#include "testing/hex.h"

namespace tavik::bind {
namespace {

using tavik::testing::hex;
namespace core = ::tavik::core;

// Copies the bytes and leaves the buffer with its owner, who still has to free it. Null data with
// length 0 gives an empty vector.
std::vector<std::uint8_t> bytesOf(const CoreBuffer& b) { return {b.data, b.data + b.length}; }

// The buffer counts as live until it is released, so a test must pass it to something that
// consumes it or free it itself.
CoreBuffer coreBuffer(const std::vector<std::uint8_t>& bytes) { return makeCoreBufferOrDie(std::span<const std::uint8_t>(bytes)); }

// Counts the buffers handed back through the entry table while it lives.
class FreeCounter {
public:
    // The initializer saves the current entry before the body replaces it. The start-up check runs
    // first so that it is finished before the table is altered.
    FreeCounter() : saved_(coreEntries().buffer_free) {
        ensureCoreBridgeReady();
        frees_ = 0;
        // A lambda without captures converts to the plain function pointer the table holds, which
        // is why the count is static. It still forwards to the real release; otherwise the buffers
        // would stay live and TearDown would fail.
        coreEntries().buffer_free = [](CoreBuffer b, CallStatus* s) {
            ++frees_;
            ::tavik_core_buffer_free(b, s);
        };
    }
    // Without this, later tests would go on calling the counting entry.
    ~FreeCounter() { coreEntries().buffer_free = saved_; }
    int count() const { return frees_; }

private:
    // Shared by all instances and set back to 0 by each constructor, so two counters alive at once
    // would disturb each other.
    static inline std::atomic<int> frees_{0};
    decltype(CoreEntries::buffer_free) saved_;
};

class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The start-up check comes before the baseline is read, so that buffers it might use
        // cannot appear as a difference in TearDown.
        ensureCoreBridgeReady();
        baseline_ = core::abi::live_buffer_count();
    }
    // A buffer a test forgets to release leaves the count above the baseline, so ownership is
    // checked even where a test says nothing about it.
    void TearDown() override { EXPECT_EQ(core::abi::live_buffer_count(), baseline_); }
    std::int64_t baseline_ = 0;
};

// ---- Bindings and the call status --------------------------------------------------------------

TEST_F(BridgeTest, FreeFunctionBindingsCrossBothWays) {
    EXPECT_EQ(routeRecord(Route::cn), "cn");
    EXPECT_EQ(routeParse(std::nullopt), Route::global);
    EXPECT_EQ(routeParse(std::string("cn")), Route::cn);
    // Vectors compare element by element, so this fixes the order of the steps as well as their
    // selection.
    EXPECT_EQ(signOutSteps(false), (std::vector<SignOutStep>{SignOutStep::exchangeMailbox, SignOutStep::voiceClips,
                                                               SignOutStep::inputHistory, SignOutStep::accountViews}));
    EXPECT_TRUE(historyAssistAvailable(std::nullopt, 0));
    // The name goes out and comes back, so changing the spelling in only one of the two directions
    // fails here.
    EXPECT_EQ(cloudProblemFromName(cloudProblemName(CloudProblem::rateLimited)), CloudProblem::rateLimited);
    EXPECT_EQ(cloudProblemOf(ServiceError{ServiceError::Offline{}}), CloudProblem::offline);
    EXPECT_EQ(saveFailureLead({}), std::nullopt);
    // 100 + 2 * 60 = 220.
    EXPECT_DOUBLE_EQ(voiceIdleEndsAt(100.0, 2), 220.0);
}

TEST_F(BridgeTest, StatusTwoBecomesCorePanicAndHandsTheBufferBackOnce) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string message;
    };
    // An empty buffer gives the fixed default text. FF can never occur in UTF-8, so "61 FF 62"
    // becomes "a", the replacement character U+FFFD (EF BF BD), then "b". The valid three-byte
    // sequence E4 BD A0 passes through unchanged.
    const Case cases[] = {
        {{}, "The core library panicked"},
        {hex("61 FF 62"), "a\xEF\xBF\xBD" "b"},
        {hex("E4 BD A0"), "你"},
    };
    FreeCounter frees;
    int expected = 0;
    for (const auto& c : cases) {
        // The status holds the only descriptor of this buffer, and takeStatus has to release it;
        // the test never does.
        CallStatus status{TAVIK_CALL_UNEXPECTED_ERROR, coreBuffer(c.bytes)};
        auto outcome = takeStatus<d::NoError>(status);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(std::get<BridgeError>(outcome.error()), BridgeError(BridgeError::corePanic{c.message}));
        // One more release for each case, the empty buffer included.
        EXPECT_EQ(frees.count(), ++expected);
    }
    // A length without data (which the core never sends) reads as the empty text.
    EXPECT_EQ(corePanicMessage(CoreBuffer{0, 3, nullptr}), "");
}

TEST_F(BridgeTest, StatusOneWithoutDeclaredErrorAndUnknownCodes) {
    FreeCounter frees;
    // These bytes would decode as Offline if ServiceError were declared. With NoError there is
    // nothing to decode them into, so the content is dropped, but the buffer is still released.
    CallStatus one{TAVIK_CALL_ERROR, coreBuffer(hex("00000001"))};
    auto outcome = takeStatus<d::NoError>(one);
    EXPECT_EQ(std::get<BridgeError>(outcome.error()), BridgeError(BridgeError::unexpectedCallError{}));
    EXPECT_EQ(frees.count(), 1);

    // Neither 7 nor -1 is a known status code; the negative one also shows that the code is
    // handled as a signed byte.
    for (std::int8_t code : {std::int8_t{7}, std::int8_t{-1}}) {
        // Keeps a second copy of the descriptor, because the test must free the buffer itself once
        // takeStatus has ignored it.
        const CoreBuffer untouched = coreBuffer(hex("AA"));
        CallStatus status{code, untouched};
        auto other = takeStatus<d::NoError>(status);
        EXPECT_EQ(std::get<BridgeError>(other.error()), BridgeError(BridgeError::unexpectedCallStatusCode{}));
        EXPECT_EQ(frees.count(), 1);  // left alone
        // Goes to the core directly and not through the entry table, so the counter stays at 1 for
        // the second pass of the loop.
        core::abi::free_buffer(untouched);
    }
}

TEST_F(BridgeTest, DeclaredErrorIsDecodedAndAnUnknownCaseIsABridgeError) {
    // Errors start with a four-byte big-endian tag; 1 is Offline, which has no further fields.
    CallStatus offline{TAVIK_CALL_ERROR, coreBuffer(hex("00000001"))};
    auto error = takeStatus<ServiceError>(offline);
    EXPECT_EQ(std::get<ServiceError>(error.error()), ServiceError{ServiceError::Offline{}});

    // 0x63 is tag 99, which ServiceError does not have. The result is then the BridgeError
    // alternative of the outcome, and TearDown shows that the buffer was released on this path
    // too.
    CallStatus unknown{TAVIK_CALL_ERROR, coreBuffer(hex("00000063"))};
    auto bridge = takeStatus<ServiceError>(unknown);
    EXPECT_EQ(std::get<BridgeError>(bridge.error()), BridgeError(BridgeError::unexpectedEnumCase{}));
}

TEST_F(BridgeTest, WrapperCallsLeaveTheReferenceCountAsItWas) {
    auto sink = std::make_shared<core::ResponseSink>();
    {
        // Two counts are in play. handle_of makes a cell that holds one share of the sink, hence a
        // use_count of 2, and the cell separately counts the references to its handle.
        ResponseSink wrapper(ResponseSink::UnsafeFromHandle{}, core::abi::handle_of(sink));
        EXPECT_EQ(sink.use_count(), 2);
        wrapper.start(201);
        EXPECT_FALSE(wrapper.push(Bytes{'o', 'k'}));
        // Each method call uses up one handle reference, so the wrapper has to clone before
        // calling. Had it given away its own, the cell and its share would be gone by now.
        EXPECT_EQ(sink.use_count(), 2);
        EXPECT_EQ(sink->take_response(), (core::HttpResponse{201, {'o', 'k'}}));
        // A clone is the same handle with one more reference, given up on its own.
        const std::uint64_t clone = wrapper.cloneHandle();
        EXPECT_EQ(clone, wrapper.handle());
        // The clone raises the cell's count from 1 to 2 and leaves the sink's use_count alone.
        EXPECT_EQ(core::abi::reference_count<core::ResponseSink>(clone), 2u);
        CallStatus status{};
        ::tavik_free_responsesink(clone, &status);
        // The value in clone can still be used here because the wrapper's own reference keeps the
        // cell alive.
        EXPECT_EQ(core::abi::reference_count<core::ResponseSink>(clone), 1u);
    }
    // The wrapper's destructor gave up the last reference, and the cell dropped its share of the
    // sink with it.
    EXPECT_EQ(sink.use_count(), 1);
    ResponseSink none(ResponseSink::NoHandle{});  // goes without a core call
}

// ---- The start-up check --------------------------------------------------------------------------

struct CheckLog {
    // Static because the logging entries are plain function pointers and cannot carry a log of
    // their own.
    static inline std::vector<std::string> calls;
};

// Starts from the default entries, which call the real core, and overrides two checksums and the
// four registrations. It also clears the log, so build one table, check it and read the log before
// building the next.
CoreEntries loggingEntries() {
    CoreEntries e;
    CheckLog::calls.clear();
    e.checksum_history_entry_actions = [] {
        CheckLog::calls.push_back("checksum history_entry_actions");
        // Flipping the lowest bit guarantees a value that differs from the expected checksum.
        return static_cast<std::uint16_t>(item::history_entry_actions::checksum ^ 1);
    };
    e.checksum_history_feedback_draft = [] {
        CheckLog::calls.push_back("checksum history_feedback_draft");
        // Returns the expected value, so this override only records that it was asked.
        return item::history_feedback_draft::checksum;
    };
    // The registrations are logged and then really carried out, so the matching run below leaves
    // the core with working tables.
    e.init_httptransport = [](const TavikHttpTransportTable* t) { CheckLog::calls.push_back("http"); tavik_init_callback_vtable_httptransport(t); };
    e.init_sessionstore = [](const TavikSessionStoreTable* t) { CheckLog::calls.push_back("store"); tavik_init_callback_vtable_sessionstore(t); };
    e.init_transcriptlistener = [](const TavikTranscriptListenerTable* t) { CheckLog::calls.push_back("transcript"); tavik_init_callback_vtable_transcriptlistener(t); };
    e.init_voicesegmentlistener = [](const TavikVoiceSegmentListenerTable* t) { CheckLog::calls.push_back("segment"); tavik_init_callback_vtable_voicesegmentlistener(t); };
    return e;
}

// coreBridgeCheck takes the table as an argument and reports by its return value: 0 for a match, 1
// for the contract version, 2 for a checksum. Mismatches can therefore be tried without ending the
// process.
TEST(StartupCheckTest, StopsAtTheFirstDifferenceAndRegistersOnlyAMatchingCore) {
    CoreEntries version = loggingEntries();
    // The core reports 30, so 29 differs. The empty log shows that neither the logged checksums
    // nor a registration was reached.
    version.contract_version = [] { return 29u; };
    EXPECT_EQ(coreBridgeCheck(version), 1);
    EXPECT_THAT(CheckLog::calls, ::testing::IsEmpty());

    CoreEntries checksum = loggingEntries();
    EXPECT_EQ(coreBridgeCheck(checksum), 2);
    // The first item matched (real entry), the second differed; nothing after it was asked.
    EXPECT_THAT(CheckLog::calls, ::testing::ElementsAre("checksum history_entry_actions"));

    // With the real entry put back, the first checksum matches and leaves no log line. The log
    // therefore starts at the second item and goes on to the four registrations in their fixed
    // order.
    CoreEntries matching = loggingEntries();
    matching.checksum_history_entry_actions = &::tavik_checksum_history_entry_actions;
    EXPECT_EQ(coreBridgeCheck(matching), 0);
    EXPECT_THAT(CheckLog::calls, ::testing::ElementsAre("checksum history_feedback_draft", "http", "store", "transcript", "segment"));
}

TEST(StartupCheckDeathTest, MismatchedCoreEndsTheProcessAtTheFirstCall) {
    // The threadsafe style starts the test program anew for each death statement. The once-only
    // check has then not yet run in the child, even if earlier tests ran it in the parent, and the
    // substituted entries take effect.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The table is changed only in the child, so the parent keeps its real entries. Making a
    // buffer is enough to set off the check.
    EXPECT_DEATH(
        {
            coreEntries().contract_version = [] { return 29u; };
            (void)makeCoreBuffer({});
        },
        "TavikImeCore contract version mismatch: try cleaning and rebuilding your project");
    // The changed checksum belongs to an item other than the one called: the first call compares
    // the whole interface, not just its own entry.
    EXPECT_DEATH(
        {
            coreEntries().checksum_voice_idle_minutes = [] { return static_cast<std::uint16_t>(item::voice_idle_minutes::checksum + 1); };
            (void)routeRecord(Route::cn);
        },
        "TavikImeCore API checksum mismatch: try cleaning and rebuilding your project");
}

TEST(StartupCheckDeathTest, ConcurrentFirstCallsRunTheCheckOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Static so that the lambdas below can count without captures and still convert to function
    // pointers.
    static std::atomic<int> versions{0};
    static std::atomic<int> registrations{0};
    // The latch holds both threads until each has arrived, so their first calls compete for the
    // check. The counters change only in the child, whose exit code is the way to report them: 0
    // if the version was asked once and the tables were registered once.
    EXPECT_EXIT(
        {
            coreEntries().contract_version = [] { ++versions; return ::tavik_contract_version(); };
            coreEntries().init_voicesegmentlistener = [](const TavikVoiceSegmentListenerTable* t) {
                ++registrations;
                ::tavik_init_callback_vtable_voicesegmentlistener(t);
            };
            std::latch start(2);
            auto first = [&] { start.arrive_and_wait(); (void)voiceClipMaxSeconds(); };
            std::thread a(first);
            std::thread b(first);
            a.join();
            b.join();
            std::exit(versions == 1 && registrations == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The code alone decides here; the rest of the status is zero and carries no buffer.
TEST(StartupCheckDeathTest, CancelledCallEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            CallStatus status{};
            status.code = TAVIK_CALL_CANCELLED;
            (void)takeStatus<d::NoError>(status);
        },
        "Cancellation not supported yet");
}

// ---- The callback direction ----------------------------------------------------------------------

class FakeTransport : public HttpTransport {
public:
    // The URL selects the outcome: "offline" gives a declared TransportError, "other" a failure
    // outside the declared type, and anything else a 204 response.
    base::Result<HttpResponse, CallbackFailure<TransportError>> send(const HttpRequest& request) override {
        lastUrl = request.url;
        if (request.url == "offline") return base::failure(TransportError{TransportError::Offline{"x"}});
        if (request.url == "other") return base::failure(OtherFailure{"disk on fire"});
        return HttpResponse{204, {'o', 'k'}};
    }
    base::Result<void, CallbackFailure<TransportError>> sendStreaming(const HttpRequest&,
                                                                      std::shared_ptr<ResponseSinkProtocol> sink) override {
        // Answers before returning and keeps no copy of the sink. A stored copy would hold on to
        // the core's sink after the call, and the streaming test expects that share to be gone.
        sink->start(200);
        (void)sink->push(Bytes{'a'});
        return {};
    }
    // Only adds up the requested time, so tests don't wait.
    void sleepMs(std::uint64_t ms) override { slept += ms; }

    std::string lastUrl;
    std::uint64_t slept = 0;
};

// Keeps the tokens in memory and records what arrived, so a test can compare both ends of the
// boundary.
class FakeStore : public SessionStore {
public:
    std::optional<SessionTokens> load() override { return tokens; }
    void save(const SessionTokens& t) override { ++saves; tokens = t; }
    void clear() override { tokens.reset(); }
    void notify() override { ++notices; }
    // A fixed time lets the answer be compared exactly.
    std::int64_t nowMs() override { return 1234; }
    // The answer is the same for every user; lastUser shows whether the argument arrived intact.
    bool aiProcessingAllowed(const std::string& userId) override {
        lastUser = userId;
        return true;
    }
    std::string timeZone() override { return "Asia/Shanghai"; }

    std::optional<SessionTokens> tokens;
    std::string lastUser;
    int saves = 0;
    int notices = 0;
};

// Only the URL varies, since that is what FakeTransport looks at.
core::HttpRequest coreRequest(std::string url) { return core::HttpRequest{"GET", std::move(url), {}, {}, 1000}; }

TEST(HandleMapTest, HandlesAreOddNeverReusedAndClonesShareTheObject) {
    HandleMap<SessionStore> map;
    auto store = std::make_shared<FakeStore>();
    // Handles start at 1 and go up by 2, and inserting and cloning draw on the same sequence: 1,
    // 3, then 5 for the clone.
    EXPECT_EQ(map.insert(store), 1u);
    EXPECT_EQ(map.insert(std::make_shared<FakeStore>()), 3u);
    EXPECT_EQ(map.clone(1).value(), 5u);
    EXPECT_EQ(map.get(5).value(), store);
    // Removing handle 1 ends that entry only; handle 5 keeps its own share of the store.
    EXPECT_EQ(map.remove(1).value(), store);
    EXPECT_EQ(map.get(1).error(), BridgeError(BridgeError::unexpectedStaleHandle{}));
    // Handle 1 is free but the sequence goes on to 7, so an old handle cannot come to mean a newer
    // object.
    EXPECT_EQ(map.insert(store), 7u);
}

TEST_F(BridgeTest, TransportErrorOfflineCrossesAsNineBytesAndReachesTheCoreUnchanged) {
    auto transport = std::make_shared<FakeTransport>();
    // The map now shares ownership of the transport. The handle stays valid until the proxy made
    // below is dropped.
    const std::uint64_t handle = handleMapInsert<HttpTransport>(transport);

    CallStatus status{};
    CoreBuffer answer{};
    // Calls the table entry the way the core would. The entry consumes the lowered request, so the
    // test frees only what it gets back.
    httpTransportTable().send(handle, core::abi::lower_value<core::HttpRequest>(coreRequest("offline")), &answer, &status);
    EXPECT_EQ(status.code, TAVIK_CALL_ERROR);
    // Tag 1 for Offline, text length 1, then 78 for "x": 4 + 4 + 1 = 9 bytes.
    EXPECT_EQ(bytesOf(status.errorBuffer), hex("00000001 00000001 78"));
    core::abi::free_buffer(status.errorBuffer);

    // The proxy takes over the handle, so the test must not release it as well.
    auto proxy = core::abi::make_callback_proxy<core::HttpTransport>(handle);
    EXPECT_EQ(proxy->send(coreRequest("offline")).error(), (core::TransportError{core::TransportError::Offline{"x"}}));
    // A failure outside the declared type has no case of its own in the core, so its text arrives
    // inside Failed.
    EXPECT_EQ(proxy->send(coreRequest("other")).error(), (core::TransportError{core::TransportError::Failed{"disk on fire"}}));
    EXPECT_EQ(proxy->send(coreRequest("fine")).value(), (core::HttpResponse{204, {'o', 'k'}}));
    proxy->sleep_ms(30);
    EXPECT_EQ(transport->slept, 30u);

    // Dropping the proxy releases its handle, once.
    proxy.reset();
    EXPECT_EQ(callbackObjectForHandle<HttpTransport>(handle).error(), BridgeError(BridgeError::unexpectedStaleHandle{}));
}

TEST_F(BridgeTest, StaleHandleFailsTheSendAndHandsTheArgumentBack) {
    const std::string stale = "The object in the handle map has been dropped already";
    CallStatus status{};
    CoreBuffer answer{};
    // No insert in these tests reaches 999, so the lookup fails before any transport is called.
    // The request buffer must still be released, which TearDown checks.
    httpTransportTable().send(999, core::abi::lower_value<core::HttpRequest>(coreRequest("x")), &answer, &status);
    EXPECT_EQ(status.code, TAVIK_CALL_UNEXPECTED_ERROR);
    EXPECT_EQ(std::string(status.errorBuffer.data, status.errorBuffer.data + status.errorBuffer.length), stale);
    core::abi::free_buffer(status.errorBuffer);

    // Through a proxy, the core sees a failed request carrying that text (the proxy's own
    // release of the unknown handle only writes a line).
    ::testing::internal::CaptureStdout();
    {
        // Its destructor writes the expected line, so the proxy has to go out of scope before the
        // captured output is read.
        auto proxy = core::abi::make_callback_proxy<core::HttpTransport>(997);
        EXPECT_EQ(proxy->send(coreRequest("x")).error(), (core::TransportError{core::TransportError::Failed{stale}}));
    }
    EXPECT_THAT(::testing::internal::GetCapturedStdout(), ::testing::HasSubstr("HttpTransport: handle 997 is missing in the release entry"));
}

TEST_F(BridgeTest, StreamingSendHandsTheTransportASinkThatReleasesOnce) {
    auto transport = std::make_shared<FakeTransport>();
    // The proxy is the sole owner of this handle and gives it up at the end of the test.
    auto proxy = core::abi::make_callback_proxy<core::HttpTransport>(handleMapInsert<HttpTransport>(transport));
    auto sink = std::make_shared<core::ResponseSink>();
    ASSERT_TRUE(proxy->send_streaming(coreRequest("s"), sink));
    // The sink went out as a handle with a share of its own. Back at 1, that share was given up
    // when the transport let go of its wrapper.
    EXPECT_EQ(sink.use_count(), 1);
    EXPECT_EQ(sink->take_response(), (core::HttpResponse{200, {'a'}}));
}

TEST_F(BridgeTest, SessionStoreAnswersCrossTheBoundary) {
    auto store = std::make_shared<FakeStore>();
    auto proxy = core::abi::make_callback_proxy<core::SessionStore>(handleMapInsert<SessionStore>(store));
    EXPECT_EQ(proxy->load(), std::nullopt);
    // The negative number shows that the sign survives the crossing.
    const core::SessionTokens tokens{"r", "a", -5, "u", "s", "e@x", core::SessionIssuer::Native};
    proxy->save(tokens);
    // The tokens have now been encoded and decoded in both directions, so a field swapped or lost
    // on one side would show here.
    EXPECT_EQ(proxy->load(), tokens);
    EXPECT_EQ(proxy->now_ms(), 1234);
    EXPECT_EQ(proxy->time_zone(), "Asia/Shanghai");
    EXPECT_TRUE(proxy->ai_processing_allowed("user-1"));
    EXPECT_EQ(store->lastUser, "user-1");
    proxy->notify();
    proxy->clear();
    EXPECT_EQ(store->notices, 1);
    EXPECT_EQ(store->tokens, std::nullopt);
}

TEST_F(BridgeTest, SessionStoreEntriesWriteTheirAnswerBytes) {
    auto store = std::make_shared<FakeStore>();
    const std::uint64_t handle = handleMapInsert<SessionStore>(store);
    const auto& table = sessionStoreTable();

    CallStatus status{};
    CoreBuffer loaded{};
    table.load(handle, &loaded, &status);
    // An absent optional is the single byte 0, with nothing after it.
    EXPECT_EQ(bytesOf(loaded), hex("00"));
    core::abi::free_buffer(loaded);

    // Starts at a value the entry would not write, so the 1 below has to come from the call.
    std::int8_t allowed = 7;
    // C3 opens a two-byte sequence that never ends, so it is replaced by U+FFFD and the call still
    // goes through.
    table.ai_processing_allowed(handle, core::abi::make_buffer(std::span<const std::uint8_t>(hex("61 C3"))), &allowed, &status);
    EXPECT_EQ(allowed, 1);
    EXPECT_EQ(store->lastUser, "a\xEF\xBF\xBD");

    // Tokens followed by one byte too many: not decoded, the store is not called.
    auto tokens = core::encode_value(core::SessionTokens{"r", "a", 1, "u", "s", "e", core::SessionIssuer::OAuth}).value();
    tokens.push_back(0);
    std::uint8_t nothing = 0;
    // The argument must be used up to its last byte. One left over fails the call before save is
    // reached, and the argument buffer is released all the same.
    table.save(handle, core::abi::make_buffer(std::span<const std::uint8_t>(tokens)), &nothing, &status);
    EXPECT_EQ(status.code, TAVIK_CALL_UNEXPECTED_ERROR);
    EXPECT_EQ(std::string(status.errorBuffer.data, status.errorBuffer.data + status.errorBuffer.length),
              "The buffer still has data after lifting its containing value");
    core::abi::free_buffer(status.errorBuffer);
    EXPECT_EQ(store->saves, 0);
    // No proxy owns this handle, so the test releases it through the table itself.
    table.release(handle);
}

TEST_F(BridgeTest, ListenersAreCalledThroughTheirTables) {
    struct Transcripts : TranscriptListener {
        void onTranscript(const std::string& text) override { texts.push_back(text); }
        std::vector<std::string> texts;
    };
    struct Stops : VoiceSegmentListener {
        void onStopped() override { ++stops; }
        int stops = 0;
    };
    auto transcripts = std::make_shared<Transcripts>();
    auto stops = std::make_shared<Stops>();
    // The temporary proxy lives until the end of the statement: it makes the call and then
    // releases its handle.
    core::abi::make_callback_proxy<core::TranscriptListener>(handleMapInsert<TranscriptListener>(transcripts))->on_transcript("你好");
    core::abi::make_callback_proxy<core::VoiceSegmentListener>(handleMapInsert<VoiceSegmentListener>(stops))->on_stopped();
    EXPECT_THAT(transcripts->texts, ::testing::ElementsAre("你好"));

    // A clone is another handle for the same object, released on its own.
    const std::uint64_t handle = handleMapInsert<TranscriptListener>(transcripts);
    const std::uint64_t clone = transcriptListenerTable().clone(handle);
    EXPECT_EQ(clone % 2, 1u);
    EXPECT_NE(clone, handle);
    // This proxy releases the clone as it goes, and the next line shows that the original handle
    // still works.
    core::abi::make_callback_proxy<core::TranscriptListener>(clone)->on_transcript("再见");
    core::abi::make_callback_proxy<core::TranscriptListener>(handle)->on_transcript("!");
    EXPECT_THAT(transcripts->texts, ::testing::ElementsAre("你好", "再见", "!"));
    // All three handles are released, which leaves the local pointer as the only owner.
    EXPECT_EQ(transcripts.use_count(), 1);
    EXPECT_EQ(stops->stops, 1);
}

TEST(CallbackDeathTest, FailuresOfNonTransportCallbacksEndTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In the fresh child no first call has registered the tables yet, so making the proxy already
    // fails.
    EXPECT_DEATH((void)core::abi::make_callback_proxy<core::SessionStore>(1), "SessionStore callback table pointer was never set");
    // Here the tables are registered but the handle is unknown. now_ms declares no error through
    // which the core could be told, so the process ends, whereas a transport send returns the
    // failure.
    EXPECT_DEATH(
        {
            ensureCoreBridgeReady();
            auto proxy = core::abi::make_callback_proxy<core::SessionStore>(12345);
            (void)proxy->now_ms();
        },
        "Callback interface failure: The object in the handle map has been dropped already");
}

}  // namespace
}  // namespace tavik::bind

namespace tavik::bind {
namespace {

TEST_F(BridgeTest, ConstructedObjectsWorkThroughTheirWrappers) {
    VoiceSegmenter segmenter = VoiceSegmenter::create();
    EXPECT_NE(segmenter.handle(), 0u);
    EXPECT_EQ(segmenter.push(std::vector<float>(10, -60.0f)), std::nullopt);
    EXPECT_FALSE(segmenter.tailWorthSending());
    // Moving hands over the handle and leaves 0 behind. If both wrappers kept it, both would
    // release the same reference.
    VoiceSegmenter moved = std::move(segmenter);
    EXPECT_EQ(segmenter.handle(), 0u);
    EXPECT_NE(moved.handle(), 0u);
}

}  // namespace
}  // namespace tavik::bind

// An operation that declares ServiceError and takes a callback object and a core object, declared
// on both sides as the service's methods will be, to run the whole path of such a call.
namespace tavik::core::abi {
// Has to agree with the item of the same name in tavik::bind in result, error and the order and
// kind of parameters, because handles cross as bare integers that don't show a mix-up.
struct ListenItem {
    static constexpr auto family = description::Family::Free;
    static constexpr std::string_view entry = "listen";
    using Result = description::Ret<std::string, description::Kind::BUF>;
    using Error = ServiceError;
    using Params = description::ParamList<
        description::Param<description::Callback<TranscriptListener>, description::Kind::HANDLE, "listener">,
        description::Param<description::Object<ResponseSink>, description::Kind::HANDLE, "sink">>;
};
// run_entry turns the two handles into objects, runs the lambda and writes either the text or the
// encoded error.
CoreBuffer listen_entry(std::uint64_t listener, std::uint64_t sink, CallStatus* status) {
    return run_entry<ListenItem>(
        status,
        [](std::shared_ptr<TranscriptListener> l, std::shared_ptr<ResponseSink> s) -> base::Result<std::string, ServiceError> {
            l->on_transcript("heard");
            s->start(500);
            // At least three shares exist during the call: the test's coreSink, the handle's cell
            // and s. The error branch is therefore taken, and the "ok" result would mean that a
            // share was missing.
            if (s.use_count() > 2) return base::failure(ServiceError{ServiceError::RateLimited{30}});
            return std::string("ok");
        },
        listener, sink);
}
}  // namespace tavik::core::abi

namespace tavik::bind {
namespace {

struct ListenItem {
    static constexpr auto family = d::Family::Free;
    static constexpr std::string_view entry = "listen";
    using Result = d::Ret<std::string, d::Kind::BUF>;
    using Error = ServiceError;
    using Params = d::ParamList<d::Param<d::Callback<TranscriptListener>, d::Kind::HANDLE, "listener">,
                                d::Param<d::Object<ResponseSink>, d::Kind::HANDLE, "sink">>;
};

}  // namespace

// A specialization has to stand in the namespace of its template, so the unnamed namespace is
// closed before it. It must also come before the first callFree with this item.
template <>
struct EntryOf<ListenItem> {
    static constexpr auto entry = &core::abi::listen_entry;
};

namespace {

TEST_F(BridgeTest, CallWithCallbackAndObjectArgumentsAndADeclaredError) {
    struct Transcripts : TranscriptListener {
        void onTranscript(const std::string& text) override { texts.push_back(text); }
        std::vector<std::string> texts;
    };
    auto listener = std::make_shared<Transcripts>();
    auto coreSink = std::make_shared<core::ResponseSink>();
    // The wrapper keeps its own reference for the whole test; the call below uses up another one.
    ResponseSink sink(ResponseSink::UnsafeFromHandle{}, core::abi::handle_of(coreSink));

    auto outcome = callFree<ListenItem>(nullptr, std::shared_ptr<TranscriptListener>(listener), sink);
    ASSERT_FALSE(outcome);
    // The 30 shows that the error's field crossed along with its tag.
    EXPECT_EQ(std::get<ServiceError>(outcome.error()), ServiceError{ServiceError::RateLimited{30}});
    EXPECT_THAT(listener->texts, ::testing::ElementsAre("heard"));
    // The core gave up the listener's handle and the sink's call reference when the call ended.
    EXPECT_EQ(listener.use_count(), 1);
    // coreSink and the cell behind the wrapper make two; a third would be a share the call failed
    // to give back.
    EXPECT_EQ(coreSink.use_count(), 2);
    // The status set before the failure stays: returning an error does not undo what the operation
    // did to the sink.
    EXPECT_EQ(coreSink->take_response().status, 500);
}

}  // namespace
}  // namespace tavik::bind
