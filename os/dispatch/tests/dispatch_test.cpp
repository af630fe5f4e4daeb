/*
 * Exercises the executors, queues, run loop and thread naming through their public calls.
 * ManualExecutor tests move a fake clock by hand, so they can state exact run times and orders.
 * Tests with real threads instead meet at a Gauge, a drain() or a join before they read results,
 * and their waits on a Gauge carry a deadline so that a stuck job becomes a failure. State
 * captured by reference is declared so that it outlives the jobs using it.
 */
#include "os/dispatch/concurrent_queue.h"
#include "os/dispatch/manual_executor.h"
#include "os/dispatch/run_loop.h"
#include "os/dispatch/serial_queue.h"
#include "os/dispatch/thread_name.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tavik::os::dispatch {
namespace {

using namespace std::chrono_literals;
constexpr auto kDeadline = 30s;  // generous: only a broken queue ever reaches it

// A counter threads can wait on under a deadline.
struct Gauge {
    std::mutex m;
    std::condition_variable cv;
    int value = 0;
    // Highest value reached so far; negative steps leave it alone, so it still shows the greatest
    // overlap after the jobs have finished.
    int peak = 0;
    void add(int d) {
        std::lock_guard l(m);
        value += d;
        peak = std::max(peak, value);
        cv.notify_all();
    }
    // Takes a point in time rather than a duration so that many waiters can share one deadline.
    // The default is worked out afresh at each call. False means the deadline passed with value
    // still below n.
    bool wait_for_at_least(int n, std::chrono::steady_clock::time_point until = std::chrono::steady_clock::now() + kDeadline) {
        std::unique_lock l(m);
        return cv.wait_until(l, until, [&] { return value >= n; });
    }
};

TEST(ManualExecutor, RunsDelayedWorkInTimeOrderWithTheClockAtEachDueTime) {
    ManualExecutor ex;
    std::vector<std::pair<std::string, int64_t>> ran;
    // The name is copied into the returned job, while the clock is read only when the job runs, so
    // each record holds the time at which the executor ran it.
    auto note = [&](std::string name) { return [&ran, &ex, name] { ran.emplace_back(name, ex.monotonic_ms()); }; };
    ex.post_after(300, note("c300"));
    ex.post_after(100, [&] {
        note("a100")();
        ex.post(note("a100-then"));          // runs before anything later
        ex.post_after(50, note("a100+50"));   // due at 150, inside the same advance
    });
    ex.post_after(100, note("b100"));  // tie: posting order
    ex.post_after(301, note("d301"));
    ex.post(note("now"));

    // One millisecond short of the earliest delayed job, so only the job posted without a delay
    // may run.
    ex.advance(99);
    EXPECT_EQ(ran, (std::vector<std::pair<std::string, int64_t>>{{"now", 0}}));
    // 99 + 201 = 300: work due exactly at the target time runs, and work due at 301 stays queued.
    // The nested job is posted at 100 with a delay of 50, so it lands at 150, ahead of c300.
    ex.advance(201);
    EXPECT_EQ(ran, (std::vector<std::pair<std::string, int64_t>>{
                       {"now", 0}, {"a100", 100}, {"a100-then", 100}, {"b100", 100}, {"a100+50", 150}, {"c300", 300}}));
    EXPECT_EQ(ex.monotonic_ms(), 300);
    EXPECT_EQ(ex.wall_ms(), ManualExecutor::kDefaultWallStartMs + 300);
    EXPECT_EQ(ex.next_due_ms(), 301);
    EXPECT_TRUE(ex.advance_to_next());
    EXPECT_EQ(ran.back(), (std::pair<std::string, int64_t>{"d301", 301}));
    EXPECT_FALSE(ex.advance_to_next());
}

// Jobs that must not run add 1 and the single survivor adds 100, so a total of exactly 100 proves
// both halves at once.
TEST(ManualExecutor, CancelledWorkNeverRuns) {
    ManualExecutor ex;
    int runs = 0;
    Cancellable plain = ex.post_after(10, [&] { ++runs; });
    plain.cancel();
    { ScopedCancellable scoped = ex.post_after(10, [&] { ++runs; }); }  // dies: cancels
    ScopedCancellable replaced = ex.post_after(10, [&] { ++runs; });
    replaced = ex.post_after(20, [&] { runs += 100; });  // the first is cancelled by the reassignment
    // Declared before the job that cancels it and captured by reference, because the handle is
    // assigned only after that job has been scheduled.
    Cancellable by_earlier;
    ex.post_after(5, [&] { by_earlier.cancel(); });
    by_earlier = ex.post_after(5, [&] { ++runs; });  // same due time, cancelled by the one before it
    // The three are the 20 ms replacement, the 5 ms job that cancels and the 5 ms job it will
    // cancel. The three already cancelled are not counted.
    EXPECT_EQ(ex.delayed_count(), 3u);
    ex.advance(1000);
    EXPECT_EQ(runs, 100);
    EXPECT_EQ(ex.delayed_count(), 0u);
}

TEST(ManualExecutor, RunPendingRunsChainsAndWallTimeCanJump) {
    ManualExecutor ex(1000);
    int depth = 0;
    // Captures itself by reference so that it can post itself again. Runs one to four repost and
    // the fifth does not, hence the count of 5 from a single run_pending().
    std::function<void()> chain = [&] { if (++depth < 5) ex.post(chain); };
    ex.post(chain);
    EXPECT_EQ(ex.run_pending(), 5u);
    // The wall clock goes back from 1000 to 50 while the monotonic clock stays at 0, so the two
    // must be kept apart.
    ex.set_wall_ms(50);
    EXPECT_EQ(ex.wall_ms(), 50);
    EXPECT_EQ(ex.monotonic_ms(), 0);
}

TEST(ManualExecutor, RunUntilTakesWorkPostedFromAnotherThread) {
    ManualExecutor ex;
    // Declared after the executor, so it is destroyed first and its worker is joined before the
    // executor it posts to goes away.
    SerialQueue queue("test.bounce");
    bool back = false;
    queue.post([&] { ex.post([&] { back = true; }); });
    EXPECT_TRUE(ex.run_until([&] { return back; }, kDeadline));
}

TEST(MainExecutor, ScopedInstallRestoresThePreviousOne) {
    ManualExecutor outer, inner;
    ScopedMainExecutor a(outer);
    MainExecutor& kept = main_executor();  // as an owner keeps it: each post goes where the slot points then
    {
        ScopedMainExecutor b(inner);
        kept.post([] {});
        EXPECT_EQ(inner.pending_count(), 1u);
    }
    kept.post([] {});
    EXPECT_EQ(outer.pending_count(), 1u);
    // Still 1: the second post went to outer, and nothing has run inner's job.
    EXPECT_EQ(inner.pending_count(), 1u);
}

// A worker that outlives the loop (the cloud's answer to a call made before a quit) posts its
// outcome while main tears down: dropped, never fatal, never reaching the executor main destroys.
TEST(MainExecutor, PostsFromAWorkerAfterTheLoopHasEndedAreDropped) {
    auto loop = std::make_unique<ManualExecutor>();
    ScopedMainExecutor scoped(*loop);
    MainExecutor& kept = main_executor();
    auto outcome = std::make_shared<int>(0);
    // Watches the shared counter without keeping it alive, so it expires only once every closure
    // that captured the counter is gone.
    const std::weak_ptr<int> held = outcome;

    end_main_executor();
    // The executor is really destroyed before the worker posts, so a post that still reached it
    // would touch freed memory.
    loop.reset();
    EXPECT_FALSE(has_main_executor());
    // The test's own reference moves into the worker, which resets it at the end; after the join,
    // only a closure that was kept could still hold the counter.
    std::thread worker([&kept, outcome = std::move(outcome)]() mutable {
        kept.post([outcome] { ++*outcome; });
        main_executor().post([outcome] { ++*outcome; });
        (void)main_executor().post_after(10, [outcome] { ++*outcome; });
        outcome.reset();
    });
    worker.join();
    EXPECT_TRUE(held.expired()) << "dropped work is destroyed, not kept";
}

TEST(SerialQueue, RunsInPostingOrderOnItsOwnNamedThread) {
    SerialQueue queue("app.tavik.voice.segment-writer");
    std::vector<int> order;
    std::string thread_name;
    bool current = false;
    for (int i = 0; i < 500; ++i) queue.post([&order, i] { order.push_back(i); });
    queue.post([&] {
        thread_name = ThreadName::current();
        current = queue.is_current();
    });
    // Waiting here also makes the plain variables written by the worker readable without a lock.
    queue.drain();
    ASSERT_EQ(order.size(), 500u);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_EQ(thread_name, "segment-writer");
    EXPECT_TRUE(current);
    EXPECT_FALSE(queue.is_current());
}

TEST(SerialQueue, DelayedWorkRunsUnlessCancelledAndDestructionFinishesPostedWork) {
    Gauge delayed;
    std::atomic<int> cancelled_runs{0};
    std::atomic<int> finished{0};
    {
        SerialQueue queue("test.delayed");
        Cancellable never = queue.post_after(0, [&] { ++cancelled_runs; });
        never.cancel();
        queue.post_after(1, [&] { delayed.add(1); });
        // Due in an hour, so the test would hang if destruction waited for delayed work.
        queue.post_after(3'600'000, [&] { ++cancelled_runs; });  // dropped at destruction
        // Needed before the scope ends: destruction drops work that is not yet due, and the 1 ms
        // job could be lost that way.
        EXPECT_TRUE(delayed.wait_for_at_least(1));
        // Posted right before the queue is destroyed, so the count of 100 holds only if the
        // destructor runs the backlog before joining.
        for (int i = 0; i < 100; ++i) queue.post([&] { ++finished; });
    }
    EXPECT_EQ(finished.load(), 100);
    EXPECT_EQ(cancelled_runs.load(), 0);
}

TEST(ConcurrentQueue, SixtyFourBlockingJobsRunAtTheSameTime) {
    ConcurrentQueue queue("app.tavik.keyboard.cloud");
    Gauge arrived;
    std::atomic<int> released{0};
    const auto until = std::chrono::steady_clock::now() + kDeadline;  // one deadline for all: a broken pool fails once
    for (int i = 0; i < 64; ++i) {
        queue.post([&] {
            arrived.add(1);
            // Each job blocks until all 64 are inside at once.
            if (arrived.wait_for_at_least(64, until)) ++released;
        });
    }
    queue.drain();
    // A job counts as released only if it saw all 64 inside, so a pool that ran fewer at a time
    // would leave jobs waiting until the deadline and miss the count.
    EXPECT_EQ(released.load(), 64);
    EXPECT_EQ(arrived.peak, 64);
}

// Twelve jobs stop at a closed gate. Four must get in together, and since each holds its place
// until the gate opens, a fifth would push the peak to 5.
TEST(ConcurrentQueue, NeverRunsMoreThanItsLimitAndFinishesTheRest) {
    ConcurrentQueue queue("test.limited", 4);
    Gauge running;
    std::mutex gate_m;
    std::condition_variable gate_cv;
    bool open = false;
    std::atomic<int> done{0};
    for (int i = 0; i < 12; ++i) {
        queue.post([&] {
            running.add(1);
            {
                std::unique_lock l(gate_m);
                // Timed so that a job cannot block for ever if the gate never opens.
                gate_cv.wait_for(l, kDeadline, [&] { return open; });
            }
            running.add(-1);
            ++done;
        });
    }
    ASSERT_TRUE(running.wait_for_at_least(4));
    EXPECT_EQ(queue.thread_count(), 4);
    {
        // The flag changes under the gate's mutex; otherwise a job could test it, miss the
        // notification and then sleep through it.
        std::lock_guard l(gate_m);
        open = true;
    }
    gate_cv.notify_all();
    queue.drain();
    EXPECT_EQ(done.load(), 12);
    EXPECT_EQ(running.peak, 4);
}

TEST(ConcurrentQueue, IdleWorkersEndAndNewWorkStartsAgain) {
    ConcurrentQueue queue("test.idle");
    // With no idle time allowed, a worker may end as soon as it runs out of work, which is the
    // case the second post has to cope with.
    queue.set_idle_timeout(0ms);
    Gauge ran;
    queue.post([&] { ran.add(1); });
    ASSERT_TRUE(ran.wait_for_at_least(1));
    queue.drain();
    queue.post([&] { ran.add(1); });  // joins the worker that ended, starts another
    ASSERT_TRUE(ran.wait_for_at_least(2));
    Gauge delayed;
    queue.post_after(0, [&] { delayed.add(1); });
    EXPECT_TRUE(delayed.wait_for_at_least(1));
}

TEST(RunLoop, RunsPostedThenDueWorkUntilQuit) {
    RunLoop loop;
    std::vector<std::string> ran;
    loop.post([&] { ran.push_back("posted"); });
    Cancellable cancelled = loop.post_after(0, [&] { ran.push_back("cancelled"); });
    cancelled.cancel();
    loop.post_after(1, [&] {
        ran.push_back("delayed");
        loop.quit();
    });
    SerialQueue queue("test.loop");
    queue.post([&] { loop.post([&] { ran.push_back("from queue"); }); });
    // Makes sure the queue's job has already posted to the loop before run() starts, so that post
    // cannot arrive after the delayed job quits the loop.
    queue.drain();
    loop.run();
    ASSERT_EQ(ran.size(), 3u);
    EXPECT_EQ(ran.back(), "delayed");
    EXPECT_EQ(std::count(ran.begin(), ran.end(), "cancelled"), 0);
}

TEST(ThreadName, ShortensToFifteenBytesKeepingTheDistinctTail) {
    struct Case { std::string in, out; };
    // The third case keeps two components because "voice.segments" is 14 bytes, while
    // "tavik.voice.segments" would be 20. "voice-clips.purge" is 17, so only "purge" remains. The
    // name ending in a dot is 13 bytes and passes unchanged.
    for (const Case& c : std::vector<Case>{
             {"TavikKey.audio", "TavikKey.audio"},
             {"app.tavik.voice.segment-writer", "segment-writer"},
             {"app.tavik.voice.segments", "voice.segments"},
             {"app.tavik.keyboard.cloud", "keyboard.cloud"},
             {"app.tavik.tracelog", "tavik.tracelog"},
             {"app.tavik.voice-clips.purge", "purge"},
             {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmno"},
             {"语音语音语音", "语音语音语"},            // 18 bytes: whole characters only
             {"x.语音语音语音", "语音语音语"},
             {"trailing.dot.", "trailing.dot."},
         }) {
        EXPECT_EQ(ThreadName::shorten(c.in), c.out) << c.in;
        EXPECT_LE(ThreadName::shorten(c.in).size(), ThreadName::kMaxBytes);
    }
}

}  // namespace
}  // namespace tavik::os::dispatch
