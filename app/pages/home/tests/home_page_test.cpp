// The home page offscreen: nudge, tip and no banner; a dismissal under reduce motion and with
// motion (on a hand-driven animation clock); "未设置" in the hint row; the hero's keycaps, pressed
// button and capsule timer; the right column's rows, chevron and clicks; a page
// made over a loaded store shows entries and figures at once; the twelve and the link; no row's
// text under its controls, hovered or not (an Arabic row among them); PNGs at the page areas of
// 1080 × 720 and 900 × 600 windows, light and dark.
#include "app/pages/home/home_page.h"

#include "app/kit/appearance.h"
#include "app/kit/buttons.h"
#include "app/kit/keycap.h"
#include "app/kit/motion.h"
#include "app/kit/typography.h"
#include "app/pages/history/history_feed.h"
#include "app/pages/history/history_row.h"
#include "app/pages/home/home_hero.h"
#include "app/pages/home/home_panels.h"
#include "app/pages/kit/page_kit.h"
#include "app/kit/spaced_label.h"
#include "app/testing/fake_account_model.h"
#include "app/testing/fake_app_model.h"
#include "app/testing/fake_history_save_model.h"
#include "app/testing/fake_history_usage_store.h"
#include "app/testing/paper_feed_services.h"
#include "os/dispatch/manual_executor.h"
#include "os/pasteboard/pasteboard.h"
#include "testing/qt/qt_fixture.h"

#include <QAnimationDriver>
#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>

#include <cstdlib>
#include <filesystem>

