// The libcurl transport against the loopback fake cloud and a raw server that breaks connections.
#include "cloud/transport/request_timing.h"
#include "cloud/transport/ui_test_session_guard.h"
#include "cloud/transport/url_session_transport.h"
#include "os/keychain/keychain.h"
#include "platform/account/account_keychain.h"
#include "testing/fake_cloud/fake_cloud.h"
#include "testing/fake_cloud/tls_material.h"
#include "testing/temp_container.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

namespace tavik::cloud {
namespace {

using namespace std::chrono_literals;
using bind::HttpHeader;
using bind::HttpRequest;
using bind::TransportError;
using tavik::testing::FakeCloud;
using tavik::testing::RawHttpServer;

// Drives URLSessionTransport over real loopback sockets and checks three sides of an exchange: the
// result the caller gets, the request the server saw and what the sink was handed. FakeCloud
// answers by path and records requests, while RawHttpServer sends given bytes and then closes or
// holds the connection, which produces broken and stalled exchanges. The timing hook and the test
// keychain are process-wide, so a test that installs one has to remove it again. Waits for another
// thread share one deadline.
constexpr auto kDeadline = 10s;

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }
std::string text(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

// The default timeout of 5 s is shorter than the 10 s deadline, so a silent server makes the
// exchange fail by itself before a waiting test gives up.
HttpRequest post(const std::string& url, std::string body = "{}", std::vector<HttpHeader> headers = {},
                 std::uint64_t timeoutMs = 5000) {
    return HttpRequest{"POST", url, std::move(headers), bytes(body), timeoutMs};
}

// Gives a marker text for the other kinds of error, so a comparison fails with something readable
// where std::get would throw.
std::string failedMessage(const TransportError& e) {
    auto* f = std::get_if<TransportError::Failed>(&e.value);
    return f ? f->message : "<not Failed>";
}

// Keeps what a streamed exchange delivers. The mutex is needed because some tests run the exchange
// on a second thread while the test thread reads; the accessors therefore return copies taken
// under the lock.
class RecordingSink final : public StreamSink {
public:
    // Zero means that push never reports the final event; 3 makes the third push answer true.
    explicit RecordingSink(int finalAtChunk = 0) : finalAt_(finalAtChunk) {}

    void start(std::uint16_t status) override {
        std::lock_guard lock(mutex_);
        status_ = status;
        ++starts_;
        changed_.notify_all();
    }
    bool push(std::span<const std::uint8_t> b) override {
        std::lock_guard lock(mutex_);
        chunks_.emplace_back(b.begin(), b.end());
        changed_.notify_all();
        // Compares for equality, so exactly one push answers true and a chunk delivered after it
        // would still be recorded and show up in chunkCount.
        return finalAt_ > 0 && int(chunks_.size()) == finalAt_;
    }
    // The predicate looks at starts_ under the lock, so a head that arrived before this call is
    // not missed. Returns false once the deadline has passed.
    bool waitForStart() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kDeadline, [&] { return starts_ > 0; });
    }
    int starts() { std::lock_guard lock(mutex_); return starts_; }
    std::optional<std::uint16_t> status() { std::lock_guard lock(mutex_); return status_; }
    std::string body() {
        std::lock_guard lock(mutex_);
        std::string out;
        for (const auto& c : chunks_) out += c;
        return out;
    }
    std::size_t chunkCount() { std::lock_guard lock(mutex_); return chunks_.size(); }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int finalAt_;
    int starts_ = 0;
    std::optional<std::uint16_t> status_;
    std::vector<std::string> chunks_;
};

// Collects the milestones of the whole process while it lives. The hook captures this object's
// address, so exchanges must have finished before it is destroyed, and a second recorder would
// take over the hook from the first.
struct TimingRecorder {
    std::mutex mutex;
    std::vector<std::pair<std::string, CloudMilestone>> events;
    TimingRecorder() {
        RequestTiming::setHook([this](const std::string& key, const CloudMilestone& m) {
            std::lock_guard lock(mutex);
            events.emplace_back(key, m);
        });
    }
    ~TimingRecorder() { RequestTiming::setHook({}); }
    // Returns a copy and clears nothing, so a later call gives the earlier events again, followed
    // by the new ones.
    std::vector<std::pair<std::string, CloudMilestone>> take() {
        std::lock_guard lock(mutex);
        return events;
    }
};

