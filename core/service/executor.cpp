// send_request and its thin wrappers.
#include "core/service/executor.h"

#include <fmt/format.h>

#include "core/service/classify.h"
#include "core/service/consent.h"
#include "core/service/service_vault.h"
#include "core/service/session_files.h"

namespace tavik::core {

// Carries one logical request through a bounded series of HTTP sends and ends in a reply, an
// absent endpoint or a ServiceError. post_json and call_function go straight to send_request,
// while call_assist enters through the consent gate. A session is obtained before the first send
// and asked for again before each further one, and base_headers puts its token into the rebuilt
// request. Session, region, send count and the one forced refresh are locals of send_request, so
// none of them carries over between calls.
std::vector<HttpHeader> base_headers(const ServiceCore& core, const std::string& content_type,
                                     const std::optional<std::string>& access_token) {
    std::vector<HttpHeader> headers;
    headers.push_back(HttpHeader{"apikey", core.config.anon_key});
    headers.push_back(HttpHeader{"Content-Type", content_type});
    if (access_token) headers.push_back(HttpHeader{"Authorization", fmt::format("Bearer {}", *access_token)});
    return headers;
}

OAuthEndpoints oauth_endpoints(const ServiceCore& core) {
    return {core.config.api_base + "/auth/v1/oauth/authorize", core.config.api_base + "/auth/v1/oauth/token"};
}

// send_request fills `refused` only after a 401; its other calls leave it empty.
base::Result<SessionTokens, ServiceError> fresh_access_token(const ServiceCore& core,
                                                             const std::optional<std::string>& refused) {
    ServiceVault vault(core);
    return refresh_session(vault, core.config.lock_path, refused);
}

ServiceError not_found_error(const std::string& function_name) {
    return errors::rejected(fmt::format("{} 不存在（HTTP 404）", function_name));
}

ServiceError missing_address_error() { return errors::unavailable(false, "没有服务地址：ServiceConfig.api_base 为空"); }

namespace {

// 202 lies inside the 2xx range but does not count as success: send_request hands it to classify
// instead of reading its body as the reply.
bool is_success(std::uint16_t status) { return status >= 200 && status <= 299 && status != 202; }

// A JSON document that only repeats a member is malformed, not "not JSON": it fails as every
// reply reader reports a malformed reply.
ServiceError unreadable_reply(const base::JsonError& fault) {
    // Both branches mark the error retryable, but read_success's result leaves send_request
    // directly, so the flag informs the caller and causes no further send here.
    if (fault.kind == base::JsonError::Kind::duplicate_member)
        return errors::unavailable(true, fmt::format("响应缺字段：{}", fault.message()));
    return errors::unavailable(true, fmt::format("响应不是 JSON：{}", fault.message()));
}

base::Result<Reply, ServiceError> read_success(const RequestOptions& options, const HttpResponse& response) {
    std::string_view body = base::as_text(response.body);
    auto parsed = base::parse_json_strict(body);
    if (!options.sink) {
        // Tested before the parse result, because empty text is not a JSON document. The Reply
        // holds JSON null and is not nullopt, so callers do not mistake it for an absent endpoint.
        if (body.empty()) return Reply(Json(nullptr));
        if (!parsed) return base::failure(unreadable_reply(parsed.error()));
        return Reply(std::move(parsed).value());
    }
    // With a sink, a body that is one whole JSON document wins; other text is tried as an event
    // stream, except a duplicate member, which fails at once.
    if (parsed) return Reply(std::move(parsed).value());
    if (parsed.error().kind == base::JsonError::Kind::duplicate_member) return base::failure(unreadable_reply(parsed.error()));
    auto merged = stream_value(body);
    if (!merged) return base::failure(errors::unavailable(true, "流式响应里没有事件"));
    return Reply(std::move(*merged));
}

}  // namespace

base::Result<Reply, ServiceError> send_request(const ServiceCore& core, const std::string& path,
                                               const RequestOptions& options, std::uint64_t timeout_ms,
                                               std::uint32_t attempts) {
    // Without an address every attempt, and the token refresh before it, can only fail: a
    // configuration fault that no wait mends, refused before anything is sent.
    if (core.config.api_base.empty()) return base::failure(missing_address_error());

    // The slash is added here, so `path` comes without a leading one; the region default below
    // also compares the exact text.
    const std::string url = core.config.api_base + "/" + path;
    std::optional<std::string> region = options.region;
    if (!region && path == "functions/v1/keyboard_assist") region = "ap-southeast-1";

    SessionTokens session = TAVIK_TRY(fresh_access_token(core));
    std::uint32_t made = 0;
    bool refreshed_after_401 = false;

    while (true) {
        // Rebuilt on every pass because the token and region may have changed. The idempotency key
        // comes from `options`, so resends carry the same one.
        HttpRequest request;
        request.method = "POST";
        request.url = url;
        request.headers = base_headers(core, options.content_type, session.access_token);
        if (options.idempotency_key) request.headers.push_back(HttpHeader{"X-Idempotency-Key", *options.idempotency_key});
        if (options.prefer) request.headers.push_back(HttpHeader{"Prefer", *options.prefer});
        if (region) request.headers.push_back(HttpHeader{"x-region", *region});
        request.body = options.body;
        request.timeout_ms = timeout_ms;

        base::Result<HttpResponse, TransportError> answer = [&]() -> base::Result<HttpResponse, TransportError> {
            if (!options.sink) return core.transport->send(request);
            auto streamed = core.transport->send_streaming(request, options.sink);
            // Once the raw transcript reached the listener, the reply is whatever arrived.
            if (streamed.ok() || options.sink->transcript_delivered()) return options.sink->take_response();
            return base::failure(std::move(streamed).error());
        }();
        ++made;

        bool resend_now = false;
        std::optional<Classified> failed;
        if (!answer) {
            const TransportError& e = answer.error();
            if (errors::transport_offline(e)) return base::failure(errors::offline());
            if (region && made < attempts) {
                // Dropping the region lasts for the rest of the call and skips the wait, but the
                // failed send still counts: of 4 attempts, 3 remain.
                region.reset();
                resend_now = true;
            } else {
                failed = Classified{errors::unavailable(true, errors::transport_message(e)), true, 500};
            }
        } else {
            const std::uint16_t status = answer->status;
            const std::string_view body = base::as_text(answer->body);
            if ((status == 502 || status == 503 || status == 504) && region && made < attempts) {
                region.reset();
                resend_now = true;
            } else if (status == 401 && error_code_of(body) == "KEYBOARD_DEVICE_SIGNED_OUT") {
                (void)remove_session_files(core);
                // This case must stay ahead of the general 401 branch, which would try to refresh
                // the session instead. The removal's result is ignored, so the caller learns of
                // the sign-out either way.
                return base::failure(errors::device_signed_out());
            } else if (status == 401 && !refreshed_after_401) {
                // One forced refresh per call, even when the budget is spent.
                refreshed_after_401 = true;
                // `continue` bypasses the attempt check, so a first 401 on send 4 of 4 leads to a
                // fifth send. A second 401 falls through to classify.
                session = TAVIK_TRY(fresh_access_token(core, session.access_token));
                continue;
            } else if (is_success(status)) {
                return read_success(options, *answer);
            } else {
                // Returned before classify, so an absent endpoint is not retried; call_function
                // turns it into an error.
                if (status == 404 || error_code_of(body) == "PGRST202") return Reply(std::nullopt);
                failed = classify(status, body);
                if (options.no_retry_on_429 && status == 429) return base::failure(std::move(failed->error));
            }
        }

        if (resend_now) {
            session = TAVIK_TRY(fresh_access_token(core));
            continue;
        }
        if (failed->retry && made < attempts) {
            // The wait grows with the sends made: a base of 500 gives 500, 1000 and 1500 ms, and
            // the fourth failure of 4 is returned. The session is asked for again afterwards
            // because a token can expire meanwhile.
            core.transport->sleep_ms(failed->backoff_base_ms * made);
            session = TAVIK_TRY(fresh_access_token(core));
            continue;
        }
        return base::failure(std::move(failed->error));
    }
}

base::Result<Reply, ServiceError> post_json(const ServiceCore& core, const std::string& path, const Json& body) {
    RequestOptions options;
    options.body = base::to_bytes(write_json(body));
    options.content_type = "application/json";
    // The 15000 ms limit is set on each HTTP request, so retries and waits can make the whole call
    // longer.
    return send_request(core, path, options, 15000, 4);
}

base::Result<Json, ServiceError> call_function(const ServiceCore& core, const std::string& name, const Json& body) {
    auto reply = TAVIK_TRY(post_json(core, fmt::format("functions/v1/{}", name), body));
    if (!reply) return base::failure(not_found_error(name));
    return std::move(*reply);
}

base::Result<Reply, ServiceError> call_assist(const ServiceCore& core, const std::string& path, const Json& body) {
    RequestOptions options;
    options.body = base::to_bytes(write_json(body));
    options.content_type = "application/json";
    // nullopt is passed on unconverted, unlike in call_function, so callers test the reply before
    // reading it.
    return call_with_consent(core, ConsentScope::KeyboardAssist, path, options, 30000);
}

}  // namespace tavik::core
