// Records on both sides: golden bytes written by hand for a representative set, each side's
// failures on a sample, both renderings. The round trip of every type is in records_<area>_test.cpp.
#include "core/interface/client/records.h"
#include "core/interface/records.h"
#include "testing/hex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <unordered_set>

namespace tavik {
namespace {

using testing::hex;
using ByteVec = std::vector<std::uint8_t>;

// Golden bytes written by hand from the format's rules: both sides write them and read them back.
template <class C, class A>
void expect_golden(const C& core_value, const A& app_value, std::string_view golden) {
    // The trace names the golden text, since many calls from one test would otherwise report the
    // same lines of this helper.
    SCOPED_TRACE(std::string(golden));
    // Spaces in the golden text only separate the fields for the reader; they add no bytes.
    const ByteVec want = hex(golden);
    EXPECT_EQ(core::encode_value(core_value).value(), want);
    EXPECT_EQ(bind::encodeValue(app_value), want);
    // Decoding starts from the handwritten bytes, not from what was just encoded, so a mistake
    // shared by a writer and its reader cannot cancel out. The assertion on ok() must come before
    // value() is read.
    auto c = core::decode_value<C>(want);
    ASSERT_TRUE(c.ok()) << c.error().message;
    EXPECT_EQ(c.value(), core_value);
    auto a = bind::decodeValue<A>(want);
    ASSERT_TRUE(a.ok()) << a.error().description();
    EXPECT_EQ(a.value(), app_value);
}

// An error is a four-byte big-endian case number counted from 1, followed by the fields of that
// case. Inserting or reordering cases shifts the numbers after them and breaks these bytes, so
// both sides must change together.
TEST(Records, GoldenErrors) {
    using CE = core::ServiceError;
    using AE = bind::ServiceError;
    expect_golden(CE{CE::Offline{}}, AE{AE::Offline{}}, "00000001");
    expect_golden(CE{CE::NotSignedIn{}}, AE{AE::NotSignedIn{}}, "00000002");
    expect_golden(CE{CE::SessionExpired{}}, AE{AE::SessionExpired{}}, "00000003");
    // The payload is itself an enumeration with its own numbering: case 4 of the error, then case
    // 3 of the scope.
    expect_golden(CE{CE::ConsentRequired{core::ConsentScope::SpeechTidy}},
                  AE{AE::ConsentRequired{bind::ConsentScope::speechTidy}}, "00000004 00000003");
    expect_golden(CE{CE::AgeRequired{}}, AE{AE::AgeRequired{}}, "00000005");
    expect_golden(CE{CE::InputTooLong{}}, AE{AE::InputTooLong{}}, "00000006");
    expect_golden(CE{CE::SaveFolderForbidden{}}, AE{AE::SaveFolderForbidden{}}, "00000007");
    expect_golden(CE{CE::RouteRejected{}}, AE{AE::RouteRejected{}}, "00000008");
    // A bool takes one byte and a string a four-byte length before its text. The empty string
    // still writes its length, so this value is 4 + 1 + 4 = 9 bytes.
    expect_golden(CE{CE::Unavailable{false, ""}}, AE{AE::Unavailable{false, ""}}, "00000009 00 00000000");
    expect_golden(CE{CE::Unavailable{true, "x"}}, AE{AE::Unavailable{true, "x"}}, "00000009 01 00000001 78");
    expect_golden(CE{CE::Rejected{"ab"}}, AE{AE::Rejected{"ab"}}, "0000000A 00000002 6162");
    expect_golden(CE{CE::SignInRefused{core::SignInRefusal::Banned}},
                  AE{AE::SignInRefused{bind::SignInRefusal::banned}}, "0000000B 00000005");
    expect_golden(CE{CE::RateLimited{0}}, AE{AE::RateLimited{0}}, "0000000C 00000000");
    // Numbers are big-endian too: 30 is 0000001E, and 300 in ClipTooLong below is 0000012C.
    expect_golden(CE{CE::RateLimited{30}}, AE{AE::RateLimited{30}}, "0000000C 0000001E");
    expect_golden(CE{CE::DeviceSignedOut{}}, AE{AE::DeviceSignedOut{}}, "0000000D");
    expect_golden(CE{CE::ClipTooLong{300}}, AE{AE::ClipTooLong{300}}, "0000000E 0000012C");
    expect_golden(CE{CE::MemberRestricted{}}, AE{AE::MemberRestricted{}}, "0000000F");

    expect_golden(core::ImeError{core::ImeError::Failed{""}}, bind::ImeError{bind::ImeError::Failed{""}}, "00000001 00000000");
    expect_golden(core::TransportError{core::TransportError::Offline{"x"}},
                  bind::TransportError{bind::TransportError::Offline{"x"}}, "00000001 00000001 78");
    // Case numbers belong to one type and cannot be carried over to another: MemberRestricted is
    // 15 in ServiceError, 16 in CloudProblem and 14 in ProblemNotice.
    expect_golden(core::CloudProblem::MemberRestricted, bind::CloudProblem::memberRestricted, "00000010");
    expect_golden(core::ProblemNotice::MemberRestricted, bind::ProblemNotice::memberRestricted, "0000000E");
}

TEST(Records, GoldenEnumerationsWithRecordPayloads) {
    // A record inside a case adds no header or length of its own. After case 1 come the two
    // strings, the citation count 1, and the three strings of that citation.
    expect_golden(core::ComposeReply{core::ComposeReply::Draft{core::WriteResult{"r1", "hi", {core::Citation{"n", "t", "P"}}}}},
                  bind::ComposeReply{bind::ComposeReply::draft{bind::WriteResult{"r1", "hi", {bind::Citation{"n", "t", "P"}}}}},
                  "00000001 00000002 7231 00000002 6869 00000001 00000001 6E 00000001 74 00000001 50");
    // An optional puts one byte ahead of its value: 01 here, then case 2 with two empty strings
    // and an empty list. An absent reply is the single byte 00, with no case number after it.
    expect_golden(std::optional<core::ComposeReply>(core::ComposeReply::Answer{core::WriteResult{"", "", {}}}),
                  std::optional<bind::ComposeReply>(bind::ComposeReply::answer{bind::WriteResult{"", "", {}}}),
                  "01 00000002 00000000 00000000 00000000");
    expect_golden(std::optional<core::ComposeReply>(), std::optional<bind::ComposeReply>(), "00");
    // This case holds its fields directly instead of wrapping a record. The list writes its count
    // 2 first, then each string with its own length.
    expect_golden(core::ComposeReply{core::ComposeReply::Question{"r", "q?", {"a", "b"}}},
                  bind::ComposeReply{bind::ComposeReply::question{"r", "q?", {"a", "b"}}},
                  "00000003 00000001 72 00000002 713F 00000002 00000001 61 00000001 62");
    expect_golden(core::IdentitySignIn{core::IdentitySignIn::SignedIn{core::AccountInfo{"u", "s", "e"}}},
                  bind::IdentitySignIn{bind::IdentitySignIn::signedIn{bind::AccountInfo{"u", "s", "e"}}},
                  "00000001 00000001 75 00000001 73 00000001 65");
    expect_golden(core::CorrectionRead{core::CorrectionRead::Replaced{"a", "b"}},
                  bind::CorrectionRead{bind::CorrectionRead::replaced{"a", "b"}}, "00000002 00000001 61 00000001 62");
    // A case without fields is its number alone, the same layout as a plain enumeration such as
    // HostReturnKey below.
    expect_golden(core::CorrectionRead{core::CorrectionRead::Lost{}}, bind::CorrectionRead{bind::CorrectionRead::lost{}}, "00000005");
    expect_golden(core::WholeFieldRead{core::WholeFieldRead::FieldChanged{}},
                  bind::WholeFieldRead{bind::WholeFieldRead::fieldChanged{}}, "00000004");
    expect_golden(core::HostReturnKey::Other, bind::HostReturnKey::other, "00000006");
}

TEST(Records, GoldenRecordsWithNestedOptionalsAndSequences) {
    // An absent optional and an empty value differ: nullopt is one zero byte, while the empty
    // field after it is a four-byte zero. The cursor move of -1 is case 4 followed by FFFFFFFF,
    // the two's complement form. The doubles take eight bytes each, 1.0 being 3FF0000000000000,
    // after the 01 that marks the parts as present.
    expect_golden(
        core::T9Step{true,
                     {core::T9Op::Insert{"a"}, core::T9Op::MoveCursor{-1}},
                     core::T9Chrome{false, {"x"}, std::nullopt, "", 0, 2, 3u},
                     std::nullopt,
                     {},
                     core::T9Parts{1.0, 0.5},
                     false},
        bind::T9Step{true,
                     {bind::T9Op::insert{"a"}, bind::T9Op::moveCursor{-1}},
                     bind::T9Chrome{false, {"x"}, std::nullopt, "", 0, 2, 3u},
                     std::nullopt,
                     {},
                     bind::T9Parts{1.0, 0.5},
                     false},
        "01"
        " 00000002 00000001 00000001 61 00000004 FFFFFFFF"
        " 01 00 00000001 00000001 78 00 00000000 00000000 00000002 01 00000003"
        " 00"
        " 00000000"
        " 01 3FF0000000000000 3FE0000000000000"
        " 00");
    // Nested lists each carry their own count: 2 outside, then 2 with the values 0 and 1, then 0
    // for the empty one. The candidate's text has length 3 because lengths count UTF-8 bytes, not
    // characters.
    expect_golden(core::HandwritingResult{{{0, 1}, {}}, {core::HandwritingCandidate{"\xE5\xAD\x97", 2}}, {5}},
                  bind::HandwritingResult{{{0, 1}, {}}, {bind::HandwritingCandidate{"\xE5\xAD\x97", 2}}, {5}},
                  "00000002 00000002 00000000 00000001 00000000"
                  " 00000001 00000003 E5AD97 00000002"
                  " 00000001 00000005");
    // Optionals nest, each with its own presence byte. The tail reads 01 for the availability, 00
    // for its false flag, 01 for the reason being there, 00000002 for Paused, and 00 for the
    // absent last field.
    expect_golden(
        core::WritingStyle{true, false,
                           {core::WritingStyleRow{core::StyleSurface::Keyboard, 3, std::nullopt, {"a"}, false, true}},
                           3, 0, 5,
                           core::StyleAvailability{false, core::StyleInactiveReason::Paused}, std::nullopt},
        bind::WritingStyle{true, false,
                           {bind::WritingStyleRow{bind::StyleSurface::keyboard, 3, std::nullopt, {"a"}, false, true}},
                           3, 0, 5,
                           bind::StyleAvailability{false, bind::StyleInactiveReason::paused}, std::nullopt},
        "01 00 00000001 00000002 00000003 00 00000001 00000001 61 00 01 00000003 00000000 00000005"
        " 01 00 01 00000002 00");
    // The body is raw bytes behind a four-byte count. The final number is 64 bits wide, so 1000
    // fills eight bytes ending in 03E8.
    expect_golden(core::HttpRequest{"POST", "u", {core::HttpHeader{"a", "b"}}, {0x7B}, 1000},
                  bind::HttpRequest{"POST", "u", {bind::HttpHeader{"a", "b"}}, {0x7B}, 1000},
                  "00000004 504F5354 00000001 75 00000001 00000001 61 00000001 62 00000001 7B 00000000000003E8");
    // These floats are single precision and take four bytes, unlike the eight-byte doubles of
    // T9Parts.
    expect_golden(core::InkStroke{{1.0f}, {}}, bind::InkStroke{{1.0f}, {}}, "00000001 3F800000 00000000");
    // The client spells the case default_ because default is a C++ keyword; the spelling never
    // reaches the bytes, which hold only case number 1. The present optional 7 is 01 followed by
    // eight bytes.
    expect_golden(core::TranscribeRequest{"r", {}, "f", "m", core::TidyLevel::Off, std::nullopt, 7u, {}, core::FieldScene::Default},
                  bind::TranscribeRequest{"r", {}, "f", "m", bind::TidyLevel::off, std::nullopt, 7u, {}, bind::FieldScene::default_},
                  "00000001 72 00000000 00000001 66 00000001 6D 00000001 00 01 0000000000000007 00000000 00000001");
}

// Both types must be named at the call, as no argument lets the compiler deduce them. The core
// reports its failure as text and the client as a BridgeError case, so each expectation is given
// separately.
template <class C, class A>
void expect_both_fail(std::string_view bytes, const std::string& core_text, const bind::BridgeError& app_error) {
    SCOPED_TRACE(std::string(bytes));
    const ByteVec b = hex(bytes);
    auto c = core::decode_value<C>(b);
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.error().message, core_text);
    auto a = bind::decodeValue<A>(b);
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error(), app_error);
}

