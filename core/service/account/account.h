// The signed-in state without talking to the service (account, region, age page, sign-out) and
// sign-in with an identity token from Apple or Google at the service's native sign-in exit.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/interface/records.h"
#include "core/service/account/account_settings.h"
#include "core/service/json_read.h"
#include "core/service/service_core.h"

namespace tavik::core {

// The stored session's account; nothing is refreshed or sent.
std::optional<AccountInfo> account(const ServiceCore& core);
// Whether the stored session's account is a mainland account; none without a session.
std::optional<bool> account_cn(const ServiceCore& core);
// "<web origin>/account" of the stored account's region (international without a session).
std::string age_confirm_url(const ServiceCore& core, const AccountSettings& settings);

// Sign-out on this device: the sign-out clean-up. Fails (the session stays stored) only when the
// refresh lock cannot be taken. The service's session is not revoked.
[[nodiscard]] base::Result<void, ServiceError> logout(const ServiceCore& core);

// What the client clears after logout, in order; the dictionary steps only when asked.
std::vector<SignOutStep> sign_out_steps(bool clear_dictionary);

// The callback address Google sends the browser back to.
std::string google_redirect_uri(const ServiceCore& core);

// The request body of an identity sign-in (compact JSON, members in ascending order).
Json identity_sign_in_body(const IdentityGrant& grant, const std::optional<std::string>& invite_code);

// A native exit answer other than 200: an invite request, or the refusal it stands for.
[[nodiscard]] base::Result<IdentitySignIn, ServiceError> native_refusal(std::uint16_t status, std::string_view body);

[[nodiscard]] base::Result<IdentitySignIn, ServiceError> sign_in_with_identity(
    const ServiceCore& core, const IdentityGrant& grant, const std::optional<std::string>& invite_code);

// Google sign-in end to end after the browser returned: the callback checks and code exchange
// (google_id_token), then an identity sign-in with the raw nonce whose hash Google received.
[[nodiscard]] base::Result<IdentitySignIn, ServiceError> google_complete_login(
    const ServiceCore& core, std::string_view callback_url, const std::string& expected_state,
    const std::string& code_verifier, const std::string& nonce, const std::optional<std::string>& invite_code);

}  // namespace tavik::core
