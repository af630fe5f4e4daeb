// The application side's own texts: error descriptions and problem notices.
#include "core/interface/client/problem_notice.h"
#include "core/interface/client/records.h"
#include "core/interface/abi/tavik_core.h"

#include <gtest/gtest.h>

namespace tavik::bind {
namespace {

// Covers cases with and without fields; an enumeration held in a field is rendered with its own
// full type name.
TEST(BindRecords, ApplicationDescriptions) {
    using AE = ServiceError;
    EXPECT_EQ(description(AE{AE::Offline{}}), "TavikImeCore.ServiceError.Offline");
    EXPECT_EQ(description(AE{AE::RateLimited{30}}), "TavikImeCore.ServiceError.RateLimited(retryAfterSeconds: 30)");
    EXPECT_EQ(description(AE{AE::ConsentRequired{ConsentScope::speechTranscribe}}),
              "TavikImeCore.ServiceError.ConsentRequired(scope: TavikImeCore.ConsentScope.speechTranscribe)");
    // Quotes inside a text field come out escaped with a backslash.
    EXPECT_EQ(description(AE{AE::Unavailable{true, "a \"b\""}}),
              R"(TavikImeCore.ServiceError.Unavailable(retryable: true, detail: "a \"b\""))");
    EXPECT_EQ(description(AE{AE::SignInRefused{SignInRefusal::banned}}),
              "TavikImeCore.ServiceError.SignInRefused(reason: TavikImeCore.SignInRefusal.banned)");
    EXPECT_EQ(description(ImeError{ImeError::Failed{""}}), R"(TavikImeCore.ImeError.Failed(message: ""))");
    EXPECT_EQ(description(TransportError{TransportError::Failed{"timed out"}}),
              R"(TavikImeCore.TransportError.Failed(message: "timed out"))");
    // The enumerator needs its trailing underscore because default is a C++ keyword; the
    // description drops it.
    EXPECT_EQ(description(FieldScene::default_), "TavikImeCore.FieldScene.default");
    EXPECT_EQ(description(SessionIssuer::oAuth), "TavikImeCore.SessionIssuer.oAuth");
}

TEST(BindRecords, ProblemNoticeTexts) {
    EXPECT_EQ(problemNoticeText(ProblemNotice::offline), "当前无网络");
    EXPECT_EQ(problemNoticeText(ProblemNotice::saveFolderForbidden), "「输入法存档」文件夹现在不能写入");
    EXPECT_EQ(problemNoticeText(ProblemNotice::memberRestricted), "会员 AI 已被限制，请联系 Tavik 支持");
    // Tags start at 1, so the loop runs up to and including the case count.
    for (int tag = 1; tag <= wire::case_count<ProblemNotice>(); ++tag)
        EXPECT_FALSE(problemNoticeText(static_cast<ProblemNotice>(tag)).empty()) << tag;
}

TEST(BindRecords, LenientReadsOfAppValues) {
    // Any nonzero boolean byte is true; ill-formed text is repaired.
    const std::vector<std::uint8_t> bytes{0, 0, 0, 1, 0x61, 0, 0, 0, 1, 0xFF, 7, 9, 0, 1};
    // The bytes split into a count of 1 and 61, giving "a"; a count of 1 and FF, which is not
    // valid UTF-8 and becomes U+FFFD (EF BF BD); then 7, 9, 0, 1 as true, true, false, true. All
    // 14 are used, as a whole-buffer decode requires.
    auto v = decodeValue<RecallSpace>(bytes);
    ASSERT_TRUE(v.ok()) << v.error().description();
    EXPECT_EQ(v.value(), (RecallSpace{"a", "\xEF\xBF\xBD", true, true, false, true}));
    // Whole-buffer decoding straight from a core buffer's fields.
    CoreBuffer buffer{bytes.size(), bytes.size(), const_cast<std::uint8_t*>(bytes.data())};
    // The buffer only borrows the vector's storage, so the vector stays its owner and nothing is
    // released through the buffer.
    EXPECT_EQ(decodeValue<RecallSpace>(buffer).value(), v.value());
    const CoreBuffer empty{0, 0, nullptr};
    // A whole-buffer string has no count in front, so zero bytes are a complete empty string and
    // not a short read.
    EXPECT_EQ(decodeValue<std::string>(empty).value(), "");
}

}  // namespace
}  // namespace tavik::bind
