// The request executor against the scripted transport: request sequence, headers, waits.
#include "core/service/executor.h"

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>

#include "core/service/tests/service_fixture.h"
#include "core/service/transcribe/problem.h"

namespace tavik::core::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Checks what send_request puts on the wire, when it sends again and how long it waits in between.
// Each test scripts the transport's answers in order, makes the call with a path, options, a
// timeout and a number of attempts, and then reads the recorded requests and sleeps. Most tests
// sign in first, because without a session nothing is sent. The cases run from request building
// through the region hint, token refresh and reply reading to streamed replies, and end with the
// thin wrappers over the executor.
class ExecutorTest : public ServiceTest {
protected:
    RequestOptions json_options(std::string body = "{}") {
        RequestOptions o;
        o.body = base::to_bytes(body);
        o.content_type = "application/json";
        return o;
    }
    // One flag per request in sending order, true where the region header was present, which makes
    // the dropping of the hint visible.
    std::vector<bool> region_flags() {
        std::vector<bool> out;
        for (const auto& r : transport->requests()) out.push_back(testing::header_value(r, "x-region").has_value());
        return out;
    }
};

TEST_F(ExecutorTest, WithoutSessionSendsNothing) {
    auto r = send_request(core, "rest/v1/rpc/x", json_options(), 15000, 4);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), errors::not_signed_in());
    // Events hold both requests and sleeps, so an empty list rules out a wait as well as a
    // request.
    EXPECT_THAT(transport->events(), IsEmpty());
}

TEST_F(ExecutorTest, BuildsThePostWithHeadersInOrder) {
    auto s = sign_in();
    transport->queue("POST", url("rest/v1/keyboard_recall_space?on_conflict=user_id,workspace_id"),
                     ScriptedAnswer::reply(201));
    RequestOptions o = json_options(R"([{"enabled":true}])");
    o.idempotency_key = "idem-1";
    o.prefer = "resolution=merge-duplicates,return=minimal";
    o.region = "eu-1";
    auto r = send_request(core, "rest/v1/keyboard_recall_space?on_conflict=user_id,workspace_id", o, 15000, 4);
    ASSERT_TRUE(r.ok());
    // The result has two layers: the outer one tells failure from success, the inner optional is
    // empty for "not found". A success with an empty body is neither; it reads as JSON null.
    EXPECT_EQ(**r, Json(nullptr));
    auto reqs = transport->requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].url, "https://api.example.test/rest/v1/keyboard_recall_space?on_conflict=user_id,workspace_id");
    EXPECT_EQ(reqs[0].timeout_ms, 15000u);
    EXPECT_EQ(testing::body_text(reqs[0]), R"([{"enabled":true}])");
    // Compared as an ordered list, so moving, adding or dropping a header in the executor fails
    // here.
    EXPECT_THAT(testing::header_lines(reqs[0]),
                ElementsAre("apikey: anon-key", "Content-Type: application/json", "Authorization: Bearer " + s.access_token,
                            "X-Idempotency-Key: idem-1", "Prefer: resolution=merge-duplicates,return=minimal",
                            "x-region: eu-1"));
}

// The path is compared as a whole, query included: "?x=1" is enough to lose the default region.
TEST_F(ExecutorTest, DefaultRegionOnlyForTheExactAssistPath) {
    sign_in();
    transport->queue("POST", url("functions/v1/keyboard_assist"), ScriptedAnswer::json(200, "{}"));
    transport->queue("POST", url("functions/v1/keyboard_assist?x=1"), ScriptedAnswer::json(200, "{}"));
    ASSERT_TRUE(send_request(core, "functions/v1/keyboard_assist", json_options(), 30000, 4).ok());
    ASSERT_TRUE(send_request(core, "functions/v1/keyboard_assist?x=1", json_options(), 30000, 4).ok());
    auto reqs = transport->requests();
    EXPECT_EQ(testing::header_value(reqs[0], "x-region"), "ap-southeast-1");
    EXPECT_EQ(testing::header_value(reqs[1], "x-region"), std::nullopt);
}

// With one attempt allowed there is no room for the resend without the region header, so the
// transport's failure is returned as it is.
TEST_F(ExecutorTest, SingleAttemptReturnsTransportFailureWithoutRegionlessResend) {
    sign_in();
    transport->queue("POST", url("functions/v1/keyboard_assist"), ScriptedAnswer::failed("idle timeout"));
    auto r = send_request(core, "functions/v1/keyboard_assist", json_options(), 10000, 1);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), errors::unavailable(true, "idle timeout"));
    EXPECT_EQ(transport->requests().size(), 1u);
    EXPECT_THAT(transport->sleeps(), IsEmpty());
}

