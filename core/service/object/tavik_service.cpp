// The service object: construction and the forwarding of each method to its operation.
#include "core/service/object/tavik_service.h"

#include "core/service/account/account.h"
#include "core/service/account/disclosure.h"
#include "core/service/account/recall.h"
#include "core/service/account/route_detection.h"
#include "core/service/account/runtime_switches.h"
#include "core/service/account/save.h"
#include "core/service/account/service_construction.h"
#include "core/service/account/usage.h"
#include "core/service/assist/assist_operations.h"
#include "core/service/object/warm_up.h"
#include "core/service/token_exchange.h"
#include "core/service/transcribe/tidy_consent.h"

namespace tavik::core {

// The members share their names with the operations they forward to, so the operations are
// always named through the namespace.
namespace ops = ::tavik::core;

// Splits one TavikServiceSettings into the part that builds the ServiceCore and the part the
// object keeps, then forwards its operations to free functions in tavik::core. Most forwards lend
// the const core by reference; voice_session hands over the shared pointer itself. A few
// operations also receive state held by this object: account_settings_, the two warm-up members or
// style_learning_. Arguments are not checked here and results are returned unchanged, so
// validation and error choice belong to the operations.
ServiceSettings service_settings_of(const TavikServiceSettings& settings) {
    ServiceSettings s;
    s.google_authorize_endpoint = settings.google_authorize_endpoint;
    s.google_token_endpoint = settings.google_token_endpoint;
    s.google_client_id_ending = settings.google_client_id_ending;
    // The same setting also fills AccountSettings::mainland_api_base below, so changing it moves
    // the mainland web pages and the mainland API together.
    s.mainland_web_origin = settings.mainland_api_base;  // one address serves both
    return s;
}

// The international side has separate API and web addresses, while the mainland side passes a
// single one.
AccountSettings account_settings_of(const TavikServiceSettings& settings) {
    AccountSettings s;
    s.international_api_base = settings.international_api_base;
    s.mainland_api_base = settings.mainland_api_base;
    s.international_web_origin = settings.international_web_origin;
    s.appcast_url = settings.appcast_url;
    s.release_notes_url = settings.release_notes_url;
    s.fourth_provider_name = settings.fourth_provider_name;
    return s;
}

// `settings` is read twice, once for the core and once for account_settings_, so it is taken by
// const reference while the other arguments are moved into the core. The core is const and shared,
// which lets a voice session hold it too.
TavikService::TavikService(ServiceConfig config, std::shared_ptr<HttpTransport> transport,
                           std::shared_ptr<SessionStore> store, const TavikServiceSettings& settings)
    : core_(std::make_shared<const ServiceCore>(
          tavik_service_new(std::move(config), std::move(transport), std::move(store), service_settings_of(settings)))),
      account_settings_(account_settings_of(settings)) {}

// make_shared builds the object from outside the class, so the constructor has to stay accessible
// to it. The caller receives shared ownership.
std::shared_ptr<TavikService> TavikService::create(ServiceConfig config, std::shared_ptr<HttpTransport> transport,
                                                   std::shared_ptr<SessionStore> store,
                                                   const TavikServiceSettings& settings) {
    return std::make_shared<TavikService>(std::move(config), std::move(transport), std::move(store), settings);
}

// Sign-in, session and consent.

std::optional<AccountInfo> TavikService::account() const { return ops::account(*core_); }

// There are three outcomes: true, false and no answer. Testing the optional alone would take a
// contained false for a yes, so callers test it first and then read the value.
std::optional<bool> TavikService::account_cn() const { return ops::account_cn(*core_); }

// First half of the sign-in. The caller keeps `state` and the verifier behind `code_challenge`,
// because this object stores neither and complete_login needs both.
base::Result<std::string, ServiceError> TavikService::authorize_url(const std::string& state,
                                                                    const std::string& code_challenge) const {
    return ops::authorize_url(*core_, state, code_challenge);
}

// `expected_state` is the state given to authorize_url, and `code_verifier` is the secret its
// challenge was derived from; a verifier from another sign-in would not match the challenge.
base::Result<AccountInfo, ServiceError> TavikService::complete_login(const std::string& callback_url,
                                                                     const std::string& expected_state,
                                                                     const std::string& code_verifier) const {
    return ops::complete_login(*core_, callback_url, expected_state, code_verifier);
}

// Returns a plain string, so unlike authorize_url it has no way to report an error.
std::string TavikService::google_authorize_url(const std::string& state, const std::string& code_challenge,
                                               const std::string& nonce_hash) const {
    return ops::google_authorize_url(*core_, state, code_challenge, nonce_hash);
}

// Success yields a string and not an AccountInfo, so this call alone does not give the caller an
// account as complete_login does.
base::Result<std::string, ServiceError> TavikService::google_id_token(const std::string& callback_url,
                                                                      const std::string& expected_state,
                                                                      const std::string& code_verifier) const {
    return ops::google_id_token(*core_, callback_url, expected_state, code_verifier);
}

std::string TavikService::google_redirect_uri() const { return ops::google_redirect_uri(*core_); }

base::Result<IdentitySignIn, ServiceError> TavikService::sign_in_with_identity(
    const IdentityGrant& grant, const std::optional<std::string>& invite_code) const {
    return ops::sign_in_with_identity(*core_, grant, invite_code);
}

// Needs account_settings_ beside the core, as do detect_route and ai_disclosure.
std::string TavikService::age_confirm_url() const { return ops::age_confirm_url(*core_, account_settings_); }

base::Result<void, ServiceError> TavikService::logout() const { return ops::logout(*core_); }

base::Result<void, ServiceError> TavikService::sync_consent() const { return ops::sync_consent(*core_); }

// A refusal is forwarded as well as an agreement, so callers report both answers.
base::Result<void, ServiceError> TavikService::record_tidy_consent(bool agreed) const {
    return ops::record_tidy_consent(*core_, agreed);
}

// Route.

Route TavikService::detect_route(Route previous) const {
    // The returned Route is not stored here, so the caller keeps it and passes it back as
    // `previous` next time. There is no error channel either: a Route comes back in every case.
    return ops::detect_route(*core_, account_settings_, previous);
}

// Transcription and voice sessions.

base::Result<TranscribeResult, ServiceError> TavikService::transcribe(
    const TranscribeRequest& request, std::shared_ptr<TranscriptListener> listener) const {
    // The listener's ownership moves on to the operation, while `request` is only lent and must
    // stay alive until the call returns. The final result is the return value, whatever the
    // listener was told.
    return ops::transcribe(*core_, request, std::move(listener));
}

// Uses transcribe_warm_ where warm_up uses assist_warm_, so the two warm-ups keep separate state.
base::Result<void, ServiceError> TavikService::warm_transcribe() const {
    return ops::warm_transcribe(*core_, transcribe_warm_);
}

// Passes core_ itself and not *core_, so the session can share ownership of the core and outlive
// this object. A plain reference would dangle once the last owner was gone.
std::shared_ptr<VoiceSession> TavikService::voice_session(const std::string& session_id,
                                                          const std::string& mime_type,
                                                          const std::string& file_extension,
                                                          const std::vector<std::string>& terms,
                                                          std::shared_ptr<VoiceSegmentListener> listener) const {
    return ops::voice_session(core_, session_id, mime_type, file_extension, terms, std::move(listener));
}

// Assist and history.

base::Result<void, ServiceError> TavikService::warm_up() const { return ops::warm_up(*core_, assist_warm_); }

base::Result<TranslateResult, ServiceError> TavikService::translate(const TranslateRequest& request) const {
    return ops::translate(*core_, request);
}

// Success may still hold nothing. Callers test the Result for an error first, then the optional,
// before reading the value; rewrite, compose and retidy have the same shape.
base::Result<std::optional<BackTranslateResult>, ServiceError> TavikService::back_translate(
    const BackTranslateRequest& request) const {
    return ops::back_translate(*core_, request);
}

base::Result<std::optional<WriteResult>, ServiceError> TavikService::rewrite(const RewriteRequest& request) const {
    return ops::rewrite(*core_, request);
}

base::Result<std::optional<ComposeReply>, ServiceError> TavikService::compose(const ComposeRequest& request) const {
    return ops::compose(*core_, request);
}

base::Result<SuggestResult, ServiceError> TavikService::suggest(const SuggestRequest& request) const {
    return ops::suggest(*core_, request);
}

base::Result<std::optional<RetidyResult>, ServiceError> TavikService::retidy(const RetidyRequest& request) const {
    return ops::retidy(*core_, request);
}

// A successful call can carry false. Testing the Result only rules out an error, so the bool has
// to be read separately.
base::Result<bool, ServiceError> TavikService::feedback(const FeedbackRequest& request) const {
    return ops::feedback(*core_, request);
}

base::Result<SaveResult, ServiceError> TavikService::save(const SaveRequest& request) const {
    return ops::save(*core_, request);
}

// Returns nothing, so a caller cannot learn from this call whether anything was sent.
void TavikService::flush_outbox() const { ops::flush_outbox(*core_); }

std::optional<CloudProblem> TavikService::take_save_failure() const { return ops::take_save_failure(*core_); }

// Writing style.

base::Result<bool, ServiceError> TavikService::style_learn_if_due(const std::string& request_id,
                                                                  const std::string& ui_lang) const {
    // The one style operation that also receives style_learning_; the others work from the core
    // and their arguments alone.
    return ops::style_learn_if_due(*core_, style_learning_, request_id, ui_lang);
}

// The caller chooses `id` and has to keep it, since style_revise_sample and style_withdraw_sample
// name a sample by id alone.
bool TavikService::style_note_sample(const std::string& id, StyleSampleKind kind, const std::string& text) const {
    return ops::style_note_sample(*core_, id, kind, text);
}

void TavikService::style_revise_sample(const std::string& id, const std::string& text) const {
    ops::style_revise_sample(*core_, id, text);
}

void TavikService::style_withdraw_sample(const std::string& id) const { ops::style_withdraw_sample(*core_, id); }

base::Result<std::optional<WritingStyle>, ServiceError> TavikService::writing_style() const {
    return ops::writing_style(*core_);
}

base::Result<bool, ServiceError> TavikService::clear_writing_style() const {
    return ops::clear_writing_style(*core_);
}

// Takes an on/off switch, not a style, despite sharing its name with the getter writing_style.
base::Result<void, ServiceError> TavikService::set_writing_style(bool enabled) const {
    return ops::set_writing_style(*core_, enabled);
}

void TavikService::acknowledge_writing_style() const { ops::acknowledge_writing_style(*core_); }

// Usage, recall spaces, switches and disclosure.

base::Result<std::optional<std::vector<UsageRow>>, ServiceError> TavikService::keyboard_usage(
    const std::string& from, const std::string& to) const {
    // The bounds are forwarded as plain text without parsing or an order check. The answer
    // distinguishes an error, no list at all and a list with no rows.
    return ops::keyboard_usage(*core_, from, to);
}

// No id is generated here, so a caller that repeats a report decides whether it goes out under the
// same `request_id`.
base::Result<UsageReportOutcome, ServiceError> TavikService::report_keyboard_usage(
    const std::string& request_id, const std::vector<UsageRow>& rows) const {
    return ops::report_keyboard_usage(*core_, request_id, rows);
}

base::Result<bool, ServiceError> TavikService::clear_keyboard_usage() const {
    return ops::clear_keyboard_usage(*core_);
}

base::Result<std::optional<std::vector<RecallSpace>>, ServiceError> TavikService::recall_spaces() const {
    return ops::recall_spaces(*core_);
}

// Success has the same type as recall_spaces, including the case of no list, so one handler can
// serve both calls.
base::Result<std::optional<std::vector<RecallSpace>>, ServiceError> TavikService::set_recall_space(
    const std::string& workspace_id, bool enabled) const {
    return ops::set_recall_space(*core_, workspace_id, enabled);
}

base::Result<RuntimeSwitches, ServiceError> TavikService::runtime_switches() const {
    return ops::runtime_switches(*core_);
}

// Two layers surround the bool: an error, then a possibly absent value. A success holding nullopt
// is not the same as a switch that is off, so callers choose their own default for it.
base::Result<std::optional<bool>, ServiceError> TavikService::host_return_switch() const {
    return ops::host_return_switch(*core_);
}

// Returns a bare AiDisclosure, so a caller has no error to handle and cannot detect one.
AiDisclosure TavikService::ai_disclosure() const { return ops::ai_disclosure(*core_, account_settings_); }

}  // namespace tavik::core