// Builds a response head and chunked body. Each size is in hexadecimal: "event: a\n\n" is 10 bytes
// and gets the line "a". The closing zero-size chunk is left out on purpose, so the body is never
// complete: a server that then closes breaks it off, and one that holds the connection leaves it
// open.
std::string chunked(std::initializer_list<std::string_view> chunks) {
    std::string out = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (auto c : chunks) {
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", c.size());
        out += size;
        out += c;
        out += "\r\n";
    }
    return out;
}

class TransportTest : public ::testing::Test {
protected:
    // Declared before the transport, so the transport closes its connections first and the
    // server's keep-alive workers end at once.
    FakeCloud cloud;
    // The test keeps its own pointer so that it can take the network path away after the transport
    // has been built.
    std::shared_ptr<FakeNetworkPath> path_ = std::make_shared<FakeNetworkPath>(true);
    URLSessionTransport transport_{path_};
};

TEST_F(TransportTest, PlainExchangeCarriesTheRequestAsGiven) {
    FakeCloud::Reply refused;
    refused.status = 422;
    refused.body = "{\"code\":\"22023\"}";
    cloud.script("/rest/v1/rpc/thing", refused);
    // Two of the header names differ only in case. They are one header to HTTP, so a single one
    // may go out, and the later value wins: "second", not "first".
    auto reply = transport_.send(post(cloud.baseUrl() + "/rest/v1/rpc/thing", "{\"a\":1}",
                                      {{"apikey", "k"}, {"X-Idempotency-Key", "first"}, {"x-idempotency-key", "second"},
                                       {"Prefer", ""}}));
    ASSERT_TRUE(reply.ok()) << failedMessage(reply.error());
    EXPECT_EQ(reply->status, 422);  // an error status is a response, not a transport error
    EXPECT_EQ(text(reply->body), "{\"code\":\"22023\"}");
    auto seen = cloud.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, "{\"a\":1}");
    EXPECT_EQ(seen[0].header("apikey"), "k");
    int keys = 0;
    for (const auto& [name, value] : seen[0].headers) keys += name == "x-idempotency-key";
    EXPECT_EQ(keys, 1);
    EXPECT_EQ(seen[0].header("x-idempotency-key"), "second");

    // A GET without a body must not send one, nor a Content-Length value.
    auto warm = transport_.send(HttpRequest{"GET", cloud.baseUrl() + "/functions/v1/ai_transcribe_proxy?warm=1", {}, {}, 15000});
    ASSERT_TRUE(warm.ok());
    EXPECT_EQ(warm->status, 200);
    seen = cloud.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].method, "GET");
    EXPECT_EQ(seen[1].query.at("warm"), "1");
    EXPECT_TRUE(seen[1].body.empty());
    EXPECT_EQ(seen[1].header("content-length"), "");
}

// libcurl removes a header given to it as "Prefer:" with nothing after the colon; an empty value
// has to be asked for with a semicolon. The raw request text is searched because it shows whether
// the bare header line really went out.
TEST_F(TransportTest, EmptyHeaderValuesAreSentAsSuch) {
    RawHttpServer server({{"HTTP/1.1 204 No Content\r\n\r\n"}, false});
    auto r = transport_.send(post(server.baseUrl() + "/x", "{}", {{"Prefer", ""}, {"apikey", "k"}}));
    ASSERT_TRUE(r.ok()) << failedMessage(r.error());
    EXPECT_EQ(r->status, 204);
    EXPECT_NE(server.lastRequest().find("\r\nPrefer:\r\n"), std::string::npos) << server.lastRequest();
    EXPECT_EQ(server.lastRequest().find("Expect:"), std::string::npos);
}