TEST(Records, FailuresOnBothSides) {
    using E = bind::BridgeError;
    // One value serves every bad case number, since the client's error names neither the type nor
    // the number; only the core's text does.
    const E enum_case{E::unexpectedEnumCase{}};
    // 16 is one past the last case, MemberRestricted at 15. Zero on the next line is invalid as
    // well, because numbering starts at 1.
    expect_both_fail<core::ServiceError, bind::ServiceError>("00000010", "Invalid ServiceError enum value: 16", enum_case);
    expect_both_fail<core::ServiceError, bind::ServiceError>("00000000", "Invalid ServiceError enum value: 0", enum_case);
    expect_both_fail<core::ImeError, bind::ImeError>("00000002", "Invalid ImeError enum value: 2", enum_case);
    expect_both_fail<core::CloudProblem, bind::CloudProblem>("00000011", "Invalid CloudProblem enum value: 17", enum_case);
    expect_both_fail<core::FieldScene, bind::FieldScene>("00000004", "Invalid FieldScene enum value: 4", enum_case);
    expect_both_fail<core::VoiceIntent, bind::VoiceIntent>("00000000", "Invalid VoiceIntent enum value: 0", enum_case);
    expect_both_fail<core::ComposeReply, bind::ComposeReply>("00000004", "Invalid ComposeReply enum value: 4", enum_case);
    // A bad tag nested inside a record names the nested type.
    expect_both_fail<core::T9Step, bind::T9Step>("01 00000001 00000005", "Invalid T9Op enum value: 5", enum_case);
    // The zero bytes in front decode as empty or zero fields, so reading gets as far as the issuer
    // at the end, where 3 is refused.
    expect_both_fail<core::SessionTokens, bind::SessionTokens>(
        "00000000 00000000 0000000000000000 00000000 00000000 00000000 00000003",
        "Invalid SessionIssuer enum value: 3", enum_case);
    // Short buffers and leftover bytes.
    expect_both_fail<core::ServiceError, bind::ServiceError>("0000000C 000000", "not enough bytes remaining in buffer (3 < 4)",
                                                             E{E::bufferOverflow{}});
    // The count of 1 and the byte AA are read in full; the 64-bit number after them then finds 7
    // of its 8 bytes.
    expect_both_fail<core::VoiceSegmentAudio, bind::VoiceSegmentAudio>(
        "00000001 AA 00000000000000", "not enough bytes remaining in buffer (7 < 8)", E{E::bufferOverflow{}});
    // The first eight bytes already form a complete Failed with an empty message. Decoding must
    // use up the whole buffer, so the three bytes left over turn a good value into a failure.
    expect_both_fail<core::ImeError, bind::ImeError>("00000001 00000000 000000",
                                                     "junk data left in buffer after lifting (count: 3)", E{E::incompleteData{}});
    // An option tag other than 0 or 1 inside a record.
    expect_both_fail<core::TranscribeResult, bind::TranscribeResult>(
        "00000000 00000000 02", "unexpected tag byte for Option", E{E::unexpectedOptionalTag{}});
}