// The first failure of a hinted request is answered by an immediate resend without the hint. That
// resend uses up one of the four attempts.
TEST_F(ExecutorTest, TransportFailureDropsTheHintThenBacksOffFromFiveHundred) {
    sign_in();
    for (int i = 0; i < 4; ++i)
        transport->queue("POST", url("functions/v1/keyboard_assist"), ScriptedAnswer::failed("reset " + std::to_string(i)));
    auto r = send_request(core, "functions/v1/keyboard_assist", json_options(), 30000, 4);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), errors::unavailable(true, "reset 3"));  // the last attempt's error
    EXPECT_THAT(region_flags(), ElementsAre(true, false, false, false));
    // Two attempts have been made before the first wait, so it is 500 × 2 = 1000, then 500 × 3 =
    // 1500.
    EXPECT_THAT(transport->sleeps(), ElementsAre(1000u, 1500u));  // 500 × attempts made; none before the resend
    auto ev = transport->events();
    // Four requests and two sleeps.
    ASSERT_EQ(ev.size(), 6u);
    EXPECT_EQ(ev[1].kind, testing::ScriptedTransport::Event::Kind::request);  // resent at once
}

// A gateway status drops the hint just as a transport failure does, but the waits grow from the
// base that classify gives for the status.
TEST_F(ExecutorTest, GatewayErrorsDropTheHintThenRetryWithStatusBackoff) {
    sign_in();
    transport->queue("POST", url("functions/v1/keyboard_assist"), ScriptedAnswer::reply(503));
    transport->queue("POST", url("functions/v1/keyboard_assist"), ScriptedAnswer::reply(503));
    transport->queue("POST", url("functions/v1/keyboard_assist"), ScriptedAnswer::reply(504));
    transport->queue("POST", url("functions/v1/keyboard_assist"), ScriptedAnswer::json(200, R"({"ok":true})"));
    auto r = send_request(core, "functions/v1/keyboard_assist", json_options(), 30000, 4);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(**r, Json::parse(R"({"ok":true})"));
    EXPECT_THAT(region_flags(), ElementsAre(true, false, false, false));
    // The base is 800: 800 × 2 = 1600 after the second attempt and 800 × 3 = 2400 after the third.
    // The free resend has no wait of its own.
    EXPECT_THAT(transport->sleeps(), ElementsAre(1600u, 2400u));
}

// A 401 leads to one token refresh and one resend with the new token. This resend is not charged
// to the attempts, which is why a limit of 1 still succeeds.
TEST_F(ExecutorTest, ForcedRefreshAfter401ThenSuccess) {
    auto s = sign_in("u1", "r1");
    const std::string fresh = user_jwt("u1", "r2");
    transport->queue("POST", url("rest/v1/rpc/f"), ScriptedAnswer::reply(401));
    transport->queue("POST", token_url(), ScriptedAnswer::json(200, token_reply(fresh, "r2")));
    transport->queue("POST", url("rest/v1/rpc/f"), ScriptedAnswer::json(200, "[1]"));
    auto r = send_request(core, "rest/v1/rpc/f", json_options(), 15000, 1);  // forced resend even with 1 attempt
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(**r, Json::parse("[1]"));
    auto reqs = transport->requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[1].url, token_url());
    // The refresh spends the stored token r1; the reply brings r2.
    EXPECT_EQ(testing::body_text(reqs[1]), "grant_type=refresh_token&refresh_token=r1&client_id=client-1");
    EXPECT_EQ(testing::header_value(reqs[2], "Authorization"), "Bearer " + fresh);
    // The new refresh token must be saved, or the next refresh would present the spent one.
    EXPECT_EQ(store->load()->refresh_token, "r2");
}

// The refresh happens once per call. A 401 that persists with the new token is classified, so the
// requests are call, refresh, call and then nothing more.
TEST_F(ExecutorTest, Second401IsClassified) {
    sign_in();
    transport->queue("POST", url("rest/v1/rpc/f"), ScriptedAnswer::reply(401));
    transport->queue("POST", token_url(), ScriptedAnswer::json(200, token_reply(user_jwt("u1", "r2"), "r2")));
    transport->queue("POST", url("rest/v1/rpc/f"), ScriptedAnswer::reply(401));
    auto r = send_request(core, "rest/v1/rpc/f", json_options(), 15000, 4);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), errors::rejected("换过令牌仍是 401"));
    EXPECT_EQ(transport->requests().size(), 3u);
}

