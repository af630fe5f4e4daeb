// What a streamed exchange hands its response to: the status when the head arrives, then each
// body chunk as it comes. The bridge adapts the core's ResponseSink to this.
#pragma once

#include <cstdint>
#include <span>

namespace tavik::cloud {

class StreamSink {
public:
    virtual ~StreamSink() = default;
    // The final response head has arrived (1xx heads are skipped).
    virtual void start(std::uint16_t status) = 0;
    // One body chunk. True when the stream's final event has been seen and nothing more is
    // needed: the exchange then ends at once as a success.
    virtual bool push(std::span<const std::uint8_t> bytes) = 0;
};

}  // namespace tavik::cloud
