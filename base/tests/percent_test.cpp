/*
 * Pins percent coding as an operation on bytes, not characters: bytes outside the kept set become
 * upper-case escapes, and decoding accepts either case.
 */
#include "base/percent.h"

#include <gtest/gtest.h>

#include <string>

namespace tavik::base {
namespace {

TEST(Percent, EncodesAllButUnreservedWithUpperHex) {
    EXPECT_EQ(percent_encode("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(percent_encode("a b+c/d?e=f&g"), "a%20b%2Bc%2Fd%3Fe%3Df%26g");
    EXPECT_EQ(percent_encode("\xE4\xB8\xAD"), "%E4%B8%AD");
    // The explicit length keeps the NUL, at which a plain literal would end.
    EXPECT_EQ(percent_encode(std::string("\0\xFF", 2)), "%00%FF");
    EXPECT_EQ(percent_encode(""), "");
    auto keep = ByteSet::rfc3986_unreserved().add("/:");
    EXPECT_EQ(percent_encode("https://x/y z", keep), "https://x/y%20z");
}

TEST(Percent, DecodesEscapesAndKeepsMalformedOnes) {
    // A malformed escape gives up only its percent sign, and scanning goes on right after it: in
    // %4%41 the first % lacks two hex digits, so %4 stays and %41 becomes A.
    struct { std::string in, out; PlusIs plus; } cases[] = {
        {"%E4%b8%Ad", "\xE4\xB8\xAD", PlusIs::plus},
        {"a+b", "a+b", PlusIs::plus},
        {"a+b", "a b", PlusIs::space},
        {"%2B", "+", PlusIs::space},
        {"100%", "100%", PlusIs::plus},
        {"%4", "%4", PlusIs::plus},
        {"%G1x", "%G1x", PlusIs::plus},
        {"%%41", "%A", PlusIs::plus},
        {"%4%41", "%4A", PlusIs::plus},
        {"%00", std::string("\0", 1), PlusIs::plus},
        {"%C0%AF", "\xC0\xAF", PlusIs::plus},  // bytes, not repaired here
    };
    for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in, c.plus), c.out) << c.in;
}

TEST(Percent, RoundTripsEveryByte) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    EXPECT_EQ(percent_decode(percent_encode(all)), all);
    // This holds with PlusIs::space too, because the encoder writes + as %2B and a space as %20.
    EXPECT_EQ(percent_decode(percent_encode(all), PlusIs::space), all);
}

}  // namespace
}  // namespace tavik::base
