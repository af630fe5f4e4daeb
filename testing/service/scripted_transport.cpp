// Scripted transport.
#include "testing/service/scripted_transport.h"

namespace tavik::testing {

using core::HttpRequest;
using core::HttpResponse;
using core::TransportError;

// A latch opens once and stays open: requests that arrive later pass straight through. notify_all
// is needed because a test and a request may wait on the same condition variable for different
// flags.
void Latch::release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    cv_.notify_all();
}

// Returns false if the deadline passes first. arrived_ is never reset, so a request that came
// before this call counts at once.
bool Latch::wait_arrived(std::chrono::milliseconds deadline) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, deadline, [&] { return arrived_; });
}

// Announces the arrival before blocking, which lets a test wait for the request, check the state
// in between, and then release it. This wait has no deadline: a latch never released holds the
// sending thread for good.
void Latch::arrive_and_wait() {
    std::unique_lock lock(mutex_);
    arrived_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return released_; });
}

ScriptedAnswer ScriptedAnswer::reply(std::uint16_t status, std::string body) {
    ScriptedAnswer a;
    a.status = status;
    // An empty body adds no chunk, so when streamed the sink gets start() but no push().
    if (!body.empty()) a.chunks.push_back(std::move(body));
    return a;
}

ScriptedAnswer ScriptedAnswer::stream(std::uint16_t status, std::vector<std::string> chunks) {
    ScriptedAnswer a;
    a.status = status;
    a.chunks = std::move(chunks);
    return a;
}

ScriptedAnswer ScriptedAnswer::offline(std::string message) {
    ScriptedAnswer a;
    a.error = TransportError{TransportError::Offline{std::move(message)}};
    return a;
}

ScriptedAnswer ScriptedAnswer::failed(std::string message) {
    ScriptedAnswer a;
    a.error = TransportError{TransportError::Failed{std::move(message)}};
    return a;
}

ScriptedAnswer ScriptedAnswer::from(std::function<ScriptedAnswer(const HttpRequest&)> f) {
    ScriptedAnswer a;
    a.compute = std::move(f);
    return a;
}

// Changes this answer and moves it out, so calls can be chained on a temporary, as in stream(200,
// {"a"}).then_fail("cut").
ScriptedAnswer ScriptedAnswer::then_fail(std::string message) && {
    error = TransportError{TransportError::Failed{std::move(message)}};
    error_after_chunks = true;
    return std::move(*this);
}

ScriptedAnswer ScriptedAnswer::held(std::shared_ptr<Latch> l) && {
    latch = std::move(l);
    return std::move(*this);
}

void ScriptedTransport::queue(const std::string& method, const std::string& url, ScriptedAnswer answer) {
    // Answers for the same method and address are used in the order they were queued, each for one
    // request.
    std::lock_guard lock(mutex_);
    queued_[{method, url}].push_back(std::move(answer));
}

void ScriptedTransport::set_fallback(std::function<ScriptedAnswer(const HttpRequest&)> fallback) {
    std::lock_guard lock(mutex_);
    fallback_ = std::move(fallback);
}

void ScriptedTransport::set_on_sleep(std::function<void(std::uint64_t)> hook) {
    std::lock_guard lock(mutex_);
    on_sleep_ = std::move(hook);
}

std::vector<ScriptedTransport::Event> ScriptedTransport::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<HttpRequest> ScriptedTransport::requests() const {
    std::lock_guard lock(mutex_);
    std::vector<HttpRequest> out;
    for (const auto& e : events_)
        if (e.kind == Event::Kind::request) out.push_back(e.request);
    return out;
}

std::vector<std::uint64_t> ScriptedTransport::sleeps() const {
    std::lock_guard lock(mutex_);
    std::vector<std::uint64_t> out;
    for (const auto& e : events_)
        if (e.kind == Event::Kind::sleep) out.push_back(e.ms);
    return out;
}

