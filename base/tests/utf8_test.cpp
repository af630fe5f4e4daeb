#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace tavik::base {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

struct RepairCase {
    std::string in;
    std::string out;
    std::size_t first_fault;
};

// Examples of the Unicode Standard's "U+FFFD substitution of maximal subparts" (chapter 3).
TEST(Utf8, RepairReplacesEachMaximalSubpart) {
    const RepairCase cases[] = {
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", "a" + R + R + R + "b" + R + "c" + R + R + "d", 1},
        {"\xC0\xAF", R + R, 0},                       // overlong 2-byte: no lead accepted
        {"\xE0\x80\xAF", R + R + R, 0},               // overlong 3-byte
        {"\xED\xA0\x80", R + R + R, 0},               // surrogate
        {"\xF4\x90\x80\x80", R + R + R + R, 0},       // above U+10FFFF
        {"\x41\xC0\xAF\x41\xF4\x80\x80\x41", "A" + R + R + "A" + R + "A", 1},
        {"\xE2\x82", R, 0},                           // truncated at the end
        {"\xE2\x82\x41", R + "A", 0},                 // truncated before ASCII
        {"\xF0\x9F\x98", R, 0},
        {"\xFF\xFE", R + R, 0},
        {"ok\xE4\xB8\xAD", "ok\xE4\xB8\xAD", std::string::npos},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(repair_utf8(c.in), c.out) << testing::PrintToString(c.in);
        auto fault = find_invalid_utf8(c.in);
        if (c.first_fault == std::string::npos) {
            EXPECT_FALSE(fault.has_value());
            EXPECT_TRUE(is_valid_utf8(c.in));
        } else {
            EXPECT_EQ(fault, c.first_fault) << testing::PrintToString(c.in);
            EXPECT_FALSE(is_valid_utf8(c.in));
        }
    }
}

TEST(Utf8, CountsAndCutsByScalarValues) {
    const std::string text = "a\xE4\xB8\xAD\xF0\x9F\x98\x80z";  // a, 中, 😀, z
    EXPECT_EQ(scalar_count(text), 4u);
    EXPECT_EQ(scalar_count(""), 0u);
    EXPECT_EQ(prefix_scalars(text, 0), "");
    EXPECT_EQ(prefix_scalars(text, 2), "a\xE4\xB8\xAD");
    EXPECT_EQ(prefix_scalars(text, 3), "a\xE4\xB8\xAD\xF0\x9F\x98\x80");
    EXPECT_EQ(prefix_scalars(text, 99), text);
    // Ill-formed input counts and cuts as its repair.
    EXPECT_EQ(scalar_count("a\xC0\xAF"), 3u);
    EXPECT_EQ(prefix_scalars("a\xC0\xAF", 2), "a" + R);
}

TEST(Utf8, TrimsWhiteSpacePropertyOnly) {
    struct { std::string in, out; } cases[] = {
        {"  hi \t\n", "hi"},
        {"\xE3\x80\x80\xE4\xB8\xAD\xE3\x80\x80", "\xE4\xB8\xAD"},   // ideographic space U+3000
        {"\xC2\xA0x\xE2\x80\xA8", "x"},                              // no-break space, line separator
        {"\xC2\x85x\x0B", "x"},                                      // NEL and vertical tab are White_Space
        {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // zero-width space is not
        {"\x1Fx", "\x1Fx"},                                          // unit separator is not
        {" a b ", "a b"},
        {" \t ", ""},
        {"", ""},
        {" \xC0 ", "\xC0"},                                          // ill-formed bytes stay
    };
    for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(Utf8, ControlCharactersAreCategoryCc) {
    EXPECT_TRUE(is_control(0x00));
    EXPECT_TRUE(is_control(0x1F));
    EXPECT_TRUE(is_control(0x7F));
    EXPECT_TRUE(is_control(0x85));
    EXPECT_TRUE(is_control(0x9F));
    EXPECT_FALSE(is_control(0x20));
    EXPECT_FALSE(is_control(0xA0));
    EXPECT_FALSE(is_control(0x200B));  // format (Cf), not Cc
    EXPECT_FALSE(is_control(0x2028));
    EXPECT_TRUE(contains_control("a\nb"));
    EXPECT_TRUE(contains_control("a\xC2\x80"));
    EXPECT_FALSE(contains_control("a b\xE4\xB8\xAD"));
    EXPECT_FALSE(contains_control("\xC0\xAF"));
}

}  // namespace
}  // namespace tavik::base
