// Adapts the core's transport callback onto the libcurl transport.
#include "cloud/service/core_transport.h"

#include "core/interface/client/objects.h"

namespace tavik::cloud {
namespace {

// Lets the core send its HTTP exchanges through this layer's transport. Requests pass through
// unchanged and transport errors are wrapped as callback failures. For a stream, this adapter
// forwards the status and each chunk to the core's sink and hands the sink's answer to push() back
// to the transport.
class CoreSink final : public StreamSink {
public:
    explicit CoreSink(std::shared_ptr<bind::ResponseSinkProtocol> sink) : sink_(std::move(sink)) {}
    void start(std::uint16_t status) override { sink_->start(status); }
    bool push(std::span<const std::uint8_t> bytes) override {
        // The span is copied into a buffer the core's sink can own.
        return sink_->push(bind::Bytes(bytes.begin(), bytes.end()));
    }

private:
    std::shared_ptr<bind::ResponseSinkProtocol> sink_;
};

}  // namespace

base::Result<bind::HttpResponse, bind::CallbackFailure<bind::TransportError>> CoreTransport::send(
    const bind::HttpRequest& request) {
    auto r = inner_->send(request);
    if (!r) return base::failure(bind::CallbackFailure<bind::TransportError>(std::move(r).error()));
    return std::move(r).value();
}

base::Result<void, bind::CallbackFailure<bind::TransportError>> CoreTransport::sendStreaming(
    const bind::HttpRequest& request, std::shared_ptr<bind::ResponseSinkProtocol> sink) {
    // Lives on this stack frame, so the inner transport may use it only until sendStreaming
    // returns.
    CoreSink adapter(std::move(sink));
    auto r = inner_->sendStreaming(request, adapter);
    if (!r) return base::failure(bind::CallbackFailure<bind::TransportError>(std::move(r).error()));
    return {};
}

}  // namespace tavik::cloud
