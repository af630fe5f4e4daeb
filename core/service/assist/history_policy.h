// What a history item offers (re-tidy, tidied-from, feedback, style sample), the feedback draft and
// the cloud save request built from it, when a history assist action marked unavailable comes back,
// and how a failed re-tidy is explained. Pure functions shared by every front end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/interface/records.h"

namespace tavik::core {

// The most characters (scalar values) of one tidy request; a longer raw transcript is not re-tidied.
inline constexpr std::size_t kRetidyTextMax = 4000;
inline constexpr std::size_t kFeedbackTextMax = 4000;
inline constexpr std::size_t kFeedbackNoteMax = 500;
// A history assist action marked unavailable is offered again after more than 12 hours.
inline constexpr std::int64_t kHistoryAssistRetryMs = 43'200'000;

HistoryEntryActions history_action_texts(const HistoryEntry& entry);
HistoryEntryActions history_entry_actions(const HistoryEntry& entry);

std::optional<StyleSampleKind> history_style_sample(HistoryKind kind, std::string_view source);

// None when the entry takes no feedback; otherwise its pieces trimmed and cut as `feedback` sends
// them, without a correction equal to the result.
std::optional<FeedbackDraft> history_feedback_draft(const HistoryEntry& entry, std::string_view corrected,
                                                    std::string_view note);

std::uint32_t history_feedback_note_max();

SaveRequest history_save_request(const HistoryEntry& entry, const std::string& request_id,
                                 const std::string& explain_lang, const std::string& time_zone);

// True without a mark, else once more than 12 hours have passed since it (a future mark keeps
// the action hidden).
bool history_assist_available(std::optional<std::int64_t> marked_at_ms, std::int64_t now_ms);

RetidyFailure retidy_failure(TidyStatus status);

}  // namespace tavik::core
