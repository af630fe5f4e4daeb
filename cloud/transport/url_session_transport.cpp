// libcurl multi-handle session: callers hand an easy handle to the session thread and wait; the
// thread runs every callback one at a time, as the system's serial delegate queue would.
#include "cloud/transport/url_session_transport.h"

#include "cloud/transport/request_timing.h"

#include <curl/curl.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <semaphore>
#include <set>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

namespace tavik::cloud {

using bind::HttpRequest;
using bind::HttpResponse;
using bind::TransportError;

namespace {

// Turns each blocking call into a Transfer, an easy handle with its buffers, which one session
// thread drives through a curl multi handle. prepare() checks and configures it on the caller's
// thread, add() queues it and wakes the loop, the callbacks fill it or feed the sink, and end()
// takes it out and releases the semaphore the caller waits on. Streamed exchanges also share a
// StreamRelay, whose settled flag decides whether the sink's final event or the end of the
// transfer reports the outcome. A process-wide set of relays lets cancelStreams() find them.
constexpr std::string_view kBadUrl = "地址不对";
constexpr std::string_view kNoResponse = "没有响应";
constexpr std::string_view kBadHeader = "请求头不对";
constexpr std::string_view kBadMethod = "请求方法不对";
constexpr std::string_view kCancelled = "已取消";
constexpr std::string_view kConnectionLost = "网络连接已中断";
constexpr std::uint64_t kDefaultTimeoutMs = 60'000;  // what the system uses for an interval of 0

TransportError failed(std::string_view message) { return TransportError{TransportError::Failed{std::string(message)}}; }

std::int64_t monotonicUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

// ASCII letters only, so the result does not depend on the locale.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

std::string lowered(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = lowerAscii(c);
    return out;
}

bool isTokenChar(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    // Setting bit 0x20 folds upper case onto lower: 'A' (0x41) becomes 'a' (0x61), while '['
    // (0x5B) becomes '{' (0x7B), just past 'z'.
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(char(c)) != std::string_view::npos;
}

// Used for methods and header names. It keeps spaces, colons and line breaks out of them, and an
// empty name is refused too.
bool isToken(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return isTokenChar(static_cast<unsigned char>(c)); });
}

bool breaksHeader(std::string_view value) {
    // The length 3 is given because the set holds a NUL, at which a plain literal would end. A NUL
    // in a value would cut the field short when prepare() passes it on as a C string.
    return value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::uint16_t clampStatus(long status) {
    // Clamped before narrowing, since a bare cast would wrap 65536 to 0.
    return static_cast<std::uint16_t>(std::clamp<long>(status, 0, 65535));
}

bool parsesAsHttpUrl(const std::string& url);

bool validUrl(const std::string& url) {
    // A client asks the same few endpoints again and again; the answer for a string never changes.
    thread_local std::string lastValid;
    if (!lastValid.empty() && url == lastValid) return true;
    if (!parsesAsHttpUrl(url)) return false;
    // Only accepted URLs are remembered, so a bad one is parsed again each time and does not push
    // out the good one.
    lastValid = url;
    return true;
}

bool parsesAsHttpUrl(const std::string& url) {
    CURLU* u = curl_url();
    if (u == nullptr) return false;
    // With no flags set, curl neither guesses nor adds a scheme, so a URL without one is refused
    // here.
    bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    if (ok) {
        char* scheme = nullptr;
        char* host = nullptr;
        ok = curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
             curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host != nullptr && host[0] != '\0' &&
             (std::string_view(scheme) == "http" || std::string_view(scheme) == "https");
        // Both strings were allocated by curl and belong to us. Either may still be null if its
        // lookup failed, which curl_free accepts.
        curl_free(scheme);
        curl_free(host);
    }
    curl_url_cleanup(u);
    return ok;
}

// There is no matching destructor, so curl is not torn down at exit under handles still in the
// pool.
struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

void initCurlOnce() {
    // A function-local static is initialised once even when several threads arrive together; the
    // others wait until it is done.
    static CurlGlobal global;
    (void)global;
}

// Easy handles outlive their exchanges: making one and cleaning it up costs about as much as the
// rest of a small request's own work on the caller's side. A handle comes back reset to its
// defaults; the pool is never destroyed, so an exchange ending at exit still has it.
class EasyHandles {
public:
    static CURL* take() {
        {
            std::lock_guard lock(pool().mutex);
            if (!pool().free.empty()) {
                CURL* e = pool().free.back();
                pool().free.pop_back();
                return e;
            }
        }
        // Made outside the lock, so a slow creation does not hold up other callers. The result may
        // be null, which prepare() checks.
        return curl_easy_init();
    }
    static void give(CURL* e) {
        // Reset before pooling, so the next user does not inherit pointers into a Transfer that is
        // being destroyed.
        curl_easy_reset(e);
        {
            std::lock_guard lock(pool().mutex);
            // With 8 handles already idle, a ninth is cleaned up instead of kept.
            if (pool().free.size() < kKept) {
                pool().free.push_back(e);
                return;
            }
        }
        curl_easy_cleanup(e);
    }

private:
    static constexpr std::size_t kKept = 8;
    struct Pool {
        std::mutex mutex;
        std::vector<CURL*> free;
    };
    static Pool& pool() {
        static Pool* p = new Pool;
        return *p;
    }
};

}  // namespace

