// The home page's model on the manual executor: the greeting by the clock, figures from the store
// at once or after the first read, the count-up in virtual time, the 12/13 cut, the load's
// upload and refresh with its guards, the hero's content and bars, the shortcut rows.
#include "app/pages/home/home_page_model.h"

#include "app/testing/fake_account_model.h"
#include "app/testing/fake_app_model.h"
#include "app/testing/fake_history_usage_store.h"
#include "os/dispatch/manual_executor.h"

#include <gtest/gtest.h>

namespace tavik::app {
namespace {

using platform::UsageStats;
using Phase = VoiceControllerInterface::Phase;

// Ids run e0, e1, … in list order, so a test can tell which end of the history was cut. The user
// matches the one the fixture signs in.
HistoryUsageStoreInterface::Snapshot snapshot(std::size_t entries, std::int64_t chars, std::int64_t seconds = 0,
                                              std::int64_t streak = 0) {
    HistoryUsageStoreInterface::Snapshot s;
    s.userId = "u1";
    for (std::size_t i = 0; i < entries; ++i) {
        platform::InputHistory::Entry e;
        e.id = "e" + std::to_string(i);
        e.result = "第 " + std::to_string(i) + " 句";
        s.history.push_back(e);
    }
    s.summary.weekVoiceChars = chars;
    s.summary.weekVoiceSeconds = seconds;
    s.summary.streak = streak;
    return s;
}

// The models made here hold references to the fixture's members, and their callbacks capture its
// address. The fixture therefore has to outlive them and stay in place, which is why the tests
// declare it first.
struct Fixture {
    os::dispatch::ManualExecutor main;
    FakeAccountModel account;
    FakeAppModel app;
    FakeHistoryUsageStore store;
    std::shared_ptr<os::defaults::MemoryDefaults> defaults = std::make_shared<os::defaults::MemoryDefaults>();
    int flushes = 0;
    // Answers wait here until a test calls them, so it can choose whether one arrives while the
    // page shows, after it went or after the model is gone.
    std::vector<std::function<void(bool)>> refreshes;
    bool reduce = false;

    Fixture() {
        // Signed in before any model exists, so a later sign-in as "u2" is a change of user and
        // not the first one.
        account.setSignedIn("u1");
        app.setAccount(account);
    }

