// History item policies: actions per item, the feedback draft, the save request, the 12-hour
// availability mark and the re-tidy failure.
#include "core/service/assist/history_policy.h"

#include <limits>

#include <gtest/gtest.h>

namespace tavik::core {
namespace {

// Here n counts pieces, not bytes. A Chinese character takes three bytes in UTF-8, so 4000 of them
// make 12000 bytes, which lets the tests show that limits are counted in characters.
std::string repeat(const std::string& piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// The rows fill entry and want by position, so reordering the members of either type changes what
// the table means.
struct ActionCase {
    const char* name;
    HistoryEntry entry;
    HistoryEntryActions want;
};

// For dictation without a source, the first expected value is the raw text if it is not empty and
// has at most 4000 characters; the second is the raw text if it differs from the result, with no
// such limit. At 4001 characters the first is gone and the second stays. A non-empty source turns
// the feedback kind of a Voice item into Translate, even when it is a single blank, whereas the
// style sample treats a blank source as none. For a Rewrite the raw text plays no part.
TEST(HistoryEntryActions, TableOfItems) {
    const std::string raw4000 = repeat("字", 4000);
    const std::string raw4001 = repeat("字", 4001);
    using K = HistoryKind;
    using F = FeedbackKind;
    using S = StyleSampleKind;
    const std::vector<ActionCase> cases = {
        {"dictation tidied", {K::Voice, "", "Hello.", "hello"}, {"hello", "hello", F::Voice, "hello", S::Voice}},
        {"dictation untouched", {K::Voice, "", "same", "same"}, {"same", std::nullopt, F::Voice, "same", S::Voice}},
        {"raw at the limit", {K::Voice, "", "r", raw4000}, {raw4000, raw4000, F::Voice, raw4000, S::Voice}},
        {"raw over the limit", {K::Voice, "", "r", raw4001}, {std::nullopt, raw4001, F::Voice, raw4001, S::Voice}},
        {"old dictation", {K::Voice, "", "r", std::nullopt}, {std::nullopt, std::nullopt, std::nullopt, "", S::Voice}},
        {"raw kept empty", {K::Voice, "", "r", ""}, {std::nullopt, std::nullopt, std::nullopt, "", S::Voice}},
        {"spoken translation", {K::Voice, "你好", "hello", "ni hao"},
         {std::nullopt, std::nullopt, F::Translate, "你好", std::nullopt}},
        {"voice source of a blank", {K::Voice, " ", "r", std::nullopt},
         {std::nullopt, std::nullopt, F::Translate, " ", S::Voice}},
        {"reply", {K::Reply, "msg", "ok", std::nullopt}, {std::nullopt, std::nullopt, std::nullopt, "msg", S::Reply}},
        {"translation", {K::Translate, "src", "dst", std::nullopt},
         {std::nullopt, std::nullopt, F::Translate, "src", std::nullopt}},
        {"translation without source", {K::Translate, "", "dst", std::nullopt},
         {std::nullopt, std::nullopt, std::nullopt, "", std::nullopt}},
        {"rewrite", {K::Rewrite, "a", "b", "ignored"}, {std::nullopt, std::nullopt, F::Rewrite, "a", S::Rewrite}},
        {"compose", {K::Compose, "write", "text", std::nullopt},
         {std::nullopt, std::nullopt, F::Compose, "write", S::Compose}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(history_entry_actions(c.entry), c.want) << c.name;
        // The style sample can also be asked for from kind and source alone, and that answer must
        // agree with the one inside the full set of actions.
        EXPECT_EQ(history_style_sample(c.entry.kind, c.entry.source), c.want.style_sample) << c.name;
    }
}

// The correction and the note are both filled in, so the missing draft can only be due to the
// item: a dictation without raw text, and a reply.
TEST(HistoryFeedbackDraft, NoneWithoutFeedbackKind) {
    EXPECT_EQ(history_feedback_draft({HistoryKind::Voice, "", "r", std::nullopt}, "fixed", "note"), std::nullopt);
    EXPECT_EQ(history_feedback_draft({HistoryKind::Reply, "m", "r", std::nullopt}, "fixed", "note"), std::nullopt);
}

// The correction " Result text\t" equals the result once both are trimmed, so it is dropped as
// unchanged, and the blank note is dropped as empty. The ideographic space before the raw words is
// trimmed like an ASCII one.
TEST(HistoryFeedbackDraft, TrimsCutsAndDropsEmptyOrUnchangedPieces) {
    HistoryEntry entry{HistoryKind::Voice, "", "  Result text \n", "\u3000raw words "};
    auto draft = history_feedback_draft(entry, " Result text\t", " \n ");
    ASSERT_TRUE(draft);
    EXPECT_EQ(*draft, (FeedbackDraft{FeedbackKind::Voice, "raw words", "Result text", std::nullopt, std::nullopt}));

    auto long_note = history_feedback_draft(entry, " better ", repeat("注", 600));
    ASSERT_TRUE(long_note);
    EXPECT_EQ(long_note->corrected, "better");
    EXPECT_EQ(long_note->note, repeat("注", 500));

    // Trimming has to come before cutting. The result is a blank and 4100 letters; cut first, it
    // would keep the blank and only 3999 letters instead of the 4000 expected below. An empty
    // correction and note do not prevent the draft.
    HistoryEntry big{HistoryKind::Rewrite, repeat("a", 5000), " " + repeat("b", 4100), std::nullopt};
    auto cut = history_feedback_draft(big, "", "");
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->original, repeat("a", 4000));
    EXPECT_EQ(cut->result, repeat("b", 4000));
    // The published limit has to match the cut applied above, where a note of 600 characters came
    // back with 500.
    EXPECT_EQ(history_feedback_note_max(), 500u);
}

// The source is the first non-empty one of the entry's source, its raw transcript and its result,
// while reply_text stays the result throughout.
TEST(HistorySaveRequest, SourceFallsBackToRawThenResult) {
    auto with_raw = history_save_request({HistoryKind::Voice, "", "Tidied.", "tidied"}, "id-1", "zh-Hans", "Asia/Shanghai");
    EXPECT_EQ(with_raw, (SaveRequest{"id-1", "tidied", std::nullopt, std::nullopt, "Tidied.", std::nullopt, {}, {},
                                     "zh-Hans", "Asia/Shanghai"}));

    auto without_raw = history_save_request({HistoryKind::Voice, "", "Plain", std::nullopt}, "id-2", "en", "UTC");
    EXPECT_EQ(without_raw.source_text, "Plain");
    EXPECT_EQ(without_raw.reply_text, "Plain");

    // Kept exactly as stored: nothing trimmed.
    auto with_source = history_save_request({HistoryKind::Translate, " src ", " dst ", "raw"}, "id-3", "en", "UTC");
    EXPECT_EQ(with_source.source_text, " src ");
    EXPECT_EQ(with_source.reply_text, " dst ");

    // The service refuses an empty source: an empty raw transcript counts as none.
    auto empty_raw = history_save_request({HistoryKind::Voice, "", "Words", ""}, "id-4", "en", "UTC");
    EXPECT_EQ(empty_raw.source_text, "Words");
}

// The 43'200'000 ms are 12 hours. The comparison is strict: exactly 12 hours after the mark is
// still too early, and one millisecond more is enough. Without a mark the assist is available.
TEST(HistoryAssistAvailable, MoreThanTwelveHoursAfterTheMark) {
    const std::int64_t now = 1'700'000'000'000;
    EXPECT_TRUE(history_assist_available(std::nullopt, now));
    EXPECT_FALSE(history_assist_available(now - 43'200'000, now));
    EXPECT_TRUE(history_assist_available(now - 43'200'001, now));
    EXPECT_FALSE(history_assist_available(now + 5, now));  // a mark in the future keeps it hidden
    // Extreme stored marks saturate instead of wrapping around.
    EXPECT_TRUE(history_assist_available(std::numeric_limits<std::int64_t>::min(), now));
    // Subtracting the largest mark from a negative time goes below the int64 range. A wrapped
    // difference would come out as a large positive age and read as available.
    EXPECT_FALSE(history_assist_available(std::numeric_limits<std::int64_t>::max(), -now));
}

// Only a rate limit and a missing consent have a failure of their own. Ok needs a row as well,
// because read_retidy_reply can report Ok without any tidied text.
TEST(RetidyFailure, EveryStatus) {
    const std::vector<std::pair<TidyStatus, RetidyFailure>> rows = {
        {TidyStatus::Ok, RetidyFailure::Other},
        {TidyStatus::Timeout, RetidyFailure::Other},
        {TidyStatus::Failed, RetidyFailure::Other},
        {TidyStatus::Rejected, RetidyFailure::Other},
        {TidyStatus::RateLimited, RetidyFailure::RateLimited},
        {TidyStatus::ConsentRequired, RetidyFailure::ConsentNeeded},
        {TidyStatus::Skipped, RetidyFailure::Other},
        {TidyStatus::Unknown, RetidyFailure::Other},
    };
    // The cast gives the failure message a plain number to print for the enum value.
    for (auto [status, want] : rows) EXPECT_EQ(retidy_failure(status), want) << static_cast<int>(status);
}

}  // namespace
}  // namespace tavik::core
