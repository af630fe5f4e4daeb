// The core's HttpTransport callback over this layer's CloudTransport: plain exchanges pass
// through; a streamed exchange feeds the core's ResponseSink as the head and body chunks arrive.
#pragma once

#include "cloud/transport/cloud_transport.h"
#include "core/interface/client/callback_interfaces.h"

#include <memory>

namespace tavik::cloud {

class CoreTransport final : public bind::HttpTransport {
public:
    explicit CoreTransport(std::shared_ptr<CloudTransport> inner) : inner_(std::move(inner)) {}

    base::Result<bind::HttpResponse, bind::CallbackFailure<bind::TransportError>> send(
        const bind::HttpRequest& request) override;
    base::Result<void, bind::CallbackFailure<bind::TransportError>> sendStreaming(
        const bind::HttpRequest& request, std::shared_ptr<bind::ResponseSinkProtocol> sink) override;
    void sleepMs(std::uint64_t ms) override { inner_->sleepMs(ms); }

    const std::shared_ptr<CloudTransport>& inner() const { return inner_; }

private:
    std::shared_ptr<CloudTransport> inner_;
};

}  // namespace tavik::cloud
