// The render scheduler on the manual executor: one turn of the loop is one run_pending().
#include "platform/keyboard/render_scheduler.h"

#include "os/dispatch/manual_executor.h"

#include <gtest/gtest.h>

#include <thread>

namespace tavik::platform {
namespace {

class RenderSchedulerTest : public ::testing::Test {
protected:
    std::shared_ptr<RenderScheduler> make() {
        return RenderScheduler::make([this] { return visible_; },
                                     [this] {
                                         ++draws_;
                                         // Lets a test act in the middle of a draw. The count is
                                         // raised first, so the hook sees the number of the draw
                                         // it is in.
                                         if (onDraw_) onDraw_();
                                     });
    }
    os::dispatch::ManualExecutor main_;
    // Makes main_executor() lead to main_, so it is declared after it and goes away before it.
    os::dispatch::ScopedMainExecutor installed_{main_};
    bool visible_ = true;
    int draws_ = 0;
    std::function<void()> onDraw_;
};

TEST_F(RenderSchedulerTest, TenQueuesInOneTurnGiveOneDraw) {
    auto s = make();
    // The first call posts the block and the other nine return because queued_ is set.
    for (int i = 0; i < 10; ++i) s->queue();
    EXPECT_EQ(main_.pending_count(), 1u);
    EXPECT_EQ(draws_, 0);
    main_.run_pending();
    EXPECT_EQ(draws_, 1);
    EXPECT_FALSE(s->queued());
}

TEST_F(RenderSchedulerTest, AQueueWhileDrawingGivesOneMoreDrawNextTurn) {
    auto s = make();
    onDraw_ = [&] {
        // Limited to the first draw, or every draw would ask for another without end.
        if (draws_ == 1) {
            s->queue();
            s->queue();
            s->renderNow();  // a nested render only marks dirty
        }
    };
    s->queue();
    // Two blocks run: the first draw, and the one posted when that draw ended with dirty_ set.
    ASSERT_EQ(main_.run_pending(), 2u);  // the draw's queue posts the next turn's block
    EXPECT_EQ(draws_, 2);
    // Only the two queue() calls count; the nested renderNow() sets dirty_ without raising the
    // counter.
    EXPECT_EQ(s->changesWhileDrawing(), 2);
    EXPECT_FALSE(s->dirty());
    EXPECT_FALSE(s->rendering());
}

TEST_F(RenderSchedulerTest, AnInvisibleViewDropsTheRequest) {
    auto s = make();
    visible_ = false;
    s->queue();
    main_.run_pending();
    EXPECT_EQ(draws_, 0);
    // The request is dropped, not kept for later, so showing the view again needs its own queue().
    EXPECT_FALSE(s->queued());
    visible_ = true;
    s->queue();
    main_.run_pending();
    EXPECT_EQ(draws_, 1);
    visible_ = false;
    s->renderNow();  // regardless of visibility
    EXPECT_EQ(draws_, 2);
}

TEST_F(RenderSchedulerTest, FlushDrawsAPendingRequestNow) {
    auto s = make();
    // With nothing queued, flush() draws nothing.
    s->flush();
    EXPECT_EQ(draws_, 0);
    s->queue();
    s->flush();
    EXPECT_EQ(draws_, 1);
    // The block posted by queue() still runs, but flush() has cleared the flag, so there is no
    // second draw.
    main_.run_pending();
    EXPECT_EQ(draws_, 1);
}

TEST_F(RenderSchedulerTest, StopDropsThePendingDrawAndTheStream) {
    os::observe::Signal<int> changes;
    auto s = make();
    s->start(changes);
    changes.emit(1);
    changes.emit(2);
    // Two changes in one turn share one block.
    EXPECT_EQ(main_.pending_count(), 1u);
    s->stop();
    // The block is still there after stop() and runs without drawing.
    main_.run_pending();
    EXPECT_EQ(draws_, 0);
    changes.emit(3);
    // The subscription has ended, so a new change posts nothing.
    EXPECT_EQ(main_.pending_count(), 0u);
    EXPECT_EQ(changes.connection_count(), 0u);
}

TEST_F(RenderSchedulerTest, TheStreamDoesNotKeepTheSchedulerAlive) {
    os::observe::Signal<> changes;
    auto s = make();
    s->start(changes);
    s->queue();
    std::weak_ptr<RenderScheduler> weak = s;
    s.reset();
    // Neither the subscription nor the posted block owns the scheduler, so it dies while both are
    // still outstanding.
    EXPECT_TRUE(weak.expired());
    changes.emit();
    main_.run_pending();  // the pending block finds it gone
    EXPECT_EQ(draws_, 0);
}

TEST_F(RenderSchedulerTest, ABlockRunOffTheMainThreadEndsTheProcess) {
    // The scheduler belongs to the thread that made it, so running its block on another one aborts
    // before drawing. The expected text is matched against what fatal() prints to stderr.
    EXPECT_DEATH(
        {
            auto s = make();
            s->queue();
            std::thread([&] { main_.run_pending(); }).join();
        },
        "RenderScheduler: scheduled redraw ran off the main thread");
}

}  // namespace
}  // namespace tavik::platform
