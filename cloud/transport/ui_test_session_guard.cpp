// The UI-test guard in front of the transport.
#include "cloud/transport/ui_test_session_guard.h"

#include "platform/account/account_keychain.h"

namespace tavik::cloud {
namespace {
// Stands in front of another transport and compares the stored refresh token with the UI-test one
// before each request. A match ends plain and streamed requests alike with the same Failed error;
// otherwise the request goes on unchanged.
bind::TransportError refused() { return bind::TransportError{bind::TransportError::Failed{"UI 测试假会话不联网"}}; }
}  // namespace

bool UITestSessionGuard::uiTestSessionActive() {
    auto stored = platform::AccountKeychain::load();
    // With no session stored the answer is false, so requests made while signed out still pass.
    return stored && stored->refreshToken == platform::AccountKeychain::uiTestRefreshToken();
}

base::Result<bind::HttpResponse, bind::TransportError> UITestSessionGuard::send(const bind::HttpRequest& request) {
    if (uiTestSessionActive()) return base::failure(refused());
    return inner_->send(request);
}

base::Result<void, bind::TransportError> UITestSessionGuard::sendStreaming(const bind::HttpRequest& request,
                                                                           StreamSink& sink) {
    if (uiTestSessionActive()) return base::failure(refused());
    return inner_->sendStreaming(request, sink);
}

}  // namespace tavik::cloud