namespace tavik::app {
namespace {

using platform::InputHistory;
namespace qt = testing::qt;

// Wednesday 2025-03-12 15:00 in Shanghai (the fixture's zone).
constexpr std::int64_t kNow = 1741762800000;

// TAVIK_PNG_DIR wins whenever it is set, even to an empty string; only an unset variable falls
// back to a folder under the system's temporary directory.
std::filesystem::path pngDir() {
    if (const char* dir = std::getenv("TAVIK_PNG_DIR")) return dir;
    return std::filesystem::temp_directory_path() / "tavik-home-png";
}

// Takes the 216 left and 34 top where the window places its page, plus 10 on the far sides, off
// the window's size: 1080 × 720 leaves 854 × 676, and 900 × 600 leaves 674 × 556.
QSize pageFor(int windowWidth, int windowHeight) { return {windowWidth - 216 - 10, windowHeight - 34 - 10}; }

// Builds the signed-in user's data, newest entry first, cycling through five texts, so entry 1 is
// the Arabic one. Entries lie five hours apart from 15:00: 0 to 3 fall on Wednesday (15:00, 10:00,
// 05:00, 00:00), 4 to 7 on Tuesday and 8 to 12 on Monday. LoadedStoreShowsAtOnceEmptyNoteBefore
// relies on this order when it takes row 1 of day 0 as the right-to-left one.
HistoryUsageStoreInterface::Snapshot snapshot(std::size_t entries) {
    const char* texts[] = {"明天下午三点的会改到四点，记得带上季度报表。",
                           "هل يمكنك إرسال الشرائح قبل الاجتماع؟ سأراجعها الليلة وأرسل لك ملاحظاتي صباحا",
                           "好的，没问题，我晚点回复你。", "Could you send me the slides before the meeting?",
                           "帮我写一封请假邮件。"};
    HistoryUsageStoreInterface::Snapshot s;
    s.userId = "u1";
    for (std::size_t i = 0; i < entries; ++i) {
        InputHistory::Entry e;
        e.id = "e" + std::to_string(i);
        e.result = texts[i % std::size(texts)];
        e.createdAt = kNow - std::int64_t(i) * 5 * 3600 * 1000;
        s.history.push_back(e);
    }
    // RightColumn works its figures out from these values: the 600 seconds are the 10 minutes
    // subtracted from 12345 / 45. No week counts are set, so every voice action counts as unused
    // and the compose tip comes first.
    s.summary.weekVoiceChars = 12345;
    s.summary.weekVoiceSeconds = 600;
    s.summary.streak = 6;
    return s;
}

// Sends a press and a release straight to `w`, which handles both before this returns. Qt does no
// hit testing here, so `w` gets the events even where a child covers the point. The release names
// no held button, as after a real click.
void click(QWidget* w, QPoint at) {
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// Searches the whole subtree, hidden labels included, but not `root` itself.
QStringList labelTexts(QWidget* root) {
    QStringList out;
    for (auto* l : root->findChildren<QLabel*>()) out << l->text();
    return out;
}

// Qt's animations on a clock that moves only when the test says, in 16 ms frames.
class HandAnimations final : public QAnimationDriver {
public:
    // Installing replaces Qt's own animation timing for the process until the destructor
    // uninstalls it. Make one before the page whose animations it drives, so that it is in place
    // when they start and outlives them.
    HandAnimations() { install(); }
    ~HandAnimations() override { uninstall(); }
    // Moves time in whole frames, rounding up: 48 ms is three frames, and 1000 ms is 63 frames or
    // 1008 ms.
    void run(qint64 ms) {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();  // animations start through queued calls
        for (qint64 t = 0; t < ms; t += 16) {
            // The time must move before advance(), because the animations read elapsed() while
            // they are being advanced.
            now_ += 16;
            advance();
        }
    }
    qint64 elapsed() const override { return now_; }

private:
    qint64 now_ = 0;
};

// Shares one set of fakes and one hand-driven executor between the test and its page. A page
// refers to these members, so tests keep it in a local that dies before the fixture does.
class HomePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("LC_ALL", "en_US.UTF-8", 1);
        // The same id as the snapshot's userId, so the store's entries belong to the signed-in
        // account.
        account.setSignedIn("u1");
        app.setAccount(account);
        app.setHistorySaves(saves);
    }
    void TearDown() override { unsetenv("LC_ALL"); }
    // Returns a page that is sized but not shown, so a test can look at it before its first show.
    // `main` serves as both executor and clock, so posted and delayed work waits until the test
    // runs it.
    std::unique_ptr<HomePage> makePage(QSize size = pageFor(1080, 720)) {
        HomePage::Options options;
        // Counts the request and drops the completion callback, so a refresh starts but does not
        // report back.
        options.refresh = [this](std::int64_t, const os::locale::Calendar&, std::function<void(bool)>) { ++refreshes; };
        options.flushSoon = [] {};
        options.main = &main;
        options.clock = &main;
        options.localeId = "en_US";
        options.pasteboard = &pasteboard;
        options.feed = paperFeedServices();
        auto page = std::make_unique<HomePage>(app, store, defaults, [this](MainPage p) { opened.push_back(p); },
                                               std::move(options));
        page->resize(size);
        return page;
    }
    // Starts at kNow, which makes the snapshot's first entry exactly current.
    os::dispatch::ManualExecutor main{kNow};
    // Declared after `main` because it refers to it; members are destroyed in reverse, so the
    // scope ends while the executor still exists.
    os::dispatch::ScopedMainExecutor scopedMain{main};
    FakeAccountModel account;
    FakeHistorySaveModel saves;
    FakeAppModel app;
    FakeHistoryUsageStore store;
    os::pasteboard::FakePasteboard pasteboard;
    // Shared with the page, so a test can read back what a dismissal stored.
    std::shared_ptr<os::defaults::MemoryDefaults> defaults = std::make_shared<os::defaults::MemoryDefaults>();
    std::vector<MainPage::Case> opened;
    int refreshes = 0;
};

// Takes one page through its three states in turn: the nudge while setup is incomplete, then the
// three tips, then no banner once all are dismissed.
TEST_F(HomePageTest, NudgeTipAndNone) {
    app.setReady(false);
    app.setStatusLine("还没登录，先登录一下");
    store.setSnapshot(snapshot(13));
    auto page = makePage();
    page->show();
    ASSERT_TRUE(page->banner());
    EXPECT_TRUE(labelTexts(page->banner()).contains(QStringLiteral("还差一步就能用语音")));
    EXPECT_TRUE(labelTexts(page->banner()).contains(QStringLiteral("还没登录，先登录一下")));
    auto* button = page->banner()->findChild<HeroButton*>();
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), QStringLiteral("继续设置…"));
    button->click();
    EXPECT_EQ(app.calls().back(), "openSetup");
    for (auto [w, h] : {std::pair{1080, 720}, std::pair{900, 600}}) {
        page->resize(pageFor(w, h));
        qt::captureLightAndDark(*page, pngDir(), "home-nudge-" + std::to_string(w));
        EXPECT_TRUE(qt::textFits(*page));
        // Beside its texts at 1080; in a narrower window the button goes under them, the title on one line.
        HeroBanner* banner = page->banner();
        // The wide page must keep the button beside the texts and the narrow one must stack it, so
        // the expected value is simply whether the window is under 1080.
        EXPECT_EQ(banner->stacksAt(banner->width()), w < 1080) << w;
        auto* title = banner->findChild<SpacedLabel*>("HeroTitle");
        ASSERT_TRUE(title);
        EXPECT_EQ(title->lines(title->width()).size(), 1) << w;
        // Both positions are mapped into the banner before they are compared, since the title and
        // the button may sit in different parents.
        const int titleBottom = title->mapTo(banner, QPoint(0, title->height())).y();
        if (w < 1080) { EXPECT_GT(button->mapTo(banner, QPoint(0, 0)).y(), titleBottom); }
        // The history block's background stands on the banner's and the greeting's edges, as far
        // from the right column as the banner.
        const auto span = [&](const QWidget* widget) {
            const int left = widget->mapTo(page.get(), QPoint(0, 0)).x();
            return std::pair(left, left + widget->width());
        };
        // Compares left and right edges as a pair in page coordinates, so a shift and a change of
        // width both fail.
        const auto block = span(page->historyScroll());
        EXPECT_EQ(block, span(banner)) << w;
        EXPECT_EQ(block.first, span(page->greetingLabel()).first) << w;
        EXPECT_EQ(span(page->rightColumn()).first - block.second, HomePage::trailingSide) << w;
    }

    app.setReady(true);
    // No events run between this call and the checks, so the page has to replace the nudge with
    // the tip within the call.
    app.announceChange();
    ASSERT_TRUE(page->banner());
    EXPECT_TRUE(labelTexts(page->banner())
                    .contains(QString::fromStdString("本周还没用过「" + VoiceAction(VoiceAction::compose).title() + "」")));
    EXPECT_FALSE(page->banner()->findChildren<HeroKeycap*>().isEmpty());
    auto* dismiss = page->banner()->findChild<HeroDismissButton*>();
    ASSERT_TRUE(dismiss);
    EXPECT_EQ(dismiss->toolTip(), QStringLiteral("不再提示"));
    for (auto [w, h] : {std::pair{1080, 720}, std::pair{900, 600}}) {
        page->resize(pageFor(w, h));
        qt::captureLightAndDark(*page, pngDir(), "home-tip-" + std::to_string(w));
        EXPECT_TRUE(qt::textFits(*page));
    }

    // Reduce motion (the fixture's): each dismissal swaps or removes the banner at once.
    ASSERT_TRUE(kit::reduceMotion());
    dismiss->click();
    EXPECT_EQ(*page->model().hero()->tip, VoiceAction::rewrite);
    // The button is looked up again for each click, because the dismissal replaced the banner that
    // held the former one.
    page->banner()->findChild<HeroDismissButton*>()->click();
    page->banner()->findChild<HeroDismissButton*>()->click();
    EXPECT_EQ(page->banner(), nullptr);
    // Beyond banner() being null, no banner widget may remain in the page: with motion reduced,
    // none is left behind fading out.
    EXPECT_TRUE(page->findChildren<HeroBanner*>().isEmpty());
    // Names are appended in the order they were dismissed, which is also the order in which the
    // tips were offered.
    EXPECT_EQ(defaults->string(home::dismissedTipsKey), "compose,rewrite,translate");
    for (auto [w, h] : {std::pair{1080, 720}, std::pair{900, 600}}) {
        page->resize(pageFor(w, h));
        qt::captureLightAndDark(*page, pngDir(), "home-none-" + std::to_string(w));
        EXPECT_TRUE(qt::textFits(*page));
    }
}

