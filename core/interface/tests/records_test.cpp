// Every declared record, enumeration and error on both sides: a generated fixture of each type
// (every case of every enumeration) written by one side and read by the other; golden bytes
// written by hand for a representative set; each side's failures on a sample; both renderings.
#include "core/interface/client/records.h"
#include "core/interface/records.h"
#include "core/interface/tests/test_bytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <unordered_set>

namespace tavik {
namespace {

using testing::hex;
using ByteVec = std::vector<std::uint8_t>;

// Fills a value of either side from a running seed, field by field, so that the core's and the
// application's fixture of one type are the same value in each side's spelling. Optionals are
// present, sequences hold two elements, enumerations take the case the seed picks; a top-level
// enumeration takes `top_case` (0-based).
class Filler {
public:
    template <class T>
    void fill(T& v, int top_case = -1) {
        if constexpr (std::is_same_v<T, bool>) {
            v = (seed_++ % 2) == 0;
        } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
            v = static_cast<T>(seed_++) + static_cast<T>(0.5);
        } else if constexpr (std::is_integral_v<T>) {
            v = static_cast<T>(seed_++);
        } else if constexpr (std::is_same_v<T, std::string>) {
            v = "s\xC3\xA9" + std::to_string(seed_++);
        } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
            v = {static_cast<std::uint8_t>(seed_), static_cast<std::uint8_t>(seed_ + 1)};
            ++seed_;
        } else if constexpr (wire::Record<T>) {
            wire::for_each_field(v, [&](std::string_view, auto& f) { fill(f); return true; });
        } else if constexpr (wire::PlainEnum<T>) {
            const int n = wire::case_count<T>();
            v = static_cast<T>(1 + (top_case >= 0 ? top_case : seed_++ % n));
        } else if constexpr (wire::DataEnum<T>) {
            const int n = T::tavik_case_count_;
            emplace_case(v, top_case >= 0 ? top_case : seed_++ % n,
                         std::make_index_sequence<std::variant_size_v<typename T::Variant>>{});
        } else if constexpr (requires { v.emplace(); }) {
            fill(v.emplace());
        } else {
            v.resize(2);
            for (auto& e : v) {
                if constexpr (std::is_same_v<typename T::value_type, bool>) {
                    bool b = false;
                    fill(b);
                    e = b;
                } else {
                    fill(e);
                }
            }
        }
    }

private:
    template <class T, std::size_t... I>
    void emplace_case(T& v, int index, std::index_sequence<I...>) {
        ((static_cast<int>(I) == index
              ? (fill(v.value.template emplace<I>(std::variant_alternative_t<I, typename T::Variant>{})), 0)
              : 0),
         ...);
    }

    int seed_ = 1;
};

template <class T>
int cases_of() {
    if constexpr (wire::PlainEnum<T>) return wire::case_count<T>();
    else if constexpr (wire::DataEnum<T>) return T::tavik_case_count_;
    else return 1;
}

template <class T>
T fixture(int top_case) {
    T v{};
    Filler().fill(v, top_case);
    return v;
}

template <class C, class A>
void check_type(std::string_view name) {
    SCOPED_TRACE(std::string(name));
    ASSERT_EQ(cases_of<C>(), cases_of<A>());
    for (int c = 0; c < cases_of<C>(); ++c) {
        SCOPED_TRACE("case " + std::to_string(c + 1));
        const C core_value = fixture<C>(c);
        const A app_value = fixture<A>(c);
        auto core_bytes = core::encode_value(core_value);
        ASSERT_TRUE(core_bytes.ok());
        const ByteVec bytes = core_bytes.value();
        // The two sides agree on the layout, and each reads what the other wrote.
        EXPECT_EQ(bind::encodeValue(app_value), bytes);
        auto app_read = bind::decodeValue<A>(bytes);
        ASSERT_TRUE(app_read.ok()) << app_read.error().description();
        EXPECT_EQ(app_read.value(), app_value);
        auto core_read = core::decode_value<C>(bind::encodeValue(app_value));
        ASSERT_TRUE(core_read.ok()) << core_read.error().message;
        EXPECT_EQ(core_read.value(), core_value);
        // Equal values hash alike on both sides.
        EXPECT_EQ(std::hash<C>{}(core_read.value()), std::hash<C>{}(core_value));
        EXPECT_EQ(std::hash<A>{}(app_read.value()), std::hash<A>{}(app_value));
        // Every cut of the buffer fails on both sides; one byte more fails with leftover data.
        for (std::size_t n = 0; n < bytes.size(); ++n) {
            const std::span<const std::uint8_t> cut(bytes.data(), n);
            ASSERT_FALSE(core::decode_value<C>(cut).ok()) << "cut at " << n;
            ASSERT_FALSE(bind::decodeValue<A>(cut).ok()) << "cut at " << n;
        }
        ByteVec longer = bytes;
        longer.push_back(0);
        EXPECT_EQ(core::decode_value<C>(longer).error().message, "junk data left in buffer after lifting (count: 1)");
        EXPECT_EQ(bind::decodeValue<A>(longer).error(), bind::BridgeError{bind::BridgeError::incompleteData{}});
        EXPECT_FALSE(core::debug_text(core_value).empty());
        EXPECT_FALSE(bind::description(app_value).empty());
    }
}

