// Account, sign-out and identity sign-in.
#include "core/service/account/account.h"

#include <fmt/format.h>

#include "base/bytes.h"
#include "base/json.h"
#include "base/utf8.h"
#include "core/service/errors.h"
#include "core/service/service_vault.h"
#include "core/service/session_files.h"
#include "core/service/token_exchange.h"

namespace tavik::core {
namespace {

// Exact, case-sensitive match on the service's code. No value means the code is not one of these
// refusals, and native_refusal goes on to its later checks.
std::optional<SignInRefusal> refusal_of(const std::string& code) {
    if (code == "registration_closed") return SignInRefusal::RegistrationClosed;
    if (code == "invite_invalid") return SignInRefusal::InviteInvalid;
    if (code == "cn_frontdoor_only") return SignInRefusal::RegionOnly;
    if (code == "social_email_missing") return SignInRefusal::EmailMissing;
    if (code == "user_banned") return SignInRefusal::Banned;
    if (code == "social_token_invalid" || code == "missing_credentials") return SignInRefusal::TokenInvalid;
    return std::nullopt;
}

// An empty member stands both for one the answer left out and for a body that could not be read,
// so users of this type cannot tell the two apart.
struct NativeErrorAnswer {
    std::optional<std::string> code;
    std::optional<std::string> email;
    std::optional<bool> invite_required;
};

// An answer that is not an object of these members with these types reads as one with none.
NativeErrorAnswer read_native_error(std::string_view body) {
    auto parsed = base::parse_json_strict(body);
    if (!parsed) return {};
    auto r = base::JsonObjectReader::of(*parsed);
    if (!r) return {};
    auto code = r->opt_string("code");
    auto email = r->opt_string("email");
    auto invite = r->opt_bool("invite_required");
    // Each read has two layers: the outer one fails on a wrong type, the inner one is empty when
    // the member is absent. One wrong type drops all three, so a valid code next to a numeric
    // email is lost too.
    if (!code || !email || !invite) return {};
    return {*code, *email, *invite};
}

}  // namespace

std::optional<AccountInfo> account(const ServiceCore& core) {
    auto session = core.store->load();
    if (!session) return std::nullopt;
    return AccountInfo{session->user_id, session->session_id, session->email};
}

std::optional<bool> account_cn(const ServiceCore& core) {
    auto session = core.store->load();
    if (!session) return std::nullopt;
    // The region is judged from the access token's claims, not from the current route.
    return is_cn_account(jwt_claims(session->access_token), core.settings.mainland_web_origin);
}

std::string age_confirm_url(const ServiceCore& core, const AccountSettings& settings) {
    // The origins come from two places, the core's settings and the account settings. Neither may
    // end in a slash, or the address would contain "//account".
    const bool mainland = account_cn(core).value_or(false);
    return fmt::format("{}/account", mainland ? core.settings.mainland_web_origin : settings.international_web_origin);
}

base::Result<void, ServiceError> logout(const ServiceCore& core) { return remove_session_files(core); }

// Only lists the steps and clears nothing itself: four without the dictionary, six with it, the
// dictionary steps last.
std::vector<SignOutStep> sign_out_steps(bool clear_dictionary) {
    std::vector<SignOutStep> steps{SignOutStep::ExchangeMailbox, SignOutStep::VoiceClips, SignOutStep::InputHistory,
                                   SignOutStep::AccountViews};
    if (clear_dictionary) {
        steps.push_back(SignOutStep::PersonalTerms);
        steps.push_back(SignOutStep::KeyboardDictionaryClear);
    }
    return steps;
}

std::string google_redirect_uri(const ServiceCore& core) {
    return google_redirect_scheme(core.config.google_client_id, core.settings.google_client_id_ending);
}

Json identity_sign_in_body(const IdentityGrant& grant, const std::optional<std::string>& invite_code) {
    Json body = Json::object();
    // This and is_at_least_16 are constants; no argument carries the user's answer, so every body
    // built here states both.
    body["agreed_to_terms"] = true;
    // An empty authorization code is treated like a missing one and the member is left out.
    if (grant.apple_authorization_code && !grant.apple_authorization_code->empty())
        body["apple_authorization_code"] = *grant.apple_authorization_code;
    body["id_token"] = grant.id_token;
    if (invite_code) {
        // " AB12 " is sent as "AB12"; a code of nothing but white space is left out, as if none
        // had been entered.
        std::string trimmed(base::trim_white_space(*invite_code));
        if (!trimmed.empty()) body["invite_code"] = std::move(trimmed);
    }
    body["is_at_least_16"] = true;
    body["nonce"] = grant.nonce;
    // Whatever is not Apple is sent as "google", so a further provider needs its own branch here.
    body["provider"] = grant.provider == IdentityProvider::Apple ? "apple" : "google";
    return body;
}

// The checks run from specific to general: known codes first, then the status, then a plain
// rejection. A body without a readable code is therefore judged by its status alone.
base::Result<IdentitySignIn, ServiceError> native_refusal(std::uint16_t status, std::string_view body) {
    NativeErrorAnswer a = read_native_error(body);
    const std::string code = a.code.value_or("");
    // Returned as a successful result, because the client can go on by asking for an invite.
    // Without invite_required set to true, the same code falls through to the status checks.
    if (code == "registration_required" && a.invite_required == true)
        return IdentitySignIn{IdentitySignIn::InviteRequired{a.email.value_or("")}};
    if (code == "cn_route_intl_account" || code == "cn_frontdoor_intl_account")
        return base::failure(errors::route_rejected());
    if (auto reason = refusal_of(code)) return base::failure(ServiceError{ServiceError::SignInRefused{*reason}});
    // Tested before the status so that the message keeps the code: a 429 with rate_limited_ip
    // reports that code, a 429 with an unreadable body reports "HTTP 429".
    if (code == "account_exists" || code == "rate_limited_ip" || code == "server_unavailable")
        return base::failure(errors::unavailable(true, code));
    if (status == 429 || (status >= 500 && status <= 599))
        return base::failure(errors::unavailable(true, fmt::format("HTTP {}", status)));
    return base::failure(errors::rejected(fmt::format("原生登录出口 HTTP {} {}", status, code)));
}

// Sends the grant, turns a refusal into its error, parses the tokens and stores the session.
// SignedIn is returned only once the session has been stored.
base::Result<IdentitySignIn, ServiceError> sign_in_with_identity(const ServiceCore& core, const IdentityGrant& grant,
                                                                 const std::optional<std::string>& invite_code) {
    auto answer = call_native_auth(core, "id-token", identity_sign_in_body(grant, invite_code));
    if (!answer) {
        if (answer.error().kind == RefreshError::Kind::offline) return base::failure(errors::offline());
        return base::failure(errors::unavailable(true, answer.error().message));
    }
    // Only 200 counts as success; another 2xx status also goes to native_refusal.
    if (answer->status != 200) return native_refusal(answer->status, base::as_text(answer->body));

    auto tokens = parse_token_response(base::as_text(answer->body), core.store->now_ms(), SessionIssuer::Native);
    if (!tokens) {
        // A refused token answer becomes a rejection; other parse failures are reported as
        // unavailable.
        if (tokens.error().kind == RefreshError::Kind::refused) return base::failure(errors::rejected(tokens.error().message));
        return base::failure(errors::unavailable(true, tokens.error().message));
    }
    ServiceVault vault(core);
    // If storing fails, the caller gets an error although the service has already issued the
    // tokens.
    if (auto stored = store_session_locked(vault, core.config.lock_path, *tokens); !stored)
        return base::failure(message_error(stored.error().message));
    return IdentitySignIn{IdentitySignIn::SignedIn{AccountInfo{tokens->user_id, tokens->session_id, tokens->email}}};
}

base::Result<IdentitySignIn, ServiceError> google_complete_login(const ServiceCore& core, std::string_view callback_url,
                                                                 const std::string& expected_state,
                                                                 const std::string& code_verifier,
                                                                 const std::string& nonce,
                                                                 const std::optional<std::string>& invite_code) {
    // A failed callback check or code exchange returns from here, before the sign-in request is
    // sent. The state and verifier are used up in this step; the nonce is needed only in the next.
    std::string id_token = TAVIK_TRY(google_id_token(core, callback_url, expected_state, code_verifier));
    return sign_in_with_identity(core, IdentityGrant{IdentityProvider::Google, std::move(id_token), nonce, std::nullopt},
                                 invite_code);
}

}  // namespace tavik::core