TEST_F(HomePageTest, ADismissalMovesTheTipsWithTheirTransition) {
    // Declared before the page, so the driver is installed when the first animation starts and is
    // uninstalled after the page is gone.
    HandAnimations animations;
    // Reduce motion is a process-wide setting that the fixture leaves on; the end of the test
    // turns it on again for the tests that follow.
    kit::setReduceMotion(false);
    store.setSnapshot(snapshot(3));
    auto page = makePage();
    page->show();
    // The first tip is simply there.
    ASSERT_TRUE(page->banner());
    EXPECT_EQ(page->bannerShown(), 1);
    EXPECT_EQ(page->banner()->graphicsEffect(), nullptr);

    // The next one enters faded and a little smaller, then stands as it is.
    page->banner()->findChild<HeroDismissButton*>()->click();
    ASSERT_TRUE(page->banner());
    EXPECT_EQ(*page->model().hero()->tip, VoiceAction::rewrite);
    // Exactly 0, because the clock has not moved since the click: the new banner is in place but
    // its transition is still at its start.
    EXPECT_EQ(page->bannerShown(), 0);
    EXPECT_NE(page->banner()->graphicsEffect(), nullptr);
    // Three frames land inside the transition, so the value must lie strictly between its ends.
    animations.run(48);
    EXPECT_GT(page->bannerShown(), 0);
    EXPECT_LT(page->bannerShown(), 1);
    // Far longer than the transition needs. At rest the graphics effect must be gone too, not
    // merely set to full opacity.
    animations.run(1000);
    EXPECT_EQ(page->bannerShown(), 1);
    EXPECT_EQ(page->banner()->graphicsEffect(), nullptr);

    // The last one leaves the same way, its room closing, and is gone.
    page->banner()->findChild<HeroDismissButton*>()->click();
    // Lets the third tip finish entering, so that `room` below is a resting height and not one
    // taken mid-transition.
    animations.run(1000);
    const int room = page->banner()->parentWidget()->height();
    EXPECT_EQ(room, page->banner()->height());
    page->banner()->findChild<HeroDismissButton*>()->click();
    // banner() is already null while the old widget still plays its exit, so the leaving banner
    // has to be found among the page's children.
    EXPECT_EQ(page->banner(), nullptr);
    ASSERT_EQ(page->findChildren<HeroBanner*>().size(), 1);
    HeroBanner* leaving = page->findChildren<HeroBanner*>()[0];
    EXPECT_NE(leaving->graphicsEffect(), nullptr);
    animations.run(48);
    // Handles events posted during the frames, such as layout requests, before the heights are
    // read.
    QApplication::processEvents();
    EXPECT_LT(leaving->parentWidget()->height(), room);
    EXPECT_EQ(leaving->height(), room);  // cut, not squeezed
    animations.run(1000);
    // Qt holds back deleteLater() until control returns to an event loop, and this test runs none,
    // so the pending deletions are delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(page->findChildren<HeroBanner*>().isEmpty());

    // Setup going incomplete brings the nudge without a transition.
    app.setReady(false);
    app.announceChange();
    ASSERT_TRUE(page->banner());
    // Already 1 with no frame run, which shows that the nudge skipped the transition although
    // motion is allowed here.
    EXPECT_EQ(page->bannerShown(), 1);
    EXPECT_EQ(page->banner()->graphicsEffect(), nullptr);
    kit::setReduceMotion(true);
}

