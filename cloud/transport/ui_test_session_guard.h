// Keeps the automated UI tests' fake session off the network: while it is the stored session,
// every request fails at once without reaching the wrapped transport.
#pragma once

#include "cloud/transport/cloud_transport.h"

#include <memory>

namespace tavik::cloud {

class UITestSessionGuard final : public CloudTransport {
public:
    explicit UITestSessionGuard(std::shared_ptr<CloudTransport> inner) : inner_(std::move(inner)) {}

    [[nodiscard]] base::Result<bind::HttpResponse, bind::TransportError> send(const bind::HttpRequest& request) override;
    [[nodiscard]] base::Result<void, bind::TransportError> sendStreaming(const bind::HttpRequest& request,
                                                                         StreamSink& sink) override;
    void sleepMs(std::uint64_t ms) override { inner_->sleepMs(ms); }

    // Whether the stored session is the UI tests' fake one (read afresh on every call).
    static bool uiTestSessionActive();

private:
    std::shared_ptr<CloudTransport> inner_;
};

}  // namespace tavik::cloud
