// The wire format's edge cases on declared interface types, on both sides: golden bytes, and the
// failure of each reader (the core's texts, the application's bridge errors).
#include "core/interface/abi/tavik_core.h"
#include "core/interface/client/records.h"
#include "core/interface/records.h"
#include "core/interface/route.h"
#include "core/interface/tests/fake_core_buffer.h"
#include "testing/hex.h"

#include <gtest/gtest.h>

extern "C" {
// Declared by hand with C linkage, so the linker does not compare these signatures with their
// definitions; keep both in step.
size_t tavik_test_c_core_buffer_size(void);
size_t tavik_test_c_core_buffer_data_offset(void);
size_t tavik_test_c_call_status_size(void);
size_t tavik_test_c_call_status_buffer_offset(void);
// Hands the struct back by value, so the call also carries a CallStatus across the language
// boundary.
CallStatus tavik_test_c_fresh_status(void);
}

namespace tavik {
namespace {

using testing::hex;
using ByteVec = std::vector<std::uint8_t>;

// Both sides write `core_value`/`app_value` as `golden` and read `golden` back to them.
template <class C, class A>
void expect_both_sides(const C& core_value, const A& app_value, std::string_view golden) {
    const ByteVec want = hex(golden);
    // The assertions here leave only this helper, so the caller's remaining rows still run after
    // one fails.
    auto c = core::encode_value(core_value);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c.value(), want) << "core writer: " << golden;
    EXPECT_EQ(bind::encodeValue(app_value), want) << "app writer: " << golden;
    // Both readers get the golden bytes and not the writer's output, so a writer and reader that
    // are wrong in the same way cannot agree with each other.
    auto cr = core::decode_value<C>(want);
    ASSERT_TRUE(cr.ok()) << cr.error().message;
    EXPECT_EQ(cr.value(), core_value);
    auto ar = bind::decodeValue<A>(want);
    ASSERT_TRUE(ar.ok()) << ar.error().description();
    EXPECT_EQ(ar.value(), app_value);
}

// Neither type appears in the parameters, so each call has to name both: the core type first, then
// the application type.
template <class C, class A>
void expect_failure(std::string_view bytes, const std::string& core_text, const bind::BridgeError& app_error) {
    const ByteVec b = hex(bytes);
    auto cr = core::decode_value<C>(b);
    ASSERT_FALSE(cr.ok()) << bytes;
    // The core's failure is compared by its exact text, the application's by its error value.
    // Rewording a core message therefore breaks these rows.
    EXPECT_EQ(cr.error().message, core_text) << bytes;
    auto ar = bind::decodeValue<A>(b);
    ASSERT_FALSE(ar.ok()) << bytes;
    EXPECT_EQ(ar.error(), app_error) << bytes << ": " << ar.error().description();
}

// Integers are written with the high byte first. An enum is a four-byte case number counted from
// 1, so the first case is 00000001.
TEST(WireEdgeCases, GoldenBytesOnBothSides) {
    expect_both_sides(core::Route::Global, bind::Route::global, "00000001");
    expect_both_sides(core::Route::Cn, bind::Route::cn, "00000002");
    // Case number 2, then the payload: a length of 1 and the byte 78 for "x". With the Offline row
    // below, this pins the order of the cases, since only the number differs.
    expect_both_sides(core::TransportError{core::TransportError::Failed{"x"}},
                      bind::TransportError{bind::TransportError::Failed{"x"}}, "00000002 00000001 78");
    expect_both_sides(core::TransportError{core::TransportError::Offline{"x"}},
                      bind::TransportError{bind::TransportError::Offline{"x"}}, "00000001 00000001 78");
    // The status takes two bytes, 200 being 00C8, and the empty second member is still written as
    // a four-byte zero count.
    expect_both_sides(core::HttpResponse{200, {}}, bind::HttpResponse{200, {}}, "00C8 00000000");
    expect_both_sides(core::HttpHeader{"", "ab"}, bind::HttpHeader{"", "ab"}, "00000000 00000002 6162");
    // The length counts UTF-8 bytes and not characters: one accented letter is C3 A9, so its
    // length is 2.
    expect_both_sides(core::HttpHeader{"\xC3\xA9", ""}, bind::HttpHeader{"\xC3\xA9", ""}, "00000002 C3A9 00000000");
    // An absent optional is the single byte 00; a present one is 01 followed by the value.
    expect_both_sides(core::MacUpdateFeed{std::nullopt, "ab"}, bind::MacUpdateFeed{std::nullopt, "ab"},
                      "00 01 00000002 6162");
    // After the two strings come two empty members of four bytes each, then the final number,
    // which takes eight bytes even when it is 0.
    expect_both_sides(core::HttpRequest{"GET", "u", {}, {}, 0}, bind::HttpRequest{"GET", "u", {}, {}, 0},
                      "00000003 474554 00000001 75 00000000 00000000 0000000000000000");
    // Counts nest: two outer elements, the first with count 1 and value 1, the second with count 0
    // and nothing after it.
    expect_both_sides(std::vector<std::vector<std::uint32_t>>{{1}, {}}, std::vector<std::vector<std::uint32_t>>{{1}, {}},
                      "00000002 00000001 00000001 00000000");
    expect_both_sides(core::SessionIssuer::OAuth, bind::SessionIssuer::oAuth, "00000001");
    expect_both_sides(core::SessionIssuer::Native, bind::SessionIssuer::native, "00000002");
    // A string alone is its bare bytes, the empty one an empty buffer.
    expect_both_sides(std::string("ab"), std::string("ab"), "6162");
    expect_both_sides(std::string(), std::string(), "");
}

TEST(WireEdgeCases, ReadFailuresOnBothSides) {
    using E = bind::BridgeError;
    // One byte more than the value needs.
    expect_failure<core::TransportError, bind::TransportError>(
        "00000002 00000001 78 00", "junk data left in buffer after lifting (count: 1)", E::incompleteData{});
    // One byte short.
    expect_failure<core::TransportError, bind::TransportError>(
        "00000002 00000001", "not enough bytes remaining in buffer (0 < 1)", E::bufferOverflow{});
    // The status uses two of the five bytes, which leaves three where the count needs four. The
    // text gives the bytes left, then the bytes needed.
    expect_failure<core::HttpResponse, bind::HttpResponse>(
        "00C8 000000", "not enough bytes remaining in buffer (3 < 4)", E::bufferOverflow{});
    // Option tag 2.
    expect_failure<core::MacUpdateFeed, bind::MacUpdateFeed>(
        "02", "unexpected tag byte for Option", E::unexpectedOptionalTag{});
    // Case tags 0, N+1 and negative.
    expect_failure<core::Route, bind::Route>("00000000", "Invalid Route enum value: 0", E::unexpectedEnumCase{});
    expect_failure<core::Route, bind::Route>("00000003", "Invalid Route enum value: 3", E::unexpectedEnumCase{});
    // The case number is read as a signed 32-bit integer, which is why the text says -1 and not
    // 4294967295.
    expect_failure<core::Route, bind::Route>("FFFFFFFF", "Invalid Route enum value: -1", E::unexpectedEnumCase{});
    // The payload here is well formed, yet the error names the case number, so a bad number is
    // reported ahead of the bytes left after it.
    expect_failure<core::TransportError, bind::TransportError>(
        "00000000 00000001 78", "Invalid TransportError enum value: 0", E::unexpectedEnumCase{});
    expect_failure<core::TransportError, bind::TransportError>(
        "00000003", "Invalid TransportError enum value: 3", E::unexpectedEnumCase{});
    // Negative length: the core names it; the application fails without reading outside.
    expect_failure<core::HttpHeader, bind::HttpHeader>(
        "FFFFFFFF", "out of range integral type conversion attempted", E::bufferOverflow{});
}

TEST(WireEdgeCases, BooleanByteTwo) {
    // Byte 01 marks the first optional as present, 02 is its boolean, and 00 marks the second as
    // absent.
    const ByteVec b = hex("01 02 00");
    auto app = bind::decodeValue<bind::RuntimeSwitches>(b);
    ASSERT_TRUE(app.ok());
    EXPECT_EQ(app.value(), (bind::RuntimeSwitches{true, std::nullopt}));
    // The sides differ on purpose in this test: the application takes 02 as true, the core refuses
    // it.
    auto core_read = core::decode_value<core::RuntimeSwitches>(b);
    ASSERT_FALSE(core_read.ok());
    EXPECT_EQ(core_read.error().message, "unexpected byte for Boolean");
}

TEST(WireEdgeCases, InvalidUtf8InsideAValue) {
    // The string has two bytes, 61 and FF, and FF never occurs in UTF-8. The application puts
    // U+FFFD (EF BF BD) in its place, so the name grows to four bytes, while the core fails. Index
    // 1 in its text counts from the start of the string, not of the buffer, where FF is at offset
    // 5.
    const ByteVec b = hex("00000002 61FF 00000000");
    auto app = bind::decodeValue<bind::HttpHeader>(b);
    ASSERT_TRUE(app.ok());
    EXPECT_EQ(app.value().name, "a\xEF\xBF\xBD");
    auto core_read = core::decode_value<core::HttpHeader>(b);
    ASSERT_FALSE(core_read.ok());
    EXPECT_EQ(core_read.error().message, "invalid utf-8 sequence of 1 bytes from index 1");
}

TEST(WireEdgeCases, AppDecodesFromACoreBuffer) {
    CoreBuffer buf = testing::fake_make_core_buffer(hex("00000002 00000001 78"));
    auto v = bind::decodeValue<bind::TransportError>(buf.data, buf.length);
    // Freed before the result is looked at: the decoded value must own its text, and a failed
    // assertion below cannot skip the release.
    testing::fake_free_core_buffer(buf);
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(v.value(), bind::TransportError{bind::TransportError::Failed{"x"}});
    // A null data is the empty buffer: the empty string alone, a short read for anything else.
    EXPECT_EQ(bind::decodeValue<std::string>(nullptr, 0).value(), "");
    EXPECT_EQ(bind::decodeValue<bind::Route>(nullptr, 0).error(), bind::BridgeError{bind::BridgeError::bufferOverflow{}});
}

TEST(AbiHeader, LayoutIsTheSameInCAndCxx) {
    EXPECT_EQ(tavik_test_c_core_buffer_size(), sizeof(CoreBuffer));
    // Equal sizes alone would not show two members that changed places, so the offset is compared
    // as well.
    EXPECT_EQ(tavik_test_c_core_buffer_data_offset(), offsetof(CoreBuffer, data));
    EXPECT_EQ(tavik_test_c_call_status_size(), sizeof(CallStatus));
    EXPECT_EQ(tavik_test_c_call_status_buffer_offset(), offsetof(CallStatus, errorBuffer));
    const CallStatus s = tavik_test_c_fresh_status();
    EXPECT_EQ(s.code, 0);
    EXPECT_EQ(s.errorBuffer.data, nullptr);
}

TEST(Route, RecordString) {
    EXPECT_EQ(core::route_record(core::Route::Cn), "cn");
    EXPECT_EQ(core::route_record(core::Route::Global), "global");
    EXPECT_EQ(core::route_parse("cn"), core::Route::Cn);
    // Absent, empty and upper-case input all fall back to Global without an error; the match on
    // "cn" is case-sensitive.
    for (auto other : {std::optional<std::string>(), std::optional<std::string>(""),
                       std::optional<std::string>("global"), std::optional<std::string>("CN")})
        EXPECT_EQ(core::route_parse(other), core::Route::Global);
}

}  // namespace
}  // namespace tavik
