// The HTTP transport over libcurl: one session thread drives a multi handle with every exchange
// in flight, callers block until theirs has ended. Timeouts are idle intervals, not totals; TLS
// peers are verified; redirects are not followed (a 3xx goes to the caller); header fields that
// would break the request are refused.
#pragma once

#include "cloud/transport/cloud_transport.h"
#include "cloud/transport/network_path.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tavik::cloud {

class URLSessionTransport final : public CloudTransport {
public:
    struct Options {
        std::optional<std::string> caFile;  // trust anchors other than the system's (tests)
    };

    explicit URLSessionTransport(std::shared_ptr<const NetworkPath> path = std::make_shared<SystemNetworkPath>(),
                                 Options options = {});
    // Ends the session thread; exchanges still in flight fail.
    ~URLSessionTransport() override;
    URLSessionTransport(const URLSessionTransport&) = delete;
    URLSessionTransport& operator=(const URLSessionTransport&) = delete;

    [[nodiscard]] base::Result<bind::HttpResponse, bind::TransportError> send(const bind::HttpRequest& request) override;
    [[nodiscard]] base::Result<void, bind::TransportError> sendStreaming(const bind::HttpRequest& request,
                                                                         StreamSink& sink) override;
    void sleepMs(std::uint64_t ms) override;

    // Cancels every streamed exchange of the process that has its response head; the others
    // keep running. A cancelled exchange fails with Failed.
    static void cancelStreams();

    class Session;

private:
    std::shared_ptr<Session> session();

    std::shared_ptr<const NetworkPath> path_;
    Options options_;
    std::shared_ptr<Session> session_;
    std::once_flag sessionOnce_;
};

// The idempotency key of a request: its "x-idempotency-key" header (any letter case), else "".
std::string idempotencyKey(const bind::HttpRequest& request);

}  // namespace tavik::cloud
