// The application's HTTP transport as the core calls it. The core opens no connection of its own:
// every request leaves through one of these, and every wait between attempts goes through sleep_ms.
#pragma once

#include <cstdint>
#include <memory>

#include "base/result.h"
#include "core/interface/records.h"

namespace tavik::core {

class ResponseSink;

class HttpTransport {
public:
    virtual ~HttpTransport() = default;

    // The response of any status, or the transport's failure. Blocks the calling thread.
    virtual base::Result<HttpResponse, TransportError> send(const HttpRequest& request) = 0;

    // Like send, but the response goes into `sink`: start(status) on every response head, then
    // push(chunk) for each body chunk; returns when the body is read or push answered true.
    virtual base::Result<void, TransportError> send_streaming(const HttpRequest& request,
                                                              std::shared_ptr<ResponseSink> sink) = 0;

    // Blocks the calling thread for `ms`. The core calls it only while it holds no lock.
    virtual void sleep_ms(std::uint64_t ms) = 0;
};

}  // namespace tavik::core
