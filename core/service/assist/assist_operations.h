// The AI assist operations of the service: translate, back-translate, rewrite, compose, suggest,
// re-tidy and feedback. Each posts one action to "functions/v1/keyboard_assist" behind the consent
// gate (KeyboardAssist, 30000 ms per attempt, 4 attempts) and blocks its caller for the exchange.
// An operation the deployed service may not offer answers none (or false) when the function is
// missing (HTTP 404) or the service answers the code "KEYBOARD_BAD_REQUEST".
#pragma once

#include <optional>

#include "base/result.h"
#include "core/interface/records.h"
#include "core/service/service_core.h"

namespace tavik::core {

inline constexpr const char* kKeyboardAssistPath = "functions/v1/keyboard_assist";

[[nodiscard]] base::Result<TranslateResult, ServiceError> translate(const ServiceCore& core,
                                                                    const TranslateRequest& request);
[[nodiscard]] base::Result<std::optional<BackTranslateResult>, ServiceError> back_translate(
    const ServiceCore& core, const BackTranslateRequest& request);
[[nodiscard]] base::Result<std::optional<WriteResult>, ServiceError> rewrite(const ServiceCore& core,
                                                                             const RewriteRequest& request);
[[nodiscard]] base::Result<std::optional<ComposeReply>, ServiceError> compose(const ServiceCore& core,
                                                                              const ComposeRequest& request);
[[nodiscard]] base::Result<SuggestResult, ServiceError> suggest(const ServiceCore& core,
                                                                const SuggestRequest& request);
[[nodiscard]] base::Result<std::optional<RetidyResult>, ServiceError> retidy(const ServiceCore& core,
                                                                             const RetidyRequest& request);
// True when recorded, false when the service does not offer feedback.
[[nodiscard]] base::Result<bool, ServiceError> feedback(const ServiceCore& core, const FeedbackRequest& request);

}  // namespace tavik::core