TEST_F(TransportTest, RequestsThatWouldBreakAreRefusedBeforeSending) {
    const std::string url = cloud.baseUrl() + "/functions/v1/geo_check";
    struct Case { HttpRequest request; std::string message; };
    // The header values contain a CR, LF or NUL. Written out unchanged, "a\r\nX-Evil: 1" would
    // turn into two header lines. The NUL case passes its length of 3, because a plain literal
    // would end after the "a".
    const std::vector<Case> cases = {
        {post("not a url"), "地址不对"},
        {post(""), "地址不对"},
        {post("ftp://127.0.0.1/x"), "地址不对"},
        {post("http://"), "地址不对"},
        {post("http://exa mple.com/"), "地址不对"},
        {post("/relative/path"), "地址不对"},
        {post(url, "{}", {{"apikey", "a\r\nX-Evil: 1"}}), "请求头不对"},
        {post(url, "{}", {{"apikey", "a\nb"}}), "请求头不对"},
        {post(url, "{}", {{"apikey", std::string("a\0b", 3)}}), "请求头不对"},
        {post(url, "{}", {{"bad name", "v"}}), "请求头不对"},
        {post(url, "{}", {{"", "v"}}), "请求头不对"},
        {HttpRequest{"PO ST", url, {}, {}, 1000}, "请求方法不对"},
    };
    // Both ways of sending must refuse with the same message, and the sink must not be started for
    // a request that never left.
    for (const auto& c : cases) {
        auto r = transport_.send(c.request);
        ASSERT_FALSE(r.ok()) << c.request.url;
        EXPECT_EQ(failedMessage(r.error()), c.message) << c.request.url;
        RecordingSink sink;
        auto s = transport_.sendStreaming(c.request, sink);
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(failedMessage(s.error()), c.message);
        EXPECT_EQ(sink.starts(), 0);
    }
    EXPECT_TRUE(cloud.requests().empty());
}

TEST_F(TransportTest, StreamedTranscriptionArrivesInChunks) {
    cloud.setTranscript("今天天气不错", "今天天气不错。");
    auto events = FakeCloud::transcriptionEvents("今天天气不错", "今天天气不错。");
    RecordingSink sink;  // never answers true: the exchange ends with the connection
    // The smallest useful form: one part named "stream". Its boundary "b" has to match the one in
    // the Content-Type header, or the server could not split it.
    std::string form = "--b\r\nContent-Disposition: form-data; name=\"stream\"\r\n\r\n1\r\n--b--\r\n";
    auto r = transport_.sendStreaming(
        post(cloud.baseUrl() + "/functions/v1/ai_transcribe_proxy", form,
             {{"Content-Type", "multipart/form-data; boundary=b"}}),
        sink);
    ASSERT_TRUE(r.ok()) << failedMessage(r.error());
    EXPECT_EQ(sink.status(), 200);
    EXPECT_EQ(sink.body(), events[0] + events[1]);
    EXPECT_EQ(cloud.requests().at(0).form.at("stream"), "1");
}

// The server holds the connection and never sends the closing chunk, so only the sink's answer can
// end this exchange as a success.
TEST_F(TransportTest, StreamEndsAtTheSinksFinalEventWithoutWaitingForTheConnection) {
    RawHttpServer server({{chunked({"event: a\n\n", "event: b\n\n", "event: tidy\n\n", "never read\n\n"})}, true});
    RecordingSink sink(3);
    // Runs on another thread so that the test can limit how long it waits for the result.
    auto done = std::async(std::launch::async, [&] { return transport_.sendStreaming(post(server.baseUrl() + "/s"), sink); });
    ASSERT_EQ(done.wait_for(kDeadline), std::future_status::ready);  // the server still holds the connection
    auto r = done.get();
    EXPECT_TRUE(r.ok());
    // All four chunks are sent together, so the fourth may already have been received when the
    // third push answers true. It must be discarded, not pushed.
    EXPECT_EQ(sink.chunkCount(), 3u);
    EXPECT_EQ(sink.body(), "event: a\n\nevent: b\n\nevent: tidy\n\n");
}