// A case with fields prints its name and the fields in braces; one without prints the name alone.
// Strings are quoted, while numbers, bools and nested cases are not.
TEST(Records, CoreDebugRendering) {
    using CE = core::ServiceError;
    EXPECT_EQ(core::debug_text(CE{CE::Rejected{"x"}}), R"(Rejected { detail: "x" })");
    EXPECT_EQ(core::debug_text(CE{CE::ClipTooLong{300}}), "ClipTooLong { max_seconds: 300 }");
    EXPECT_EQ(core::debug_text(CE{CE::ConsentRequired{core::ConsentScope::KeyboardAssist}}),
              "ConsentRequired { scope: KeyboardAssist }");
    // The detail holds a single backslash, and the rendering escapes it to two, as the raw string
    // on the right shows.
    EXPECT_EQ(core::debug_text(CE{CE::Unavailable{true, "a\\b"}}), R"(Unavailable { retryable: true, detail: "a\\b" })");
    EXPECT_EQ(core::debug_text(CE{CE::MemberRestricted{}}), "MemberRestricted");
    EXPECT_EQ(core::debug_text(core::TransportError{core::TransportError::Failed{"x"}}), R"(Failed { message: "x" })");
    // The core's own rendering of an engine error is its message alone.
    EXPECT_EQ(core::display_text(core::ImeError{core::ImeError::Failed{"librime 调用失败"}}), "librime 调用失败");
}

