/*
 * Checks that random UUIDs are version 4 in the requested letter case and that parsing accepts
 * only the 36-character hyphenated form, in either case.
 */
#include "base/uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace tavik::base {
namespace {

TEST(Uuid, RandomVersion4InBothCases) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        auto up = random_uuid().value();
        // Stops on a wrong length, so that the indexes 14 and 19 below stay in range.
        ASSERT_EQ(up.size(), 36u);
        EXPECT_EQ(up[14], '4');
        // The top two bits of this digit are the variant, binary 10, which leaves 8, 9, A or B.
        EXPECT_NE(std::string("89AB").find(up[19]), std::string::npos) << up;
        EXPECT_EQ(up.find_first_of("abcdef"), std::string::npos);
        EXPECT_TRUE(is_uuid(up));
        seen.insert(up);
        auto low = random_uuid(UuidCase::lower).value();
        EXPECT_EQ(low.find_first_of("ABCDEF"), std::string::npos);
        EXPECT_TRUE(is_uuid(low));
    }
    // A set drops duplicates, so a repeated UUID would make it smaller than 50.
    EXPECT_EQ(seen.size(), 50u);
}

TEST(Uuid, ParsesOnlyTheCanonicalForm) {
    auto b = parse_uuid("00112233-4455-6677-8899-AaBbCcDdEeFf");
    ASSERT_TRUE(b);
    EXPECT_EQ((*b)[0], 0x00);
    EXPECT_EQ((*b)[15], 0xFF);
    EXPECT_EQ(uuid_text(*b, UuidCase::lower), "00112233-4455-6677-8899-aabbccddeeff");
    // Several rows have the right length of 36 and fail on form alone: a shifted hyphen, an
    // underscore, a g, a leading space, no hyphens.
    for (const char* bad : {"", "00112233-4455-6677-8899-aabbccddeef", "00112233-4455-6677-8899-aabbccddeeff0",
                            "{00112233-4455-6677-8899-aabbccddeeff}", "0011223-34455-6677-8899-aabbccddeeff",
                            "00112233_4455-6677-8899-aabbccddeeff", "00112233-4455-6677-8899-aabbccddeegf",
                            " 0112233-4455-6677-8899-aabbccddeeff", "001122334455667788990aabbccddeeff123"})
        EXPECT_FALSE(is_uuid(bad)) << bad;
}

}  // namespace
}  // namespace tavik::base
