// Loopback fake cloud and the raw misbehaving server.
#include "testing/fake_cloud/fake_cloud.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdlib>
#include <fcntl.h>

namespace tavik::testing {
namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// UTF-8 bytes become where char is signed.
std::string lowered(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') { out += '\\'; out += char(c); }
        else if (c == '\n') out += "\\n";
        else if (c < 0x20) { char buf[8]; std::snprintf(buf, sizeof buf, "\\u%04x", c); out += buf; }
        else out += char(c);
    }
    return out + "\"";
}

}  // namespace

// Compares exactly, which works because the handler lowercases names as it records them; a name
// passed with capitals finds nothing. The first of repeated headers wins, and an absent header
// looks the same as an empty one.
std::string FakeCloud::Request::header(const std::string& lowercaseName) const {
    for (const auto& [name, value] : headers)
        if (name == lowercaseName) return value;
    return "";
}

// Each element is one whole server-sent event, closed by its blank line. As reply chunks, 0 is the
// transcript and 1 the tidied text, so a gate before chunk 1 lets the transcript through and holds
// back only the tidying.
std::vector<std::string> FakeCloud::transcriptionEvents(const std::string& text, const std::string& tidiedText) {
    return {
        "event: transcript\ndata: {\"text\":" + jsonString(text) + ",\"language\":\"zh\",\"duration\":1.5}\n\n",
        "event: tidy\ndata: {\"tidied_text\":" + jsonString(tidiedText) + ",\"tidy_status\":\"ok\"}\n\n",
    };
}

void FakeCloud::Gate::open() {
    {
        // Set under the lock so that a waiter cannot check the flag, miss the notification and
        // then sleep.
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    opened_.notify_all();
}

// Returns at once if the gate is already open. After 30 seconds it returns anyway, so a test that
// forgets to open it gets a late reply rather than a stuck server thread.
void FakeCloud::Gate::wait() {
    std::unique_lock lock(mutex_);
    opened_.wait_for(lock, std::chrono::seconds(30), [&] { return open_; });
}

FakeCloud::FakeCloud() : server_(std::make_unique<httplib::Server>()) { start(); }

FakeCloud::FakeCloud(const std::filesystem::path& certificate, const std::filesystem::path& privateKey)
    : server_(std::make_unique<httplib::SSLServer>(certificate.c_str(), privateKey.c_str())), tls_(true) {
    start();
}

void FakeCloud::start() {
    // Runs on the server's worker threads, possibly several at once, so the request log, scripts
    // and transcript are touched only under mutex_.
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        Request r;
        r.method = req.method;
        r.path = req.path;
        // A repeated query parameter keeps its last value, whereas repeated headers are all kept.
        for (const auto& [k, v] : req.params) r.query[k] = v;
        for (const auto& [k, v] : req.headers) r.headers.emplace_back(lowered(k), v);
        r.body = req.body;
        for (const auto& [name, file] : req.files) r.form[name] = file.content;
        Reply reply;
        {
            // Recording the request and choosing its reply share one lock, so scripted replies are
            // handed out in the order the requests are logged.
            std::lock_guard lock(mutex_);
            requests_.push_back(r);
            auto it = scripted_.find(r.path);
            // The empty iterator is only a placeholder: the test below checks for a missing path
            // first and never compares it.
            auto taken = it == scripted_.end()
                             ? std::deque<Reply>::iterator{}
                             : std::find_if(it->second.begin(), it->second.end(), [&](const Reply& candidate) {
                                   // An empty method matches any request. With a POST reply queued
                                   // before an any-method one, a GET takes the second and leaves
                                   // the first for the next POST.
                                   return candidate.method.empty() || candidate.method == r.method;
                               });
            if (it != scripted_.end() && taken != it->second.end()) {
                reply = std::move(*taken);
                it->second.erase(taken);
            } else {
                reply = defaultReply(r);
            }
        }
        // Signalled before the reply is sent, so a test can wait for a request whose reply a gate
        // is still holding, and then open the gate.
        arrived_.notify_all();
        res.status = reply.status;
        for (const auto& [k, v] : reply.headers) res.set_header(k, v);
        // Without chunks the gate holds the entire reply, and gateBeforeChunk plays no part.
        if (reply.chunks.empty()) {
            if (reply.gate) reply.gate->wait();
            res.set_content(reply.body, reply.contentType.c_str());
            return;
        }
        // The provider runs after this handler has returned, so the reply moves into shared
        // ownership that the lambda carries along.
        auto state = std::make_shared<Reply>(std::move(reply));
        res.set_chunked_content_provider(state->contentType, [this, state](size_t, httplib::DataSink& sink) {
            for (std::size_t i = 0; i < state->chunks.size(); ++i) {
                if (i > 0 && state->chunkDelay.count() > 0) std::this_thread::sleep_for(state->chunkDelay);
                // An index at or past the number of chunks never matches, so the gate is then not
                // waited for.
                if (state->gate && i == state->gateBeforeChunk) state->gate->wait();
                if (!sink.write(state->chunks[i].data(), state->chunks[i].size())) return false;
            }
            {
                // The time is taken once the last chunk is written, also for a reply about to be
                // dropped; a reply whose write failed leaves no entry.
                std::lock_guard lock(mutex_);
                chunkedEnds_.push_back(std::chrono::steady_clock::now());
            }
            // Returning false without done() leaves out the terminating chunk, so the client sees
            // the stream break off.
            if (state->dropAfterChunks) return false;
            sink.done();
            return true;
        });
    };
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    server_->Put(".*", handler);
    server_->Patch(".*", handler);
    server_->Delete(".*", handler);
    server_->set_tcp_nodelay(true);  // no Nagle delay between a reply's head and body
    // stop() waits for every held connection's keep-alive to run out: a client that keeps its
    // connection pooled past the test would hold the teardown for the default five seconds.
    server_->set_keep_alive_timeout(1);
    // Binding here, before the thread starts, fixes the port that baseUrl() reports by the time
    // the constructor returns.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // The socket already listens; wait for the accept loop so that stop() cannot miss it.
    while (!server_->is_running()) std::this_thread::yield();
}

