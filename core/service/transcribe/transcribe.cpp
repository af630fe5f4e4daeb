/*
 * Sends a recorded clip as a multipart form and turns the JSON reply into a TranscribeResult.
 * transcribe wraps the listener in a sink and hands over to a loop that checks the request, builds
 * the form, posts it and, if the tidy level is refused, tries again one level lower. Posting goes
 * through the consent-aware call and then the reply reader, which is strict about the transcript
 * and lenient about extras. Warming up is a separate path: a small GET, limited by a WarmMark that
 * its callers share.
 */
#include "core/service/transcribe/transcribe.h"

#include <cmath>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "base/utf8.h"
#include "core/service/consent.h"
#include "core/service/errors.h"

namespace tavik::core {
namespace {

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturate(unsigned __int128 v) { return v > kU64Max ? kU64Max : static_cast<std::uint64_t>(v); }

// Nullopt below Off is what ends the retry loop.
std::optional<TidyLevel> lower(TidyLevel tidy) {
    switch (tidy) {
        case TidyLevel::Written: return TidyLevel::Light;
        case TidyLevel::Light: return TidyLevel::Off;
        case TidyLevel::Off: break;
    }
    return std::nullopt;
}

// Matches this one code exactly; other rejections would not be cured by a lower level.
bool tidy_level_refused(const ServiceError& e) {
    auto r = std::get_if<ServiceError::Rejected>(&e.value);
    return r && r->detail == "TRANSCRIBE_TIDY_INVALID";
}

ServiceError missing_member(const std::string& what) { return errors::unavailable(true, "响应缺字段：" + what); }

// Nearest integer, halves away from zero, clamped to the signed 64-bit range.
std::int64_t rounded_ms(const Json& v) {
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    // Unsigned comes first because the integer test below is true for it as well, and a value
    // above the signed maximum would then turn negative.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    const double r = std::round(v.get<double>());
    // The signed maximum has no exact double; 2^63 is the nearest, so the upper test includes it.
    // The lower limit is exact and may still be converted.
    if (r >= 9223372036854775808.0) return kMax;
    if (r < -9223372036854775808.0) return kMin;
    return static_cast<std::int64_t>(r);
}

}  // namespace

std::optional<std::string> terms_json(const std::vector<std::string>& terms) {
    Json kept = Json::array();
    // The views point into the caller's strings, which outlive this call, so nothing is copied for
    // the lookup.
    std::unordered_set<std::string_view> seen;
    for (const std::string& term : terms) {
        const std::string_view t = base::trim_white_space(term);
        if (t.empty() || base::scalar_count(t) > kTermMaxChars || base::contains_control(t)) continue;
        if (!seen.insert(t).second) continue;
        kept.push_back(std::string(t));
        // Counts kept terms, so rejected and repeated ones do not use up the limit.
        if (kept.size() == kTermsMax) break;
    }
    if (kept.empty()) return std::nullopt;
    return write_json(kept);
}

TidyStatus parse_tidy_status(std::string_view word) {
    if (word == "ok") return TidyStatus::Ok;
    if (word == "timeout") return TidyStatus::Timeout;
    if (word == "failed") return TidyStatus::Failed;
    if (word == "rejected") return TidyStatus::Rejected;
    if (word == "rate_limited") return TidyStatus::RateLimited;
    if (word == "consent_required") return TidyStatus::ConsentRequired;
    if (word == "skipped") return TidyStatus::Skipped;
    return TidyStatus::Unknown;
}

const char* field_scene_wire(FieldScene scene) {
    switch (scene) {
        case FieldScene::Search: return "search";
        case FieldScene::Chat: return "chat";
        case FieldScene::Default: break;
    }
    return "default";
}

std::uint64_t transcribe_timeout_ms(std::optional<std::uint64_t> duration_ms) {
    if (!duration_ms || *duration_ms <= 60000) return 65000;
    using U = unsigned __int128;
    // Divides first and then adds the started second; adding 999 to the milliseconds could wrap.
    const U s = U{*duration_ms / 1000} + (*duration_ms % 1000 != 0 ? 1 : 0);
    // (2 * s + 2) / 3 is two thirds of the seconds, rounded up. For s = 90 the smaller value is
    // 47000, not 60000.
    const U a = std::min<U>(300 * s + 20000, (2 * s + 2) / 3 * 1000);
    // For s = 90: 47000 + 18000 = 65000, and the last line makes it 80000.
    const U b = std::max<U>(a, 45000) + 200 * s;
    return saturate(std::max<U>(b, 60000) + 15000);
}

// Takes the level apart from the request because a retry sends a lower one than the user asked
// for. Writes no file part; the caller adds it afterwards.
void transcribe_form(MultipartForm& form, const TranscribeRequest& request, TidyLevel tidy,
                     std::optional<std::uint64_t> duration_ms) {
    multipart_text_field(form, "surface", "keyboard");
    if (tidy != TidyLevel::Off) {
        multipart_text_field(form, "tidy", tidy == TidyLevel::Written ? "2" : "1");
        multipart_text_field(form, "stream", "1");
    }
    if (auto terms = terms_json(request.terms)) multipart_text_field(form, "terms", *terms);
    multipart_text_field(form, "scene", field_scene_wire(request.scene));
    if (duration_ms) multipart_text_field(form, "duration_ms", std::to_string(*duration_ms));
    if (request.client_pre_ms) multipart_text_field(form, "client_pre_ms", std::to_string(*request.client_pre_ms));
}

base::Result<Reply, ServiceError> send_transcribe_form(const ServiceCore& core, MultipartForm&& form,
                                                       const TranscribeSend& send) {
    RequestOptions options;
    // Must be read before the next line moves the form away.
    options.content_type = multipart_content_type(form);
    options.body = multipart_finish(std::move(form));
    options.idempotency_key = send.idempotency_key;
    options.region = kTranscribeRegion;
    options.sink = send.sink;
    options.no_retry_on_429 = send.no_retry_on_429;
    return call_with_consent(core, ConsentScope::SpeechTranscribe, kTranscribePath, options, send.timeout_ms);
}

base::Result<TranscribeResult, ServiceError> read_transcribe_reply(const std::string& request_id, const Json& reply) {
    auto reader = base::JsonObjectReader::of(reply);
    if (!reader) return base::failure(missing_member(reader.error().message()));
    const base::JsonObjectReader& r = reader.value();

    TranscribeResult out{};
    out.request_id = request_id;
    // A missing or mistyped member here fails the whole reply as retryable, since without it the
    // result cannot be relied on.
    auto text = r.get_string("text");
    if (!text) return base::failure(missing_member(text.error().message()));
    out.text = std::move(text).value();
    auto language = r.nullable_string("language");
    if (!language) return base::failure(missing_member(language.error().message()));
    out.language = std::move(language).value();
    auto duration = r.nullable_double("duration");
    if (!duration) return base::failure(missing_member(duration.error().message()));
    out.duration = duration.value();

    // Tidied text only when it says something the raw transcript does not; a status other than
    // "ok" means the service itself does not stand behind it.
    if (const Json* tidied = r.opt_any("tidied_text"); tidied && tidied->is_string()) {
        const auto& t = tidied->get_ref<const std::string&>();
        const std::string_view trimmed = base::trim_white_space(t);
        // Compares trimmed copies but stores the text untrimmed: "  abc\n" against "abc" adds
        // nothing and is dropped.
        if (!trimmed.empty() && trimmed != base::trim_white_space(out.text)) out.tidied_text = t;
    }
    if (const Json* status = r.opt_any("tidy_status"); status && status->is_string()) {
        out.tidy_status = parse_tidy_status(status->get_ref<const std::string&>());
        // Has to follow the block above, because it takes back what that block stored. Without a
        // status the text stays.
        if (out.tidy_status != TidyStatus::Ok) out.tidied_text.reset();
    }

    if (const Json* meta = r.opt_any("_tavik"); meta && meta->is_object()) {
        auto member = [&](const char* name) -> const Json* {
            auto it = meta->find(name);
            return it == meta->end() ? nullptr : &*it;
        };
        if (const Json* v = member("provider"); v && v->is_string()) out.provider = v->get<std::string>();
        if (const Json* v = member("model"); v && v->is_string()) out.model = v->get<std::string>();
        if (const Json* v = member("latencyMs"); v && v->is_number()) out.model_ms = rounded_ms(*v);
        if (const Json* v = member("fallbackUsed"); v && v->is_boolean()) out.fallback_used = v->get<bool>();
    }
    return out;
}

base::Result<TranscribeResult, ServiceError> post_transcribe(const ServiceCore& core, const TranscribeRequest& request,
                                                             MultipartForm&& form,
                                                             const std::shared_ptr<ResponseSink>& sink) {
    TranscribeSend send{request.request_id, transcribe_timeout_ms(request.duration_ms), sink, false};
    auto reply = send_transcribe_form(core, std::move(form), send);
    if (!reply) return base::failure(std::move(reply).error());
    // Success with an empty value means the function was not found, so it is checked before the
    // reply is read.
    if (!reply.value()) return base::failure(not_found_error("ai_transcribe_proxy"));
    return read_transcribe_reply(request.request_id, *reply.value());
}

base::Result<TranscribeResult, ServiceError> transcribe_with_form(const ServiceCore& core,
                                                                  const TranscribeRequest& request,
                                                                  const std::shared_ptr<ResponseSink>& sink) {
    // The checks precede the loop since the id becomes part of the boundary and all three values
    // are written into header lines.
    TAVIK_TRY(check_form_id("request_id", request.request_id));
    TAVIK_TRY(check_part_header_value("file_name", request.file_name));
    TAVIK_TRY(check_part_header_value("mime_type", request.mime_type));
    TidyLevel tidy = request.tidy;
    while (true) {
        // The form is built anew on each pass because posting consumes it. The boundary and the
        // idempotency key stay the same, as both come from the request id.
        MultipartForm form("tavik-" + request.request_id, request.audio.size());
        transcribe_form(form, request, tidy, request.duration_ms);
        multipart_file_part(form, "file", request.file_name, request.mime_type, request.audio);
        auto result = post_transcribe(core, request, std::move(form), sink);
        if (!result && tidy_level_refused(result.error())) {
            // Written can lead to three posts at most: Written, Light, Off. A refusal at Off falls
            // through and is returned.
            if (auto next = lower(tidy)) {
                tidy = *next;
                continue;
            }
        }
        return result;
    }
}

base::Result<TranscribeResult, ServiceError> transcribe(const ServiceCore& core, const TranscribeRequest& request,
                                                        std::shared_ptr<TranscriptListener> listener) {
    // One sink serves all attempts of this call, and it exists even when the listener is null.
    auto sink = std::make_shared<ResponseSink>(std::move(listener));
    return transcribe_with_form(core, request, sink);
}

// Testing and setting happen under one lock, so of two threads arriving together only one gets
// true. A refused claim leaves the old time in place and does not extend the window.
bool WarmMark::claim(std::int64_t now_ms, std::int64_t window_ms) {
    std::lock_guard lock(mutex_);
    if (at_ms_) {
        // The wide type keeps the subtraction from overflowing for times far apart.
        const __int128 age = static_cast<__int128>(now_ms) - *at_ms_;
        if (age < window_ms) return false;
    }
    at_ms_ = now_ms;
    return true;
}

base::Result<void, ServiceError> warm_transcribe(const ServiceCore& core, WarmMark& mark) {
    if (!core.store->load()) return {};
    // Claimed before the token is fetched and the request sent, so a failed attempt uses up the
    // window too and is not repeated at once.
    if (!mark.claim(core.store->now_ms(), 30000)) return {};
    const SessionTokens session = TAVIK_TRY(fresh_access_token(core));

    HttpRequest request;
    request.method = "GET";
    request.url = core.config.api_base + "/" + kTranscribePath + "?warm=1";
    request.headers = base_headers(core, "application/json", session.access_token);
    request.headers.push_back(HttpHeader{"x-region", kTranscribeRegion});
    request.timeout_ms = 10000;
    // The answer's status is not looked at: reaching the function is enough.
    auto answer = core.transport->send(request);
    if (!answer) {
        if (errors::transport_offline(answer.error())) return base::failure(errors::offline());
        return base::failure(errors::unavailable(true, errors::transport_message(answer.error())));
    }
    return {};
}

}  // namespace tavik::core
