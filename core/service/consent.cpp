// Consent record file and the consent gate.
#include "core/service/consent.h"

#include <fmt/format.h>

#include "os/files/files.h"

namespace tavik::core {
namespace fs = std::filesystem;

namespace {

// The file lives in the outbox directory, which may not exist yet; record_consent ensures it
// before writing.
fs::path consent_path(const ServiceCore& core) { return fs::path(core.config.outbox_dir) / "consent.json"; }

// Returns a reference into r, so r must outlive its use. WritingStyle leaves the switch by break
// to reach the final return, which gives every path a value.
std::optional<bool>& scope_field(ConsentRecord& r, ConsentScope scope) {
    switch (scope) {
        case ConsentScope::KeyboardAssist: return r.keyboard_assist;
        case ConsentScope::SpeechTranscribe: return r.speech_transcribe;
        case ConsentScope::SpeechTidy: return r.speech_tidy;
        case ConsentScope::WritingStyle: break;
    }
    return r.writing_style;
}

// An unanswered scope is written as null, which keeps it apart from a refusal, written as false.
base::OrderedJson optional_bool(const std::optional<bool>& v) {
    return v ? base::OrderedJson(*v) : base::OrderedJson(nullptr);
}

}  // namespace

// These names go to the service as the event's scope and equal the keys of the record file, so
// changing one affects both.
const char* consent_scope_name(ConsentScope scope) {
    switch (scope) {
        case ConsentScope::KeyboardAssist: return "keyboard_assist";
        case ConsentScope::SpeechTranscribe: return "speech_transcribe";
        case ConsentScope::SpeechTidy: return "speech_tidy";
        case ConsentScope::WritingStyle: return "writing_style";
    }
    return "";
}

// All or nothing: one member of the wrong type discards the whole record instead of leaving some
// scopes looking unanswered. A missing terms_version or consent_basis is accepted as an empty
// string, and judging it is left to read_consent_record.
std::optional<ConsentRecord> parse_consent_record(std::string_view text) {
    auto parsed = read_json(text);
    if (!parsed) return std::nullopt;
    auto r = base::JsonObjectReader::of(*parsed);
    if (!r) return std::nullopt;
    auto user_id = r->get_string("user_id");
    auto policy = r->get_string("policy_version");
    auto terms = r->opt_string("terms_version");
    auto basis = r->opt_string("consent_basis");
    auto ka = r->nullable_bool("keyboard_assist");
    auto st = r->nullable_bool("speech_transcribe");
    auto td = r->nullable_bool("speech_tidy");
    auto ws = r->nullable_bool("writing_style");
    if (!user_id || !policy || !terms || !basis || !ka || !st || !td || !ws) return std::nullopt;
    ConsentRecord rec;
    rec.user_id = *user_id;
    rec.policy_version = *policy;
    rec.terms_version = terms->value_or("");
    rec.keyboard_assist = *ka;
    rec.speech_transcribe = *st;
    rec.speech_tidy = *td;
    rec.writing_style = *ws;
    rec.consent_basis = basis->value_or("");
    return rec;
}

std::string serialize_consent_record(const ConsentRecord& r) {
    base::OrderedJson j = base::OrderedJson::object();
    j["user_id"] = r.user_id;
    j["policy_version"] = r.policy_version;
    j["terms_version"] = r.terms_version;
    j["keyboard_assist"] = optional_bool(r.keyboard_assist);
    j["speech_transcribe"] = optional_bool(r.speech_transcribe);
    j["speech_tidy"] = optional_bool(r.speech_tidy);
    j["writing_style"] = optional_bool(r.writing_style);
    j["consent_basis"] = r.consent_basis;
    auto text = base::to_json_ordered(j);
    if (text) return std::move(text).value();
    // Reached when the strict writer refuses the text. This dump puts a replacement character in
    // place of invalid UTF-8 instead of throwing, so there is always something to write.
    return j.dump(-1, ' ', false, base::OrderedJson::error_handler_t::replace);
}

// A file that is missing, unreadable or malformed, belongs to another user or was made under
// another policy or terms version gives the same answer: a fresh record carrying just this user
// id. Answers therefore do not pass from one account to the next.
ConsentRecord read_consent_record(const ServiceCore& core, const std::string& user_id) {
    ConsentRecord fallback;
    fallback.user_id = user_id;
    auto text = os::files::read_file(consent_path(core));
    if (!text) return fallback;
    auto rec = parse_consent_record(*text);
    if (!rec || rec->user_id != user_id || rec->policy_version != kConsentPolicyVersion ||
        rec->terms_version != kConsentTermsVersion)
        return fallback;
    // Another basis invalidates only these two answers; speech_tidy and writing_style stay. The
    // change is made in the returned copy, and the file keeps the old content until record_consent
    // writes it.
    if (rec->consent_basis != kConsentBasis) {
        rec->keyboard_assist.reset();
        rec->speech_transcribe.reset();
        rec->consent_basis = kConsentBasis;
    }
    return *rec;
}

// The service is told first and the local file follows, so a failed call leaves the file as it
// was.
base::Result<void, ServiceError> record_consent(const ServiceCore& core, ConsentScope scope, bool granted) {
    const char* name = consent_scope_name(scope);
    const char* level = granted ? "enabled" : "disabled";
    Json metadata = Json::object();
    metadata["terms_version"] = kConsentTermsVersion;
    // The basis describes what a grant rests on, so a revocation is sent without one.
    if (granted) metadata["consent_basis"] = kConsentBasis;
    Json event = Json::object();
    event["event_type"] = granted ? "ai_data_consent_scope_granted" : "ai_data_consent_scope_revoked";
    event["scope"] = name;
    event["level"] = level;
    event["policy_version"] = kConsentPolicyVersion;
    event["metadata"] = std::move(metadata);
    event["statement_text"] = fmt::format("User set AI egress consent scope \"{}\" to \"{}\"", name, level);
    event["source"] = "keyboard_ios";
    (void)TAVIK_TRY(call_function(core, "record_compliance_event", event));

    // Without a session there is no user to file the answer under, and the call still succeeds
    // because the service has it.
    auto session = core.store->load();
    if (!session) return {};
    // The whole record is read back so that the answers for the other scopes survive; only the one
    // scope is changed before the file is replaced.
    ConsentRecord rec = read_consent_record(core, session->user_id);
    scope_field(rec, scope) = granted;
    // The service accepted the answer; a local write failure leaves the old file and is not reported.
    if (os::files::ensure_directory(core.config.outbox_dir, 0700))
        (void)os::files::write_atomically(consent_path(core), serialize_consent_record(rec), 0600);
    return {};
}

// Sends the request and, if the service reports a missing consent, records that consent and sends
// once more. It sends at most twice and does not loop, whatever the second reply says.
base::Result<Reply, ServiceError> call_with_consent(const ServiceCore& core, ConsentScope scope, const std::string& path,
                                                    const RequestOptions& request, std::uint64_t timeout_ms) {
    // Checked before anything is sent: when AI processing is switched off for this user, the
    // request ends here as a missing consent, and the recording step below is not reached. Without
    // a session the check is skipped and send_request decides the outcome.
    if (auto session = core.store->load())
        if (!core.store->ai_processing_allowed(session->user_id))
            return base::failure(errors::consent_required(scope));

    auto first = send_request(core, path, request, timeout_ms, 4);
    if (first.ok()) return first;
    auto missing = errors::consent_scope_of(first.error());
    if (!missing) return first;
    // These two scopes are not recorded automatically; the refusal goes back to the caller as it
    // came.
    if (*missing == ConsentScope::SpeechTidy || *missing == ConsentScope::WritingStyle) return first;

    // Records the scope named in the service's refusal, which can differ from the scope argument;
    // that one is used only for the local check above.
    auto recorded = record_consent(core, *missing, true);
    if (!recorded) {
        // Being offline or signed out is passed on unchanged, so the caller can tell those cases
        // apart. Other failures are wrapped as a retryable Unavailable with the original error in
        // the text.
        const ServiceError& e = recorded.error();
        if (errors::is<ServiceError::Offline>(e) || errors::is<ServiceError::NotSignedIn>(e) ||
            errors::is<ServiceError::SessionExpired>(e))
            return base::failure(e);
        return base::failure(errors::unavailable(true, fmt::format("自动补记同意没成：{}", errors::debug_text(e))));
    }
    auto second = send_request(core, path, request, timeout_ms, 4);
    // A second consent refusal is turned into an Unavailable that is not retryable, so the caller
    // does not take it for an ordinary missing consent.
    if (!second.ok() && errors::consent_scope_of(second.error()))
        return base::failure(errors::unavailable(false, "补记同意后后台仍回未同意"));
    return second;
}

base::Result<Json, ServiceError> call_keyboard_assist(const ServiceCore& core, const Json& body) {
    auto reply = TAVIK_TRY(call_assist(core, "functions/v1/keyboard_assist", body));
    // The call can succeed and still hold no reply. That case is made an error here, so a
    // successful result always holds a JSON value.
    if (!reply) return base::failure(not_found_error("keyboard_assist"));
    return std::move(*reply);
}

}  // namespace tavik::core
