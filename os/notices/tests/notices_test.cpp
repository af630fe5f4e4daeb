// Notices: one delivery per post, on the observer's own executor, across processes, and none
// after the subscription ends.
#include "os/notices/notices.h"

#include "os/dispatch/manual_executor.h"
#include "os/dispatch/serial_queue.h"
#include "testing/temp_container.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tavik::os::notices {
namespace {

using dispatch::ManualExecutor;
using dispatch::SerialQueue;

class NoticesTest : public tavik::testing::TempContainerTest {
protected:
    std::filesystem::path dir() const { return temp_.container() / ".notices"; }
};

TEST(NoticeNames, OnlyPlainFileNamesAreAccepted) {
    EXPECT_TRUE(is_valid_name("app.tavik.keyboard.session.changed"));
    EXPECT_TRUE(is_valid_name("collect-start"));
    // The NUL case needs its length given: without it the view would stop at the NUL and hold the
    // valid name "a".
    for (std::string_view bad : std::initializer_list<std::string_view>{"", ".", "..", ".tmp", "a/b", "../x", "a b", "名字", std::string_view("a\0b", 3)})
        EXPECT_FALSE(is_valid_name(bad)) << bad;
    // One byte over the limit of 200.
    EXPECT_FALSE(is_valid_name(std::string(201, 'a')));
}

TEST_F(NoticesTest, EachPostReachesEveryObserverOnItsOwnQueue) {
    // Locals are destroyed in reverse, so the subscriptions end before the executors they point
    // to, and the center joins its watcher thread last.
    InotifyNoticeCenter center(dir());
    ManualExecutor main;
    SerialQueue queue("app.tavik.test.notices");
    // Atomic because the serial queue's handler runs off the test thread; main_thread_ok can be
    // plain, as only the main handler and this test touch it.
    std::atomic<int> on_main{0}, on_queue{0}, others{0};
    std::atomic<bool> queue_thread_ok{true};
    const auto test_thread = std::this_thread::get_id();
    bool main_thread_ok = true;

    auto a = center.observe("app.tavik.keyboard.session.changed", main, [&] {
        main_thread_ok = main_thread_ok && std::this_thread::get_id() == test_thread;
        ++on_main;
    });
    auto b = center.observe("app.tavik.keyboard.session.changed", queue, [&] {
        queue_thread_ok = queue_thread_ok && queue.is_current();
        ++on_queue;
        main.post([] {});  // wakes run_until below
    });
    // A different name on the same center: `others` must stay 0, which shows that delivery filters
    // by name.
    auto c = center.observe("app.tavik.keyboard.ocr.wake", main, [&] { ++others; });
    ASSERT_TRUE(a.active() && b.active());

    ASSERT_TRUE(center.post("app.tavik.keyboard.session.changed"));
    ASSERT_TRUE(center.post("app.tavik.keyboard.session.changed"));
    // Nothing runs on the main executor until it is pumped: the watcher thread only hands over.
    ASSERT_TRUE(main.run_until([&] { return on_main.load() == 2 && on_queue.load() == 2; }));
    queue.drain();
    EXPECT_EQ(on_main.load(), 2);  // two posts, two deliveries: no coalescing
    EXPECT_EQ(on_queue.load(), 2);
    EXPECT_EQ(others.load(), 0);
    EXPECT_TRUE(main_thread_ok);
    EXPECT_TRUE(queue_thread_ok);
}

TEST_F(NoticesTest, EndedSubscriptionIsNotCalledAgain) {
    InotifyNoticeCenter center(dir());
    ManualExecutor main;
    int removed_calls = 0, kept_calls = 0;
    auto removed = center.observe("n", main, [&] { ++removed_calls; });
    // Registered second, so the registry hands over to it after the other observer. Once
    // kept_calls is 1, a stray handover to the removed one would already be queued.
    auto kept = center.observe("n", main, [&] { ++kept_calls; });
    removed.reset();
    removed.reset();  // a second removal does nothing
    ASSERT_TRUE(center.post("n"));
    ASSERT_TRUE(main.run_until([&] { return kept_calls == 1; }));
    // Runs what is still queued, so that a stray call is counted before the check.
    main.run_pending();
    EXPECT_EQ(removed_calls, 0);
}

TEST_F(NoticesTest, RefusedNamesNeitherPostNorObserve) {
    InotifyNoticeCenter center(dir());
    ManualExecutor main;
    EXPECT_FALSE(center.post("../escape"));
    auto s = center.observe("../escape", main, [] {});
    EXPECT_FALSE(s.active());
    // Joined to dir(), "../escape" resolves to this path.
    EXPECT_FALSE(std::filesystem::exists(temp_.container() / "escape"));
}

// Another process posts; this one sees it. The child only posts, so it needs no watcher.
TEST_F(NoticesTest, NoticeFromAnotherProcessArrives) {
    InotifyNoticeCenter center(dir());
    ManualExecutor main;
    int calls = 0;
    // The watch must exist before the child posts, since inotify reports only events that happen
    // after it was added.
    auto s = center.observe("app.tavik.keyboard.capture.ready", main, [&] { ++calls; });
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        InotifyNoticeCenter other(dir());
        // _exit skips destructors and exit handlers: the inherited center would otherwise try to
        // join a watcher thread that fork() did not copy. The status carries the result of the
        // post.
        _exit(other.post("app.tavik.keyboard.capture.ready") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(main.run_until([&] { return calls == 1; }));
}

TEST_F(NoticesTest, GroupCenterFollowsTheContainer) {
    auto center = group_center();
    ASSERT_NE(center, nullptr);
    EXPECT_EQ(center, group_center());
    auto fake = std::make_shared<MemoryNoticeCenter>();
    set_group_center_for_testing(fake);
    EXPECT_TRUE(group_center()->post("x"));
    // The override is process-wide, so it is removed before the container is looked up again; the
    // local pointer keeps the fake readable.
    set_group_center_for_testing(nullptr);
    EXPECT_EQ(fake->posted(), std::vector<std::string>{"x"});

    temp_.set_env("TAVIK_GROUP_CONTAINER", "");
    // The container is looked up on each call without an override, so the center cached for the
    // earlier path is not returned.
    EXPECT_EQ(group_center(), nullptr);
}

TEST(MemoryNoticeCenter, DeliversThroughTheExecutorAndRecords) {
    MemoryNoticeCenter center;
    ManualExecutor main;
    int calls = 0;
    auto s = center.observe("n", main, [&] { ++calls; });
    EXPECT_TRUE(center.post("n"));
    // post() only queues the handler; it runs when the executor is pumped.
    EXPECT_EQ(calls, 0);
    main.run_pending();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(center.posted(), std::vector<std::string>{"n"});
}

}  // namespace
}  // namespace tavik::os::notices