    std::unique_ptr<HomePageModel> make() {
        // `main` is both executor and clock: advancing it moves the time the count-up measures and
        // runs the frames that fall due, in step.
        return std::make_unique<HomePageModel>(HomePageModel::Services{
            .app = app,
            .store = store,
            .defaults = defaults,
            .main = main,
            .clock = main,
            .refresh = [this](std::int64_t, const os::locale::Calendar&,
                              std::function<void(bool)> done) { refreshes.push_back(std::move(done)); },
            .flushSoon = [this] { ++flushes; },
            .reduceMotion = [this] { return reduce; },
            .calendar = [] { return *os::locale::Calendar::make("Asia/Shanghai", os::locale::Weekday::monday); },
            .localeId = "en_US",
        });
    }
};

TEST(HomePageModel, GreetingByTheClock) {
    // 2026-12-16 in Shanghai at the hour edges (epochs from a separate computation).
    const std::pair<std::int64_t, const char*> cases[] = {
        {1797368340000, "晚上好"}, {1797368400000, "早上好"}, {1797393540000, "早上好"},
        {1797393600000, "下午好"}, {1797415140000, "下午好"}, {1797415200000, "晚上好"}};
    Fixture f;
    auto model = f.make();
    // The pairs sit one minute apart around 5:00, 12:00 and 18:00. One model serves them all
    // because greeting() reads the clock on each call.
    for (auto [at, text] : cases) {
        f.main.set_wall_ms(at);
        EXPECT_EQ(model->greeting(), text) << at;
    }
}

TEST(HomePageModel, FiguresAtOnceWhenLoadedEmptyNoteBefore) {
    Fixture f;
    // Set before the model is made, so the constructor finds a finished read and has its figures
    // without any signal.
    f.store.setSnapshot(snapshot(3, 900, 600, 4));
    auto loaded = f.make();
    EXPECT_TRUE(loaded->loaded());
    EXPECT_EQ(loaded->entries().size(), 3u);
    EXPECT_EQ(loaded->shownFigures(), (home::Figures{900, 10, 4}));  // no zeros, no count
    EXPECT_FALSE(loaded->counting());

    Fixture g;
    auto early = g.make();
    EXPECT_FALSE(early->loaded());
    EXPECT_TRUE(early->showsEmptyNote());
    // The store's change alone reaches the model; appear() is not called.
    g.store.setSnapshot(snapshot(2, 67));
    EXPECT_FALSE(early->showsEmptyNote());
    EXPECT_EQ(early->shownFigures(), (home::Figures{67, 1, 0}));  // the first read jumps
    EXPECT_FALSE(early->counting());
}

TEST(HomePageModel, TwelveListedThirteenAddsTheLink) {
    Fixture f;
    auto model = f.make();
    // Nothing asks for a reload here either: each new snapshot replaces the list, so the second
    // one is cut afresh from 13.
    f.store.setSnapshot(snapshot(12, 0));
    EXPECT_EQ(model->entries().size(), 12u);
    EXPECT_FALSE(model->showsAll());
    f.store.setSnapshot(snapshot(13, 0));
    EXPECT_EQ(model->entries().size(), 12u);
    EXPECT_EQ(model->entries().front().id, "e0");
    EXPECT_EQ(model->entries().back().id, "e11");
    EXPECT_TRUE(model->showsAll());
}

TEST(HomePageModel, FigureCells) {
    const struct {
        // The same 600 seconds give 10 minutes for 900 characters but 0 for 90: slow speech must
        // not turn the saving negative. With no seconds, 67 characters give one whole minute.
        std::int64_t chars, seconds, minutes;
    } cases[] = {{900, 600, 10}, {90, 600, 0}, {67, 0, 1}};
    for (auto c : cases) {
        UsageStats::Summary s;
        s.weekVoiceChars = c.chars;
        s.weekVoiceSeconds = c.seconds;
        EXPECT_EQ(home::figuresOf(s).minutes, c.minutes) << c.chars << "/" << c.seconds;
    }
    Fixture f;
    // The comma comes from the fixture's "en_US", so the result does not depend on the machine's
    // locale.
    EXPECT_EQ(f.make()->figureText(12345), "12,345");
}

TEST(HomePageModel, NewFiguresCountUpUnlessMotionIsReduced) {
    for (bool reduce : {false, true}) {
        Fixture f;
        f.reduce = reduce;
        // In place before the model is made: a first read jumps to its figures, so only the second
        // snapshot can start a count.
        f.store.setSnapshot(snapshot(1, 100));
        auto model = f.make();
        int frames = 0;
        auto sub = model->figuresChanged.connect([&] { ++frames; });
        f.store.setSnapshot(snapshot(1, 1100));
        // The target moves at once in both runs; only the shown figures lag behind it.
        EXPECT_EQ(model->figures().chars, 1100);
        if (reduce) {
            EXPECT_EQ(model->shownFigures().chars, 1100);
            EXPECT_FALSE(model->counting());
            // Reduced motion must not merely hide the count: no frame may be scheduled at all.
            EXPECT_EQ(f.main.delayed_count(), 0u);
            continue;
        }
        EXPECT_TRUE(model->counting());
        // Counting starts from the value on screen, not from zero, and no frame has run yet.
        EXPECT_EQ(model->shownFigures().chars, 100);
        f.main.advance(HomePageModel::frameMs * 8);  // 128 of 500 ms: 1 − (1 − 0.256)³ ≈ 0.588 of the way
        // That is about 688 on the way from 100 to 1100; the tolerance of 2 leaves room for
        // rounding to whole figures.
        EXPECT_NEAR(double(model->shownFigures().chars), 100 + 1000 * 0.588, 2);
        // The clock now stands at 628 ms, past the end, so this also checks that the count stops
        // at the target and does not overshoot.
        f.main.advance(HomePageModel::countUpMs);
        EXPECT_EQ(model->shownFigures().chars, 1100);
        EXPECT_FALSE(model->counting());
        EXPECT_EQ(f.main.delayed_count(), 0u);  // no frames once there
        // 500 ms at 16 ms a frame is a little over 31 frames; the bound is looser so that it only
        // proves a gradual count.
        EXPECT_GE(frames, 20);
        // A model gone mid-count leaves a frame that does nothing.
        f.store.setSnapshot(snapshot(1, 2000));
        model.reset();
        f.main.advance(HomePageModel::countUpMs);
    }
}

TEST(HomePageModel, LoadUploadsRefreshesAndReadsAgainOnlyWhileShown) {
    Fixture f;
    auto model = f.make();
    model->appear();
    EXPECT_EQ(f.store.reloads(), 1);
    EXPECT_EQ(f.flushes, 1);
    ASSERT_EQ(f.refreshes.size(), 1u);
    // The same answer is called twice, first as not stored and then as stored, to show that the
    // flag alone decides about the second read.
    f.refreshes[0](false);
    EXPECT_EQ(f.store.reloads(), 1);  // nothing stored, nothing to read
    f.refreshes[0](true);
    EXPECT_EQ(f.store.reloads(), 2);

    // A finished round and a new user refresh the usage; the store reads again on its own.
    f.app.voice().setPhase(Phase::listening());
    // The start of a round asks for nothing; only its end does, which adds the second refresh.
    EXPECT_EQ(f.refreshes.size(), 1u);
    f.app.voice().setPhase(Phase::done());
    EXPECT_EQ(f.refreshes.size(), 2u);
    f.account.setSignedIn("u2");
    EXPECT_EQ(f.refreshes.size(), 3u);
    // Still 2: neither the finished round nor the new user makes the model read the store itself.
    EXPECT_EQ(f.store.reloads(), 2);
    model->load();  // the feed changed history
    EXPECT_EQ(f.store.reloads(), 3);

    model->disappear();
    // This answer belongs to the round finished while the page was showing. Leaving makes it void
    // even though it reports something stored.
    f.refreshes[1](true);
    EXPECT_EQ(f.store.reloads(), 3);  // answered after the page went
    model->appear();
    // Copied out first, so the answer can still be called once the model is destroyed.
    auto last = f.refreshes.back();
    model.reset();
    last(true);  // answered after the model went
    // The fourth read is the one from the second appear(); the late answer adds none.
    EXPECT_EQ(f.store.reloads(), 4);
}

TEST(HomePageModel, HeroFollowsReadinessTipsAndDismissal) {
    Fixture f;
    f.app.setReady(false);
    f.app.setStatusLine("还没登录");
    auto model = f.make();
    ASSERT_TRUE(model->hero());
    EXPECT_EQ(model->hero()->title, "还差一步就能用语音");
    EXPECT_EQ(model->hero()->detail, "还没登录");
    EXPECT_FALSE(model->hero()->tip);
    f.app.setStatusLine("没有麦克风权限");
    // The model works its banner out again on this announcement, so each change to the fake has to
    // be followed by one. The values set before make() needed none.
    f.app.announceChange();
    EXPECT_EQ(model->hero()->detail, "没有麦克风权限");
    model->continueSetup();
    EXPECT_EQ(f.app.calls().back(), "openSetup");

    f.app.setReady(true);
    f.app.announceChange();
    ASSERT_TRUE(model->hero() && model->hero()->tip);
    EXPECT_EQ(*model->hero()->tip, VoiceAction::compose);
    EXPECT_EQ(model->hero()->title, "本周还没用过「" + VoiceAction(VoiceAction::compose).title() + "」");
    EXPECT_TRUE(model->hero()->keys && !model->hero()->keys->empty());
    model->dismissTip(VoiceAction::compose);
    // The banner moves on at once, without an announcement from the app model.
    EXPECT_EQ(*model->hero()->tip, VoiceAction::rewrite);
    model->dismissTip(VoiceAction::rewrite);
    model->dismissTip(VoiceAction::translate);
    EXPECT_FALSE(model->hero());
    // Names are appended in the order of dismissal, and the stored text keeps that order.
    EXPECT_EQ(f.defaults->string(home::dismissedTipsKey), "compose,rewrite,translate");
    EXPECT_FALSE(f.make()->hero());  // kept across pages

    // A week's use of rewrite lands with a read and hides the compose tip too.
    Fixture g;
    // A second fixture brings its own empty defaults; with the first one's, all three tips would
    // already be dismissed.
    auto fresh = g.make();
    auto wrote = snapshot(0, 0);
    wrote.summary.weekCounts[UsageStats::Kind::write] = 1;
    g.store.setSnapshot(wrote);
    EXPECT_EQ(*fresh->hero()->tip, VoiceAction::translate);
}

TEST(HomePageModel, ListeningAndBars) {
    Fixture f;
    auto model = f.make();
    int changes = 0;
    auto sub = model->listeningChanged.connect([&] { ++changes; });
    f.app.voice().setPhase(Phase::listening());
    EXPECT_TRUE(model->listening());
    f.app.voice().setPhase(Phase::transcribing());
    EXPECT_FALSE(model->listening());
    // One signal for entering the listening phase and one for leaving it, although the round
    // itself goes on with transcribing.
    EXPECT_EQ(changes, 2);

    // The still form ignores the time, so 123 is arbitrary. The heights are the bases times 26,
    // such as 0.42 × 26 = 10.92, and all lie above the minimum of 6.
    const auto still = home::heroBarHeights(false, 123);
    const double expected[] = {10.92, 18.2, 26, 14.56};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(still[i], expected[i], 1e-9);
    // At t = 0.5: s = |sin(1.5 + 0.9 i)| × 0.4 + 0.6.
    const double s0 = std::abs(std::sin(1.5)) * 0.4 + 0.6;
    const double s2 = std::abs(std::sin(1.5 + 1.8)) * 0.4 + 0.6;
    // Bar 0 swings to about 0.999 of its still height, 10.91, and bar 2 to about 0.663, 17.24.
    // Their phases differ by 1.8, so a missing offset per bar would show.
    const auto moving = home::heroBarHeights(true, 0.5);
    EXPECT_NEAR(moving[0], std::max(6.0, 0.42 * 26 * s0), 1e-9);
    EXPECT_NEAR(moving[2], 26 * s2, 1e-9);
}

TEST(HomePageModel, FourShortcutRowsAlways) {
    Fixture f;
    ShortcutBindings bindings = ShortcutStore::defaultBindings();
    // Removed before the model is made. The row has to stay in third place with no keys, so the
    // order cannot come from the bindings.
    bindings.erase(VoiceAction::rewrite);
    f.app.setShortcuts(bindings);
    auto model = f.make();
    const auto rows = model->shortcutRows();
    ASSERT_EQ(rows.size(), 4u);
    const VoiceAction order[] = {VoiceAction::dictate, VoiceAction::compose, VoiceAction::rewrite, VoiceAction::translate};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(rows[i].action, order[i]);
    EXPECT_EQ(rows[1].icon, platform::TavikIcon::pen);
    EXPECT_TRUE(rows[0].keys);
    EXPECT_FALSE(rows[2].keys);  // unbound still has its row
}

}  // namespace
}  // namespace tavik::app