std::string idempotencyKey(const HttpRequest& request) {
    for (const auto& h : request.headers)
        if (lowered(h.name) == "x-idempotency-key") return h.value;
    return "";
}

// ---------------------------------------------------------------------------------------------
// One streamed exchange as its sender and the session see it.

struct Transfer;

// Shared by the waiting caller, the Transfer and the live set, so it outlasts whichever lets go
// first.
struct StreamRelay {
    // Borrowed from the caller; sendStreaming() keeps it valid by not returning until done is
    // released.
    StreamSink* sink;
    std::string key;
    std::binary_semaphore done{0};
    // Written before done is released and read after it is acquired, so it needs no lock.
    std::optional<TransportError> failure;
    // Guarded by liveRelaysLock:
    bool responded = false;
    // Goes from false to true once. Whoever makes that change releases done; a later arrival must
    // not release it again.
    bool settled = false;
    // Weak because the Transfer already owns the relay; a strong pointer back would keep both
    // alive for good.
    std::weak_ptr<Transfer> task;
    std::weak_ptr<URLSessionTransport::Session> session;
};

namespace {
std::mutex liveRelaysLock;
std::set<std::shared_ptr<StreamRelay>>& liveRelays() {
    static std::set<std::shared_ptr<StreamRelay>> relays;
    return relays;
}
}  // namespace

// curl holds raw pointers into this object (callback data, error buffer, body), so it must neither
// move nor die while its handle is in the multi handle. The session's active_ map keeps it alive
// for that time.
struct Transfer {
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    std::string body;
    std::string method;
    std::string key;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::uint64_t timeoutMs = kDefaultTimeoutMs;
    std::int64_t startUs = 0;
    std::int64_t lastActivityUs = 0;
    // Starting at -1 makes the first progress report count as a change even when both counters are
    // 0.
    curl_off_t lastUp = -1, lastDown = -1;
    std::optional<std::int64_t> requestEndUs;  // from startUs
    // A request went out; libcurl asking to send it again (on a kept-alive connection that died
    // before the reply) is refused, so that the caller alone decides about resending.
    bool requestSent = false;
    bool resendRefused = false;
    bool headComplete = false;
    std::vector<ResponseHeader> headers;  // of the current head
    std::string responseBody;

    // Plain exchanges: the slot and its signal.
    std::binary_semaphore plainDone{0};
    // Set before plainDone is released; the caller reads it only after acquiring that.
    std::optional<base::Result<HttpResponse, TransportError>> plainResult;

    std::shared_ptr<StreamRelay> relay;  // streamed exchanges
    const NetworkPath* path = nullptr;

    ~Transfer() {
        // The handle is reset first because it still points at the header list freed next. Either
        // may be null when prepare() gave up early.
        if (easy) EasyHandles::give(easy);
        if (headerList) curl_slist_free_all(headerList);
    }
};

// ---------------------------------------------------------------------------------------------

class URLSessionTransport::Session {
public:
    explicit Session(const Options& options) : options_(options) {
        initCurlOnce();
        multi_ = curl_multi_init();
        // Started last: run() uses the multi handle and the other members from its first pass.
        thread_ = std::thread([this] { run(); });
    }

