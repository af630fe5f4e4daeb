/*
 * Checks three behaviours of labelled mutexes: locks taken against a registered order are
 * reported, a violation or a relock ends the process with the label in its message, and contention
 * is reported before the wait. The order tests register a sequence of labels and then lock mutexes
 * that carry them. The handler and the hook are swapped in for one test and put back afterwards.
 * Registered orders are not undone, so the tests use different labels.
 */
#include "base/named_mutex.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tavik::base {
namespace {

// Collects violations instead of aborting, for one test.
class OrderViolations {
public:
    OrderViolations() {
        // The handler captures this, so the object must stay where it is while installed.
        previous_ = set_lock_order_handler([this](std::string_view taking, std::string_view held) {
            // Copied into owned strings, because the entries are read after the handler has
            // returned.
            seen.emplace_back(std::string(taking), std::string(held));
        });
    }
    // The destructor body runs before the members are destroyed, so the handler is replaced while
    // seen still exists.
    ~OrderViolations() { set_lock_order_handler(std::move(previous_)); }
    std::vector<std::pair<std::string, std::string>> seen;

private:
    LockOrderHandler previous_;
};

TEST(NamedMutex, LocksTakenAgainstTheRegisteredOrderAreReported) {
    if (!lock_order_checked()) GTEST_SKIP() << "the order is checked in debug builds";
    register_lock_order({"test outer", "test middle", "test inner"});
    NamedMutex outer("test outer"), middle("test middle"), inner("test inner"), other("test unrelated");
    // The list is not cleared between steps, so the expected sizes run 0, 1, 2, 3.
    OrderViolations v;
    {
        std::lock_guard a(outer);
        std::lock_guard b(inner);  // skipping a level is fine
        std::lock_guard c(other);  // no order names it
    }
    {
        std::lock_guard a(middle);
        std::lock_guard b(inner);
    }
    EXPECT_TRUE(v.seen.empty());
    {
        std::lock_guard a(inner);
        std::lock_guard b(outer);
    }
    ASSERT_EQ(v.seen.size(), 1u);
    // The label being taken comes first, the one already held second.
    EXPECT_EQ(v.seen[0], (std::pair<std::string, std::string>{"test outer", "test inner"}));
    // A second lock of the same label is out of order too.
    NamedMutex inner2("test inner");
    {
        std::lock_guard a(inner);
        std::lock_guard b(inner2);
    }
    EXPECT_EQ(v.seen.size(), 2u);
    // An order that contradicts a registered one is reported when registered.
    register_lock_order({"test inner", "test outer"});
    EXPECT_EQ(v.seen.size(), 3u);
}

TEST(NamedMutexDeathTest, OutOfOrderAbortsByDefault) {
    if (!lock_order_checked()) GTEST_SKIP() << "the order is checked in debug builds";
    register_lock_order({"death outer", "death inner"});
    // Called inside EXPECT_DEATH, so it runs in a child process and the abort does not end the
    // test run.
    auto inverted = [] {
        NamedMutex outer("death outer");
        NamedMutex inner("death inner");
        std::lock_guard a(inner);
        std::lock_guard b(outer);
    };
    EXPECT_DEATH(inverted(), "lock order: took \"death outer\" while holding \"death inner\"");
}

TEST(NamedMutexDeathTest, RelockingEndsTheProcessWithTheLabel) {
    // There is no lock_order_checked() guard here: a relock is expected to end the process in
    // every build.
    auto relock = [] {
        NamedMutex m("emoji 表");
        m.lock();
        m.lock();
    };
    EXPECT_DEATH(relock(), "emoji 表");
}

TEST(NamedMutex, ContentionHookReportsTheLabelBeforeWaiting) {
    NamedMutex m("test contended");
    std::promise<std::string> reported;
    // A promise can be set only once, so a second contention report would throw.
    auto previous = set_lock_contention_hook([&](std::string_view label) { reported.set_value(std::string(label)); });
    // Locked before the waiter starts, so the waiter is certain to find it taken.
    m.lock();
    EXPECT_TRUE(m.held_by_this_thread());
    std::thread waiter([&] {
        std::lock_guard g(m);
        EXPECT_TRUE(m.held_by_this_thread());
    });
    // The waiter reports before it blocks; only then is the lock released.
    EXPECT_EQ(reported.get_future().get(), "test contended");
    m.unlock();
    waiter.join();
    // The hook refers to the local promise, so it is replaced after the join and before the
    // promise goes away.
    set_lock_contention_hook(std::move(previous));
    EXPECT_FALSE(m.held_by_this_thread());
    EXPECT_TRUE(m.try_lock());
    m.unlock();
}

}  // namespace
}  // namespace tavik::base