TEST_F(TransportTest, BrokenConnectionsFail) {
    {  // closed before any response head
        RawHttpServer server({{}, false});
        RecordingSink sink;
        auto s = transport_.sendStreaming(post(server.baseUrl() + "/s"), sink);
        ASSERT_FALSE(s.ok());
        EXPECT_TRUE(std::holds_alternative<TransportError::Failed>(s.error().value));
        EXPECT_EQ(sink.starts(), 0);
        auto p = transport_.send(post(server.baseUrl() + "/p"));
        ASSERT_FALSE(p.ok());
        EXPECT_TRUE(std::holds_alternative<TransportError::Failed>(p.error().value));
    }
    {  // dropped mid-body: what arrived was delivered, then the mapped error
        // The server closes without the closing chunk, so the body is known to be cut short. The
        // streamed exchange fails after delivering its chunk; the plain one fails outright and
        // returns no partial body.
        RawHttpServer server({{chunked({"event: transcript\n\n"})}, false});
        RecordingSink sink;
        auto s = transport_.sendStreaming(post(server.baseUrl() + "/s"), sink);
        ASSERT_FALSE(s.ok());
        EXPECT_TRUE(std::holds_alternative<TransportError::Failed>(s.error().value));
        EXPECT_EQ(sink.status(), 200);
        EXPECT_EQ(sink.body(), "event: transcript\n\n");
        auto p = transport_.send(post(server.baseUrl() + "/p"));
        ASSERT_FALSE(p.ok());
        EXPECT_TRUE(std::holds_alternative<TransportError::Failed>(p.error().value));
    }
    {  // a body that ends with the connection (no length, not chunked) is complete
        // With neither a length nor chunking, HTTP/1.1 lets the close mark the end of the body, so
        // the same kind of close that is an error above is a success here.
        RawHttpServer server({{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nall of it"}, false});
        RecordingSink sink;
        EXPECT_TRUE(transport_.sendStreaming(post(server.baseUrl() + "/s"), sink).ok());
        EXPECT_EQ(sink.body(), "all of it");
    }
}

// When a reused connection dies before any response byte, libcurl by default repeats the request
// on a new one. The server may already have acted on the first copy, so a repeat could run a POST
// twice. The transport must report the break and leave the decision to its caller.
TEST_F(TransportTest, AKeptAliveConnectionDroppedBeforeTheHeadFailsWithoutAResend) {
    // Each connection answers one request and stays open, then reads the next and closes.
    const RawHttpServer::KeptAlive keptAlive{1, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"};
    const std::vector<HttpRequest> requests = {
        post("/p", "{\"n\":1}"),
        HttpRequest{"GET", "/g", {}, {}, 5000},
        post("/p", std::string(256 * 1024, 'x')),
    };
    for (const auto& shape : requests) {
        for (const bool streamed : {false, true}) {
            // A new server for each round makes the first request open a fresh connection, which
            // the second then reuses just as the server drops it.
            RawHttpServer server({{}, false}, keptAlive);
            HttpRequest request = shape;
            request.url = server.baseUrl() + request.url;
            auto first = transport_.send(request);
            ASSERT_TRUE(first.ok()) << failedMessage(first.error());
            EXPECT_EQ(text(first->body), "ok");

            RecordingSink sink;
            // Brings both ways of sending to one result type, so the checks below serve either;
            // the plain response is dropped.
            auto second = [&]() -> base::Result<void, TransportError> {
                if (streamed) return transport_.sendStreaming(request, sink);
                auto plain = transport_.send(request);
                if (!plain) return base::failure(plain.error());
                return {};
            }();
            ASSERT_FALSE(second.ok()) << shape.method << " streamed " << streamed;
            EXPECT_EQ(failedMessage(second.error()), "网络连接已中断");
            EXPECT_EQ(sink.starts(), 0);
            // One for each of the two calls; a hidden resend would make it 3.
            EXPECT_EQ(server.served(), 2) << "the request went out once more by itself";
        }
    }
}

TEST_F(TransportTest, TimeoutsAreIdleIntervalsNotTotals) {
    {  // nothing for longer than the interval
        RawHttpServer silent({{}, true});
        auto r = transport_.send(post(silent.baseUrl() + "/p", "{}", {}, 300));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(failedMessage(r.error()), "Timeout was reached");
    }
    {  // a stream longer than the interval whose chunks keep coming
        // Six chunks spaced 150 ms apart take at least 750 ms, more than the 500 ms timeout, yet
        // no gap comes near it. A limit on the total time would fail this stream.
        FakeCloud::Reply slow;
        slow.contentType = "text/event-stream";  // never compressed, so each chunk leaves at once
        slow.chunks = {"1", "2", "3", "4", "5", "6"};
        slow.chunkDelay = 150ms;
        cloud.script("/slow", slow);
        RecordingSink sink;
        auto r = transport_.sendStreaming(post(cloud.baseUrl() + "/slow", "{}", {}, 500), sink);
        EXPECT_TRUE(r.ok()) << failedMessage(r.error());
        EXPECT_EQ(sink.body(), "123456");
    }
}

TEST_F(TransportTest, OfflineOnlyWithoutANetworkPath) {
    std::string closedPort;
    {
        // Once this server is destroyed nothing listens on its port, so connecting there is
        // refused. The address is copied out first because it is needed afterwards.
        RawHttpServer gone({{}, false});
        closedPort = gone.baseUrl();
    }
    auto withPath = transport_.send(post(closedPort + "/x"));
    ASSERT_FALSE(withPath.ok());
    EXPECT_TRUE(std::holds_alternative<TransportError::Failed>(withPath.error().value));

    // The same refused connection now counts as Offline: the path's state, not the kind of
    // connection error, decides between the two.
    path_->setAvailable(false);
    auto withoutPath = transport_.send(post(closedPort + "/x"));
    ASSERT_FALSE(withoutPath.ok());
    ASSERT_TRUE(std::holds_alternative<TransportError::Offline>(withoutPath.error().value));
    EXPECT_FALSE(std::get<TransportError::Offline>(withoutPath.error().value).message.empty());
}

// Holds two streams open at once, one with its head and one still waiting for it, and checks that
// cancelling ends the first and leaves the second running.
TEST_F(TransportTest, CancelStreamsEndsOnlyStreamsThatHaveTheirHead) {
    RawHttpServer streaming({{chunked({"event: transcript\n\n"})}, true});
    RawHttpServer waiting({{}, true});
    RecordingSink sinkA, sinkB;
    auto a = std::async(std::launch::async, [&] { return transport_.sendStreaming(post(streaming.baseUrl() + "/a"), sinkA); });
    auto b = std::async(std::launch::async, [&] { return transport_.sendStreaming(post(waiting.baseUrl() + "/b"), sinkB); });
    ASSERT_TRUE(sinkA.waitForStart());
    // Waits until the second request has reached its server, so that it is truly in flight when
    // the streams are cancelled. Without this it might not have started yet and the test would
    // prove nothing.
    for (auto until = std::chrono::steady_clock::now() + kDeadline; waiting.served() < 1;) {
        ASSERT_LT(std::chrono::steady_clock::now(), until);
        std::this_thread::yield();
    }
    // Static, so it is called without naming a transport.
    URLSessionTransport::cancelStreams();
    ASSERT_EQ(a.wait_for(kDeadline), std::future_status::ready);
    auto ra = a.get();
    ASSERT_FALSE(ra.ok());
    EXPECT_TRUE(std::holds_alternative<TransportError::Failed>(ra.error().value));
    EXPECT_NE(b.wait_for(0ms), std::future_status::ready);
    // Lets the second exchange end now instead of at its 5 s timeout; with no head ever received,
    // its sink stays unstarted.
    waiting.release();  // closes without a head
    ASSERT_EQ(b.wait_for(kDeadline), std::future_status::ready);
    EXPECT_FALSE(b.get().ok());
    EXPECT_EQ(sinkB.starts(), 0);
}

TEST_F(TransportTest, MilestonesOfStreamedAndPlainExchanges) {
    FakeCloud::Reply reply;
    reply.contentType = "text/event-stream";
    reply.chunks = {"data: {}\n\n"};
    reply.headers = {{"Server-Timing", "total;dur=12.5"}, {"cf-ray", "8f-SJC"}};
    cloud.script("/stream", reply);
    TimingRecorder timing;
    RecordingSink sink;
    ASSERT_TRUE(transport_.sendStreaming(post(cloud.baseUrl() + "/stream", "{\"x\":1}", {{"X-Idempotency-Key", "k1"}}), sink).ok());
    auto events = timing.take();
    // The order is fixed: sent, uploaded, first byte, then the connection text, which needs the
    // finished exchange's metrics.
    ASSERT_EQ(events.size(), 4u);
    for (const auto& [key, m] : events) EXPECT_EQ(key, "k1");
    EXPECT_TRUE(std::holds_alternative<CloudMilestone::requestSent>(events[0].second.value));
    EXPECT_TRUE(std::holds_alternative<CloudMilestone::uploaded>(events[1].second.value));
    // The summary passes the Server-Timing text on unchanged, 12.5 included, whereas the
    // connection text below cuts the total to 12.
    EXPECT_EQ(events[2].second, (CloudMilestone{CloudMilestone::firstByte{"total;dur=12.5，入口 SJC"}}));
    auto* connection = std::get_if<CloudMilestone::connection>(&events[3].second.value);
    ASSERT_NE(connection, nullptr);
    EXPECT_TRUE(connection->text.starts_with("连接新建，DNS ")) << connection->text;
    EXPECT_NE(connection->text.find("，http/1.1，POST，上传 "), std::string::npos) << connection->text;
    EXPECT_NE(connection->text.find("（后台 total 12 ms，往返与网关排队 "), std::string::npos) << connection->text;

    // A plain exchange on the same connection raises only the connection text.
    ASSERT_TRUE(transport_.send(post(cloud.baseUrl() + "/functions/v1/geo_check")).ok());
    events = timing.take();
    // The recorder still holds the first four events, so the plain exchange added exactly one, at
    // index 4.
    ASSERT_EQ(events.size(), 5u);
    // The request had no X-Idempotency-Key header, so its milestone is raised under an empty key.
    EXPECT_EQ(events[4].first, "");
    auto* reused = std::get_if<CloudMilestone::connection>(&events[4].second.value);
    ASSERT_NE(reused, nullptr);
    EXPECT_TRUE(reused->text.starts_with("连接复用，DNS - ms，建连 - ms，TLS - ms，http/1.1，POST")) << reused->text;
}

// The caller gets the 302 itself. Following it would send a second request, which the count of 1
// rules out.
TEST_F(TransportTest, RedirectsAreHandedBackNotFollowed) {
    FakeCloud::Reply moved;
    moved.status = 302;
    moved.headers = {{"Location", cloud.baseUrl() + "/functions/v1/geo_check"}};
    cloud.script("/old", moved);
    auto r = transport_.send(post(cloud.baseUrl() + "/old", "{}", {{"Authorization", "Bearer t"}}));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->status, 302);
    EXPECT_EQ(cloud.requests().size(), 1u);
}

// Eight threads make ten calls each through one transport. The server must count exactly 80
// requests: fewer would mean some were lost, more that some were sent twice.
TEST_F(TransportTest, ManyCallersShareOneSession) {
    constexpr int kThreads = 8, kEach = 10;
    std::vector<std::future<int>> callers;
    for (int t = 0; t < kThreads; ++t) {
        callers.push_back(std::async(std::launch::async, [&, t] {
            int ok = 0;
            for (int i = 0; i < kEach; ++i) {
                auto body = "{\"caller\":" + std::to_string(t) + ",\"i\":" + std::to_string(i) + "}";
                auto r = transport_.send(post(cloud.baseUrl() + "/functions/v1/echo", body));
                // Adds 1 for a success and 0 otherwise, so a failed call lowers the total instead
                // of stopping its thread.
                ok += r.ok() && r->status == 200;
            }
            return ok;
        }));
    }
    int total = 0;
    for (auto& c : callers) {
        ASSERT_EQ(c.wait_for(kDeadline), std::future_status::ready);
        total += c.get();
    }
    EXPECT_EQ(total, kThreads * kEach);
    EXPECT_EQ(cloud.requests().size(), std::size_t(kThreads * kEach));
}

TEST(TransportTls, PeersAreVerified) {
    tavik::testing::TempContainer temp;
    auto tls = tavik::testing::TlsMaterial::create(temp.root());
    ASSERT_TRUE(tls.has_value());
    FakeCloud secure(tls->certificate, tls->privateKey);
    {  // trusted through the given anchor
        URLSessionTransport transport(std::make_shared<FakeNetworkPath>(true), {.caFile = tls->certificate.string()});
        auto r = transport.send(post(secure.baseUrl() + "/functions/v1/geo_check"));
        ASSERT_TRUE(r.ok()) << failedMessage(r.error());
        EXPECT_EQ(r->status, 200);
    }
    {  // the system's anchors do not know it: refused, nothing reaches the server
        // A separate transport without the extra anchor, so it has to make its own handshake and
        // cannot reuse the connection accepted above.
        URLSessionTransport transport(std::make_shared<FakeNetworkPath>(true));
        auto r = transport.send(post(secure.baseUrl() + "/functions/v1/geo_check"));
        ASSERT_FALSE(r.ok());
        EXPECT_TRUE(std::holds_alternative<TransportError::Failed>(r.error().value));
        // Still the one request from the trusted exchange: the handshake failed before any HTTP
        // was sent.
        EXPECT_EQ(secure.requests().size(), 1u);
    }
}

// Stands behind the guard and counts what gets through. Both ways of sending share one counter,
// and sleeps are added up without waiting. The counters have no lock, so it suits calls from a
// single thread.
class CountingTransport final : public CloudTransport {
public:
    base::Result<bind::HttpResponse, TransportError> send(const HttpRequest&) override {
        ++sends;
        return bind::HttpResponse{200, {}};
    }
    base::Result<void, TransportError> sendStreaming(const HttpRequest&, StreamSink&) override {
        ++sends;
        return {};
    }
    void sleepMs(std::uint64_t ms) override { slept += ms; }
    int sends = 0;
    std::uint64_t slept = 0;
};

TEST(UITestSessionGuard, KeepsTheFakeSessionOffTheNetwork) {
    // Swaps in a keychain held in memory for the whole process, so the test does not touch the
    // real one; the last line takes it out again.
    platform::AccountKeychain::setKeychainForTesting(std::make_shared<os::keychain::MemoryKeychain>());
    auto inner = std::make_shared<CountingTransport>();
    UITestSessionGuard guard(inner);
    RecordingSink sink;
    EXPECT_TRUE(guard.send(post("http://127.0.0.1:9/x")).ok());  // no session stored

    platform::AccountKeychain::Stored fake;
    // The stored refresh token alone marks the session as fake; nothing in the request differs
    // between the calls that pass and those that are refused.
    fake.refreshToken = std::string(platform::AccountKeychain::uiTestRefreshToken());
    ASSERT_TRUE(platform::AccountKeychain::save(fake));
    auto r = guard.send(post("http://127.0.0.1:9/x"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(failedMessage(r.error()), "UI 测试假会话不联网");
    auto s = guard.sendStreaming(post("http://127.0.0.1:9/x"), sink);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(sink.starts(), 0);
    // Sleeping needs no network, so the guard still passes it on under the fake session.
    guard.sleepMs(500);
    EXPECT_EQ(inner->slept, 500u);
    // Only the call made before the fake session was stored got through; both later ones stopped
    // at the guard.
    EXPECT_EQ(inner->sends, 1);

    // The same guard lets requests through again after the token changes, so it must look at the
    // stored session on each call and not just once when built.
    fake.refreshToken = "a-real-token";
    ASSERT_TRUE(platform::AccountKeychain::save(fake));
    EXPECT_TRUE(guard.sendStreaming(post("http://127.0.0.1:9/x"), sink).ok());
    EXPECT_EQ(inner->sends, 2);
    platform::AccountKeychain::setKeychainForTesting(nullptr);
}

}  // namespace
}  // namespace tavik::cloud