    ~Session() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        // Without the wakeup the thread could sit in its poll for up to a second before it saw the
        // flag.
        curl_multi_wakeup(multi_);
        thread_.join();
        // run() returns only once active_ is empty, so no easy handle is still attached here.
        curl_multi_cleanup(multi_);
    }

    void add(std::shared_ptr<Transfer> t) {
        {
            std::lock_guard lock(mutex_);
            if (!stopping_) {
                commands_.push_back(Add{std::move(t)});
                // A null pointer now means the session took the transfer; otherwise it is still
                // ours to fail below.
                t = nullptr;
            }
        }
        if (t) {  // the session is ending: fail without sending
            // Runs on the caller's own thread and releases the semaphore early, so the acquire
            // that follows returns at once.
            finishNotSent(*t);
            return;
        }
        curl_multi_wakeup(multi_);
    }

    void cancel(std::weak_ptr<Transfer> t) {
        {
            std::lock_guard lock(mutex_);
            // Holds a weak pointer, so a late cancel does not keep a finished transfer alive. One
            // queued after the last pass is simply dropped.
            commands_.push_back(Cancel{std::move(t)});
        }
        curl_multi_wakeup(multi_);
    }

    const Options& options() const { return options_; }

private:
    struct Add { std::shared_ptr<Transfer> transfer; };
    struct Cancel { std::weak_ptr<Transfer> transfer; };

    // Each pass takes the queued commands, lets curl work, hands out finished transfers, ends idle
    // ones, then sleeps until the next deadline, socket event or wakeup.
    void run() {
        pthread_setname_np(pthread_self(), "tavik-http");
        for (;;) {
            std::vector<std::variant<Add, Cancel>> commands;
            bool stopping;
            {
                std::lock_guard lock(mutex_);
                commands.swap(commands_);
                // Read under the same lock as the commands. Since add() refuses once the flag is
                // set, every accepted transfer has reached active_ by the time the stopping branch
                // empties it.
                stopping = stopping_;
            }
            for (auto& c : commands) {
                if (auto* a = std::get_if<Add>(&c)) {
                    // The idle clock starts when the session takes the transfer, not when the
                    // caller queued it.
                    a->transfer->startUs = a->transfer->lastActivityUs = monotonicUs();
                    active_[a->transfer->easy] = a->transfer;
                    curl_multi_add_handle(multi_, a->transfer->easy);
                } else if (auto t = std::get<Cancel>(c).transfer.lock()) {
                    // Does nothing if the transfer has already ended but its caller still holds
                    // it.
                    end(t->easy, CURLE_ABORTED_BY_CALLBACK, kCancelled);
                }
            }
            if (stopping) {
                while (!active_.empty()) end(active_.begin()->first, CURLE_ABORTED_BY_CALLBACK, kCancelled);
                return;
            }
            int running = 0;
            // The header, body, progress and prerequest callbacks run inside this call, without
            // mutex_ held.
            curl_multi_perform(multi_, &running);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
                // The handle and result are passed by value because removing the handle, as end()
                // does, invalidates msg.
                if (msg->msg == CURLMSG_DONE) end(msg->easy_handle, msg->data.result, {});
            }
            // Idle timeouts: no byte moved either way for the request's interval.
            const std::int64_t now = monotonicUs();
            std::int64_t nextDeadline = std::numeric_limits<std::int64_t>::max();
            // Collected first, since end() erases from active_ and would break the loop over it.
            std::vector<CURL*> expired;
            for (auto& [easy, t] : active_) {
                // Milliseconds become microseconds: a 60,000 ms interval ends 60,000,000 us after
                // the last activity. The cap of one day keeps the multiplication from overflowing.
                const std::int64_t deadline = t->lastActivityUs + std::int64_t(std::min<std::uint64_t>(t->timeoutMs, 86'400'000)) * 1000;
                if (deadline <= now) expired.push_back(easy);
                else nextDeadline = std::min(nextDeadline, deadline);
            }
            for (CURL* easy : expired) end(easy, CURLE_OPERATION_TIMEDOUT, {});
            // Left at -1 when curl has no timer pending, in which case the wait is not shortened
            // for it.
            long curlTimeout = -1;
            curl_multi_timeout(multi_, &curlTimeout);
            long wait = 1000;
            if (curlTimeout >= 0) wait = std::min(wait, curlTimeout);
            // Rounded up to whole milliseconds: 400 us left gives (400 + 999) / 1000 = 1. Rounding
            // down would give 0 and spin until the deadline.
            if (nextDeadline != std::numeric_limits<std::int64_t>::max())
                wait = std::min<long>(wait, long((nextDeadline - now + 999) / 1000));
            if (!expired.empty()) wait = 0;
            // A wakeup sent before this call starts makes it return at once, so a command queued
            // since the swap above is not left waiting.
            if (wait > 0) curl_multi_poll(multi_, nullptr, 0, int(wait), nullptr);
        }
    }

    // Ends one transfer on the session thread: metrics, then the outcome to its waiter.
    void end(CURL* easy, CURLcode code, std::optional<std::string_view> message) {
        auto it = active_.find(easy);
        // A handle already ended is ignored, so each transfer is finished once even if a cancel
        // and its completion meet.
        if (it == active_.end()) return;
        std::shared_ptr<Transfer> t = it->second;
        active_.erase(it);
        // Detached before the waiter is released, so curl no longer uses the Transfer when its
        // last owner drops it.
        curl_multi_remove_handle(multi_, easy);
        // Reported before the outcome, so the hook has run before a plain caller wakes.
        raiseConnection(*t);
        std::optional<TransportError> error;
        // A refused resend reaches us as a callback abort. It is reported as a lost connection,
        // unless a cancel brought its own message.
        if (code == CURLE_ABORTED_BY_CALLBACK && t->resendRefused && !message) message = kConnectionLost;
        if (code != CURLE_OK) error = mapError(*t, code, message);
        if (t->relay) complete(*t->relay, error);
        else finishPlain(*t, error);
    }

    // For a transfer that never entered active_: there is no handle to detach and no connection to
    // report.
    static void finishNotSent(Transfer& t) {
        std::optional<TransportError> error = failed(kCancelled);
        if (t.relay) complete(*t.relay, error);
        else finishPlain(t, error);
    }

    static void finishPlain(Transfer& t, const std::optional<TransportError>& error) {
        if (error) {
            t.plainResult.emplace(base::failure(*error));
        } else {
            long status = 0;
            curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
            // curl can finish without an error and yet have no status code; that counts as a
            // failure, not as a reply with status 0.
            if (status <= 0) t.plainResult.emplace(base::failure(failed(kNoResponse)));
            else t.plainResult.emplace(HttpResponse{clampStatus(status), std::vector<std::uint8_t>(t.responseBody.begin(), t.responseBody.end())});
        }
        // Comes last, because the caller moves plainResult out as soon as it wakes.
        t.plainDone.release();
    }

    // Settles the relay unless onBody() did so first. Without an error, the exchange still fails
    // if no final response head ever arrived.
    static void complete(StreamRelay& relay, const std::optional<TransportError>& error) {
        bool responded, wasSettled;
        {
            std::lock_guard lock(liveRelaysLock);
            responded = relay.responded;
            wasSettled = relay.settled;
            relay.settled = true;
        }
        if (wasSettled) return;  // ended by the sink's final event; its own abort is no failure
        if (error) relay.failure = *error;
        else if (!responded) relay.failure = failed(kNoResponse);
        relay.done.release();
    }

    static TransportError mapError(const Transfer& t, CURLcode code, std::optional<std::string_view> message) {
        // The first text available wins: our own message, then curl's detailed one for this
        // transfer, then its general one for the code.
        std::string text = message ? std::string(*message)
                                   : (t.errorBuffer[0] != '\0' ? std::string(t.errorBuffer) : std::string(curl_easy_strerror(code)));
        const bool noPathError = code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY ||
                                 code == CURLE_COULDNT_CONNECT;
        // Offline needs both a failure to resolve or connect and a path reported as down. A
        // refused connection on a working network stays Failed, as does a break in the middle of a
        // reply.
        if (noPathError && t.path != nullptr && !t.path->available())
            return TransportError{TransportError::Offline{std::move(text)}};
        return TransportError{TransportError::Failed{std::move(text)}};
    }

    static void raiseConnection(Transfer& t) {
        auto hook = RequestTiming::hook();
        if (!hook) return;
        curl_off_t pretransfer = 0;
        curl_easy_getinfo(t.easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
        if (pretransfer <= 0) return;  // no request went out: no transaction to report
        curl_off_t lookup = 0, connect = 0, tls = 0, firstByte = 0;
        long connects = 0, version = 0;
        curl_easy_getinfo(t.easy, CURLINFO_NAMELOOKUP_TIME_T, &lookup);
        curl_easy_getinfo(t.easy, CURLINFO_CONNECT_TIME_T, &connect);
        curl_easy_getinfo(t.easy, CURLINFO_APPCONNECT_TIME_T, &tls);
        curl_easy_getinfo(t.easy, CURLINFO_STARTTRANSFER_TIME_T, &firstByte);
        curl_easy_getinfo(t.easy, CURLINFO_NUM_CONNECTS, &connects);
        curl_easy_getinfo(t.easy, CURLINFO_HTTP_VERSION, &version);
        TransactionMetrics m;
        // No new connection was opened for this transfer, so the lookup, connect and TLS fields
        // stay unset.
        m.reusedConnection = connects == 0;
        if (!m.reusedConnection) {
            // curl's times all count in microseconds from the start, so each phase begins where
            // the last ended: lookup 5,000, connect 20,000 and TLS 50,000 give 0 to 5,000, 5,000
            // to 20,000 and 20,000 to 50,000.
            m.domainLookupStart = 0;
            m.domainLookupEnd = lookup;
            m.connectStart = lookup;
            m.connectEnd = connect;
            // Zero on a plain http connection, which has no TLS phase.
            if (tls > 0) {
                m.secureConnectionStart = connect;
                m.secureConnectionEnd = tls;
            }
        }
        m.requestStart = pretransfer;
        // Only an upload sets requestEndUs; without one the request is taken to end where it
        // starts.
        m.requestEnd = t.requestEndUs ? *t.requestEndUs : std::int64_t(pretransfer);
        if (firstByte > 0) m.responseStart = firstByte;
        switch (version) {
            case CURL_HTTP_VERSION_1_0: m.networkProtocolName = "http/1.0"; break;
            case CURL_HTTP_VERSION_1_1: m.networkProtocolName = "http/1.1"; break;
            case CURL_HTTP_VERSION_2_0: m.networkProtocolName = "h2"; break;
            case CURL_HTTP_VERSION_3: m.networkProtocolName = "h3"; break;
            default: break;
        }
        // Repeated fields are joined in order: "a" and "b" become "a, b".
        for (const auto& h : t.headers)
            if (lowered(h.name) == "server-timing") m.serverTiming += (m.serverTiming.empty() ? "" : ", ") + h.value;
        (*hook)(t.key, CloudMilestone{CloudMilestone::connection{connectionText(m, t.method)}});
    }

    Options options_;
    CURLM* multi_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    // Guarded by mutex_, as is stopping_; the other threads reach the loop only through these two.
    std::vector<std::variant<Add, Cancel>> commands_;
    bool stopping_ = false;
    std::unordered_map<CURL*, std::shared_ptr<Transfer>> active_;  // session thread only
};

