/*
 * Pins the tables that lead from a ServiceError to what the user reads. An error is first folded
 * into a CloudProblem; the problem then has a stored name, which can be turned back into it, and a
 * notice, which has a sentence. The cases are written out in full, so a changed mapping shows up
 * as a failing row.
 */
#include "core/service/transcribe/problem.h"

#include <gtest/gtest.h>

#include "core/service/errors.h"

namespace tavik::core {
namespace {

using P = CloudProblem;
using N = ProblemNotice;

// Several errors share a problem: three speech scopes become ConsentSpeech, and both sign-in
// refusals become SignInRefused. For Unavailable the retryable flag alone decides: true with the
// text "HTTP 400 whatever rejected" stays Unavailable, while false with "temporarily" becomes
// Rejected.
TEST(CloudProblemOf, EveryServiceErrorCase) {
    struct Case {
        ServiceError error;
        P problem;
    } cases[] = {
        {errors::offline(), P::Offline},
        {errors::not_signed_in(), P::NotSignedIn},
        {errors::session_expired(), P::SessionExpired},
        {errors::consent_required(ConsentScope::KeyboardAssist), P::ConsentAssist},
        {errors::consent_required(ConsentScope::SpeechTranscribe), P::ConsentSpeech},
        {errors::consent_required(ConsentScope::SpeechTidy), P::ConsentSpeech},
        {errors::consent_required(ConsentScope::WritingStyle), P::ConsentSpeech},
        {errors::age_required(), P::Age},
        {errors::input_too_long(), P::TooLong},
        {errors::save_folder_forbidden(), P::SaveFolderForbidden},
        {errors::route_rejected(), P::RouteRejected},
        {errors::unavailable(true, "HTTP 400 whatever rejected"), P::Unavailable},
        {errors::unavailable(false, "temporarily"), P::Rejected},
        {errors::unavailable(false, ""), P::Rejected},
        {errors::rejected("x"), P::Rejected},
        {ServiceError{ServiceError::SignInRefused{SignInRefusal::Banned}}, P::SignInRefused},
        {ServiceError{ServiceError::SignInRefused{SignInRefusal::TokenInvalid}}, P::SignInRefused},
        {errors::rate_limited(0), P::RateLimited},
        {errors::rate_limited(30), P::RateLimited},
        {errors::device_signed_out(), P::DeviceSignedOut},
        {errors::clip_too_long(0), P::ClipTooLong},
        {errors::member_restricted(), P::MemberRestricted},
    };
    for (const auto& c : cases) EXPECT_EQ(cloud_problem_of(c.error), c.problem) << debug_text(c.error);
}

// Names are unique but notices are not: both consent problems give AiProcessingOff, and
// SignInRefused and Rejected both give NotCompleted. A problem can therefore be recovered from its
// name, not from its notice.
TEST(CloudProblemTables, NamesAndNotices) {
    struct Row {
        P problem;
        const char* name;
        N notice;
    } rows[] = {
        {P::Offline, "offline", N::Offline},
        {P::NotSignedIn, "notSignedIn", N::SignInNeeded},
        {P::SessionExpired, "sessionExpired", N::SignInExpired},
        {P::ConsentAssist, "consentAssist", N::AiProcessingOff},
        {P::ConsentSpeech, "consentSpeech", N::AiProcessingOff},
        {P::Age, "age", N::AgeNeeded},
        {P::TooLong, "tooLong", N::TooLong},
        {P::SaveFolderForbidden, "saveFolderForbidden", N::SaveFolderForbidden},
        {P::RouteRejected, "routeRejected", N::RouteRejected},
        {P::SignInRefused, "signInRefused", N::NotCompleted},
        {P::Unavailable, "unavailable", N::NoResponse},
        {P::Rejected, "rejected", N::NotCompleted},
        {P::RateLimited, "rateLimited", N::RateLimited},
        {P::DeviceSignedOut, "deviceSignedOut", N::SignedOutElsewhere},
        {P::ClipTooLong, "clipTooLong", N::ClipTooLong},
        {P::MemberRestricted, "memberRestricted", N::MemberRestricted},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(cloud_problem_name(r.problem), r.name);
        EXPECT_EQ(cloud_problem_notice(r.problem), r.notice) << r.name;
        // The round trip matters because a stored name is read back later; a name changed on one
        // side only would lose the problem.
        EXPECT_EQ(cloud_problem_from_name(r.name), r.problem) << r.name;
        EXPECT_FALSE(problem_notice_text(r.notice).empty());
    }
}

// Near misses differ by case, a blank or a line feed, and "consent" is only the start of two real
// names. Each gives nullopt, not a best guess.
TEST(CloudProblemTables, FromNameIsExact) {
    for (const char* name : {"Offline", " offline", "offline\n", "", "OFFLINE", "consent"})
        EXPECT_EQ(cloud_problem_from_name(name), std::nullopt) << name;
}

// These sentences double as lookup keys, so even a changed punctuation mark would miss its
// translation.
TEST(CloudProblemTables, NoticeTexts) {
    EXPECT_EQ(problem_notice_text(N::NoResponse), "暂时没有响应");
    EXPECT_EQ(problem_notice_text(N::SignedOutElsewhere), "这个账号已在其他设备登录，这台已退出");
    EXPECT_EQ(problem_notice_text(N::SaveFolderForbidden), "「输入法存档」文件夹现在不能写入");
    EXPECT_EQ(problem_notice_text(N::MemberRestricted), "会员 AI 已被限制，请联系 Tavik 支持");
}

}  // namespace
}  // namespace tavik::core