FakeCloud::~FakeCloud() {
    // The join keeps the members alive until the listening thread, which uses them, has finished.
    server_->stop();
    thread_.join();
}

std::vector<std::chrono::steady_clock::time_point> FakeCloud::chunkedRepliesEnded() const {
    std::lock_guard lock(mutex_);
    return chunkedEnds_;
}

std::string FakeCloud::baseUrl() const {
    return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

// Each scripted reply serves one request; when none is left that matches, the path goes back to
// its default reply.
void FakeCloud::script(const std::string& path, Reply reply) {
    std::lock_guard lock(mutex_);
    scripted_[path].push_back(std::move(reply));
}

// Affects default replies chosen from now on; one already being streamed keeps its old text.
void FakeCloud::setTranscript(std::string text, std::string tidiedText) {
    std::lock_guard lock(mutex_);
    transcript_ = std::move(text);
    tidied_ = std::move(tidiedText);
}

std::vector<FakeCloud::Request> FakeCloud::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// The count covers all requests since the server started, not since this call, so it returns true
// at once if that many have already come.
bool FakeCloud::waitForRequests(std::size_t count, std::chrono::milliseconds deadline) const {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, deadline, [&] { return requests_.size() >= count; });
}

// Lock held.
FakeCloud::Reply FakeCloud::defaultReply(const Request& r) const {
    Reply reply;
    if (r.path == "/functions/v1/ai_transcribe_proxy") {
        auto kind = r.form.find("kind");
        // Order matters: any GET counts as a warm-up, then come segments, then streaming, then
        // plain JSON. The segment's seq must be digits only because it is written unquoted: "3"
        // gives "seq":3 and "sealed-3", while "3a" falls through to the later branches.
        if (r.method == "GET") {
            reply.body = "{\"warm\":true}";
        } else if (kind != r.form.end() && kind->second == "segment" && r.form.count("seq") &&
                   !r.form.at("seq").empty() &&
                   r.form.at("seq").find_first_not_of("0123456789") == std::string::npos) {
            // A voice session's segment: sealed for the final request to carry.
            reply.body = "{\"seq\":" + r.form.at("seq") + ",\"sealed\":\"sealed-" + r.form.at("seq") + "\"}";
        } else if (r.form.count("stream") && (r.form.at("stream") == "1" || r.form.at("stream") == "true")) {
            reply.contentType = "text/event-stream";
            reply.chunks = transcriptionEvents(transcript_, tidied_);
        } else {
            reply.body = "{\"text\":" + jsonString(transcript_) + ",\"language\":\"zh\",\"duration\":1.5}";
        }
    } else if (r.path == "/functions/v1/geo_check") {
        reply.body = "{\"region\":\"global\"}";
    } else if (r.path == "/functions/v1/public_runtime_settings") {
        reply.body = "{}";
    } else if (r.path.starts_with("/rest/v1/rpc/")) {
        // "get_" anywhere in the path counts as a read and gets an empty list; other calls get
        // null.
        reply.body = r.path.find("get_") != std::string::npos ? "[]" : "null";
    } else if (r.path.starts_with("/functions/v1/") || r.path.starts_with("/rest/v1/")) {
        // These prefixes also cover the function paths tested above, so this branch has to come
        // after them.
        reply.body = "{}";
    } else {
        reply.status = 404;
        reply.body = "{\"code\":\"not_found\"}";
    }
    return reply;
}

// ---------------------------------------------------------------------------------------------

RawHttpServer::RawHttpServer(Script script) : RawHttpServer(std::move(script), KeptAlive{}) {}

