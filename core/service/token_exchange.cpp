// Sign-in token exchange.
#include "core/service/token_exchange.h"

#include <fmt/format.h>

#include "base/base64.h"
#include "base/time.h"
#include "core/service/executor.h"
#include "core/service/service_vault.h"

namespace tavik::core {
namespace {

constexpr std::uint64_t kTokenTimeoutMs = 15000;
constexpr const char* kFormType = "application/x-www-form-urlencoded";

// Sorts 4xx statuses into final refusals, with 429 left out: 401 gives true, while 429 and 503
// give false and end up as temporary. The token calls in this file share this split, so a change
// here moves all of them together.
bool refused_status(std::uint16_t s) { return (s >= 400 && s <= 428) || (s >= 430 && s <= 499); }

RefreshError temporary(std::string m) { return {RefreshError::Kind::temporary, std::move(m)}; }

// Keeps "no network" apart from other transport failures, because complete_login turns the offline
// kind into its own error and drops the message.
RefreshError from_transport(const TransportError& e) {
    return {errors::transport_offline(e) ? RefreshError::Kind::offline : RefreshError::Kind::temporary,
            errors::transport_message(e)};
}

// The second "."-separated segment, decoded.
std::optional<std::string> jwt_payload(std::string_view token) {
    auto dot = token.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string_view rest = token.substr(dot + 1);
    // For "a.b.c" the rest is "b.c" and the segment is "b". With no second dot, find returns npos
    // and substr takes the whole rest, so "a.b" also gives "b".
    std::string_view segment = rest.substr(0, rest.find('.'));
    auto bytes = base::base64_decode_lenient(segment);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

// Shared by the two sign-in flows, which differ only in redirect address and message texts. Each
// check fails with a rejected error, and the code is returned only after all of them have passed.
base::Result<std::string, ServiceError> check_callback(std::string_view callback, const std::string& redirect,
                                                       const std::string& expected_state, const char* wrong_address,
                                                       const char* not_completed) {
    // The "?" belongs to the prefix, so an address that merely starts with the redirect text, such
    // as redirect + "x?code=1", does not match. A callback without a query fails here too.
    const std::string prefix = redirect + "?";
    if (callback.substr(0, prefix.size()) != prefix) return base::failure(rejected_error(wrong_address));
    QueryPairs pairs = callback_query_pairs(callback.substr(prefix.size()));
    auto state = query_value(pairs, "state");
    // State is compared before "error" or "code" is looked at, so the error text of a callback
    // that belongs to another sign-in attempt never reaches the message. A missing state counts as
    // a mismatch.
    if (!state || *state != expected_state) return base::failure(rejected_error("state 不符"));
    if (auto error = query_value(pairs, "error")) return base::failure(rejected_error(fmt::format("{}{}", not_completed, *error)));
    auto code = query_value(pairs, "code");
    if (!code) return base::failure(rejected_error("回调里没有授权码"));
    return std::move(*code);
}

}  // namespace

ServiceError rejected_error(std::string message) { return errors::rejected(std::move(message)); }
ServiceError message_error(std::string message) { return errors::unavailable(true, std::move(message)); }
ServiceError google_token_error() { return errors::unavailable(true, "Google 令牌响应里没有 id_token"); }

// Works in two stages: the reply JSON supplies both tokens and the lifetime, then the access
// token's own payload supplies user, session, role and email. Malformed or incomplete input gives
// a temporary error; only a wrong role gives a refused one. The issuer is not read from the reply
// but passed in by the caller, and it later decides which endpoint ServiceVault::exchange uses.
base::Result<SessionTokens, RefreshError> parse_token_response(std::string_view body, std::int64_t now_ms,
                                                               SessionIssuer issuer) {
    // Reader texts name positions and members only, so no token text reaches an error detail.
    auto reply_fail = [](const std::string& why) { return base::failure(temporary(fmt::format("令牌响应解析失败：{}", why))); };
    auto parsed = read_json(body);
    if (!parsed) return reply_fail(parsed.error());
    auto reader = base::JsonObjectReader::of(*parsed);
    if (!reader) return reply_fail(reader.error().message());
    auto access = reader->get_string("access_token");
    if (!access) return reply_fail(access.error().message());
    auto refresh = reader->get_string("refresh_token");
    if (!refresh) return reply_fail(refresh.error().message());
    auto expires_in = reader->get_int64("expires_in");
    if (!expires_in) return reply_fail(expires_in.error().message());

    auto payload = jwt_payload(*access);
    if (!payload) return base::failure(temporary("访问令牌不是 JWT"));
    auto claims_fail = [](const std::string& why) { return base::failure(temporary(fmt::format("访问令牌缺字段：{}", why))); };
    auto claims = read_json(*payload);
    if (!claims) return claims_fail(claims.error());
    auto c = base::JsonObjectReader::of(*claims);
    if (!c) return claims_fail(c.error().message());
    auto sub = c->get_string("sub");
    if (!sub) return claims_fail(sub.error().message());
    auto session_id = c->get_string("session_id");
    if (!session_id) return claims_fail(session_id.error().message());
    auto role = c->get_string("role");
    if (!role) return claims_fail(role.error().message());
    // Email is the one optional claim: absence is stored as an empty string further down, while a
    // read error still fails the whole parse.
    auto email = c->opt_string("email");
    if (!email) return claims_fail(email.error().message());
    // Reached only when the required claims were readable, so a token lacking session_id is
    // reported as temporary whatever its role says.
    if (*role != "authenticated")
        return base::failure(RefreshError{RefreshError::Kind::refused, fmt::format("不是第一方令牌：role = {}", *role)});

    SessionTokens tokens;
    tokens.refresh_token = std::move(refresh).value();
    tokens.access_token = std::move(access).value();
    // The lifetime is in seconds and the clock in milliseconds: now_ms 1000000 with expires_in
    // 3600 gives 4600000. Saturating arithmetic keeps a huge expires_in at the limit of the type
    // instead of overflowing.
    tokens.expires_at_ms = base::sat_add(now_ms, base::sat_mul(*expires_in, 1000));
    tokens.user_id = std::move(sub).value();
    tokens.session_id = std::move(session_id).value();
    tokens.email = email->value_or("");
    tokens.issuer = issuer;
    return tokens;
}

// Serves both the first code exchange in complete_login and the later refresh in
// ServiceVault::exchange; only the form differs. Nothing is stored here, so the caller has to keep
// the returned tokens.
base::Result<SessionTokens, RefreshError> post_token_form(const ServiceCore& core, const std::string& token_endpoint,
                                                          const std::string& form) {
    HttpRequest request;
    request.method = "POST";
    request.url = token_endpoint;
    request.headers = base_headers(core, kFormType, std::nullopt);
    request.body = base::to_bytes(form);
    request.timeout_ms = kTokenTimeoutMs;
    auto answer = core.transport->send(request);
    if (!answer) return base::failure(from_transport(answer.error()));
    // The clock is read after the reply has arrived, so the expiry counts from receipt and not
    // from the moment of sending. It is the store's clock, the same one the native refresh uses.
    const std::int64_t now = core.store->now_ms();
    // Only 200 is parsed as tokens. Another 2xx falls through to the error below and counts as
    // temporary.
    if (answer->status == 200) return parse_token_response(base::as_text(answer->body), now, SessionIssuer::OAuth);
    std::string message = fmt::format("令牌端点 HTTP {}", answer->status);
    return base::failure(RefreshError{refused_status(answer->status) ? RefreshError::Kind::refused : RefreshError::Kind::temporary,
                                      std::move(message)});
}

// Fails only when the transport fails. An HTTP error status comes back as a normal response, so
// the caller must check the status before reading the body. The action goes into the address
// without escaping and therefore has to be plain query text.
base::Result<HttpResponse, RefreshError> call_native_auth(const ServiceCore& core, const std::string& action,
                                                          const Json& body) {
    HttpRequest request;
    request.method = "POST";
    request.url = fmt::format("{}/functions/v1/native_auth?action={}", core.config.api_base, action);
    request.headers = base_headers(core, "application/json", std::nullopt);
    request.body = base::to_bytes(write_json(body));
    request.timeout_ms = kTokenTimeoutMs;
    auto answer = core.transport->send(request);
    if (!answer) return base::failure(from_transport(answer.error()));
    return std::move(answer).value();
}

// Trades a refresh token at the place that issued the session. The stored session is consulted
// only for its issuer; the token sent is the argument. With no stored session the OAuth endpoint
// is used. The new tokens are returned, not saved, by this method.
base::Result<SessionTokens, RefreshError> ServiceVault::exchange(const std::string& refresh_token) {
    auto stored = core_.store->load();
    if (!stored || stored->issuer == SessionIssuer::OAuth) {
        std::string form = encode_query({{"grant_type", "refresh_token"},
                                         {"refresh_token", refresh_token},
                                         {"client_id", core_.config.client_id}});
        return post_token_form(core_, oauth_endpoints(core_).token, form);
    }
    auto answer = TAVIK_TRY(call_native_auth(core_, "refresh", Json{{"refresh_token", refresh_token}}));
    const std::int64_t now = core_.store->now_ms();
    // The native reply has to carry the same fields as an OAuth one, since both go through the
    // same parser. Tagging it Native keeps the next refresh on this branch.
    if (answer.status == 200) return parse_token_response(base::as_text(answer.body), now, SessionIssuer::Native);
    return base::failure(RefreshError{refused_status(answer.status) ? RefreshError::Kind::refused : RefreshError::Kind::temporary,
                                      fmt::format("令牌端点 HTTP {}", answer.status)});
}

// Gives null instead of an error, which suits is_cn_account: it answers false for anything that is
// not an object.
Json jwt_claims(std::string_view token) {
    auto payload = jwt_payload(token);
    if (!payload) return Json(nullptr);
    auto claims = read_json(*payload);
    if (!claims) return Json(nullptr);
    return std::move(claims).value();
}

// Looks under app_metadata only. A missing or differently typed member leads to false, never to an
// exception.
bool is_cn_account(const Json& claims, const std::string& mainland_web_origin) {
    if (!claims.is_object()) return false;
    auto meta = claims.find("app_metadata");
    if (meta == claims.end() || !meta->is_object()) return false;
    auto region = meta->find("account_region");
    // A string region decides alone: "us" gives false even when app_origin equals the mainland
    // origin. The origin is consulted only if the region is absent or not a string.
    if (region != meta->end() && region->is_string()) return region->get_ref<const std::string&>() == "cn";
    auto origin = meta->find("app_origin");
    return origin != meta->end() && origin->is_string() && origin->get_ref<const std::string&>() == mainland_web_origin;
}

// No stored session gives nullopt, while a session whose access token cannot be decoded gives
// Global, because its claims come back as null.
std::optional<Route> current_route(const ServiceCore& core) {
    auto session = core.store->load();
    if (!session) return std::nullopt;
    return is_cn_account(jwt_claims(session->access_token), core.settings.mainland_web_origin) ? Route::Cn
                                                                                               : Route::Global;
}

// Builds the redirect address from the client id by moving the reversed ending to the front:
// "123.apps.example.com" with ending ".apps.example.com" gives
// "com.example.apps.123:/oauth2redirect". The authorize address, the callback check and the code
// exchange all call this with the same two settings, so the three stay equal.
std::string google_redirect_scheme(const std::string& google_client_id, const std::string& client_id_ending) {
    std::string_view id = google_client_id;
    // An empty ending matches every id and removes nothing, so without this test the loop would
    // never finish. The length test inside the loop keeps the subtraction from wrapping below
    // zero.
    if (!client_id_ending.empty())
        while (id.size() >= client_id_ending.size() && id.substr(id.size() - client_id_ending.size()) == client_id_ending)
            id.remove_suffix(client_id_ending.size());
    // ".apps.example.com" gives the scheme prefix "com.example.apps."
    std::string prefix;
    std::string_view ending = client_id_ending;
    // Takes labels from the right: ".apps.example.com" yields "com", "example" and "apps", after
    // which the view is empty. Empty labels, as from doubled dots, are skipped.
    while (!ending.empty()) {
        auto dot = ending.rfind('.');
        std::string_view label = dot == std::string_view::npos ? ending : ending.substr(dot + 1);
        if (!label.empty()) prefix += std::string(label) + ".";
        // Ends the loop for an ending without a leading dot. Here dot is npos, so the substr below
        // would return the same text again and again.
        if (dot == std::string_view::npos) break;
        ending = ending.substr(0, dot);
    }
    return prefix + std::string(id) + ":/oauth2redirect";
}

// Reads only id_token and ignores the other members. The error is a plain string because
// google_id_token replaces it with a fixed message.
base::Result<std::string, std::string> parse_google_token_reply(std::string_view body) {
    auto parsed = read_json(body);
    if (!parsed) return base::failure(parsed.error());
    auto token = base::get_string(*parsed, "id_token");
    if (!token) return base::failure(token.error().message());
    return std::move(token).value();
}

// The state given here must be passed to complete_login as expected_state, and code_challenge must
// be the S256 challenge of the verifier passed there; otherwise the callback check or the code
// exchange fails.
std::string authorize_url(const ServiceCore& core, const std::string& state, const std::string& code_challenge) {
    const std::string endpoint = oauth_endpoints(core).authorize;
    // The endpoint may already carry a query, in which case the parameters are joined with "&" so
    // that the address keeps a single "?".
    return endpoint + (endpoint.find('?') != std::string::npos ? "&" : "?") +
           encode_query({{"response_type", "code"},
                         {"client_id", core.config.client_id},
                         {"redirect_uri", core.config.redirect_uri},
                         {"code_challenge", code_challenge},
                         {"code_challenge_method", "S256"},
                         {"state", state}});
}

std::string google_authorize_url(const ServiceCore& core, const std::string& state, const std::string& code_challenge,
                                 const std::string& nonce_hash) {
    // Unlike authorize_url this always adds "?", so the configured endpoint must have no query of
    // its own.
    return core.settings.google_authorize_endpoint + "?" +
           encode_query({{"response_type", "code"},
                         {"client_id", core.config.google_client_id},
                         {"redirect_uri", google_redirect_scheme(core.config.google_client_id,
                                                                 core.settings.google_client_id_ending)},
                         {"scope", "openid email profile"},
                         {"code_challenge", code_challenge},
                         {"code_challenge_method", "S256"},
                         {"state", state},
                         {"nonce", nonce_hash},
                         {"prompt", "select_account"}});
}

base::Result<std::string, ServiceError> service_callback_code(const ServiceCore& core, std::string_view callback,
                                                              const std::string& expected_state) {
    return check_callback(callback, core.config.redirect_uri, expected_state, "回调地址不对", "授权未完成：");
}

base::Result<std::string, ServiceError> google_callback_code(const ServiceCore& core, std::string_view callback,
                                                             const std::string& expected_state) {
    return check_callback(callback,
                          google_redirect_scheme(core.config.google_client_id, core.settings.google_client_id_ending),
                          expected_state, "Google 回调地址不对", "Google 授权未完成：");
}

// Runs callback check, code exchange and storing in that order, so a bad callback costs no request
// and a failed exchange leaves the stored session alone. Account details are returned only once
// the session has been stored.
base::Result<AccountInfo, ServiceError> complete_login(const ServiceCore& core, std::string_view callback,
                                                       const std::string& expected_state,
                                                       const std::string& code_verifier) {
    std::string code = TAVIK_TRY(service_callback_code(core, callback, expected_state));
    std::string form = encode_query({{"grant_type", "authorization_code"},
                                     {"code", code},
                                     {"code_verifier", code_verifier},
                                     {"client_id", core.config.client_id},
                                     {"redirect_uri", core.config.redirect_uri}});
    auto tokens = post_token_form(core, oauth_endpoints(core).token, form);
    if (!tokens) {
        const RefreshError& e = tokens.error();
        // Translates the refresh error kinds into service errors. Temporary takes the default
        // branch, and offline passes on no message.
        switch (e.kind) {
            case RefreshError::Kind::refused: return base::failure(errors::rejected(e.message));
            case RefreshError::Kind::offline: return base::failure(errors::offline());
            default: return base::failure(errors::unavailable(true, e.message));
        }
    }
    ServiceVault vault(core);
    // Storing goes through the lock file so that this write and a token refresh do not overlap. If
    // it fails the sign-in fails, even though the server has already issued the tokens.
    auto stored = store_session_locked(vault, core.config.lock_path, *tokens);
    if (!stored) return base::failure(message_error(stored.error().message));
    return AccountInfo{tokens->user_id, tokens->session_id, tokens->email};
}

// Follows the same steps as complete_login but ends with the identity token: no session is created
// or stored here, and the caller has to use the result.
base::Result<std::string, ServiceError> google_id_token(const ServiceCore& core, std::string_view callback,
                                                        const std::string& expected_state,
                                                        const std::string& code_verifier) {
    std::string code = TAVIK_TRY(google_callback_code(core, callback, expected_state));
    std::string form = encode_query(
        {{"grant_type", "authorization_code"},
         {"code", code},
         {"code_verifier", code_verifier},
         {"client_id", core.config.google_client_id},
         {"redirect_uri", google_redirect_scheme(core.config.google_client_id, core.settings.google_client_id_ending)}});
    HttpRequest request;
    request.method = "POST";
    request.url = core.settings.google_token_endpoint;
    // Sends just the content type and leaves out base_headers, which the calls to the own service
    // use.
    request.headers = {HttpHeader{"Content-Type", kFormType}};
    request.body = base::to_bytes(form);
    request.timeout_ms = kTokenTimeoutMs;
    auto answer = core.transport->send(request);
    if (!answer) {
        if (errors::transport_offline(answer.error())) return base::failure(errors::offline());
        return base::failure(errors::unavailable(true, errors::transport_message(answer.error())));
    }
    if (answer->status == 200) {
        auto token = parse_google_token_reply(base::as_text(answer->body));
        // An unreadable body and a missing id_token end in the same fixed error, so the parser's
        // detail is dropped.
        if (!token) return base::failure(google_token_error());
        return std::move(token).value();
    }
    std::string message = fmt::format("Google 令牌端点 HTTP {}", answer->status);
    if (refused_status(answer->status)) return base::failure(errors::rejected(std::move(message)));
    return base::failure(errors::unavailable(true, std::move(message)));
}

}  // namespace tavik::core