// The code in the body overrides the usual handling of 401: no refresh is tried, the session is
// cleared, and the files kept for that user in the outbox go with it.
TEST_F(ExecutorTest, DeviceSignedOutClearsTheSessionFiles) {
    sign_in();
    std::filesystem::create_directories(core.config.outbox_dir);
    std::ofstream(std::filesystem::path(core.config.outbox_dir) / "consent.json") << "{}";
    std::ofstream(std::filesystem::path(core.config.outbox_dir) / "save-a.json") << "{}";
    transport->queue("POST", url("rest/v1/rpc/f"), ScriptedAnswer::json(401, R"({"code":"KEYBOARD_DEVICE_SIGNED_OUT"})"));
    auto r = send_request(core, "rest/v1/rpc/f", json_options(), 15000, 4);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), errors::device_signed_out());
    EXPECT_EQ(store->load(), std::nullopt);
    EXPECT_EQ(store->clears(), 1);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(core.config.outbox_dir) / "consent.json"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(core.config.outbox_dir) / "save-a.json"));
    // A second request here would mean that a refresh was attempted for a device already signed
    // out.
    EXPECT_EQ(transport->requests().size(), 1u);
}

// "Not found" is a success with an empty inner optional, which leaves it to the caller to word the
// error. It is recognised in two ways: by status 404, whatever the body says, and by the code
// PGRST202 under another status.
TEST_F(ExecutorTest, NotFoundOutcomes) {
    sign_in();
    // With a 503 this code would be retried; the 404 is looked at first and ends the call.
    transport->queue("POST", url("rest/v1/rpc/a"), ScriptedAnswer::json(404, R"({"code":"KEYBOARD_PROCESSING"})"));
    transport->queue("POST", url("rest/v1/rpc/b"), ScriptedAnswer::json(400, R"({"code":"PGRST202","message":"x"})"));
    auto a = send_request(core, "rest/v1/rpc/a", json_options(), 15000, 4);
    auto b = send_request(core, "rest/v1/rpc/b", json_options(), 15000, 4);
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(*a, std::nullopt);
    EXPECT_EQ(*b, std::nullopt);
    EXPECT_THAT(transport->sleeps(), IsEmpty());
}

// An empty 200 is a valid reply, while a 200 with text that is not JSON is a failure marked
// retryable.
TEST_F(ExecutorTest, SuccessBodies) {
    sign_in();
    transport->queue("POST", url("p"), ScriptedAnswer::reply(200));
    transport->queue("POST", url("p"), ScriptedAnswer::reply(200, "ok"));
    auto empty = send_request(core, "p", json_options(), 15000, 4);
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(**empty, Json(nullptr));
    auto bad = send_request(core, "p", json_options(), 15000, 4);
    ASSERT_FALSE(bad.ok());
    auto* u = std::get_if<ServiceError::Unavailable>(&bad.error().value);
    ASSERT_NE(u, nullptr);
    EXPECT_TRUE(u->retryable);
    EXPECT_THAT(u->detail, StartsWith("响应不是 JSON："));
    // Details may be shown or logged, so the parser's message must not carry reply content along.
    EXPECT_EQ(u->detail.find("ok"), std::string::npos);  // never quotes the body
}

// A repeated member is valid to a lax JSON reader, which would quietly keep one of the two values.
// It is reported under its own wording, different from the one for text that is not JSON.
TEST_F(ExecutorTest, RepeatedMemberIsAMalformedReplyNotAnUnreadableOne) {
    sign_in();
    const std::string twice = R"({"note_id":"n1","note_id":"n2"})";
    auto streamed = json_options();
    streamed.sink = std::make_shared<ResponseSink>();
    // Runs the same body once as a plain reply and once through a sink, since the two are read on
    // different routes and must agree.
    for (const RequestOptions& o : {json_options(), streamed}) {
        transport->queue("POST", url("p"), o.sink ? ScriptedAnswer::stream(200, {twice}) : ScriptedAnswer::reply(200, twice));
        auto r = send_request(core, "p", o, 15000, 4);
        ASSERT_FALSE(r.ok());
        auto* u = std::get_if<ServiceError::Unavailable>(&r.error().value);
        ASSERT_NE(u, nullptr);
        EXPECT_TRUE(u->retryable);
        EXPECT_THAT(u->detail, StartsWith("响应缺字段："));
        EXPECT_EQ(u->detail.find("note_id"), std::string::npos);  // member names are content too
    }
    // The error is marked retryable for the caller, yet the executor itself stops after one
    // attempt although four were allowed.
    EXPECT_THAT(transport->sleeps(), IsEmpty());  // not retried
}