TEST_F(HomePageTest, HintRowShowsUnsetWithoutADictateShortcut) {
    ShortcutBindings bindings = ShortcutStore::defaultBindings();
    bindings.erase(VoiceAction::dictate);
    app.setShortcuts(bindings);
    store.setSnapshot(snapshot(3));
    auto page = makePage();
    page->show();
    EXPECT_TRUE(page->hintCaps()->isVisible());
    // The hint area stays visible without a binding: it holds no keycap and shows a text label in
    // their place.
    EXPECT_TRUE(page->hintCaps()->keycaps().empty());
    EXPECT_TRUE(labelTexts(page->hintCaps()).contains(QStringLiteral("未设置")));
    EXPECT_GT(page->hintLabel()->x(), page->hintCaps()->x() + page->hintCaps()->width());
    qt::captureLightAndDark(*page, pngDir(), "home-dictate-unset");
    EXPECT_TRUE(qt::textFits(*page));

    // The page must pick the binding up within this call, since no events run before the next
    // check.
    app.setShortcuts(ShortcutStore::defaultBindings());
    EXPECT_TRUE(page->hintCaps()->isVisible());
    EXPECT_EQ(page->hintCaps()->keycaps().size(), 1u);
}

TEST_F(HomePageTest, HeroParts) {
    HeroKeycap one(QStringLiteral("K"));
    EXPECT_EQ(one.sizeHint(), QSize(26, 26));
    HeroKeycap wide(QStringLiteral("Space"));
    // Text advances are fractional; rounding up keeps the last letter from being cut. The keycap
    // adds 18 to that width, while a single letter stays a 26 × 26 square.
    const int text = int(std::ceil(QFontMetricsF(kit::font(11, QFont::DemiBold)).horizontalAdvance("Space")));
    EXPECT_EQ(wide.sizeHint(), QSize(text + 18, 26));

    HeroButton button(QStringLiteral("继续设置…"));
    EXPECT_EQ(button.sizeHint().height(), 32);
    // Sets the pressed state directly, so the opacity is checked without any mouse event or click.
    button.setDown(true);
    EXPECT_DOUBLE_EQ(button.opacity(), 0.8);
    button.setDown(false);
    EXPECT_DOUBLE_EQ(button.opacity(), 1.0);

    // The timer runs only while listening with motion allowed.
    HeroCapsule reduced(true);
    EXPECT_FALSE(reduced.animating());
    kit::setReduceMotion(false);
    // A second capsule, built after motion is allowed; then setLive(false) alone must stop its
    // timer.
    HeroCapsule live(true);
    EXPECT_TRUE(live.animating());
    live.setLive(false);
    EXPECT_FALSE(live.animating());
    kit::setReduceMotion(true);
    EXPECT_EQ(live.size(), QSize(84, 48));
}

