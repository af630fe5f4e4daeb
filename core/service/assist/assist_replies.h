// Strict readers of the keyboard_assist replies: the write reply (object or positional array) with
// its citations, lists of texts, and the replies of translate, back-translate, compose, suggest,
// re-tidy and feedback. A reply that does not have the expected shape fails with the retryable
// Unavailable "响应缺字段：" and the reader's description; it never reaches the user's text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "core/interface/records.h"
#include "core/service/json_read.h"

namespace tavik::core {

// Unavailable, retryable, "响应缺字段：" followed by the reader's description.
ServiceError reply_format_error(const base::JsonError& fault);

// An array of citation objects (or positional arrays): "note_id" required, "title" and "type"
// empty when absent, other members ignored.
[[nodiscard]] base::Result<std::vector<Citation>, base::JsonError> read_citations(const Json& value,
                                                                                 const std::string& path = "$");
// An array whose elements are all strings.
[[nodiscard]] base::Result<std::vector<std::string>, base::JsonError> read_text_list(const Json& value,
                                                                                    const std::string& path = "$");

// The written text and its citations; the result carries `request_id`, never one of the reply.
// A blank "result_text" fails with the non-retryable Unavailable "result_text 为空".
[[nodiscard]] base::Result<WriteResult, ServiceError> parse_write_result(const std::string& request_id,
                                                                         const Json& reply);

[[nodiscard]] base::Result<TranslateResult, ServiceError> read_translate_reply(const std::string& request_id,
                                                                               const Json& reply);
[[nodiscard]] base::Result<BackTranslateResult, ServiceError> read_back_translate_reply(
    const std::string& request_id, const Json& reply);

// `question_allowed`: an opening request that allowed one clarifying question.
[[nodiscard]] base::Result<ComposeReply, ServiceError> read_compose_reply(const std::string& request_id,
                                                                          const Json& reply, bool question_allowed);

[[nodiscard]] base::Result<SuggestResult, ServiceError> read_suggest_reply(const std::string& request_id,
                                                                           std::string_view segment_id,
                                                                           const Json& reply);

// `sent_text`: the text the request carried; a tidied text equal to it (both trimmed) is dropped.
[[nodiscard]] base::Result<RetidyResult, ServiceError> read_retidy_reply(const std::string& request_id,
                                                                         std::string_view sent_text, const Json& reply);

// True only for an object whose "ok" is JSON true.
[[nodiscard]] base::Result<bool, ServiceError> read_feedback_reply(const Json& reply);

}  // namespace tavik::core
