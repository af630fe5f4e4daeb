/*
 * Checks that value hashes follow equality, bit hashes follow representation, and combined hashes
 * depend on the order and the boundaries of the fields.
 */
#include "base/hash.h"

#include <gtest/gtest.h>

#include <string>

namespace tavik::base {
namespace {

TEST(Hash, ZerosAgreeByValueAndDifferByBits) {
    // 0.0 == -0.0, and equal keys need equal hashes.
    EXPECT_EQ(hash_value(0.0), hash_value(-0.0));
    EXPECT_EQ(hash_value(0.0f), hash_value(-0.0f));
    EXPECT_NE(hash_bits(0.0), hash_bits(-0.0));
    EXPECT_NE(hash_bits(0.0f), hash_bits(-0.0f));
    EXPECT_NE(hash_value(1.0), hash_value(2.0));
}

TEST(Hash, FieldOrderMatters) {
    EXPECT_EQ(hash_fields(std::string("a"), 1, true), hash_fields(std::string("a"), 1, true));
    EXPECT_NE(hash_fields(1, 2), hash_fields(2, 1));
    // Both pairs join to "ab"; only the boundary between the fields differs.
    EXPECT_NE(hash_fields(std::string("ab"), std::string("")), hash_fields(std::string(""), std::string("ab")));
}

}  // namespace
}  // namespace tavik::base
