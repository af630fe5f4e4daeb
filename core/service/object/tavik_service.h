// The core's cloud client object: one per process, built from the configuration record, the
// application's transport and session store, and the service's addresses. Every method is a
// blocking call of one service operation; the object adds only the per-object state those
// operations share (the two warm-up marks and the writing-style learning lock). Any thread may
// call any method, also concurrently. Held by shared_ptr; voice sessions keep the request context
// alive on their own, so a session outlives the object if it must.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/interface/records.h"
#include "core/service/account/account_settings.h"
#include "core/service/http_transport.h"
#include "core/service/service_core.h"
#include "core/service/session_store.h"
#include "core/service/style/style_operations.h"
#include "core/service/transcribe/transcribe.h"
#include "core/service/transcript_listener.h"
#include "core/voice/voice_segment_listener.h"
#include "core/voice/voice_session.h"

namespace tavik::core {

// Everything the application supplies besides ServiceConfig, in one place. Every host name is
// configuration; nothing here has a built-in value but the provider name.
struct TavikServiceSettings {
    // The service's entry per route. The mainland API base is also the mainland web origin (the
    // "app_origin" of mainland accounts and the host of their account page).
    std::string international_api_base;
    std::string mainland_api_base;
    std::string international_web_origin;
    // Google sign-in.
    std::string google_authorize_endpoint;
    std::string google_token_endpoint;
    std::string google_client_id_ending;  // ".apps.googleusercontent.com" style
    // Update feed.
    std::string appcast_url;
    std::string release_notes_url;
    // The fourth language-model provider named in the AI disclosure.
    std::string fourth_provider_name = "Z.ai";

    bool operator==(const TavikServiceSettings&) const = default;
};

ServiceSettings service_settings_of(const TavikServiceSettings& settings);
AccountSettings account_settings_of(const TavikServiceSettings& settings);

class TavikService {
public:
    // No I/O and no checks: empty strings are kept and fail later in the operations that use them.
    TavikService(ServiceConfig config, std::shared_ptr<HttpTransport> transport, std::shared_ptr<SessionStore> store,
                 const TavikServiceSettings& settings = {});
    static std::shared_ptr<TavikService> create(ServiceConfig config, std::shared_ptr<HttpTransport> transport,
                                                std::shared_ptr<SessionStore> store,
                                                const TavikServiceSettings& settings = {});

    TavikService(const TavikService&) = delete;
    TavikService& operator=(const TavikService&) = delete;

    // Sign-in, session and consent.
    std::optional<AccountInfo> account() const;
    std::optional<bool> account_cn() const;
    [[nodiscard]] base::Result<std::string, ServiceError> authorize_url(const std::string& state,
                                                                        const std::string& code_challenge) const;
    [[nodiscard]] base::Result<AccountInfo, ServiceError> complete_login(const std::string& callback_url,
                                                                         const std::string& expected_state,
                                                                         const std::string& code_verifier) const;
    std::string google_authorize_url(const std::string& state, const std::string& code_challenge,
                                     const std::string& nonce_hash) const;
    [[nodiscard]] base::Result<std::string, ServiceError> google_id_token(const std::string& callback_url,
                                                                          const std::string& expected_state,
                                                                          const std::string& code_verifier) const;
    std::string google_redirect_uri() const;
    [[nodiscard]] base::Result<IdentitySignIn, ServiceError> sign_in_with_identity(
        const IdentityGrant& grant, const std::optional<std::string>& invite_code) const;
    std::string age_confirm_url() const;
    [[nodiscard]] base::Result<void, ServiceError> logout() const;
    [[nodiscard]] base::Result<void, ServiceError> sync_consent() const;
    [[nodiscard]] base::Result<void, ServiceError> record_tidy_consent(bool agreed) const;

    // Route.
    Route detect_route(Route previous) const;