TEST_F(HomePageTest, ListeningDrivesTheCapsule) {
    kit::setReduceMotion(false);
    auto page = makePage();
    // Makes the nudge the banner under test. Its capsule has to follow the voice phase, moving
    // while listening and standing still once transcribing begins.
    app.setReady(false);
    app.announceChange();
    page->show();
    ASSERT_TRUE(page->banner());
    EXPECT_FALSE(page->banner()->capsule()->animating());
    app.voice().setPhase(VoiceControllerInterface::Phase::listening());
    EXPECT_TRUE(page->banner()->capsule()->animating());
    app.voice().setPhase(VoiceControllerInterface::Phase::transcribing());
    EXPECT_FALSE(page->banner()->capsule()->animating());
    kit::setReduceMotion(true);
}

TEST_F(HomePageTest, RightColumn) {
    ShortcutBindings bindings = ShortcutStore::defaultBindings();
    bindings.erase(VoiceAction::translate);
    app.setShortcuts(bindings);
    store.setSnapshot(snapshot(3));
    auto page = makePage();
    page->show();
    EXPECT_EQ(page->rightColumn()->width(), HomePage::rightWidth + 28);
    ShortcutsPanel* panel = page->shortcutsPanel();
    // An unbound action keeps its row: translate, the last of the four, shows the unset label
    // where its keycaps would be.
    ASSERT_EQ(panel->rowCount(), 4);
    EXPECT_TRUE(labelTexts(panel->capsOf(3)).contains(QStringLiteral("未设置")));
    EXPECT_FALSE(panel->capsOf(0)->keycaps().empty());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(panel->row(i)->height(), 38);
    // Opens settings, the first entry in `opened`; the list is checked at the end of the test,
    // after the two clicks on the card. The practise button goes to the onboarding instead.
    panel->changeButton()->click();
    panel->practiseButton()->click();
    ASSERT_EQ(app.onboarding().shows().size(), 1u);
    EXPECT_EQ(app.onboarding().shows()[0], (FakeOnboarding::Show{OnboardingStep::dictate, false}));

    StatsPanel* stats = page->statsPanel();
    EXPECT_EQ(stats->charsCell()->valueLabel()->text(), QStringLiteral("12,345"));
    EXPECT_EQ(stats->minutesCell()->valueLabel()->text(), QStringLiteral("264"));  // 12345 / 45 − 10 = 264.3
    EXPECT_EQ(stats->streakCell()->valueLabel()->text(), QStringLiteral("6"));
    EXPECT_EQ(stats->toolTip(), QStringLiteral("查看全部数据"));
    EXPECT_DOUBLE_EQ(stats->chevronOpacity(), 0.45);
    // The offscreen test has no real pointer, so hover is driven by sending the enter and leave
    // events directly.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), stats->mapToGlobal(QPointF(10, 10)));
    QApplication::sendEvent(stats, &enter);
    EXPECT_DOUBLE_EQ(stats->chevronOpacity(), 1.0);
    qt::captureLightAndDark(*page->rightColumn(), pngDir(), "home-right-hover");
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(stats, &leave);
    EXPECT_DOUBLE_EQ(stats->chevronOpacity(), 0.45);
    // Over a figure's label, the bottom corner: the whole card opens the insights page.
    click(stats, stats->streakCell()->valueLabel()->mapTo(stats, QPoint(2, 2)));
    click(stats, QPoint(stats->width() - 3, stats->height() - 3));
    EXPECT_EQ(opened, (std::vector<MainPage::Case>{MainPage::settings, MainPage::insights, MainPage::insights}));
}