// ---------------------------------------------------------------------------------------------
// Callbacks, all on the session thread.

namespace {

// curl calls this once per header line, the blank one included. Returning anything but n would
// abort the transfer.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    t.lastActivityUs = monotonicUs();
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {  // a new head (an interim 1xx came before)
        t.headers.clear();
        t.headComplete = false;
        return n;
    }
    if (t.headComplete) return n;  // trailers
    if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        // For a 100 followed by a 200, the blank line after the 100 ends here, and the next status
        // line clears what was gathered.
        if (status >= 100 && status < 200) return n;  // interim head: wait for the final one
        t.headComplete = true;
        if (t.relay) {
            {
                std::lock_guard lock(liveRelaysLock);
                // From here cancelStreams() may pick this exchange. The lock is dropped before the
                // sink runs, as the mutex is not recursive and a sink that called cancelStreams()
                // would block itself.
                t.relay->responded = true;
            }
            RequestTiming::raise(t.key, CloudMilestone{CloudMilestone::firstByte{serverTimingSummary(&t.headers)}});
            t.relay->sink->start(clampStatus(status));
        }
        return n;
    }
    auto colon = line.find(':');
    // A line without a colon is skipped rather than failing the exchange.
    if (colon == std::string_view::npos) return n;
    auto trim = [](std::string_view s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
        return s;
    };
    // Split at the first colon only, so a value may hold colons itself.
    t.headers.push_back({std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
    return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    t.lastActivityUs = monotonicUs();
    if (!t.relay) {
        t.responseBody.append(data, n);
        return n;
    }
    StreamRelay& relay = *t.relay;
    // A false result from push() means more is wanted; true means the sink has seen its final
    // event.
    if (!relay.sink->push(std::span(reinterpret_cast<const std::uint8_t*>(data), n))) return n;
    {
        std::lock_guard lock(liveRelaysLock);
        if (relay.settled) return 0;
        relay.settled = true;
    }
    // Wakes the caller now, without waiting for the server to finish or for the transfer to be
    // taken down.
    relay.done.release();
    return 0;  // ends the transfer; its write error is ignored because the relay has settled
}

int onPrerequest(void* user, char*, char*, int, int) {
    auto& t = *static_cast<Transfer*>(user);
    if (t.requestSent) {
        // Lets end() tell this abort from a cancel.
        t.resendRefused = true;
        return CURL_PREREQFUNC_ABORT;
    }
    t.requestSent = true;
    return CURL_PREREQFUNC_OK;
}

int onProgress(void* user, curl_off_t downTotal, curl_off_t downNow, curl_off_t upTotal, curl_off_t upNow) {
    (void)downTotal;
    auto& t = *static_cast<Transfer*>(user);
    // curl also calls this when nothing has moved. Counting every call as activity would keep the
    // idle timeout from ever firing.
    if (downNow != t.lastDown || upNow != t.lastUp) {
        t.lastDown = downNow;
        t.lastUp = upNow;
        t.lastActivityUs = monotonicUs();
    }
    // Raised once, when the whole body is out: at upNow 2,000 for a 2,000-byte body. A request
    // without a body has a total of 0 and does not get here.
    if (!t.requestEndUs && upTotal > 0 && upNow >= upTotal) {
        t.requestEndUs = monotonicUs() - t.startUs;
        if (t.relay) RequestTiming::raise(t.relay->key, CloudMilestone{CloudMilestone::uploaded{}});
    }
    return 0;
}

// Builds the easy handle; a request that cannot be sent as given fails here.
base::Result<std::shared_ptr<Transfer>, TransportError> prepare(const HttpRequest& request, const NetworkPath* path,
                                                                const URLSessionTransport::Options& options) {
    // All checks come before a handle is taken, so a refused request costs no curl work beyond
    // parsing its URL.
    if (!validUrl(request.url)) return base::failure(failed(kBadUrl));
    if (!isToken(request.method)) return base::failure(failed(kBadMethod));
    // Set, not add: a later header replaces an earlier one of the same name in any letter case.
    std::vector<std::pair<std::string, std::string>> headers;
    for (const auto& h : request.headers) {
        if (!isToken(h.name) || breaksHeader(h.value)) return base::failure(failed(kBadHeader));
        auto same = std::find_if(headers.begin(), headers.end(), [&](const auto& e) { return lowered(e.first) == lowered(h.name); });
        // The first spelling and position stay: "X-A: 1" followed by "x-a: 2" is sent as "X-A: 2".
        if (same != headers.end()) same->second = h.value;
        else headers.emplace_back(h.name, h.value);
    }
    initCurlOnce();
    auto t = std::make_shared<Transfer>();
    t->easy = EasyHandles::take();
    if (t->easy == nullptr) return base::failure(failed("curl_easy_init"));
    t->path = path;
    t->method = request.method;
    t->key = idempotencyKey(request);
    t->timeoutMs = request.timeoutMs == 0 ? kDefaultTimeoutMs : request.timeoutMs;
    bool hasExpect = false;
    for (const auto& [name, value] : headers) {
        hasExpect = hasExpect || lowered(name) == "expect";
        // An empty value needs the "Name;" form, or curl would drop the header.
        std::string field = value.empty() ? name + ";" : name + ": " + value;
        // curl copies the text into the list, so the temporary string may go.
        t->headerList = curl_slist_append(t->headerList, field.c_str());
    }
    // A name with nothing after the colon removes the header curl would add itself, here the
    // Expect: 100-continue it uses for larger bodies. A caller's own Expect is left alone.
    if (!hasExpect) t->headerList = curl_slist_append(t->headerList, "Expect:");

    CURL* e = t->easy;
    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (options.caFile) curl_easy_setopt(e, CURLOPT_CAINFO, options.caFile->c_str());
    // Keeps curl from using signals for its timeouts, which would be unsound in a process with
    // several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headerList);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    // Progress reports are off by default, and without them onProgress() would not run.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.get());
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, onPrerequest);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, t.get());
    // Bounds the connect phase by the same interval, in place of curl's own default. The cap keeps
    // the value within a long.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(std::min<std::uint64_t>(t->timeoutMs, 86'400'000)));

    // Copied because curl keeps only the pointer given below and does not copy the bytes.
    t->body.assign(request.body.begin(), request.body.end());
    if (!t->body.empty()) {
        // The explicit size lets a body with NUL bytes go out whole.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(t->body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->body.data());
        // Setting post fields turns the request into a POST; this replaces just the method word,
        // so a PUT keeps its body.
        if (request.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        // Tells curl to expect no body. Changing only the method word would leave it waiting for
        // the bytes that Content-Length announces.
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (request.method == "POST") {
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(0));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, "");
    } else {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    return t;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

URLSessionTransport::URLSessionTransport(std::shared_ptr<const NetworkPath> path, Options options)
    : path_(std::move(path)), options_(std::move(options)) {}

// Dropping session_ stops and joins the thread. If cancelStreams() holds a reference at that
// moment, whoever lets go last does this.
URLSessionTransport::~URLSessionTransport() = default;

std::shared_ptr<URLSessionTransport::Session> URLSessionTransport::session() {
    // The thread starts with the first request that passes prepare(); callers racing here share
    // one session.
    std::call_once(sessionOnce_, [this] { session_ = std::make_shared<Session>(options_); });
    return session_;
}

base::Result<HttpResponse, TransportError> URLSessionTransport::send(const HttpRequest& request) {
    auto t = TAVIK_TRY(prepare(request, path_.get(), options_));
    // Passes a copy of the pointer, as the result is read from the Transfer afterwards.
    session()->add(t);
    t->plainDone.acquire();
    return std::move(*t->plainResult);
}

base::Result<void, TransportError> URLSessionTransport::sendStreaming(const HttpRequest& request, StreamSink& sink) {
    auto t = TAVIK_TRY(prepare(request, path_.get(), options_));
    auto relay = std::make_shared<StreamRelay>();
    relay->sink = &sink;
    relay->key = t->key;
    std::shared_ptr<Session> owner = session();
    relay->session = owner;
    // Set before add(), because the callbacks look at it to choose between streaming and
    // collecting the body.
    t->relay = relay;
    {
        std::lock_guard lock(liveRelaysLock);
        relay->task = t;
        liveRelays().insert(relay);
    }
    // Raised before the transfer is queued, so it comes ahead of any milestone from the session
    // thread.
    RequestTiming::raise(relay->key, CloudMilestone{CloudMilestone::requestSent{}});
    // Gives up the caller's reference; from here on the outcome comes through the relay alone.
    owner->add(std::move(t));
    relay->done.acquire();
    {
        std::lock_guard lock(liveRelaysLock);
        liveRelays().erase(relay);
    }
    if (relay->failure) return base::failure(*relay->failure);
    return {};
}

void URLSessionTransport::sleepMs(std::uint64_t ms) {
    // The cap keeps the count from overflowing when it is turned into 64-bit nanoseconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::uint64_t>(ms, std::uint64_t(INT64_MAX / 1'000'000))));
}

void URLSessionTransport::cancelStreams() {
    std::vector<std::pair<std::weak_ptr<Session>, std::weak_ptr<Transfer>>> targets;
    {
        std::lock_guard lock(liveRelaysLock);
        for (const auto& relay : liveRelays())
            if (relay->responded && !relay->settled && !relay->task.expired()) targets.emplace_back(relay->session, relay->task);
    }
    // Done after the lock is released. If this turns out to be the last reference to a session,
    // its destructor joins the session thread, which itself may need liveRelaysLock to finish.
    for (auto& [session, task] : targets)
        if (auto s = session.lock()) s->cancel(task);
}

}  // namespace tavik::cloud
