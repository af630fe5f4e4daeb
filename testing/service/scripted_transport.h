// A scripted HttpTransport for the core's tests: answers queued per method and address (plain,
// streamed chunk by chunk into the sink, or a transport failure), latches that hold an answer until
// the test lets it go, and a log of every request and every sleep in order. Sleeping moves the
// virtual time forward instead of waiting.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/service/http_transport.h"
#include "core/service/response_sink.h"
#include "testing/service/virtual_time.h"

namespace tavik::testing {

// Blocks an answer until released; the test can wait for the request to arrive first.
class Latch {
public:
    void release();
    // True once a request is waiting on (or has passed) this latch; bounded by a real-time deadline.
    bool wait_arrived(std::chrono::milliseconds deadline = std::chrono::seconds(10));
    void arrive_and_wait();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool arrived_ = false;
    bool released_ = false;
};

struct ScriptedAnswer {
    std::uint16_t status = 200;
    std::vector<std::string> chunks;                    // the body; one push per chunk when streamed
    std::optional<core::TransportError> error;          // before any answer, or after the chunks when streamed
    bool error_after_chunks = false;
    std::shared_ptr<Latch> latch;                       // held here before answering
    std::function<ScriptedAnswer(const core::HttpRequest&)> compute;  // answers from the request itself

    static ScriptedAnswer reply(std::uint16_t status, std::string body = {});
    static ScriptedAnswer json(std::uint16_t status, const std::string& json_text) { return reply(status, json_text); }
    static ScriptedAnswer stream(std::uint16_t status, std::vector<std::string> chunks);
    static ScriptedAnswer offline(std::string message = "offline");
    static ScriptedAnswer failed(std::string message = "timed out");
    static ScriptedAnswer from(std::function<ScriptedAnswer(const core::HttpRequest&)> f);

    ScriptedAnswer then_fail(std::string message) &&;  // streamed: a transport failure after the chunks
    ScriptedAnswer held(std::shared_ptr<Latch> l) &&;
};

class ScriptedTransport final : public core::HttpTransport {
public:
    struct Event {
        enum class Kind { request, sleep };
        Kind kind;
        core::HttpRequest request;  // for request
        std::uint64_t ms = 0;       // for sleep
        bool streamed = false;
    };

    explicit ScriptedTransport(std::shared_ptr<VirtualTime> time) : time_(std::move(time)) {}

    // Queues an answer for the next request to exactly this method and address.
    void queue(const std::string& method, const std::string& url, ScriptedAnswer answer);
    // Answers requests that have nothing queued (default: TransportError::Failed "no scripted answer").
    void set_fallback(std::function<ScriptedAnswer(const core::HttpRequest&)> fallback);
    // Runs on every sleep after the virtual time moved (for choreography between processes).
    void set_on_sleep(std::function<void(std::uint64_t)> hook);

    std::vector<Event> events() const;
    std::vector<core::HttpRequest> requests() const;
    std::vector<std::uint64_t> sleeps() const;
    std::size_t pending(const std::string& method, const std::string& url) const;
    // Number of streamed sends that ended early because the sink said the reply was complete.
    int stopped_early() const;

    base::Result<core::HttpResponse, core::TransportError> send(const core::HttpRequest& request) override;
    base::Result<void, core::TransportError> send_streaming(const core::HttpRequest& request,
                                                            std::shared_ptr<core::ResponseSink> sink) override;
    void sleep_ms(std::uint64_t ms) override;

private:
    ScriptedAnswer take(const core::HttpRequest& request, bool streamed);

    std::shared_ptr<VirtualTime> time_;
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::deque<ScriptedAnswer>> queued_;
    std::function<ScriptedAnswer(const core::HttpRequest&)> fallback_;
    std::function<void(std::uint64_t)> on_sleep_;
    std::vector<Event> events_;
    int stopped_early_ = 0;
};

// Header value by name (first match, exact case), for assertions.
std::optional<std::string> header_value(const core::HttpRequest& request, const std::string& name);
// "name: value" lines in order, for comparing the whole header list at once.
std::vector<std::string> header_lines(const core::HttpRequest& request);
std::string body_text(const core::HttpRequest& request);

}  // namespace tavik::testing