TEST(Records, EveryTypeRoundTripsAcrossTheSides) {
    int types = 0;
#define RECORD(C, A) check_type<core::C, bind::A>(#C); ++types;
#define FIELD(c, a, ...)
#define END_RECORD
#define ENUM(C, A) RECORD(C, A)
#define VALUE(tag, c, a)
#define END_ENUM
#define VARIANT(C, A) RECORD(C, A)
#define CASE(tag, c, a)
#define END_CASE
#define END_VARIANT
#include "core/interface/records/records.def"
#undef RECORD
#undef FIELD
#undef END_RECORD
#undef ENUM
#undef VALUE
#undef END_ENUM
#undef VARIANT
#undef CASE
#undef END_CASE
#undef END_VARIANT
    EXPECT_EQ(types, 110);
}

// Golden bytes written by hand from the format's rules: both sides write them and read them back.
template <class C, class A>
void expect_golden(const C& core_value, const A& app_value, std::string_view golden) {
    SCOPED_TRACE(std::string(golden));
    const ByteVec want = hex(golden);
    EXPECT_EQ(core::encode_value(core_value).value(), want);
    EXPECT_EQ(bind::encodeValue(app_value), want);
    auto c = core::decode_value<C>(want);
    ASSERT_TRUE(c.ok()) << c.error().message;
    EXPECT_EQ(c.value(), core_value);
    auto a = bind::decodeValue<A>(want);
    ASSERT_TRUE(a.ok()) << a.error().description();
    EXPECT_EQ(a.value(), app_value);
}

TEST(Records, GoldenErrors) {
    using CE = core::ServiceError;
    using AE = bind::ServiceError;
    expect_golden(CE{CE::Offline{}}, AE{AE::Offline{}}, "00000001");
    expect_golden(CE{CE::NotSignedIn{}}, AE{AE::NotSignedIn{}}, "00000002");
    expect_golden(CE{CE::SessionExpired{}}, AE{AE::SessionExpired{}}, "00000003");
    expect_golden(CE{CE::ConsentRequired{core::ConsentScope::SpeechTidy}},
                  AE{AE::ConsentRequired{bind::ConsentScope::speechTidy}}, "00000004 00000003");
    expect_golden(CE{CE::AgeRequired{}}, AE{AE::AgeRequired{}}, "00000005");
    expect_golden(CE{CE::InputTooLong{}}, AE{AE::InputTooLong{}}, "00000006");
    expect_golden(CE{CE::SaveFolderForbidden{}}, AE{AE::SaveFolderForbidden{}}, "00000007");
    expect_golden(CE{CE::RouteRejected{}}, AE{AE::RouteRejected{}}, "00000008");
    expect_golden(CE{CE::Unavailable{false, ""}}, AE{AE::Unavailable{false, ""}}, "00000009 00 00000000");
    expect_golden(CE{CE::Unavailable{true, "x"}}, AE{AE::Unavailable{true, "x"}}, "00000009 01 00000001 78");
    expect_golden(CE{CE::Rejected{"ab"}}, AE{AE::Rejected{"ab"}}, "0000000A 00000002 6162");
    expect_golden(CE{CE::SignInRefused{core::SignInRefusal::Banned}},
                  AE{AE::SignInRefused{bind::SignInRefusal::banned}}, "0000000B 00000005");
    expect_golden(CE{CE::RateLimited{0}}, AE{AE::RateLimited{0}}, "0000000C 00000000");
    expect_golden(CE{CE::RateLimited{30}}, AE{AE::RateLimited{30}}, "0000000C 0000001E");
    expect_golden(CE{CE::DeviceSignedOut{}}, AE{AE::DeviceSignedOut{}}, "0000000D");
    expect_golden(CE{CE::ClipTooLong{300}}, AE{AE::ClipTooLong{300}}, "0000000E 0000012C");
    expect_golden(CE{CE::MemberRestricted{}}, AE{AE::MemberRestricted{}}, "0000000F");

    expect_golden(core::ImeError{core::ImeError::Failed{""}}, bind::ImeError{bind::ImeError::Failed{""}}, "00000001 00000000");
    expect_golden(core::TransportError{core::TransportError::Offline{"x"}},
                  bind::TransportError{bind::TransportError::Offline{"x"}}, "00000001 00000001 78");
    expect_golden(core::CloudProblem::MemberRestricted, bind::CloudProblem::memberRestricted, "00000010");
    expect_golden(core::ProblemNotice::MemberRestricted, bind::ProblemNotice::memberRestricted, "0000000E");
}