// Status 202 goes through the status rules like a temporary failure, and its body is not taken as
// a result.
TEST_F(ExecutorTest, AcceptedIsNotSuccess) {
    sign_in();
    for (int i = 0; i < 4; ++i) transport->queue("POST", url("p"), ScriptedAnswer::reply(202));
    auto r = send_request(core, "p", json_options(), 15000, 4);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), errors::unavailable(true, "HTTP 202"));
    // This path has no region hint, so there is no free resend: four attempts have three waits,
    // 800 × 1, × 2 and × 3.
    EXPECT_THAT(transport->sleeps(), ElementsAre(800u, 1600u, 2400u));
}

TEST_F(ExecutorTest, RateLimitedWithoutRetryAfter) {
    sign_in();
    const std::string body = R"({"code":"KEYBOARD_RATE_LIMITED"})";
    transport->queue("POST", url("p"), ScriptedAnswer::json(429, body));
    RequestOptions once = json_options();
    // Turns off the waiting for 429 alone; the error stays retryable, so the caller can decide
    // when to ask again.
    once.no_retry_on_429 = true;
    auto r = send_request(core, "p", once, 15000, 4);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), errors::unavailable(true, "KEYBOARD_RATE_LIMITED"));
    EXPECT_THAT(transport->sleeps(), IsEmpty());

    for (int i = 0; i < 4; ++i) transport->queue("POST", url("p"), ScriptedAnswer::json(429, body));
    auto retried = send_request(core, "p", json_options(), 15000, 4);
    ASSERT_FALSE(retried.ok());
    // Sleeps accumulate over the test. The first call added none, so these three belong to the
    // second: 2000 × 1, × 2 and × 3.
    EXPECT_THAT(transport->sleeps(), ElementsAre(2000u, 4000u, 6000u));
}

TEST_F(ExecutorTest, StreamedEventsAreMerged) {
    sign_in();
    auto sink = std::make_shared<ResponseSink>();
    RequestOptions o = json_options();
    o.sink = sink;
    // The chunk borders fall inside an event on purpose: the blank line that ends the first event
    // and the JSON of the second are both split. The last event has no closing blank line and
    // still counts when the stream ends.
    transport->queue("POST", url("p"),
                     ScriptedAnswer::stream(200, {"event: transcript\ndata: {\"a\":1}\n", "\nevent: tidy\ndata: {\"a\":2,",
                                                  "\"b\":3}"}));
    auto r = send_request(core, "p", o, 15000, 4);
    ASSERT_TRUE(r.ok());
    // Objects are merged member by member in order of arrival: the later "a" replaces 1 with 2,
    // and "b" is added.
    EXPECT_EQ(**r, Json::parse(R"({"a":2,"b":3})"));

    // Both events hold valid JSON, but an array and a string have no members to merge, so they
    // count as no event. The sink is the one from the first call, so the error also shows that
    // nothing merged earlier lingers in it.
    transport->queue("POST", url("p"), ScriptedAnswer::stream(200, {"data: [1]\n\ndata: \"x\"\n\n"}));
    auto none = send_request(core, "p", o, 15000, 4);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), errors::unavailable(true, "流式响应里没有事件"));
}

// Keeps the transcripts in the order they were delivered, so a repeated delivery would show as an
// extra entry.
class Collect : public TranscriptListener {
public:
    void on_transcript(const std::string& text) override { seen.push_back(text); }
    std::vector<std::string> seen;
};

// Once a transcript has reached the listener, a broken connection no longer fails the call:
// sending again could deliver a second transcript for the same request.
TEST_F(ExecutorTest, StreamFailureAfterTranscriptKeepsWhatArrived) {
    sign_in();
    auto listener = std::make_shared<Collect>();
    auto sink = std::make_shared<ResponseSink>(listener);
    RequestOptions o = json_options();
    o.sink = sink;
    // The second event is cut off in the middle of its "data" field and must leave no trace in the
    // result.
    transport->queue("POST", url("p"),
                     ScriptedAnswer::stream(200, {"event: transcript\ndata: {\"text\":\"你好\"}\n\n", "event: tidy\nda"})
                         .then_fail("connection reset"));
    auto r = send_request(core, "p", o, 15000, 4);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(**r, Json::parse(R"({"text":"你好"})"));
    EXPECT_EQ(transport->requests().size(), 1u);
    EXPECT_THAT(listener->seen, ElementsAre("你好"));

    // Without a delivered transcript the failure counts: a retry follows.
    auto plain = std::make_shared<ResponseSink>();
    // A new sink without a listener, so that no delivered transcript carries over from the first
    // part.
    o.sink = plain;
    transport->queue("POST", url("p"), ScriptedAnswer::stream(200, {"data: {\"a\""}).then_fail("reset"));
    // The body is plain JSON without event framing; a sink accepts that too and yields the whole
    // object.
    transport->queue("POST", url("p"), ScriptedAnswer::stream(200, {"{\"a\":1}"}));
    auto again = send_request(core, "p", o, 15000, 4);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(**again, Json::parse(R"({"a":1})"));
    // One attempt was made before the wait, hence 500 × 1.
    EXPECT_THAT(transport->sleeps(), ElementsAre(500u));
}

