// The pieces the sign-in flows share: authorize addresses, callback checks, the token form post and
// the reading of token replies and access-token claims, the native sign-in exit, and Google's
// redirect address and code exchange.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/service/errors.h"
#include "core/service/query.h"
#include "core/service/refresh.h"
#include "core/service/service_core.h"

namespace tavik::core {

[[nodiscard]] base::Result<SessionTokens, RefreshError> parse_token_response(std::string_view body, std::int64_t now_ms,
                                                                             SessionIssuer issuer);
// One POST of a form (made by encode_query) to a token endpoint; no retry.
[[nodiscard]] base::Result<SessionTokens, RefreshError> post_token_form(const ServiceCore& core,
                                                                        const std::string& token_endpoint,
                                                                        const std::string& form);
// One POST to "functions/v1/native_auth?action=<action>"; the answer of any status.
[[nodiscard]] base::Result<HttpResponse, RefreshError> call_native_auth(const ServiceCore& core,
                                                                        const std::string& action, const Json& body);

// Claims of a JWT's payload; null when the token is not a JWT or the payload is not JSON.
Json jwt_claims(std::string_view token);
bool is_cn_account(const Json& claims, const std::string& mainland_web_origin);
std::optional<Route> current_route(const ServiceCore& core);

std::string google_redirect_scheme(const std::string& google_client_id, const std::string& client_id_ending);
[[nodiscard]] base::Result<std::string, std::string> parse_google_token_reply(std::string_view body);

std::string authorize_url(const ServiceCore& core, const std::string& state, const std::string& code_challenge);
std::string google_authorize_url(const ServiceCore& core, const std::string& state, const std::string& code_challenge,
                                 const std::string& nonce_hash);

// The authorization code of a callback address after the checks, in order: the address is under
// the redirect address, the state matches, no "error", a "code" is present.
[[nodiscard]] base::Result<std::string, ServiceError> service_callback_code(const ServiceCore& core,
                                                                            std::string_view callback,
                                                                            const std::string& expected_state);
[[nodiscard]] base::Result<std::string, ServiceError> google_callback_code(const ServiceCore& core,
                                                                           std::string_view callback,
                                                                           const std::string& expected_state);

// Browser sign-in: callback checks, code exchange, the new session stored under the refresh lock.
[[nodiscard]] base::Result<AccountInfo, ServiceError> complete_login(const ServiceCore& core, std::string_view callback,
                                                                     const std::string& expected_state,
                                                                     const std::string& code_verifier);
// Google sign-in: callback checks and the code exchange at Google; Google's identity token.
[[nodiscard]] base::Result<std::string, ServiceError> google_id_token(const ServiceCore& core, std::string_view callback,
                                                                      const std::string& expected_state,
                                                                      const std::string& code_verifier);

ServiceError rejected_error(std::string message);
ServiceError message_error(std::string message);
ServiceError google_token_error();

}  // namespace tavik::core