    // Transcription and voice sessions.
    [[nodiscard]] base::Result<TranscribeResult, ServiceError> transcribe(
        const TranscribeRequest& request, std::shared_ptr<TranscriptListener> listener) const;
    [[nodiscard]] base::Result<void, ServiceError> warm_transcribe() const;
    std::shared_ptr<VoiceSession> voice_session(const std::string& session_id, const std::string& mime_type,
                                                const std::string& file_extension,
                                                const std::vector<std::string>& terms,
                                                std::shared_ptr<VoiceSegmentListener> listener) const;

    // Assist and history.
    [[nodiscard]] base::Result<void, ServiceError> warm_up() const;
    [[nodiscard]] base::Result<TranslateResult, ServiceError> translate(const TranslateRequest& request) const;
    [[nodiscard]] base::Result<std::optional<BackTranslateResult>, ServiceError> back_translate(
        const BackTranslateRequest& request) const;
    [[nodiscard]] base::Result<std::optional<WriteResult>, ServiceError> rewrite(const RewriteRequest& request) const;
    [[nodiscard]] base::Result<std::optional<ComposeReply>, ServiceError> compose(const ComposeRequest& request) const;
    [[nodiscard]] base::Result<SuggestResult, ServiceError> suggest(const SuggestRequest& request) const;
    [[nodiscard]] base::Result<std::optional<RetidyResult>, ServiceError> retidy(const RetidyRequest& request) const;
    [[nodiscard]] base::Result<bool, ServiceError> feedback(const FeedbackRequest& request) const;
    [[nodiscard]] base::Result<SaveResult, ServiceError> save(const SaveRequest& request) const;
    void flush_outbox() const;
    std::optional<CloudProblem> take_save_failure() const;

    // Writing style.
    [[nodiscard]] base::Result<bool, ServiceError> style_learn_if_due(const std::string& request_id,
                                                                      const std::string& ui_lang) const;
    bool style_note_sample(const std::string& id, StyleSampleKind kind, const std::string& text) const;
    void style_revise_sample(const std::string& id, const std::string& text) const;
    void style_withdraw_sample(const std::string& id) const;
    [[nodiscard]] base::Result<std::optional<WritingStyle>, ServiceError> writing_style() const;
    [[nodiscard]] base::Result<bool, ServiceError> clear_writing_style() const;
    [[nodiscard]] base::Result<void, ServiceError> set_writing_style(bool enabled) const;
    void acknowledge_writing_style() const;

    // Usage, recall spaces, switches and disclosure.
    [[nodiscard]] base::Result<std::optional<std::vector<UsageRow>>, ServiceError> keyboard_usage(
        const std::string& from, const std::string& to) const;
    [[nodiscard]] base::Result<UsageReportOutcome, ServiceError> report_keyboard_usage(
        const std::string& request_id, const std::vector<UsageRow>& rows) const;
    [[nodiscard]] base::Result<bool, ServiceError> clear_keyboard_usage() const;
    [[nodiscard]] base::Result<std::optional<std::vector<RecallSpace>>, ServiceError> recall_spaces() const;
    [[nodiscard]] base::Result<std::optional<std::vector<RecallSpace>>, ServiceError> set_recall_space(
        const std::string& workspace_id, bool enabled) const;
    [[nodiscard]] base::Result<RuntimeSwitches, ServiceError> runtime_switches() const;
    [[nodiscard]] base::Result<std::optional<bool>, ServiceError> host_return_switch() const;
    AiDisclosure ai_disclosure() const;

    // The request context and the settings, for the boundary's free functions that need the
    // configured addresses (route_api_base, mac_update_feed).
    const ServiceCore& core() const { return *core_; }
    const std::shared_ptr<const ServiceCore>& shared_core() const { return core_; }
    const AccountSettings& account_settings() const { return account_settings_; }

private:
    const std::shared_ptr<const ServiceCore> core_;
    const AccountSettings account_settings_;
    mutable WarmMark transcribe_warm_;  // 30 s
    mutable WarmMark assist_warm_;      // 60 s
    mutable StyleLearningLock style_learning_;
};

}  // namespace tavik::core
