// The JSON bodies of the keyboard_assist actions, built member by member (Json keeps members in
// ascending order; absent optionals are left out, never null), with the trimming, cutting and
// checks made before anything is sent.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "core/interface/records.h"
#include "core/service/json_read.h"

namespace tavik::core {

inline constexpr std::size_t kRewriteTextMax = 4000;
inline constexpr std::size_t kInstructionMax = 500;       // rewrite instruction, compose instruction
inline constexpr std::size_t kClarificationMax = 500;     // each of question and answer

const char* rewrite_preset_word(RewritePreset preset);
const char* feedback_kind_word(FeedbackKind kind);

Json translate_body(const TranslateRequest& request);
Json back_translate_body(const BackTranslateRequest& request);

// Rejected "rewrite 缺少 instruction 或 preset" when neither is left.
[[nodiscard]] base::Result<Json, ServiceError> rewrite_body(const RewriteRequest& request);

struct ComposeBody {
    Json body;
    bool question_allowed = false;  // opening request that lets the service ask once
};
// Rejected "compose 缺少 instruction" / "compose 的 clarification 缺问或答".
[[nodiscard]] base::Result<ComposeBody, ServiceError> compose_request_body(const ComposeRequest& request);

Json suggest_request_body(const SuggestRequest& request);

struct RetidyBody {
    Json body;
    std::string text;  // the text as sent
};
// Rejected "tidy 原话为空", then "tidy 缺少整理程度".
[[nodiscard]] base::Result<RetidyBody, ServiceError> retidy_body(const RetidyRequest& request);

// Rejected "feedback 结果为空", then "feedback 原文为空".
[[nodiscard]] base::Result<Json, ServiceError> feedback_body(const FeedbackRequest& request);

}  // namespace tavik::core
