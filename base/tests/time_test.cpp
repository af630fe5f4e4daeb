/*
 * Exercises the int64 millisecond helpers at their edges: saturating arithmetic, conversion to and
 * from seconds since 2001, and calendar dates as day numbers. The conversions and the calendar
 * functions are also run in both directions, so a change to one side must keep its inverse in
 * step.
 */
#include "base/time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavik::base {
namespace {

TEST(Time, SaturatesInsteadOfOverflowing) {
    EXPECT_EQ(sat_add(kMsMax, 1), kMsMax);
    EXPECT_EQ(sat_add(kMsMin, -1), kMsMin);
    EXPECT_EQ(sat_add(5, -7), -2);
    EXPECT_EQ(sat_sub(kMsMin, 1), kMsMin);
    // The true result is 2^63, one more than int64 can hold.
    EXPECT_EQ(sat_sub(0, kMsMin), kMsMax);
    EXPECT_EQ(sat_sub(10, 3), 7);
    // kMsMax / 2 + 1 is 2^62, so doubling it passes the maximum by exactly one.
    EXPECT_EQ(sat_mul(kMsMax / 2 + 1, 2), kMsMax);
    EXPECT_EQ(sat_mul(-1000, kMsMax), kMsMin);
    EXPECT_EQ(sat_mul(kMsMin, -1), kMsMax);
    EXPECT_EQ(sat_mul(1000, 3600), 3600000);
}

TEST(Time, ConvertsSecondsSince2001) {
    // 2001-01-01T00:00:00Z is 978307200 s after 1970.
    EXPECT_EQ(ms_since_1970_from_seconds_since_2001(0.0), 978307200000);
    // 2024-04-05T19:21:18.901Z = 1712344878901 ms since 1970.
    EXPECT_EQ(ms_since_1970_from_seconds_since_2001(734037678.901), 1712344878901);
    EXPECT_EQ(ms_since_1970_from_seconds_since_2001(-978307200.0), 0);
    // An offset of 0.4 ms rounds away, while the 0.6 ms below rounds up to the next millisecond.
    EXPECT_EQ(ms_since_1970_from_seconds_since_2001(0.0004), 978307200000);
    EXPECT_EQ(ms_since_1970_from_seconds_since_2001(0.0006), 978307200001);
    EXPECT_EQ(ms_since_1970_from_seconds_since_2001(std::nan("")), std::nullopt);
    EXPECT_EQ(ms_since_1970_from_seconds_since_2001(INFINITY), kMsMax);
    EXPECT_EQ(ms_since_1970_from_seconds_since_2001(-INFINITY), kMsMin);
    EXPECT_EQ(ms_since_1970_from_seconds_since_2001(1e300), kMsMax);
    EXPECT_EQ(ms_since_1970_from_seconds_since_2001(-1e300), kMsMin);
    // The product, 9.2233720368547e18, is still below 2^63; adding the 978307200000 ms offset
    // takes it over.
    EXPECT_EQ(ms_since_1970_from_seconds_since_2001(9.2233720368547e15), kMsMax);  // sum saturates

    EXPECT_EQ(seconds_since_2001_from_ms_since_1970(978307200000), 0.0);
    EXPECT_EQ(seconds_since_2001_from_ms_since_1970(978307200500), 0.5);
    EXPECT_EQ(seconds_since_2001_from_ms_since_1970(0), -978307200.0);
    // The negative input matters because division truncates towards zero: -1 splits into 0 s and
    // -1 ms. Rounding on the way back absorbs the error of the binary fraction.
    for (std::int64_t ms : {1712344878901LL, 978307199999LL, 1LL, -1LL, 4102444800123LL})
        EXPECT_EQ(ms_since_1970_from_seconds_since_2001(seconds_since_2001_from_ms_since_1970(ms)), ms) << ms;
    EXPECT_TRUE(std::isfinite(seconds_since_2001_from_ms_since_1970(kMsMin)));
}

// Years are counted from March, so 2000-02-29 is day 365 of year 1999 and the last day of a
// 400-year era: 4 * 146097 + 146096 - 719468 = 11016.
TEST(Time, CivilDaysBothWays) {
    struct Case {
        std::int64_t y, m, d, days;
    };
    // Day numbers from Python's datetime.date.
    for (const Case c : {Case{1970, 1, 1, 0}, Case{2000, 2, 29, 11016}, Case{1969, 12, 31, -1}, Case{1, 1, 1, -719162},
                         Case{2025, 3, 30, 20177}}) {
        EXPECT_EQ(days_from_civil(c.y, c.m, c.d), c.days) << c.y << "-" << c.m << "-" << c.d;
        const CivilDay back = civil_from_days(c.days);
        EXPECT_EQ(back.year, c.y);
        EXPECT_EQ(back.month, c.m);
        EXPECT_EQ(back.day, c.d);
    }
}

}  // namespace
}  // namespace tavik::base
