// Error bodies and the code and status tables.
#include "core/service/classify.h"

#include <cmath>

#include <fmt/format.h>

namespace tavik::core {

// Looks at "code" alone, so a defect in another member does not hide it:
// {"code":"X","retryable":"yes"} gives X here, while read_error_body returns an empty body for it.
std::optional<std::string> error_code_of(std::string_view body) {
    auto parsed = read_json(body);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    auto it = parsed->find("code");
    if (it == parsed->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

ErrorBody read_error_body(std::string_view body) {
    auto parsed = read_json(body);
    if (!parsed || !parsed->is_object()) return {};
    // The pointers handed out by member() point into parsed, so values are copied into out before
    // parsed goes away.
    const Json& obj = *parsed;
    ErrorBody out;
    // Absent and null are the same; any other type than the one expected voids the whole body.
    auto member = [&](const char* name) -> const Json* {
        auto it = obj.find(name);
        if (it == obj.end() || it->is_null()) return nullptr;
        return &*it;
    };
    if (auto v = member("code")) {
        if (!v->is_string()) return {};
        out.code = v->get<std::string>();
    }
    if (auto v = member("retryable")) {
        if (!v->is_boolean()) return {};
        out.retryable = v->get<bool>();
    }
    if (auto v = member("retry_after")) {
        if (!v->is_number()) return {};
        out.retry_after = v->get<double>();
    }
    if (auto v = member("max_seconds")) {
        if (!v->is_number()) return {};
        out.max_seconds = v->get<double>();
    }
    // These three are taken as raw JSON of whatever type, so they cannot void the body. Whoever
    // uses them checks for a string first, as is_string and the next_learn_at branch do.
    if (auto v = member("error")) out.error = *v;
    if (auto v = member("reason")) out.reason = *v;
    if (auto v = member("next_learn_at")) out.next_learn_at = *v;
    return out;
}

std::uint32_t seconds_from(double x, std::uint32_t fallback) {
    if (!std::isfinite(x) || x < 0) return fallback;  // -0.0 < 0 is false: it counts as zero
    double up = std::ceil(x);
    // The cap must be applied before the cast, because converting a double outside the u32 range
    // is undefined behaviour. Within the range 1.2 becomes 2.
    if (up >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(up);
}

namespace {

// The type test has to come before get_ref, which throws when the value is not a string.
bool is_string(const std::optional<Json>& v, std::string_view s) {
    return v && v->is_string() && v->get_ref<const std::string&>() == s;
}

// No value means that the code is not in the table, and classify then goes on to the flags and the
// status. A code found here overrides both.
std::optional<Classified> from_code_table(const std::string& code, const ErrorBody& b) {
    // "No" refers to the executor's own retry. The error inside may still be marked retryable for
    // the caller, as with UPSTREAM_UNAVAILABLE below.
    auto no = [](ServiceError e) { return Classified{std::move(e), false, 0}; };
    if (code == "42501") return no(errors::rejected("42501 无权限"));
    if (code == "KEYBOARD_PROCESSING") return Classified{errors::unavailable(true, code), true, 1500};
    if (code == "UPSTREAM_UNAVAILABLE") return no(errors::unavailable(true, code));
    // With a retry_after the wait is handed to the caller and the executor does not retry; without
    // one the executor retries itself. A retry_after of 2.1 gives 3 seconds, and a negative one
    // gives 5.
    if (code == "KEYBOARD_RATE_LIMITED") {
        if (b.retry_after) return no(errors::rate_limited(seconds_from(*b.retry_after, 5)));
        return Classified{errors::unavailable(true, code), true, 2000};
    }
    if (code == "KEYBOARD_AGE_REQUIRED") return no(errors::age_required());
    if (code == "KEYBOARD_UNAUTHORIZED") return no(errors::rejected("换过令牌仍是 401"));
    if (code == "cn_route_intl_account" || code == "cn_frontdoor_intl_account") return no(errors::route_rejected());
    // The 300 serves twice: when max_seconds is absent, and as the fallback when it is negative.
    if (code == "KEYBOARD_CLIP_TOO_LONG")
        return no(errors::clip_too_long(b.max_seconds ? seconds_from(*b.max_seconds, 300) : 300));
    if (code == "WRITING_STYLE_TOO_SOON") {
        // The trailing space stays in the detail when next_learn_at is absent or not a string.
        std::string detail = code + " ";
        if (b.next_learn_at && b.next_learn_at->is_string()) detail += b.next_learn_at->get<std::string>();
        return no(errors::rejected(std::move(detail)));
    }
    if (code == "KEYBOARD_INPUT_TOO_LONG") return no(errors::input_too_long());
    if (code == "AI_DATA_CONSENT_REQUIRED") return no(errors::consent_required(ConsentScope::SpeechTranscribe));
    if (code == "KEYBOARD_CONSENT_REQUIRED") return no(errors::consent_required(ConsentScope::KeyboardAssist));
    if (code == "KEYBOARD_DEVICE_SIGNED_OUT") return no(errors::device_signed_out());
    if (code == "KEYBOARD_MEMBER_RESTRICTED") return no(errors::member_restricted());
    // One code covers two scopes, and only the reason "ai_processing_off" points to
    // KeyboardAssist. An absent reason or one of another type means WritingStyle.
    if (code == "WRITING_STYLE_CONSENT_REQUIRED")
        return no(errors::consent_required(is_string(b.reason, "ai_processing_off") ? ConsentScope::KeyboardAssist
                                                                                   : ConsentScope::WritingStyle));
    if (code == "KEYBOARD_SAVE_FOLDER_FORBIDDEN") return no(errors::save_folder_forbidden());
    return std::nullopt;
}

}  // namespace

// The order decides: known code, then TERMS_CHANGED, then the retryable flag, and the HTTP status
// last. A body with a defect reads as empty, so it is judged by its status alone.
Classified classify(std::uint16_t status, std::string_view body) {
    ErrorBody b = read_error_body(body);
    std::string code = b.code.value_or("");
    if (!code.empty())
        if (auto c = from_code_table(code, b)) return std::move(*c);
    if (code.empty() && is_string(b.error, "TERMS_CHANGED")) return {errors::rejected("TERMS_CHANGED"), false, 0};
    // An absent flag equals neither true nor false, so it passes both this test and the next one.
    if (b.retryable == true) return {errors::unavailable(true, code), true, 800};
    // A false flag counts only together with a code. Without one, a 503 carrying "retryable":false
    // still reaches the status rules and is retried.
    if (!code.empty() && b.retryable == false) return {errors::rejected(code), false, 0};

    if (status == 401) return {errors::rejected("换过令牌仍是 401"), false, 0};
    if (status == 403) return {errors::age_required(), false, 0};
    if (status == 429) return {errors::unavailable(true, fmt::format("HTTP {}", status)), true, 2000};
    // A 202 that arrives here is handled like a server failure: retryable, with the same backoff
    // base.
    if (status == 202 || (status >= 500 && status <= 599))
        return {errors::unavailable(true, fmt::format("HTTP {}", status)), true, 800};
    // An unknown code is added for diagnosis: status 404 with code X gives "HTTP 404 X". Without a
    // code the text ends in a space.
    return {errors::rejected(fmt::format("HTTP {} {}", status, code)), false, 0};
}

}  // namespace tavik::core