// Offline is not treated like other transport failures: even with four attempts and a region hint
// to drop, there is no resend and no wait.
TEST_F(ExecutorTest, OfflineEndsAtOnce) {
    sign_in();
    transport->queue("POST", url("functions/v1/keyboard_assist"), ScriptedAnswer::offline());
    auto r = send_request(core, "functions/v1/keyboard_assist", json_options(), 30000, 4);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), errors::offline());
    EXPECT_EQ(transport->requests().size(), 1u);
}

// A missing address is refused before the token step and the first attempt: nothing is sent, no
// wait is slept, and the user is told that trying again does not help.
TEST_F(ExecutorTest, MissingAddressIsRefusedBeforeAnythingIsSent) {
    // Cleared after the fixture has set up its configuration, so the address is the only thing
    // missing and the session stays valid.
    core.config.api_base.clear();
    struct {
        const char* name;
        // The two values lie on either side of the refresh decision: an hour leaves the token
        // usable, while 30 seconds would normally start a refresh before the call.
        std::int64_t expires_in_ms;  // of the stored access token
    } sessions[] = {{"fresh token", 3'600'000}, {"token due for refresh", 30'000}};
    for (const auto& c : sessions) {
        SCOPED_TRACE(c.name);
        auto stored = sign_in();
        stored.expires_at_ms = time->now_ms() + c.expires_in_ms;
        // Overwrites the session that sign_in stored, so that the executor sees the chosen expiry.
        store->put(stored);
        auto direct = send_request(core, "functions/v1/keyboard_assist", json_options(), 30000, 4);
        // The wrapper must hand on the same error rather than turn it into its own "not found"
        // wording.
        auto wrapped = call_function(core, "record_compliance_event", Json::object());
        ASSERT_FALSE(direct.ok());
        ASSERT_FALSE(wrapped.ok());
        EXPECT_EQ(direct.error(), missing_address_error());
        EXPECT_EQ(wrapped.error(), missing_address_error());
        // The user's notice stays general, while the debug text below names the setting that has
        // to be filled in.
        EXPECT_EQ(problem_notice_text(cloud_problem_notice(cloud_problem_of(direct.error()))), "这次没有完成");
        EXPECT_THAT(errors::debug_text(direct.error()), ::testing::HasSubstr("api_base"));
        EXPECT_THAT(transport->events(), IsEmpty());
        // An unchanged session shows that the token step did not run, even for the token that was
        // due.
        EXPECT_EQ(store->load(), stored);
    }
}

// The wrapper adds the functions prefix, sets the timeout itself and turns the empty "not found"
// result into a rejection that names the function.
TEST_F(ExecutorTest, WrappersFixPathTimeoutAndNotFound) {
    sign_in();
    transport->queue("POST", url("functions/v1/writing_thing"), ScriptedAnswer::reply(404));
    auto r = call_function(core, "writing_thing", Json{{"b", 1}, {"a", "x"}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), errors::rejected("writing_thing 不存在（HTTP 404）"));
    auto req = transport->requests().at(0);
    // The members were given as b, a and are sent sorted, so equal arguments produce equal bodies.
    EXPECT_EQ(testing::body_text(req), R"({"a":"x","b":1})");
    EXPECT_EQ(req.timeout_ms, 15000u);
    // Both sign-in addresses are derived from the same configured base as the calls, so changing
    // the base moves them together.
    auto ep = oauth_endpoints(core);
    EXPECT_EQ(ep.authorize, "https://api.example.test/auth/v1/oauth/authorize");
    EXPECT_EQ(ep.token, "https://api.example.test/auth/v1/oauth/token");
}

}  // namespace
}  // namespace tavik::core::test
