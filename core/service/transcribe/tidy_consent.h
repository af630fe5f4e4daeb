// Keeping the consent record in line with the user's choices: the tidy question's answer, and the
// application's AI-processing switch after sign-in or whenever it changes.
#pragma once

#include "base/result.h"
#include "core/interface/records.h"
#include "core/service/service_core.h"

namespace tavik::core {

[[nodiscard]] base::Result<void, ServiceError> record_tidy_consent(const ServiceCore& core, bool agreed);

// Records KeyboardAssist and SpeechTranscribe as the switch says when they differ, and withdraws
// SpeechTidy when the switch is off. WritingStyle is left alone. Stops at the first failure.
[[nodiscard]] base::Result<void, ServiceError> sync_consent(const ServiceCore& core);

}  // namespace tavik::core