// Equality follows floating-point rules rather than the stored bits, so 0.0 equals -0.0. The
// hashes must then agree as well, or equal records could not be found reliably in a hashed
// container.
TEST(Records, FloatFieldsCompareAsNumbers) {
    const core::KeyFrame plus{"a", 0.0, 1.0, 2.0, 3.0};
    const core::KeyFrame minus{"a", -0.0, 1.0, 2.0, 3.0};
    EXPECT_EQ(plus, minus);
    EXPECT_EQ(std::hash<core::KeyFrame>{}(plus), std::hash<core::KeyFrame>{}(minus));
    EXPECT_EQ(std::hash<bind::KeyFrame>{}(bind::KeyFrame{"a", 0.0, 1, 2, 3}), std::hash<bind::KeyFrame>{}(bind::KeyFrame{"a", -0.0, 1, 2, 3}));
    const core::HandwritingGuess nan_guess{"字", std::nanf("")};
    // NaN is unequal to itself, and so is a record that holds one. A comparison by bits or a
    // shortcut for the same object would fail here.
    EXPECT_NE(nan_guess, nan_guess);
    EXPECT_NE((bind::HandwritingGuess{"x", std::nanf("")}), (bind::HandwritingGuess{"x", std::nanf("")}));
    EXPECT_NE((core::T9Parts{1.0, 0.0}), (core::T9Parts{1.0, 0.5}));
    // The bits still cross unchanged, a negative zero included.
    const auto bytes = core::encode_value(core::InkStroke{{-0.0f}, {}}).value();
    // 80000000 is the sign bit alone, the single-precision form of -0.0, so encoding does not fold
    // it into 0.0 the way comparison does.
    EXPECT_EQ(bytes, hex("00000001 80000000 00000000"));
}

TEST(Records, HashesDistinguishFieldOrderAndCases) {
    // The same two texts in swapped fields are different headers, while the repeated first one is
    // dropped, leaving 2 of 3.
    std::unordered_set<core::HttpHeader> headers{{"a", "b"}, {"b", "a"}, {"a", "b"}};
    EXPECT_EQ(headers.size(), 2u);
    // Both cases carry the text x, so it is the case that keeps Rejected and Unavailable apart;
    // the second Rejected adds nothing.
    std::unordered_set<bind::ServiceError> errors{bind::ServiceError::Rejected{"x"}, bind::ServiceError::Unavailable{false, "x"},
                                                  bind::ServiceError::Rejected{"x"}};
    EXPECT_EQ(errors.size(), 2u);
}

}  // namespace
}  // namespace tavik
