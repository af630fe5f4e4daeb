// The consent record (the user's last answer per AI data consent scope, shared by every process in
// "consent.json") and the consent gate through which every AI request passes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "core/service/errors.h"
#include "core/service/executor.h"

namespace tavik::core {

inline constexpr const char* kConsentPolicyVersion = "v2.7";
inline constexpr const char* kConsentTermsVersion = "v2.8";
inline constexpr const char* kConsentBasis = "prompt";

struct ConsentRecord {
    std::string user_id;
    std::string policy_version = kConsentPolicyVersion;
    std::string terms_version = kConsentTermsVersion;
    std::optional<bool> keyboard_assist;
    std::optional<bool> speech_transcribe;
    std::optional<bool> speech_tidy;
    std::optional<bool> writing_style;
    std::string consent_basis = kConsentBasis;

    bool operator==(const ConsentRecord&) const = default;
};

const char* consent_scope_name(ConsentScope scope);

// The file's record as stored (any user, any versions); nullopt when unreadable.
std::optional<ConsentRecord> parse_consent_record(std::string_view text);
// Compact, members in declaration order, every scope written (null included).
std::string serialize_consent_record(const ConsentRecord& record);

// The user's record as the core treats it now; the default record when the file is missing,
// unreadable, of another user or of other versions.
ConsentRecord read_consent_record(const ServiceCore& core, const std::string& user_id);

// Reports the answer to the service, then (with a session stored) stores it locally.
[[nodiscard]] base::Result<void, ServiceError> record_consent(const ServiceCore& core, ConsentScope scope, bool granted);

// Sends through the executor (4 attempts) behind the consent gate: refused locally when the user's
// AI processing is off; a missing-consent answer for KeyboardAssist or SpeechTranscribe records that
// consent once and resends. SpeechTidy and WritingStyle are granted only in their own dialogs, so a
// refusal for them comes back unchanged.
[[nodiscard]] base::Result<Reply, ServiceError> call_with_consent(const ServiceCore& core, ConsentScope scope,
                                                                  const std::string& path, const RequestOptions& request,
                                                                  std::uint64_t timeout_ms);

// The keyboard_assist function through call_assist; not found becomes Rejected.
[[nodiscard]] base::Result<Json, ServiceError> call_keyboard_assist(const ServiceCore& core, const Json& body);

}  // namespace tavik::core
