/*
 * Checks that TAVIK_TRY yields the value or returns the error from the enclosing function, and
 * that a Result keeps value and error apart even when their types match.
 */
#include "base/result.h"

#include <gtest/gtest.h>

#include <string>

namespace tavik::base {
namespace {

Result<int, std::string> half(int n) {
    if (n % 2) return failure(std::string("odd"));
    return n / 2;
}

// Either step can fail: 8 gives 4 and then 2, 6 gives 3 and fails in the second call, 3 fails in
// the first.
Result<int, std::string> quarter(int n) {
    int h = TAVIK_TRY(half(n));
    return TAVIK_TRY(half(h));
}

Result<void, std::string> check_even(int n) {
    // The value is dropped, while an error still passes from a Result<int> into a Result<void>.
    TAVIK_TRY(half(n));
    return {};
}

TEST(Result, TryPropagatesTheFirstError) {
    EXPECT_EQ(quarter(8).value(), 2);
    EXPECT_EQ(quarter(6).error(), "odd");
    EXPECT_EQ(quarter(3).error(), "odd");
    EXPECT_TRUE(check_even(2).ok());
    EXPECT_EQ(check_even(1).error(), "odd");
}

TEST(Result, SameValueAndErrorTypeStayApart) {
    Result<std::string, std::string> v = std::string("v");
    Result<std::string, std::string> e = failure(std::string("e"));
    EXPECT_TRUE(v.ok());
    EXPECT_FALSE(e.ok());
    EXPECT_EQ(e.error(), "e");
}

}  // namespace
}  // namespace tavik::base