TEST_F(HomePageTest, TheFiguresCardFollowsAnAppearanceSwitchWhileShown) {
    // Shown in light, hovered and not, then switched: drawn as a card built in the new appearance.
    for (bool hovering : {false, true}) {
        // Set on each pass, because the pass before ended in dark.
        kit::MacAppearance::apply(kit::MacAppearance::light);
        StatsPanel shown([] {});
        shown.setFigures("12,345", "264", "6");
        shown.setHovering(hovering);
        shown.resize(HomePage::rightWidth, shown.sizeHint().height());
        shown.show();
        // Lets the card paint in light first, so that a colour kept from that paint would show up
        // as a difference after the switch.
        QApplication::processEvents();
        kit::MacAppearance::apply(kit::MacAppearance::dark);
        QApplication::processEvents();
        StatsPanel fresh([] {});
        fresh.setFigures("12,345", "264", "6");
        fresh.setHovering(hovering);
        // The two images can only be equal if both cards have the same size.
        fresh.resize(shown.size());
        fresh.show();
        QApplication::processEvents();
        EXPECT_EQ(shown.grab().toImage(), fresh.grab().toImage()) << "hovering " << hovering;
    }
    kit::MacAppearance::apply(kit::MacAppearance::light);
}

TEST_F(HomePageTest, LoadedStoreShowsAtOnceEmptyNoteBefore) {
    // Nothing read yet: the empty note, and no file work here (the store is the test's).
    auto early = makePage();
    early->show();
    EXPECT_FALSE(early->showsFeed());
    EXPECT_EQ(early->emptyNote()->textLabel()->text(), QStringLiteral("还没有记录。按快捷键说一句试试。"));
    // Making and showing the page asks for one reload of the store and one refresh, not one per
    // resize or repaint.
    EXPECT_EQ(store.reloads(), 1);
    EXPECT_EQ(refreshes, 1);
    for (auto [w, h] : {std::pair{1080, 720}, std::pair{900, 600}}) {
        early->resize(pageFor(w, h));
        qt::captureLightAndDark(*early, pngDir(), "home-empty-" + std::to_string(w));
        EXPECT_TRUE(qt::textFits(*early));
    }
    // Removes the first page before the store changes, so that just one page follows the new
    // snapshot.
    early.reset();

    // Read before the switch: entries and figures on the first frame, nothing left to run.
    store.setSnapshot(snapshot(12));
    auto page = makePage();
    EXPECT_TRUE(page->showsFeed());
    EXPECT_EQ(page->statsPanel()->charsCell()->valueLabel()->text(), QStringLiteral("12,345"));
    // With no posted or delayed work waiting, the feed and figures checked above were filled in
    // while the page was being made.
    EXPECT_EQ(main.pending_count() + main.delayed_count(), 0u);
    page->show();
    // Builds the rows before they are counted, so that the total does not depend on how much of
    // the feed has been laid out.
    page->feed()->buildAll();
    std::size_t rows = 0;
    for (int d = 0; d < page->feed()->dayCount(); ++d) rows += page->feed()->rowsOf(d).size();
    EXPECT_EQ(rows, 12u);
    EXPECT_FALSE(page->allHistoryButton()->isVisible());

    // Changes the store under a page already on show: the thirteenth entry adds no row but brings
    // the link to the full history.
    store.setSnapshot(snapshot(13));
    page->feed()->buildAll();
    rows = 0;
    for (int d = 0; d < page->feed()->dayCount(); ++d) rows += page->feed()->rowsOf(d).size();
    EXPECT_EQ(rows, 12u);
    // The rows draw with the app's style: a style sheet anywhere above them would put each of their
    // widgets under a style that keeps rules of its own per widget, memory growing with the rows.
    for (const QWidget* w : page->feed()->findChildren<QWidget*>())
        ASSERT_EQ(w->style(), QApplication::style()) << w->metaObject()->className();
    ASSERT_TRUE(page->allHistoryButton()->isVisible());
    EXPECT_EQ(page->allHistoryButton()->text(), QStringLiteral("全部历史"));
    page->allHistoryButton()->click();
    EXPECT_EQ(opened, std::vector<MainPage::Case>{MainPage::history});
    for (auto [w, h] : {std::pair{1080, 720}, std::pair{900, 600}}) {
        page->resize(pageFor(w, h));
        qt::captureLightAndDark(*page, pngDir(), "home-feed-" + std::to_string(w));
        EXPECT_TRUE(qt::textFits(*page));
        EXPECT_EQ(page->rightColumn()->width(), HomePage::rightWidth + 28);
        // The text runs the row's width but for the band beside the controls, shown or not: no
        // letter of any row lies under them, and hovering changes no line.
        HistoryRow* row = page->feed()->rowsOf(0).at(0);
        // Copied by value, so it can be compared with the label's geometry after the hovering
        // below.
        const QRect text = row->resultLabel()->geometry();
        EXPECT_GE(text.width(), w == 900 ? 220 : 400) << w;
        for (int d = 0; d < page->feed()->dayCount(); ++d) {
            for (HistoryRow* each : page->feed()->rowsOf(d)) {
                SCOPED_TRACE(each->resultLabel()->text().toStdString());
                QLabel* label = each->resultLabel();
                // The label's picture before hovering is the baseline: an equal picture afterwards
                // means that no word moved to another line.
                const QImage plain = qt::drawnAlone(*label);
                each->setHovering(true);
                ASSERT_TRUE(each->controls());
                // The controls' position is in the row's coordinates, while the picture is in the
                // label's, so the rectangle is mapped over before looking for ink inside it.
                const QRect controls(label->mapFrom(each, each->controls()->pos()), each->controls()->size());
                const QImage hovered = qt::drawnAlone(*label);
                EXPECT_FALSE(qt::inkWithin(hovered, controls)) << w;
                EXPECT_EQ(hovered, plain) << w;
                each->setHovering(false);
            }
        }
        row->setHovering(true);
        HistoryRow* arabic = page->feed()->rowsOf(0).at(1);  // right to left
        arabic->setHovering(true);
        qt::captureLightAndDark(*page, pngDir(), "home-feed-" + std::to_string(w) + "-hovered");
        arabic->setHovering(false);
        // Checked while this row is still hovered, so showing the controls must not have resized
        // its text.
        EXPECT_EQ(row->resultLabel()->geometry(), text) << w;
        EXPECT_TRUE(qt::textFits(*page));
        row->setHovering(false);
    }
}

}  // namespace
}  // namespace tavik::app
