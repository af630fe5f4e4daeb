// The path monitor on its own queue: the first judgement at start, one more after each change the
// event source announces, and a prompt stop while the source is still open.
#include "app/shell/network_path_monitor.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace tavik::app {
namespace {

class Updates {
public:
    void add(bool satisfied) {
        std::lock_guard lock(mutex_);
        values_.push_back(satisfied);
        changed_.notify_all();
    }
    // The updates once there are `count`, or what came before the deadline.
    std::vector<bool> await(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return values_.size() >= count; });
        return values_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<bool> values_;
};

TEST(NetworkPathMonitor, JudgesAtStartAndAfterEachChange) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair), 0);
    std::atomic<bool> up{false};
    Updates updates;
    {
        NetworkPathMonitor monitor([&] { return up.load(); });
        monitor.start(pair[0], [&](bool satisfied) { updates.add(satisfied); });
        EXPECT_EQ(updates.await(1), std::vector<bool>{false});
        up = true;
        ASSERT_EQ(write(pair[1], "x", 1), 1);
        EXPECT_EQ(updates.await(2), (std::vector<bool>{false, true}));
        up = false;
        ASSERT_EQ(write(pair[1], "y", 1), 1);
        EXPECT_EQ(updates.await(3), (std::vector<bool>{false, true, false}));
    }  // stops with the source still open
    close(pair[1]);
}

TEST(NetworkPathMonitor, WatchesTheRoutingSocket) {
    Updates updates;
    NetworkPathMonitor monitor([] { return true; });
    EXPECT_TRUE(monitor.start([&](bool satisfied) { updates.add(satisfied); }));
    EXPECT_EQ(updates.await(1), std::vector<bool>{true});
}

}  // namespace
}  // namespace tavik::app