TEST(Records, GoldenEnumerationsWithRecordPayloads) {
    expect_golden(core::ComposeReply{core::ComposeReply::Draft{core::WriteResult{"r1", "hi", {core::Citation{"n", "t", "P"}}}}},
                  bind::ComposeReply{bind::ComposeReply::draft{bind::WriteResult{"r1", "hi", {bind::Citation{"n", "t", "P"}}}}},
                  "00000001 00000002 7231 00000002 6869 00000001 00000001 6E 00000001 74 00000001 50");
    expect_golden(std::optional<core::ComposeReply>(core::ComposeReply::Answer{core::WriteResult{"", "", {}}}),
                  std::optional<bind::ComposeReply>(bind::ComposeReply::answer{bind::WriteResult{"", "", {}}}),
                  "01 00000002 00000000 00000000 00000000");
    expect_golden(std::optional<core::ComposeReply>(), std::optional<bind::ComposeReply>(), "00");
    expect_golden(core::ComposeReply{core::ComposeReply::Question{"r", "q?", {"a", "b"}}},
                  bind::ComposeReply{bind::ComposeReply::question{"r", "q?", {"a", "b"}}},
                  "00000003 00000001 72 00000002 713F 00000002 00000001 61 00000001 62");
    expect_golden(core::IdentitySignIn{core::IdentitySignIn::SignedIn{core::AccountInfo{"u", "s", "e"}}},
                  bind::IdentitySignIn{bind::IdentitySignIn::signedIn{bind::AccountInfo{"u", "s", "e"}}},
                  "00000001 00000001 75 00000001 73 00000001 65");
    expect_golden(core::CorrectionRead{core::CorrectionRead::Replaced{"a", "b"}},
                  bind::CorrectionRead{bind::CorrectionRead::replaced{"a", "b"}}, "00000002 00000001 61 00000001 62");
    expect_golden(core::CorrectionRead{core::CorrectionRead::Lost{}}, bind::CorrectionRead{bind::CorrectionRead::lost{}}, "00000005");
    expect_golden(core::WholeFieldRead{core::WholeFieldRead::FieldChanged{}},
                  bind::WholeFieldRead{bind::WholeFieldRead::fieldChanged{}}, "00000004");
    expect_golden(core::HostReturnKey::Other, bind::HostReturnKey::other, "00000006");
}

TEST(Records, GoldenRecordsWithNestedOptionalsAndSequences) {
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
    expect_golden(core::HandwritingResult{{{0, 1}, {}}, {core::HandwritingCandidate{"\xE5\xAD\x97", 2}}, {5}},
                  bind::HandwritingResult{{{0, 1}, {}}, {bind::HandwritingCandidate{"\xE5\xAD\x97", 2}}, {5}},
                  "00000002 00000002 00000000 00000001 00000000"
                  " 00000001 00000003 E5AD97 00000002"
                  " 00000001 00000005");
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
    expect_golden(core::HttpRequest{"POST", "u", {core::HttpHeader{"a", "b"}}, {0x7B}, 1000},
                  bind::HttpRequest{"POST", "u", {bind::HttpHeader{"a", "b"}}, {0x7B}, 1000},
                  "00000004 504F5354 00000001 75 00000001 00000001 61 00000001 62 00000001 7B 00000000000003E8");
    expect_golden(core::InkStroke{{1.0f}, {}}, bind::InkStroke{{1.0f}, {}}, "00000001 3F800000 00000000");
    expect_golden(core::TranscribeRequest{"r", {}, "f", "m", core::TidyLevel::Off, std::nullopt, 7u, {}, core::FieldScene::Default},
                  bind::TranscribeRequest{"r", {}, "f", "m", bind::TidyLevel::off, std::nullopt, 7u, {}, bind::FieldScene::default_},
                  "00000001 72 00000000 00000001 66 00000001 6D 00000001 00 01 0000000000000007 00000000 00000001");
}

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
    const E enum_case{E::unexpectedEnumCase{}};
    expect_both_fail<core::ServiceError, bind::ServiceError>("00000010", "Invalid ServiceError enum value: 16", enum_case);
    expect_both_fail<core::ServiceError, bind::ServiceError>("00000000", "Invalid ServiceError enum value: 0", enum_case);
    expect_both_fail<core::ImeError, bind::ImeError>("00000002", "Invalid ImeError enum value: 2", enum_case);
    expect_both_fail<core::CloudProblem, bind::CloudProblem>("00000011", "Invalid CloudProblem enum value: 17", enum_case);
    expect_both_fail<core::FieldScene, bind::FieldScene>("00000004", "Invalid FieldScene enum value: 4", enum_case);
    expect_both_fail<core::VoiceIntent, bind::VoiceIntent>("00000000", "Invalid VoiceIntent enum value: 0", enum_case);
    expect_both_fail<core::ComposeReply, bind::ComposeReply>("00000004", "Invalid ComposeReply enum value: 4", enum_case);
    // A bad tag nested inside a record names the nested type.
    expect_both_fail<core::T9Step, bind::T9Step>("01 00000001 00000005", "Invalid T9Op enum value: 5", enum_case);
    expect_both_fail<core::SessionTokens, bind::SessionTokens>(
        "00000000 00000000 0000000000000000 00000000 00000000 00000000 00000003",
        "Invalid SessionIssuer enum value: 3", enum_case);
    // Short buffers and leftover bytes.
    expect_both_fail<core::ServiceError, bind::ServiceError>("0000000C 000000", "not enough bytes remaining in buffer (3 < 4)",
                                                             E{E::bufferOverflow{}});
    expect_both_fail<core::VoiceSegmentAudio, bind::VoiceSegmentAudio>(
        "00000001 AA 00000000000000", "not enough bytes remaining in buffer (7 < 8)", E{E::bufferOverflow{}});
    expect_both_fail<core::ImeError, bind::ImeError>("00000001 00000000 000000",
                                                     "junk data left in buffer after lifting (count: 3)", E{E::incompleteData{}});
    // An option tag other than 0 or 1 inside a record.
    expect_both_fail<core::TranscribeResult, bind::TranscribeResult>(
        "00000000 00000000 02", "unexpected tag byte for Option", E{E::unexpectedOptionalTag{}});
}

