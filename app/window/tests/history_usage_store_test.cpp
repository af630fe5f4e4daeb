// The history and usage reader: reads happen on its queue only, and stale results are dropped.
#include "app/pages/history/history_usage_store.h"
#include "app/testing/fake_account_model.h"
#include "app/testing/fake_voice_controller.h"
#include "app/testing/held_queue.h"
#include "os/dispatch/manual_executor.h"

#include <gtest/gtest.h>

namespace tavik::app {
namespace {

class HistoryUsageStoreTest : public ::testing::Test {
protected:
    HistoryUsageStoreTest() : scoped(main) {
        account.setSignedIn("u1");
        store = std::make_unique<HistoryUsageStore>(
            account, &voice, queue, HistoryUsageStore::Options{[this](std::int64_t now) {
                ++reads;
                HistoryUsageStoreInterface::Snapshot s;
                s.history.resize(static_cast<std::size_t>(reads));  // tells the reads apart
                s.loadedAt = now;
                return s;
            },
                                                               [] { return std::int64_t{1000}; }});
    }

    os::dispatch::ManualExecutor main;
    os::dispatch::ScopedMainExecutor scoped;
    std::shared_ptr<HeldQueue> queue = std::make_shared<HeldQueue>();
    FakeAccountModel account;
    FakeVoiceController voice;
    int reads = 0;
    std::unique_ptr<HistoryUsageStore> store;
};

TEST_F(HistoryUsageStoreTest, ReadsOnlyOnItsQueueAndPublishesOnMain) {
    store->reload();
    main.run_pending();
    EXPECT_EQ(reads, 0);  // queue held: the main thread read nothing
    EXPECT_EQ(*store->snapshot(), nullptr);
    queue->runAll();
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(*store->snapshot(), nullptr);  // lands on the main executor
    main.run_pending();
    ASSERT_NE(*store->snapshot(), nullptr);
    EXPECT_EQ((*store->snapshot())->userId, "u1");
    EXPECT_EQ((*store->snapshot())->loadedAt, 1000);
}

TEST_F(HistoryUsageStoreTest, StaleResultsAreDropped) {
    // An older generation: only the latest read lands.
    store->reload();
    store->reload();
    queue->runAll();
    main.run_pending();
    ASSERT_NE(*store->snapshot(), nullptr);
    EXPECT_EQ((*store->snapshot())->history.size(), 2u);

    // Read for a user who signed out meanwhile: dropped, and the old snapshot is gone too.
    store->reload();
    queue->runAll();
    account.setSignedIn(std::nullopt);
    main.run_pending();
    EXPECT_EQ(*store->snapshot(), nullptr);
    EXPECT_EQ(queue->size(), 0u);  // signed out: nothing to read

    // Another user signs in: read at once; the result of a user switched away from is dropped.
    account.setSignedIn("u2");
    EXPECT_EQ(queue->size(), 1u);
    queue->runAll();
    account.setSignedIn("u3");
    queue->runAll();
    main.run_pending();
    ASSERT_NE(*store->snapshot(), nullptr);
    EXPECT_EQ((*store->snapshot())->userId, "u3");
}

TEST_F(HistoryUsageStoreTest, AFinishedRoundReloadsAndAGoneStoreIsLeftAlone) {
    voice.setPhase(VoiceControllerInterface::Phase::listening());
    EXPECT_EQ(queue->size(), 0u);
    voice.setPhase(VoiceControllerInterface::Phase::done());
    EXPECT_EQ(queue->size(), 1u);
    queue->runAll();
    store.reset();
    main.run_pending();  // the landing finds no store
    EXPECT_EQ(reads, 1);
}

}  // namespace
}  // namespace tavik::app