// Gives 0 both for an address never queued and for one whose answers are used up. An answer leaves
// the queue when its request is logged, even if a latch still holds it.
std::size_t ScriptedTransport::pending(const std::string& method, const std::string& url) const {
    std::lock_guard lock(mutex_);
    auto it = queued_.find({method, url});
    return it == queued_.end() ? 0 : it->second.size();
}

int ScriptedTransport::stopped_early() const {
    std::lock_guard lock(mutex_);
    return stopped_early_;
}

ScriptedAnswer ScriptedTransport::take(const HttpRequest& request, bool streamed) {
    ScriptedAnswer answer;
    {
        std::lock_guard lock(mutex_);
        // Logged before any waiting, so a test sees a held request in events() while it is still
        // blocked.
        events_.push_back(Event{Event::Kind::request, request, 0, streamed});
        auto it = queued_.find({request.method, request.url});
        if (it != queued_.end() && !it->second.empty()) {
            answer = std::move(it->second.front());
            it->second.pop_front();
        } else if (fallback_) {
            // Runs with mutex_ held, so a fallback must not call back into this transport. A
            // function given to ScriptedAnswer::from() runs below, after the lock is gone, and
            // may.
            answer = fallback_(request);
        } else {
            answer = ScriptedAnswer::failed("no scripted answer for " + request.method + " " + request.url);
        }
    }
    // Waits outside the lock; otherwise one held answer would block every other request and every
    // look at the log.
    if (answer.latch) answer.latch->arrive_and_wait();
    if (answer.compute) {
        // The computed answer replaces the outer one entirely, including its status, chunks and
        // latch. The old latch is kept for comparison, so a second wait happens only if the
        // computed answer brings a different one. A compute function in the new answer is not run.
        auto latch = answer.latch;
        answer = answer.compute(request);
        if (answer.latch && answer.latch != latch) answer.latch->arrive_and_wait();
    }
    return answer;
}

base::Result<HttpResponse, TransportError> ScriptedTransport::send(const HttpRequest& request) {
    ScriptedAnswer a = take(request, false);
    if (a.error && !a.error_after_chunks) return base::failure(*a.error);
    HttpResponse r;
    r.status = a.status;
    for (const auto& c : a.chunks) r.body.insert(r.body.end(), c.begin(), c.end());
    // A plain send has no partial result: with then_fail() the chunks are gathered and then
    // dropped in favour of the error.
    if (a.error) return base::failure(*a.error);
    return r;
}

base::Result<void, TransportError> ScriptedTransport::send_streaming(const HttpRequest& request,
                                                                     std::shared_ptr<core::ResponseSink> sink) {
    ScriptedAnswer a = take(request, true);
    if (a.error && !a.error_after_chunks) return base::failure(*a.error);
    sink->start(a.status);
    for (const auto& c : a.chunks) {
        // A true result from the sink ends the send as a success, even on the last chunk, and a
        // failure scripted for after the chunks is then not reported. The lock covers only the
        // counter, so the sink is called without it.
        if (sink->push(c)) {
            std::lock_guard lock(mutex_);
            ++stopped_early_;
            return {};
        }
    }
    if (a.error) return base::failure(*a.error);
    return {};
}

void ScriptedTransport::sleep_ms(std::uint64_t ms) {
    std::function<void(std::uint64_t)> hook;
    {
        std::lock_guard lock(mutex_);
        events_.push_back(Event{Event::Kind::sleep, {}, ms, false});
        // Copied under the lock but run without it, so the hook may queue answers or read the log.
        // It runs after the clock has moved and sees the time at the end of the sleep.
        hook = on_sleep_;
    }
    time_->advance_ms(ms);
    if (hook) hook(ms);
}

std::optional<std::string> header_value(const HttpRequest& request, const std::string& name) {
    for (const auto& h : request.headers)
        if (h.name == name) return h.value;
    return std::nullopt;
}

std::vector<std::string> header_lines(const HttpRequest& request) {
    std::vector<std::string> out;
    for (const auto& h : request.headers) out.push_back(h.name + ": " + h.value);
    return out;
}

std::string body_text(const HttpRequest& request) { return std::string(request.body.begin(), request.body.end()); }

}  // namespace tavik::testing