TEST(Records, CoreDebugRendering) {
    using CE = core::ServiceError;
    EXPECT_EQ(core::debug_text(CE{CE::Rejected{"x"}}), R"(Rejected { detail: "x" })");
    EXPECT_EQ(core::debug_text(CE{CE::ClipTooLong{300}}), "ClipTooLong { max_seconds: 300 }");
    EXPECT_EQ(core::debug_text(CE{CE::ConsentRequired{core::ConsentScope::KeyboardAssist}}),
              "ConsentRequired { scope: KeyboardAssist }");
    EXPECT_EQ(core::debug_text(CE{CE::Unavailable{true, "a\\b"}}), R"(Unavailable { retryable: true, detail: "a\\b" })");
    EXPECT_EQ(core::debug_text(CE{CE::MemberRestricted{}}), "MemberRestricted");
    EXPECT_EQ(core::debug_text(core::TransportError{core::TransportError::Failed{"x"}}), R"(Failed { message: "x" })");
    // The core's own rendering of an engine error is its message alone.
    EXPECT_EQ(core::display_text(core::ImeError{core::ImeError::Failed{"librime 调用失败"}}), "librime 调用失败");
}

TEST(Records, FloatFieldsCompareAsNumbers) {
    const core::KeyFrame plus{"a", 0.0, 1.0, 2.0, 3.0};
    const core::KeyFrame minus{"a", -0.0, 1.0, 2.0, 3.0};
    EXPECT_EQ(plus, minus);
    EXPECT_EQ(std::hash<core::KeyFrame>{}(plus), std::hash<core::KeyFrame>{}(minus));
    EXPECT_EQ(std::hash<bind::KeyFrame>{}(bind::KeyFrame{"a", 0.0, 1, 2, 3}), std::hash<bind::KeyFrame>{}(bind::KeyFrame{"a", -0.0, 1, 2, 3}));
    const core::HandwritingGuess nan_guess{"字", std::nanf("")};
    EXPECT_NE(nan_guess, nan_guess);
    EXPECT_NE((bind::HandwritingGuess{"x", std::nanf("")}), (bind::HandwritingGuess{"x", std::nanf("")}));
    EXPECT_NE((core::T9Parts{1.0, 0.0}), (core::T9Parts{1.0, 0.5}));
    // The bits still cross unchanged, a negative zero included.
    const auto bytes = core::encode_value(core::InkStroke{{-0.0f}, {}}).value();
    EXPECT_EQ(bytes, hex("00000001 80000000 00000000"));
}

TEST(Records, HashesDistinguishFieldOrderAndCases) {
    std::unordered_set<core::HttpHeader> headers{{"a", "b"}, {"b", "a"}, {"a", "b"}};
    EXPECT_EQ(headers.size(), 2u);
    std::unordered_set<bind::ServiceError> errors{bind::ServiceError::Rejected{"x"}, bind::ServiceError::Unavailable{false, "x"},
                                                  bind::ServiceError::Rejected{"x"}};
    EXPECT_EQ(errors.size(), 2u);
}

}  // namespace
}  // namespace tavik
