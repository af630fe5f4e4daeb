/*
 * Checks a clock that tests move by hand, its scoped installation as the global clock, and the
 * real system clocks.
 */
#include "base/clock.h"

#include <gtest/gtest.h>

namespace tavik::base {
namespace {

TEST(Clock, TestClockMovesOnlyWhenTold) {
    TestClock c(5'000'000, 1'000);
    EXPECT_EQ(c.monotonic_ns(), 5'000'000);
    c.advance_us(1500);
    EXPECT_EQ(c.monotonic_us(), 6500);
    EXPECT_EQ(c.wall_ms(), 1'001);  // the half millisecond is kept for later
    // 1500 and 500 microseconds make 2 whole milliseconds, so the wall reads 1'002; rounding each
    // step down alone would give 1'001.
    c.advance_us(500);
    EXPECT_EQ(c.wall_ms(), 1'002);
    EXPECT_EQ(c.thread_cpu_ns(), 0);
    c.advance_cpu_us(2000);
    EXPECT_EQ(c.thread_cpu_us(), 2000);
    EXPECT_EQ(c.monotonic_us(), 7000);  // CPU time alone does not move the wall
    c.set_wall_ms(42);
    EXPECT_EQ(c.wall_ms(), 42);
}

TEST(Clock, OverrideInstallsAndRestores) {
    EXPECT_EQ(&clock(), &system_clock());
    TestClock c;
    {
        ClockOverride use(c);
        EXPECT_EQ(&clock(), &c);
        c.advance_ms(3);
        EXPECT_EQ(clock().monotonic_ms(), 1003);
    }
    // Leaving the block destroyed the override, which put the system clock back.
    EXPECT_EQ(&clock(), &system_clock());
}

TEST(Clock, SystemClocksRead) {
    const Clock& s = system_clock();
    auto a = s.monotonic_ns();
    // volatile keeps the loop from being optimised away, so the thread has used some CPU time
    // before it is measured.
    volatile double x = 0;
    for (int i = 0; i < 200000; ++i) x = x + i;
    EXPECT_GE(s.monotonic_ns(), a);
    EXPECT_GT(s.thread_cpu_ns(), 0);
    EXPECT_GT(s.wall_ms(), 1'600'000'000'000);  // after 2020
}

}  // namespace
}  // namespace tavik::base
