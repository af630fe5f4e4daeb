/*
 * Brings recorded consent in line with the stored AI switch, sending an event only for a scope
 * that differs, and also records the user's direct answer on tidying.
 */
#include "core/service/transcribe/tidy_consent.h"

#include "core/service/consent.h"
#include "core/service/errors.h"

namespace tavik::core {

base::Result<void, ServiceError> record_tidy_consent(const ServiceCore& core, bool agreed) {
    return record_consent(core, ConsentScope::SpeechTidy, agreed);
}

base::Result<void, ServiceError> sync_consent(const ServiceCore& core) {
    const auto session = core.store->load();
    if (!session) return base::failure(errors::not_signed_in());
    const std::string& user = session->user_id;
    const bool allowed = core.store->ai_processing_allowed(user);

    // An unanswered scope is nullopt, which differs from true and from false, so a first sync
    // records either setting.
    if (read_consent_record(core, user).keyboard_assist != allowed)
        TAVIK_TRY(record_consent(core, ConsentScope::KeyboardAssist, allowed));
    if (read_consent_record(core, user).speech_transcribe != allowed)
        TAVIK_TRY(record_consent(core, ConsentScope::SpeechTranscribe, allowed));
    if (allowed) return {};
    // Only a recorded yes is withdrawn; no answer stays no answer.
    if (read_consent_record(core, user).speech_tidy == true)
        return record_consent(core, ConsentScope::SpeechTidy, false);
    return {};
}

}  // namespace tavik::core
