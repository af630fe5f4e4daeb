#include "testing/shared_clock.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tavik::testing {
namespace {

TEST(SharedClock, ParentAndForkedChildSeeAndMoveTheSameTime) {
    SharedClock clock(5000);
    clock.advance(10);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child sees the parent's time, moves it, waits for the parent's next step, moves it on.
        bool ok = clock.monotonic_ms() == 10 && clock.wall_ms() == 5010;
        clock.advance(5);
        ok = ok && clock.wait_until(100);
        clock.advance(900);
        ::_exit(ok ? 0 : 1);
    }
    ASSERT_TRUE(clock.wait_until(15));
    clock.advance(85);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(clock.monotonic_ms(), 1000);
    EXPECT_EQ(clock.wall_ms(), 6000);
    clock.set_wall_ms(42);
    EXPECT_EQ(clock.wall_ms(), 42);
    EXPECT_EQ(clock.monotonic_ms(), 1000);
}

}  // namespace
}  // namespace tavik::testing
