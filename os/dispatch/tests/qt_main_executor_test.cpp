/*
 * Checks that QtMainExecutor runs work on the thread serving Qt's event loop, after the post call
 * has returned and in posting or due order. Both tests post from the main thread and from a second
 * thread joined before events are served, then let serveUntil() drive the loop until the expected
 * results are in.
 */
#include "os/dispatch/qt_main_executor.h"

#include "testing/qt/qt_fixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tavik::os::dispatch {
namespace {

// Serves Qt's event loop until `done` holds; false when the deadline passes first.
bool serveUntil(const std::function<bool()>& done, int deadlineMs = 10'000) {
    QDeadlineTimer deadline(deadlineMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

TEST(QtMainExecutor, RunsQueuedWorkOnTheMainThreadInOrderNeverInsideTheCaller) {
    QtMainExecutor executor;
    std::vector<std::string> order;
    std::atomic<bool> fromThread{false};
    QThread* main = QThread::currentThread();
    executor.post([&] { order.push_back("a"); });
    // Recorded after the first post, so it comes first in the result only if post() does not run
    // the job in place.
    order.push_back("caller");
    executor.post([&] { order.push_back("b"); });
    std::thread other([&] { executor.post([&] { fromThread = QThread::currentThread() == main; }); });
    other.join();
    ASSERT_TRUE(serveUntil([&] { return order.size() == 3 && fromThread; }));
    EXPECT_EQ(order, (std::vector<std::string>{"caller", "a", "b"}));
}

TEST(QtMainExecutor, DelayedWorkRunsInDueOrderAndCancelledWorkNever) {
    QtMainExecutor executor;
    std::vector<int> order;
    executor.post_after(40, [&] { order.push_back(40); });
    Cancellable dropped = executor.post_after(10, [&] { order.push_back(-1); });
    // A negative delay counts as due at once, so this one runs first although it was scheduled
    // after the 40 ms job.
    executor.post_after(-5, [&] { order.push_back(0); });
    std::thread other([&] { executor.post_after(20, [&] { order.push_back(20); }); });
    other.join();
    // Cancelled before any events are served, so the 10 ms job has had no chance to run.
    dropped.cancel();
    ASSERT_TRUE(serveUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{0, 20, 40}));
}

}  // namespace
}  // namespace tavik::os::dispatch
