/*
 * Checks that numbers are appended as big-endian bytes and that ByteReader gets them back. The
 * reading test walks one buffer with a single cursor, so its expectations depend on their order.
 */
#include "base/bytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tavik::base {
namespace {

std::string hex(const Bytes& b) {
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (auto x : b) { s += d[x >> 4]; s += d[x & 15]; }
    return s;
}

TEST(Bytes, AppendsBigEndian) {
    Bytes b;
    append_i64(b, -1);
    append_u16(b, 200);
    append_f64(b, 1.0);
    append_f32(b, 1.0f);
    append_i32(b, 2);
    append_u32(b, 0xDEADBEEF);
    append_u64(b, 0x0102030405060708ULL);
    // 200 is 0x00C8, high byte first; 1.0 has the IEEE 754 pattern 3FF0000000000000 as a double
    // and 3F800000 as a float.
    EXPECT_EQ(hex(b), "FFFFFFFFFFFFFFFF" "00C8" "3FF0000000000000" "3F800000" "00000002" "DEADBEEF"
                      "0102030405060708");
    std::string s;
    append_i32(s, 2);
    append_raw(s, "ab");
    // The explicit length 6 keeps the leading NUL bytes, at which the one-argument constructor
    // would stop.
    EXPECT_EQ(s, std::string("\0\0\0\2ab", 6));
}

TEST(Bytes, ReadsBackAndStopsAtTheEnd) {
    Bytes b;
    append_i32(b, -7);
    append_f64(b, -0.0);
    append_f32(b, std::nanf(""));
    append_u16(b, 65535);
    ByteReader r(b);
    EXPECT_EQ(r.read_i32(), -7);
    auto z = r.read_f64();
    ASSERT_TRUE(z);
    // -0.0 compares equal to 0.0, so only the sign bit shows that it survived.
    EXPECT_TRUE(std::signbit(*z));
    EXPECT_TRUE(std::isnan(*r.read_f32()));
    EXPECT_EQ(r.remaining(), 2u);
    EXPECT_EQ(r.read_u32(), std::nullopt);  // only 2 left; the cursor stays
    EXPECT_EQ(r.position(), b.size() - 2);
    EXPECT_EQ(r.read_u16(), 65535);
    EXPECT_TRUE(r.at_end());
    EXPECT_EQ(r.read_u8(), std::nullopt);
    EXPECT_EQ(r.read_span(1), std::nullopt);
    // An empty span asks for no bytes and succeeds even at the end.
    EXPECT_TRUE(r.read_span(0).has_value());
}

}  // namespace
}  // namespace tavik::base
