// The notice slot beside the capsule, the generation-guarded notice timer (on the manual
// executor's virtual time) and the engine-down decision.
#include "platform/keyboard/background_notice_slot.h"
#include "platform/keyboard/engine_down_recovery.h"
#include "platform/keyboard/notice_timer.h"

#include "os/dispatch/manual_executor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavik::platform {
namespace {

using Spot = BackgroundNoticeSlot::Spot;
using Placement = BackgroundNoticeSlot::Placement;

TEST(BackgroundNoticeSlot, PlacesBesideTheCapsuleAndStartsTheTimerOnce) {
    BackgroundNoticeSlot slot;
    EXPECT_EQ(slot.place(true, false), (Placement{Spot::none, false}));
    slot.post();
    // Only the first placement asks for a timer; placing again while it runs must not start a
    // second one.
    EXPECT_EQ(slot.place(true, false), (Placement{Spot::beside, true}));
    EXPECT_EQ(slot.place(true, false), (Placement{Spot::beside, false}));
    const auto g = slot.generation;
    EXPECT_TRUE(slot.expire(g));
    // Expiring clears the notice and moves the generation on, so the same timer cannot expire it
    // twice.
    EXPECT_EQ(slot, (BackgroundNoticeSlot{false, g + 1, false}));
    EXPECT_FALSE(slot.expire(slot.generation));  // nothing pending
}

// Hiding the capsule stops the timing but keeps the notice, which gets a fresh timer when it is
// placed again. The first timer's generation is then out of date and must not remove it.
TEST(BackgroundNoticeSlot, AnOldTimerDoesNothingAfterTheCapsuleHidAndCameBack) {
    BackgroundNoticeSlot slot;
    slot.post();
    ASSERT_TRUE(slot.place(true, false).startTimer);
    const auto first = slot.generation;
    EXPECT_EQ(slot.place(false, false), (Placement{Spot::waiting, false}));
    EXPECT_FALSE(slot.timing);
    EXPECT_EQ(slot.place(true, true), (Placement{Spot::waiting, false}));  // occupied
    ASSERT_TRUE(slot.place(true, false).startTimer);
    EXPECT_FALSE(slot.expire(first));
    EXPECT_TRUE(slot.pending);
    EXPECT_TRUE(slot.expire(slot.generation));
}

TEST(BackgroundNoticeSlot, ClearOnlyActsOnAPendingNotice) {
    BackgroundNoticeSlot slot;
    slot.clear();
    EXPECT_EQ(slot, BackgroundNoticeSlot{});
    slot.post();
    slot.clear();
    // Posting and clearing leave the generation at 2, so a timer holding an earlier number no
    // longer fits.
    EXPECT_EQ(slot, (BackgroundNoticeSlot{false, 2, false}));
}

class NoticeTimerTest : public ::testing::Test {
protected:
    NoticeTimer::Schedule schedule() {
        return [this](double seconds, std::function<void()> callback) {
            // The executor counts in milliseconds, so 2.0 seconds become 2000 and match the
            // advance() calls below.
            main_.post_after(std::llround(seconds * 1000), std::move(callback));
        };
    }
    os::dispatch::ManualExecutor main_;
    int dismissed_ = 0;
};

TEST_F(NoticeTimerTest, OnlyTheNewestRestartDismisses) {
    auto timer = NoticeTimer::make(schedule());
    timer->restart(2.0, [&] { dismissed_ += 1; });
    // The steps of 1 and 10 tell from the sum which dismissal ran.
    timer->restart(3.0, [&] { dismissed_ += 10; });
    // The first callback comes due here with generation 1, finds 2 and does nothing.
    main_.advance(2000);
    EXPECT_EQ(dismissed_, 0);
    main_.advance(1000);
    EXPECT_EQ(dismissed_, 10);
}

TEST_F(NoticeTimerTest, NoSecondsCancelsAndADeadTimerIsNotKeptAlive) {
    auto timer = NoticeTimer::make(schedule());
    timer->restart(1.0, [&] { ++dismissed_; });
    // Raises the generation to 2 without scheduling anything, which is enough to cancel the first
    // dismissal.
    timer->restart(std::nullopt, [&] { ++dismissed_; });
    EXPECT_EQ(timer->generation(), 2);
    main_.advance(5000);
    EXPECT_EQ(dismissed_, 0);

    timer->restart(1.0, [&] { ++dismissed_; });
    std::weak_ptr<NoticeTimer> weak = timer;
    // The scheduled callback holds only a weak pointer, so this was the last owner; when due, the
    // callback fails to lock and does not dismiss.
    timer.reset();
    EXPECT_TRUE(weak.expired());
    main_.advance(5000);
    EXPECT_EQ(dismissed_, 0);
}

// The picked language changes only the log line. A fallback equal to the current language is
// logged but gives no switch, and a missing one is logged with a placeholder.
TEST(EngineDownRecovery, SwitchesOnlyToAnotherLanguageAndAlwaysNamesTheFallback) {
    struct Case {
        const char* current;
        std::optional<std::string> picked, fallback, switchTo;
        const char* line;
    };
    const Case cases[] = {
        {"ja", "ko", "en", "en", "打字引擎不在：点了 ko，改用 en"},
        {"ja", std::nullopt, "ja", std::nullopt, "打字引擎不在：停在 ja，改用 ja"},
        {"ja", std::nullopt, std::nullopt, std::nullopt, "打字引擎不在：停在 ja，改用 （无可用语种）"},
    };
    for (const auto& c : cases) {
        EngineDownRecovery r(c.current, c.picked, c.fallback);
        EXPECT_EQ(r.switchTo, c.switchTo);
        EXPECT_EQ(r.logLine, c.line);
    }
    EXPECT_EQ(EngineDownRecovery::noticeSeconds, 5.0);
}

}  // namespace
}  // namespace tavik::platform
