// History item policies.
#include "core/service/assist/history_policy.h"

#include <limits>

#include "base/utf8.h"

namespace tavik::core {

namespace {

std::string trim_cut(std::string_view text, std::size_t max) {
    return base::prefix_scalars(base::trim_white_space(text), max);
}

// a - b, held at the int64 bounds instead of wrapping.
std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (!__builtin_sub_overflow(a, b, &out)) return out;
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace

std::optional<StyleSampleKind> history_style_sample(HistoryKind kind, std::string_view source) {
    switch (kind) {
        case HistoryKind::Translate: return std::nullopt;
        case HistoryKind::Reply: return StyleSampleKind::Reply;
        case HistoryKind::Voice:
            // A spoken translation is not the user's own writing.
            if (base::trim_white_space(source).empty()) return StyleSampleKind::Voice;
            return std::nullopt;
        case HistoryKind::Rewrite: return StyleSampleKind::Rewrite;
        case HistoryKind::Compose: return StyleSampleKind::Compose;
    }
    return std::nullopt;
}

HistoryEntryActions history_action_texts(const HistoryEntry& entry) {
    HistoryEntryActions actions;
    if (!entry.source.empty()) {
        actions.original = entry.source;
    } else if (entry.raw) {
        actions.original = *entry.raw;
    }

    // Only a plain dictation with a kept, non-empty raw transcript can be tidied again.
    const bool raw_candidate =
        entry.kind == HistoryKind::Voice && entry.source.empty() && entry.raw && !entry.raw->empty();
    if (raw_candidate) {
        // Re-tidying a longer text would have to cut it and lose its end.
        if (base::scalar_count(*entry.raw) <= kRetidyTextMax) actions.retidy_source = *entry.raw;
        if (*entry.raw != entry.result) actions.tidied_from = *entry.raw;
    }

    if (!actions.original.empty()) {
        switch (entry.kind) {
            case HistoryKind::Translate: actions.feedback_kind = FeedbackKind::Translate; break;
            case HistoryKind::Reply: break;  // reply suggestions take no feedback
            case HistoryKind::Voice:
                actions.feedback_kind = entry.source.empty() ? FeedbackKind::Voice : FeedbackKind::Translate;
                break;
            case HistoryKind::Rewrite: actions.feedback_kind = FeedbackKind::Rewrite; break;
            case HistoryKind::Compose: actions.feedback_kind = FeedbackKind::Compose; break;
        }
    }

    actions.style_sample = history_style_sample(entry.kind, entry.source);
    return actions;
}

HistoryEntryActions history_entry_actions(const HistoryEntry& entry) { return history_action_texts(entry); }

std::optional<FeedbackDraft> history_feedback_draft(const HistoryEntry& entry, std::string_view corrected,
                                                    std::string_view note) {
    HistoryEntryActions actions = history_action_texts(entry);
    if (!actions.feedback_kind) return std::nullopt;

    FeedbackDraft draft;
    draft.kind = *actions.feedback_kind;
    draft.result = trim_cut(entry.result, kFeedbackTextMax);
    std::string fixed = trim_cut(corrected, kFeedbackTextMax);
    if (!fixed.empty() && fixed != draft.result) draft.corrected = std::move(fixed);
    std::string remark = trim_cut(note, kFeedbackNoteMax);
    if (!remark.empty()) draft.note = std::move(remark);
    draft.original = trim_cut(actions.original, kFeedbackTextMax);
    return draft;
}

std::uint32_t history_feedback_note_max() { return static_cast<std::uint32_t>(kFeedbackNoteMax); }

SaveRequest history_save_request(const HistoryEntry& entry, const std::string& request_id,
                                 const std::string& explain_lang, const std::string& time_zone) {
    SaveRequest request;
    request.request_id = request_id;
    // The service refuses an empty source, so an empty raw transcript counts as none kept.
    if (!entry.source.empty()) {
        request.source_text = entry.source;
    } else if (entry.raw && !entry.raw->empty()) {
        request.source_text = *entry.raw;
    } else {
        request.source_text = entry.result;
    }
    request.reply_text = entry.result;
    request.explain_lang = explain_lang;
    request.time_zone = time_zone;
    return request;
}

bool history_assist_available(std::optional<std::int64_t> marked_at_ms, std::int64_t now_ms) {
    if (!marked_at_ms) return true;
    // The mark comes from a settings file: saturate rather than wrap, so a garbage mark far in the
    // past cannot hide the action for good.
    return saturating_sub(now_ms, *marked_at_ms) > kHistoryAssistRetryMs;
}

RetidyFailure retidy_failure(TidyStatus status) {
    switch (status) {
        case TidyStatus::RateLimited: return RetidyFailure::RateLimited;
        case TidyStatus::ConsentRequired: return RetidyFailure::ConsentNeeded;
        default: return RetidyFailure::Other;
    }
}

}  // namespace tavik::core
