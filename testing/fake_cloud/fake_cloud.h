// A loopback stand-in for the cloud service (cpp-httplib on 127.0.0.1, a free port): the
// endpoints the core calls, with one-shot scripted replies per path, the transcription function's
// streamed event replies (and sealed answers to a voice session's segments), and a record of every
// request for the test to inspect.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib { class Server; }

namespace tavik::testing {

class FakeCloud {
public:
    struct Request {
        std::string method;
        std::string path;    // without the query
        std::map<std::string, std::string> query;
        std::vector<std::pair<std::string, std::string>> headers;  // names lowercased, in arrival order
        std::string body;
        std::map<std::string, std::string> form;  // multipart fields and files by name: their content

        // The first header of that (lowercase) name, or "".
        std::string header(const std::string& lowercaseName) const;
    };

    // Holds a reply until the test opens it (30 s at most, so a failing test cannot hang the
    // server): a plain reply whole, a chunked one before one of its chunks.
    class Gate {
    public:
        void open();
        void wait();

    private:
        std::mutex mutex_;
        std::condition_variable opened_;
        bool open_ = false;
    };

    struct Reply {
        int status = 200;
        std::string contentType = "application/json";
        std::string body{};                                // a plain reply
        std::vector<std::string> chunks{};                 // non-empty: a chunked reply, one write each
        std::chrono::milliseconds chunkDelay{0};           // pause before each chunk after the first
        bool dropAfterChunks = false;                      // end the connection without the final chunk
        std::vector<std::pair<std::string, std::string>> headers{};
        std::shared_ptr<Gate> gate{};      // set: wait for it before the reply (plain) or chunk `gateBeforeChunk`
        std::size_t gateBeforeChunk = 1;
        std::string method{};              // set ("POST"): only a request of that method takes it
    };

    FakeCloud();   // listening when constructed
    // Serves HTTPS with the given certificate and key files instead.
    FakeCloud(const std::filesystem::path& certificate, const std::filesystem::path& privateKey);
    ~FakeCloud();
    FakeCloud(const FakeCloud&) = delete;
    FakeCloud& operator=(const FakeCloud&) = delete;

    // "http://127.0.0.1:<port>" (https with TLS); the service's API base.
    std::string baseUrl() const;

    // The next request to `path` (e.g. "/functions/v1/geo_check") gets `reply`; replies queue up.
    void script(const std::string& path, Reply reply);
    // What the transcription function answers by default.
    void setTranscript(std::string text, std::string tidiedText);

    std::vector<Request> requests() const;
    // When each chunked reply's last chunk went out (the steady clock is CLOCK_MONOTONIC, so
    // other processes' stamps compare), in order.
    std::vector<std::chrono::steady_clock::time_point> chunkedRepliesEnded() const;
    // Waits until at least `count` requests have arrived, or the deadline passes.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds deadline) const;

    // The server-sent event stream of a tidied transcription: "transcript" then "tidy".
    static std::vector<std::string> transcriptionEvents(const std::string& text, const std::string& tidiedText);

private:
    void start();
    Reply defaultReply(const Request& request) const;

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    bool tls_ = false;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::map<std::string, std::deque<Reply>> scripted_;
    std::vector<Request> requests_;
    std::vector<std::chrono::steady_clock::time_point> chunkedEnds_;
    std::string transcript_ = "你好世界";
    std::string tidied_ = "你好，世界。";
};

// A bare loopback HTTP/1.1 server for what a well-behaved server never does: each connection
// answers its first `keptAlive.requests` requests with `keptAlive.reply` and stays open, then
// reads one more request and plays its script (bytes out, then close or hold the connection open).
class RawHttpServer {
public:
    struct Script {
        std::vector<std::string> writes;  // sent in order, each flushed on its own
        bool holdOpen = false;            // after the writes: keep the connection until released
    };
    struct KeptAlive {
        int requests = 0;
        std::string reply;  // a whole response that lets the connection be reused
    };

    explicit RawHttpServer(Script script);
    RawHttpServer(Script script, KeptAlive keptAlive);
    ~RawHttpServer();
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    std::string baseUrl() const;
    // Ends held connections.
    void release();
    // Requests read whole so far, over every connection.
    int served() const;
    // The raw bytes of the last request read.
    std::string lastRequest() const;
    // The raw bytes of every request read, in order.
    std::vector<std::string> requests() const;

private:
    void run();

    Script script_;
    KeptAlive keptAlive_;
    int listenFd_ = -1;
    int wakeFd_[2] = {-1, -1};
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable releasedCv_;
    bool released_ = false;
    std::vector<std::string> requests_;
};

}  // namespace tavik::testing
