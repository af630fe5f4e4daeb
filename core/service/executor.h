// The request executor: every authenticated request of the core goes through send_request, which
// attaches the standard headers and a fresh access token, sends through the application's
// transport, and decides between a reply, an immediate resend, a wait and retry, or an error.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "core/service/errors.h"
#include "core/service/response_sink.h"
#include "core/service/service_core.h"

namespace tavik::core {

struct RequestOptions {
    base::Bytes body;
    std::string content_type;
    std::optional<std::string> idempotency_key;
    std::optional<std::string> prefer;
    std::optional<std::string> region;
    std::shared_ptr<ResponseSink> sink;
    bool no_retry_on_429 = false;
};

// A reply (JSON null for an empty body), nullopt when the endpoint does not exist (404 or
// "PGRST202"), or the error.
using Reply = std::optional<Json>;

[[nodiscard]] base::Result<Reply, ServiceError> send_request(const ServiceCore& core, const std::string& path,
                                                             const RequestOptions& options, std::uint64_t timeout_ms,
                                                             std::uint32_t attempts);

// "apikey", "Content-Type", and "Authorization: Bearer <token>" only when a token is given.
std::vector<HttpHeader> base_headers(const ServiceCore& core, const std::string& content_type,
                                     const std::optional<std::string>& access_token);

// JSON body, 15000 ms, 4 attempts.
[[nodiscard]] base::Result<Reply, ServiceError> post_json(const ServiceCore& core, const std::string& path,
                                                          const Json& body);
// post_json on "functions/v1/<name>"; not found becomes Rejected "<name> 不存在（HTTP 404）".
[[nodiscard]] base::Result<Json, ServiceError> call_function(const ServiceCore& core, const std::string& name,
                                                             const Json& body);
// JSON body behind the consent gate for KeyboardAssist, 30000 ms.
[[nodiscard]] base::Result<Reply, ServiceError> call_assist(const ServiceCore& core, const std::string& path,
                                                            const Json& body);

struct OAuthEndpoints {
    std::string authorize;
    std::string token;
};
OAuthEndpoints oauth_endpoints(const ServiceCore& core);

// A fresh session from the refresh layer; `refused` is an access token the service just refused.
[[nodiscard]] base::Result<SessionTokens, ServiceError> fresh_access_token(
    const ServiceCore& core, const std::optional<std::string>& refused = std::nullopt);

ServiceError not_found_error(const std::string& function_name);

// What a request is refused with when the service's address is empty: not retryable, so the user is
// told that trying again does not help, and the detail names the missing address.
ServiceError missing_address_error();

}  // namespace tavik::core