RawHttpServer::RawHttpServer(Script script, KeptAlive keptAlive)
    : script_(std::move(script)), keptAlive_(std::move(keptAlive)) {
    // Port 0 lets the system choose, and getsockname reads the choice back. The socket listens
    // before the thread starts, so clients may connect as soon as the constructor returns. A setup
    // failure aborts the process.
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 16) != 0 || ::pipe2(wakeFd_, O_CLOEXEC) != 0)
        std::abort();
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { run(); });
}

RawHttpServer::~RawHttpServer() {
    // Needed as well as the wake byte: a connection held open waits on the condition variable, not
    // the pipe, and could delay the join by up to 30 seconds. The byte is never read, so every
    // later poll sees it too.
    release();
    (void)!::write(wakeFd_[1], "x", 1);
    thread_.join();
    ::close(listenFd_);
    ::close(wakeFd_[0]);
    ::close(wakeFd_[1]);
}

std::string RawHttpServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

void RawHttpServer::release() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    releasedCv_.notify_all();
}

// Counts requests as they are recorded, which happens before their reply is sent.
int RawHttpServer::served() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(requests_.size());
}

std::string RawHttpServer::lastRequest() const {
    std::lock_guard lock(mutex_);
    return requests_.empty() ? std::string() : requests_.back();
}

std::vector<std::string> RawHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

namespace {

// closed means the peer ended without sending anything more; stopped means the wake pipe fired or
// poll failed.
enum class Read { request, closed, stopped };

// Reads one request (the head, then Content-Length bytes of body), keeping what came after it
// in `pending`. Waits on the connection and the wake pipe together, so that the server's end
// never waits for a client that keeps its connection open and sends nothing more.
Read readRequest(int fd, int wakeFd, std::string& pending, std::string& request) {
    char buf[4096];
    std::size_t headEnd = std::string::npos, need = 0;
    while (true) {
        // Looked for before polling, since `pending` may already hold a complete request that
        // arrived together with the previous one.
        if (headEnd == std::string::npos && (headEnd = pending.find("\r\n\r\n")) != std::string::npos) {
            std::string lower = pending.substr(0, headEnd);
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            auto at = lower.find("content-length:");
            // 15 is the length of "content-length:". With the head ending at 80 and a length of
            // 10, need is 80 + 4 + 10 = 94. Without the header the body counts as empty.
            need = headEnd + 4 + (at == std::string::npos ? 0 : std::strtoul(lower.c_str() + at + 15, nullptr, 10));
        }
        if (headEnd != std::string::npos && pending.size() >= need) break;
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return Read::stopped;
        }
        // Checked ahead of the connection, so shutdown wins even when data is ready.
        if (fds[1].revents != 0) return Read::stopped;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        // On end of stream or an error, even an incomplete request is handed over as it stands;
        // only an empty buffer reports closed.
        if (n <= 0) {
            request = std::move(pending);
            pending.clear();
            return request.empty() ? Read::closed : Read::request;
        }
        pending.append(buf, std::size_t(n));
    }
    request = pending.substr(0, need);
    pending.erase(0, need);
    return Read::request;
}

}  // namespace

// Serves one connection at a time; further clients wait in the listen backlog until this one is
// closed.
void RawHttpServer::run() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents != 0) return;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::string pending, in;
        Read read = Read::request;
        // The first keptAlive_.requests requests get the kept-alive reply, and the next one on the
        // same connection gets the script. With 2, the third request is the scripted one.
        for (int answered = 0; read == Read::request && answered < keptAlive_.requests; ++answered) {
            read = readRequest(fd, wakeFd_[0], pending, in);
            if (read != Read::request) break;
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(in);
            }
            (void)!::send(fd, keptAlive_.reply.data(), keptAlive_.reply.size(), MSG_NOSIGNAL);
        }
        // The client left between requests, so nothing is recorded and the script stays for a
        // later connection.
        if (read == Read::closed) {
            ::close(fd);
            continue;
        }
        // The scripted exchange: whatever came before the peer closed counts as its request.
        if (read == Read::request) read = readRequest(fd, wakeFd_[0], pending, in);
        if (read == Read::stopped) {
            ::close(fd);
            return;
        }
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(in);
        }
        // One send per element keeps the script's pieces as separate writes. MSG_NOSIGNAL prevents
        // a peer that has gone from killing the process with SIGPIPE.
        for (const auto& w : script_.writes) {
            (void)!::send(fd, w.data(), w.size(), MSG_NOSIGNAL);
        }
        // Keeps the connection open after the writes until release() or 30 seconds. released_ is
        // never cleared, so after a release later connections close without waiting.
        if (script_.holdOpen) {
            std::unique_lock lock(mutex_);
            releasedCv_.wait_for(lock, std::chrono::seconds(30), [&] { return released_; });
        }
        ::close(fd);
    }
}

}  // namespace tavik::testing
