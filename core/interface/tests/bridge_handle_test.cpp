// Object handles as the C entries see them: a stale handle (freed once too often, cloned after
// its last free) ends the process with the core's fatal message, for the engine's objects and the
// service's alike; live handles keep their contract under concurrent clones and frees.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "core/interface/abi/object_handle.h"
#include "core/interface/abi/tavik_core.h"
#include "core/service/response_sink.h"

namespace tavik::core::abi {
namespace {

std::uint64_t new_t9composer() {
    CallStatus status{};
    const std::uint64_t h = tavik_t9composer_new(&status);
    if (status.code != TAVIK_CALL_SUCCESS || h == 0) std::abort();
    return h;
}
std::uint64_t new_responsesink() { return handle_of(std::make_shared<ResponseSink>()); }

void free_t9(std::uint64_t h) {
    CallStatus status{};
    tavik_free_t9composer(h, &status);
}
std::uint64_t clone_t9(std::uint64_t h) {
    CallStatus status{};
    return tavik_clone_t9composer(h, &status);
}
void free_sink(std::uint64_t h) {
    CallStatus status{};
    tavik_free_responsesink(h, &status);
}
std::uint64_t clone_sink(std::uint64_t h) {
    CallStatus status{};
    return tavik_clone_responsesink(h, &status);
}

TEST(HandleDeathTest, StaleHandlesEndTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Kind {
        const char* name;
        std::uint64_t (*make)();
        void (*release)(std::uint64_t);
        std::uint64_t (*clone)(std::uint64_t);
    };
    for (const Kind& k : {Kind{"T9Composer", new_t9composer, free_t9, clone_t9},
                          Kind{"ResponseSink", new_responsesink, free_sink, clone_sink}}) {
        SCOPED_TRACE(k.name);
        EXPECT_DEATH(
            {
                const std::uint64_t h = k.make();
                k.release(h);
                k.release(h);
            },
            "TavikImeCore fatal: release of a released handle");
        EXPECT_DEATH(
            {
                const std::uint64_t h = k.make();
                k.release(k.clone(h));
                k.release(h);
                (void)k.clone(h);
            },
            "TavikImeCore fatal: clone of a released handle");
        // The freed cell taken again by a new object: the old handle still names nothing.
        EXPECT_DEATH(
            {
                const std::uint64_t h = k.make();
                k.release(h);
                const std::uint64_t again = k.make();
                if (again == h) std::abort();
                k.release(h);
            },
            "TavikImeCore fatal: release of a released handle");
    }
    EXPECT_DEATH(free_t9(0), "TavikImeCore fatal: handle 0 passed to the core");
    EXPECT_DEATH(free_t9(0x7FFFFFFF00000001u), "TavikImeCore fatal: unknown handle passed to the core");
    EXPECT_DEATH(free_sink(new_t9composer()), "TavikImeCore fatal: handle of another kind of object passed to the core");
}

TEST(HandleTest, ConcurrentClonesAndFreesDropEachObjectOnce) {
    // All threads clone and free one shared handle while each makes and frees handles of its own,
    // so cells are emptied and taken again under the clones.
    constexpr int kThreads = 6, kRounds = 500;
    auto shared_sink = std::make_shared<ResponseSink>();
    const std::uint64_t shared = handle_of(shared_sink);
    std::vector<std::weak_ptr<ResponseSink>> made(kThreads * kRounds);
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                if (clone_sink(shared) != shared) ++bad;
                auto sink = std::make_shared<ResponseSink>();
                made[t * kRounds + r] = sink;
                const std::uint64_t own = handle_of(std::move(sink));
                if (object_at<ResponseSink>(shared) != shared_sink) ++bad;
                free_sink(clone_sink(own));
                free_sink(own);
                free_sink(shared);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(bad, 0);
    for (const auto& w : made) EXPECT_TRUE(w.expired());
    EXPECT_EQ(reference_count<ResponseSink>(shared), 1u);
    EXPECT_EQ(shared_sink.use_count(), 2);
    free_sink(shared);
    EXPECT_EQ(shared_sink.use_count(), 1);
}

TEST(HandleTest, LiveHandlesAreDistinctAndTheLastFreeDropsTheObject) {
    auto sink = std::make_shared<ResponseSink>();
    std::set<std::uint64_t> seen;
    std::vector<std::uint64_t> live;
    for (int i = 0; i < 3000; ++i) {  // past one chunk of cells
        const std::uint64_t h = handle_of(sink);
        EXPECT_NE(h, 0u);
        EXPECT_TRUE(seen.insert(h).second);
        live.push_back(h);
        if (i % 3 == 0) {  // freed cells come back under new values
            free_sink(live.back());
            live.pop_back();
        }
    }
    EXPECT_EQ(sink.use_count(), 1 + static_cast<long>(live.size()));
    for (std::uint64_t h : live) {
        EXPECT_EQ(object_at<ResponseSink>(h), sink);
        free_sink(h);
    }
    EXPECT_EQ(sink.use_count(), 1);
}

}  // namespace
}  // namespace tavik::core::abi
