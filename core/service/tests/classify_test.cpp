// Server error codes and status rules.
#include "core/service/classify.h"

#include <gtest/gtest.h>

namespace tavik::core {
namespace {

// Pins down how a reply's status and body become a ServiceError and a retry decision. One table
// drives classify through the known codes, the codes it does not know and the plain status rules.
// Two smaller tests cover error_code_of, which reads just the code and is more lenient about the
// rest of the body, and debug_text, whose output the table test prints when an error differs. The
// tests share no state, and each row stands alone.
struct Case {
    std::uint16_t status;
    const char* body;
    // Compared as a whole, so the detail text and the carried numbers count as well as the kind of
    // error.
    ServiceError error;
    // Separate from the retryable flag inside the error: UPSTREAM_UNAVAILABLE expects
    // unavailable(true, ...) and still no retry here.
    bool retry;
    // Base wait in milliseconds, compared only when retry is true; the rows without a retry hold 0
    // as filler.
    std::uint64_t base;
};

// A known code outranks the status: KEYBOARD_AGE_REQUIRED gives age_required even with 200. The
// status decides when the body yields no usable members.
TEST(ClassifyTest, CodeAndStatusTable) {
    using namespace errors;
    // Numbers from the body are rounded up and bounded: retry_after 2.1 gives 3, 5000000000 gives
    // 4294967295, and -1 falls back to 5, while -0.0 counts as 0. For max_seconds, 180.5 gives
    // 181, and a missing or negative value gives 300. One member of the wrong type, a repeated
    // member or trailing text discards the whole body, so "code":"42501" given twice ends as "HTTP
    // 400 " with no code. The error member is consulted only when code is absent or empty.
    const Case cases[] = {
        {400, R"({"code":"42501"})", rejected("42501 无权限"), false, 0},
        {503, R"({"code":"KEYBOARD_PROCESSING"})", unavailable(true, "KEYBOARD_PROCESSING"), true, 1500},
        {503, R"({"code":"UPSTREAM_UNAVAILABLE"})", unavailable(true, "UPSTREAM_UNAVAILABLE"), false, 0},
        {429, R"({"code":"KEYBOARD_RATE_LIMITED","retry_after":2.1})", rate_limited(3), false, 0},
        {429, R"({"code":"KEYBOARD_RATE_LIMITED","retry_after":0})", rate_limited(0), false, 0},
        {429, R"({"code":"KEYBOARD_RATE_LIMITED","retry_after":-1})", rate_limited(5), false, 0},
        {429, R"({"code":"KEYBOARD_RATE_LIMITED","retry_after":-0.0})", rate_limited(0), false, 0},
        {429, R"({"code":"KEYBOARD_RATE_LIMITED","retry_after":5000000000})", rate_limited(4294967295u), false, 0},
        {429, R"({"code":"KEYBOARD_RATE_LIMITED"})", unavailable(true, "KEYBOARD_RATE_LIMITED"), true, 2000},
        {200, R"({"code":"KEYBOARD_AGE_REQUIRED"})", age_required(), false, 0},
        {401, R"({"code":"KEYBOARD_UNAUTHORIZED"})", rejected("换过令牌仍是 401"), false, 0},
        {403, R"({"code":"cn_route_intl_account"})", route_rejected(), false, 0},
        {403, R"({"code":"cn_frontdoor_intl_account"})", route_rejected(), false, 0},
        {413, R"({"code":"KEYBOARD_CLIP_TOO_LONG"})", clip_too_long(300), false, 0},
        {413, R"({"code":"KEYBOARD_CLIP_TOO_LONG","max_seconds":180.5})", clip_too_long(181), false, 0},
        {413, R"({"code":"KEYBOARD_CLIP_TOO_LONG","max_seconds":-3})", clip_too_long(300), false, 0},
        {429, R"({"code":"WRITING_STYLE_TOO_SOON","next_learn_at":"2026-01-01T00:00:00Z"})",
         rejected("WRITING_STYLE_TOO_SOON 2026-01-01T00:00:00Z"), false, 0},
        {429, R"({"code":"WRITING_STYLE_TOO_SOON","next_learn_at":17})", rejected("WRITING_STYLE_TOO_SOON "), false, 0},
        {400, R"({"code":"KEYBOARD_INPUT_TOO_LONG"})", input_too_long(), false, 0},
        {403, R"({"code":"AI_DATA_CONSENT_REQUIRED"})", consent_required(ConsentScope::SpeechTranscribe), false, 0},
        {403, R"({"code":"KEYBOARD_CONSENT_REQUIRED"})", consent_required(ConsentScope::KeyboardAssist), false, 0},
        {401, R"({"code":"KEYBOARD_DEVICE_SIGNED_OUT"})", device_signed_out(), false, 0},
        {403, R"({"code":"KEYBOARD_MEMBER_RESTRICTED"})", member_restricted(), false, 0},
        {403, R"({"code":"WRITING_STYLE_CONSENT_REQUIRED","reason":"ai_processing_off"})",
         consent_required(ConsentScope::KeyboardAssist), false, 0},
        {403, R"({"code":"WRITING_STYLE_CONSENT_REQUIRED","reason":"other"})", consent_required(ConsentScope::WritingStyle),
         false, 0},
        {403, R"({"code":"WRITING_STYLE_CONSENT_REQUIRED"})", consent_required(ConsentScope::WritingStyle), false, 0},
        {403, R"({"code":"KEYBOARD_SAVE_FOLDER_FORBIDDEN"})", save_folder_forbidden(), false, 0},
        // Unknown codes and the service's own retry hint.
        {400, R"({"code":"NEW_CODE","retryable":true})", unavailable(true, "NEW_CODE"), true, 800},
        {400, R"({"code":"NEW_CODE","retryable":false})", rejected("NEW_CODE"), false, 0},
        {400, R"({"code":"NEW_CODE"})", rejected("HTTP 400 NEW_CODE"), false, 0},
        {400, R"({"code":"keyboard_processing"})", rejected("HTTP 400 keyboard_processing"), false, 0},
        {400, R"({"retryable":true})", unavailable(true, ""), true, 800},
        {400, R"({"code":"","error":"TERMS_CHANGED"})", rejected("TERMS_CHANGED"), false, 0},
        {400, R"({"error":"TERMS_CHANGED"})", rejected("TERMS_CHANGED"), false, 0},
        {400, R"({"code":"NEW_CODE","error":"TERMS_CHANGED"})", rejected("HTTP 400 NEW_CODE"), false, 0},
        // Status rules, and bodies that read as no members at all.
        {403, "", age_required(), false, 0},
        {400, "", rejected("HTTP 400 "), false, 0},
        {503, "", unavailable(true, "HTTP 503"), true, 800},
        {500, "<html>", unavailable(true, "HTTP 500"), true, 800},
        {202, "", unavailable(true, "HTTP 202"), true, 800},
        {429, "", unavailable(true, "HTTP 429"), true, 2000},
        {401, "", rejected("换过令牌仍是 401"), false, 0},
        {400, R"({"code":42501})", rejected("HTTP 400 "), false, 0},
        {400, R"({"code":"NEW","retryable":"yes"})", rejected("HTTP 400 "), false, 0},
        {400, R"({"code":"42501","code":"42501"})", rejected("HTTP 400 "), false, 0},
        {400, R"({"code":"42501"} x)", rejected("HTTP 400 "), false, 0},
        {400, R"(["42501"])", rejected("HTTP 400 "), false, 0},
        {429, R"({"code":"KEYBOARD_RATE_LIMITED","retry_after":"5"})", unavailable(true, "HTTP 429"), true, 2000},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, since the loop runs all rows inside one test.
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        Classified got = classify(c.status, c.body);
        EXPECT_EQ(got.error, c.error) << errors::debug_text(got.error);
        EXPECT_EQ(got.retry, c.retry);
        // The base has no meaning without a retry, so it is not examined for the other rows.
        if (c.retry) {
            EXPECT_EQ(got.backoff_base_ms, c.base);
        }
    }
}

// Here a retryable of the wrong type does not hide the code, whereas classify drops the whole body
// for it. A numeric code, an empty body and an array give no code.
TEST(ClassifyTest, FirstReadingTakesOnlyAStringCode) {
    EXPECT_EQ(error_code_of(R"({"code":"PGRST202","retryable":"x"})"), "PGRST202");
    EXPECT_EQ(error_code_of(R"({"code":202})"), std::nullopt);
    EXPECT_EQ(error_code_of(""), std::nullopt);
    EXPECT_EQ(error_code_of(R"(["PGRST202"])"), std::nullopt);
}

// The rendering is compared literally because it also ends up inside other error details, such as
// the one for a failed consent recording. Quotes within a detail come out escaped.
TEST(ClassifyTest, DebugRendering) {
    EXPECT_EQ(errors::debug_text(errors::offline()), "Offline");
    EXPECT_EQ(errors::debug_text(errors::rejected("a \"b\"")), R"(Rejected { detail: "a \"b\"" })");
    EXPECT_EQ(errors::debug_text(errors::unavailable(true, "x")), R"(Unavailable { retryable: true, detail: "x" })");
    EXPECT_EQ(errors::debug_text(errors::consent_required(ConsentScope::KeyboardAssist)),
              "ConsentRequired { scope: KeyboardAssist }");
}

}  // namespace
}  // namespace tavik::core
