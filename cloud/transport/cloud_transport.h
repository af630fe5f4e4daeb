// The transport the core's requests leave through, as this layer offers it; the bridge adapts
// the core's HttpTransport callback interface onto it.
#pragma once

#include "base/result.h"
#include "cloud/transport/stream_sink.h"
#include "core/interface/client/records.h"

#include <cstdint>

namespace tavik::cloud {

class CloudTransport {
public:
    virtual ~CloudTransport() = default;
    // One whole exchange; blocks until it has ended. HTTP error statuses are responses, not errors.
    [[nodiscard]] virtual base::Result<bind::HttpResponse, bind::TransportError> send(const bind::HttpRequest& request) = 0;
    // Hands the head and each body chunk to `sink` as they arrive; returns once the exchange has
    // ended, or as soon as the sink has seen its final event.
    [[nodiscard]] virtual base::Result<void, bind::TransportError> sendStreaming(const bind::HttpRequest& request,
                                                                                 StreamSink& sink) = 0;
    // Blocks the calling thread (the core sleeps between attempts this way).
    virtual void sleepMs(std::uint64_t ms) = 0;
};

}  // namespace tavik::cloud
