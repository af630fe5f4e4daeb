// The insights page offscreen: the scaffold and note before use, the dashboard after a refresh,
// the row/grid and scroll forms by size, the 1280 column, the heatmap inside its card at the
// minimum window, pixel probes in both appearances, tooltips and PNGs. Sizes are those of the
// page area: the window less the 216 sidebar, the 34 top bar and the 10 inset.
#include "app/pages/insights/insights_cards.h"
#include "app/pages/insights/insights_page.h"
#include "app/pages/kit/page_kit.h"
#include "app/testing/fake_history_usage_store.h"
#include "os/dispatch/manual_executor.h"
#include "testing/qt/qt_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include <cstdlib>
#include <filesystem>

namespace tavik::app {
namespace {

using platform::DesignTokens;
using platform::UsageStats;
namespace qt = testing::qt;

// Wednesday 2025-03-12 15:00 in Shanghai (the fixture's zone); zh_CN starts weeks on Monday.
constexpr std::int64_t kNow = 1741762800000;

// A 1080 × 720 window leaves a page of 854 × 676.
QSize pageFor(int windowWidth, int windowHeight) { return {windowWidth - 216 - 10, windowHeight - 34 - 10}; }

// Fills in the voice kind only; callers add other kinds to the day afterwards.
UsageStats::Day day(std::int64_t count, std::int64_t chars, std::int64_t seconds = 0) {
    UsageStats::Day d;
    d.counts["voice"] = count;
    d.chars["voice"] = chars;
    d.voiceSeconds = seconds;
    return d;
}

// Another device's usage: a few weeks of days, today the busiest.
UsageStats::Book fullBook() {
    UsageStats::Book book;
    const char* keys[] = {"2025-03-12", "2025-03-11", "2025-03-10", "2025-03-07", "2025-03-06", "2025-03-01",
                          "2025-02-20", "2025-02-14", "2025-01-30", "2024-12-24", "2024-11-11", "2024-10-01"};
    // Each older day has three quarters of the one before, in whole numbers: 1200, 900, 675, 506
    // and so on. This spreads the days over the heat levels and keeps today on top.
    std::int64_t chars = 1200;
    for (const char* k : keys) {
        book.days[k] = day(3, chars, chars / 4);
        chars = chars * 3 / 4;
    }
    // The other kinds add to the day's total: 900 + 80 = 980 on the 11th and 675 + 40 = 715 on the
    // 10th, both still below today's 1200.
    book.days["2025-03-11"].counts["translate"] = 2;
    book.days["2025-03-11"].chars["translate"] = 80;
    book.days["2025-03-10"].counts["write"] = 1;
    book.days["2025-03-10"].chars["write"] = 40;
    book.days["2025-03-09"] = day(0, 0);  // a record without use: a zero bar
    return book;
}

// The page's model reads only the book; the user and load time just complete the snapshot.
HistoryUsageStoreInterface::Snapshot snapshotOf(UsageStats::Book book) {
    HistoryUsageStoreInterface::Snapshot s;
    s.userId = "u1";
    s.book = std::move(book);
    s.loadedAt = kNow;
    return s;
}

// Set TAVIK_PNG_DIR to keep the images in a chosen place; otherwise they go under the system's
// temporary directory.
std::filesystem::path pngDir() {
    if (const char* dir = std::getenv("TAVIK_PNG_DIR")) return dir;
    return std::filesystem::temp_directory_path() / "tavik-insights-png";
}

class InsightsPageTest : public ::testing::Test {
protected:
    // Both must be set before a page is made, because the model builds its record in its
    // constructor when the store already has a snapshot, using this clock and the current
    // calendar.
    void SetUp() override {
        setenv("LC_ALL", "zh_CN.UTF-8", 1);
        clock.set_wall_ms(kNow);
    }
    void TearDown() override { unsetenv("LC_ALL"); }

    // The page keeps references to `store` and `clock`, so it must be destroyed before the
    // fixture; each test holds it in a local pointer for that reason.
    std::unique_ptr<InsightsPage> makePage() {
        return std::make_unique<InsightsPage>(
            store,
            [this](std::int64_t now, const os::locale::Calendar&, std::function<void(bool)> done) {
                // Stands in for the cloud: it notes the time asked for and parks the callback, so
                // a test decides when and how the answer comes. A later appearance overwrites
                // `pending`.
                refreshedAt.push_back(now);
                pending = std::move(done);
            },
            clock);
    }

    // Also used to resize a page already shown. `show()` then sends no new show event, so the
    // model does not appear again and no second refresh starts.
    void show(InsightsPage& page, QSize size) {
        page.resize(size);
        page.show();
        // A few rounds: the heatmap's measured width changes its height, which lays out again.
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
    }

    os::dispatch::ManualExecutor clock;
    FakeHistoryUsageStore store;
    std::vector<std::int64_t> refreshedAt;
    std::function<void(bool)> pending;
};

TEST_F(InsightsPageTest, HeadingAloneUntilTheBookThenNoteThenDashboardAfterRefresh) {
    auto page = makePage();
    // The store has no snapshot yet, and the model ignores a null one, so there is no record.
    EXPECT_FALSE(page->model().insights().has_value());
    EXPECT_FALSE(page->showsDashboard());
    // `isVisibleTo` asks whether the note would show if the page did; `isVisible` would be false
    // anyway, as the page is not on screen yet.
    EXPECT_FALSE(page->emptyNote()->isVisibleTo(page.get()));
    EXPECT_EQ(page->scaffold()->heading()->titleLabel()->text(), "数据");

    show(*page, pageFor(1080, 720));
    // One appearance causes one reload and one refresh, the latter stamped with the fixture's
    // clock.
    EXPECT_EQ(store.reloads(), 1);
    ASSERT_EQ(refreshedAt, std::vector<std::int64_t>{kNow});
    // An empty book is a record with no active days, which differs from no record: the scaffold
    // stays and its note appears.
    store.setSnapshot(snapshotOf({}));
    EXPECT_TRUE(page->emptyNote()->isVisibleTo(page.get()));
    EXPECT_EQ(page->emptyNote()->textLabel()->text(), "还没有数据。按快捷键说几句，这里就会有了。");
    EXPECT_FALSE(page->showsDashboard());
    EXPECT_TRUE(qt::textFits(*page));
    qt::captureLightAndDark(*page, pngDir(), "insights-empty-1080x720");

    // The cloud stored another device's rows: the store reads again and the dashboard replaces the note.
    pending(true);
    // The second reload comes from the callback, which finds both the model and this appearance
    // still alive.
    EXPECT_EQ(store.reloads(), 2);
    store.setSnapshot(snapshotOf(fullBook()));
    EXPECT_TRUE(page->showsDashboard());
    EXPECT_TRUE(page->isVisible());
    // The book has 13 days, but the 9th of March has no use and does not count.
    EXPECT_EQ(page->heatmapCard()->data().activeDays, 12);
}

TEST_F(InsightsPageTest, OfflineRefreshChangesNothingAndLateAnswersAreDropped) {
    // Set before the page is made, so the model gets the book while it is being built and the page
    // starts on the dashboard.
    store.setSnapshot(snapshotOf(fullBook()));
    auto page = makePage();
    show(*page, pageFor(1080, 720));
    // A copy, not a reference: a rebuild replaces the model's record in place, and a reference
    // would then compare it with itself.
    const Insights before = *page->model().insights();
    // With `false` the callback returns before its reload, so the count stays at the one made on
    // appearance.
    pending(false);
    EXPECT_EQ(store.reloads(), 1);
    EXPECT_EQ(*page->model().insights(), before);
    EXPECT_TRUE(page->showsDashboard());
    EXPECT_TRUE(page->findChildren<QLabel*>().size() > 0);  // no message label appears beyond the heading
    // The only labels that may be visible are the heading's title and detail, so a card that
    // showed its figures in a QLabel would fail here too.
    for (auto* label : page->findChildren<QLabel*>())
        if (label->isVisibleTo(page.get())) { EXPECT_TRUE(label->text() == "数据" || label->text().startsWith("统计跟着账号")); }

    // An answer after the page went away is dropped; the next appearance asks again.
    page->hide();
    // Hiding released the appearance token, so the callback finds it expired and does not reload.
    pending(true);
    EXPECT_EQ(store.reloads(), 1);
    page->show();
    // Showing again makes a new token and reloads at once, before any answer; the dropped one
    // added nothing.
    EXPECT_EQ(store.reloads(), 2);
    EXPECT_EQ(refreshedAt.size(), 2u);
    // The second appearance's callback. It captures the model as a bare pointer, so it has to test
    // its weak tokens before touching any member.
    auto answer = pending;
    page.reset();
    answer(true);  // the model is gone
    EXPECT_EQ(store.reloads(), 2);
}

TEST_F(InsightsPageTest, LayoutFormsBySize) {
    store.setSnapshot(snapshotOf(fullBook()));
    auto page = makePage();

    show(*page, pageFor(1080, 720));
    // The page is 854 wide; less the column's padding of 40 on each side that leaves 774, under
    // the 848 a row needs.
    EXPECT_FALSE(page->summary()->inRow());
    EXPECT_EQ(page->speedCard()->y(), page->savedCard()->y());
    EXPECT_GT(page->totalCard()->y(), page->savedCard()->y());
    auto* bar = page->dashboard()->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);  // too low for the dashboard: it scrolls
    // The hidden bar still keeps its range, which is why `maximum()` can tell whether the content
    // overflows.
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(page->dashboard()->horizontalScrollBar()->isVisible());
    // The daily card is the stretching item of the column; with no height to spare it stays at its
    // minimum.
    EXPECT_EQ(page->dailyCard()->height(), DailyCard::minimumHeight);

    show(*page, pageFor(1200, 720));
    // Now 974 - 80 = 894 is enough for a row. Less three gaps of 16, each card gets about 211
    // points.
    EXPECT_TRUE(page->summary()->inRow());
    EXPECT_EQ(page->totalCard()->y(), page->savedCard()->y());
    EXPECT_GE(page->weekCard()->width(), 200);

    show(*page, pageFor(2000, 1400));
    // The page is 1774 wide, so the column stops at its cap and the rest stays empty on its right.
    EXPECT_EQ(page->column()->width(), 1280);
    EXPECT_EQ(page->column()->mapTo(page.get(), QPoint(0, 0)).x(), 0);
    EXPECT_EQ(page->dashboard()->verticalScrollBar()->maximum(), 0);  // full height: the daily card grows
    EXPECT_GT(page->dailyCard()->height(), DailyCard::minimumHeight);

    // The smallest form: a page of 674 × 556, where the two bottom cards share 594 points less
    // their gap of 16.
    show(*page, pageFor(900, 600));
    auto* heat = page->heatmapCard();
    EXPECT_GE(heat->width(), HeatmapCard::minimumWidth);
    EXPECT_EQ(heat->side(), 8);
    // The card's rectangle less an inset of 20 on each side; each of the 26 × 7 squares must lie
    // fully within it.
    const QRectF inside = QRectF(heat->rect()).adjusted(20, 20, -20, -20);
    for (int c = 0; c < 26; ++c)
        for (int r = 0; r < 7; ++r) EXPECT_TRUE(inside.contains(heat->squareRect(c, r))) << c << "," << r;
    // `geometry()` is relative to the column, the card's parent, so the limit is the column's
    // width less its right padding.
    EXPECT_LE(heat->geometry().right(), page->column()->width() - 40);
}

// Uses widget coordinates as image pixels, which holds at a device pixel ratio of 1.
QColor probe(const QImage& card, QPointF at) { return card.pixelColor(at.toPoint()); }

// The colour that results from painting `pair` at `opacity` over an opaque `under`: each channel
// is c × opacity + under × (1 - opacity). At opacity 0.32, 68 percent of the ground shows through.
QColor token(const kit::Pair& pair, double opacity, const QColor& under) {
    const QColor c = kit::color(pair);
    return QColor::fromRgbF(c.redF() * opacity + under.redF() * (1 - opacity), c.greenF() * opacity + under.greenF() * (1 - opacity),
                            c.blueF() * opacity + under.blueF() * (1 - opacity));
}

// Allows a difference of 3 per channel for rounding in blending and painting; alpha is not
// compared.
bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 && std::abs(a.blue() - b.blue()) <= 3;
}

TEST_F(InsightsPageTest, BarsAndSquaresInTokenColoursLightAndDark) {
    store.setSnapshot(snapshotOf(fullBook()));
    auto page = makePage();
    show(*page, pageFor(1280, 800));
    for (auto appearance : {kit::MacAppearance::light, kit::MacAppearance::dark}) {
        kit::MacAppearance::apply(appearance);
        // Lets the cards react to the new appearance before they are grabbed.
        QApplication::processEvents();
        auto& daily = *page->dailyCard();
        const auto bars = daily.barRects();
        ASSERT_EQ(bars.size(), 30u);
        const auto& data = daily.data().daily;
        const QImage dailyImage = daily.grab().toImage();
        // The 30 days end today, the 12th, so index 29 is today, 28 the 11th and 26 the 9th.
        EXPECT_EQ(data[29].chars, 1200);
        EXPECT_EQ(data[26].chars, 0);  // the 9th: a record without use
        EXPECT_TRUE(near(probe(dailyImage, bars[29].center()), kit::color(DesignTokens::Color::macAccentText)));
        EXPECT_TRUE(near(probe(dailyImage, bars[28].center()), kit::color(DesignTokens::Color::macAccent)));
        // An empty day still has a low stub, so its centre shows the stub's tone rather than the
        // ground.
        EXPECT_TRUE(near(probe(dailyImage, bars[26].center()), kit::color(DesignTokens::Color::macCard)));

        auto& heat = *page->heatmapCard();
        const QColor raised = kit::color(DesignTokens::Color::macRaised);
        const auto& cells = heat.data().cells;
        const QImage heatImage = heat.grab().toImage();
        // Today (Wednesday, row 2 of the last column) is the busiest: level 4.
        EXPECT_EQ(cells[25][2], 4);
        EXPECT_TRUE(near(probe(heatImage, heat.squareRect(25, 2).center()), kit::color(DesignTokens::Color::macAccentText)));
        for (int c = 0; c < 26; ++c)
            for (int r = 0; r < 7; ++r) {
                const QColor seen = probe(heatImage, heat.squareRect(c, r).center());
                const auto level = cells[c][r];
                // An absent level equals none of the numbers below, so such a square keeps the
                // card's ground colour.
                QColor want = raised;  // a day to come is not painted
                if (level == 0) want = kit::color(DesignTokens::Color::macCard);
                if (level == 1) want = token(DesignTokens::Color::macAccent, 0.32, raised);
                if (level == 2) want = token(DesignTokens::Color::macAccent, 0.55, raised);
                if (level == 3) want = token(DesignTokens::Color::macAccent, 0.8, raised);
                if (level == 4) want = kit::color(DesignTokens::Color::macAccentText);
                EXPECT_TRUE(near(seen, want)) << c << "," << r << " level " << level.value_or(-1);
            }
    }
    // The appearance is shared by the whole process, so it is put back for the tests that follow.
    kit::MacAppearance::apply(kit::MacAppearance::light);
}

TEST_F(InsightsPageTest, TooltipsAndAccessibility) {
    store.setSnapshot(snapshotOf(fullBook()));
    auto page = makePage();
    show(*page, pageFor(1280, 800));
    auto& daily = *page->dailyCard();
    const auto bars = daily.barRects();
    EXPECT_EQ(daily.toolTipText(bars[29].center()), "3月12日 · 1,200 字");
    // A point in the card's corner, outside the bars, has no tooltip.
    EXPECT_EQ(daily.toolTipText(QPointF(1, 1)), "");
    auto& week = *page->weekCard();
    const auto weekBars = week.barRects();
    ASSERT_EQ(weekBars.size(), 7u);
    // The week starts on Monday the 10th, and its total covers all kinds: 675 voice + 40 write =
    // 715.
    EXPECT_EQ(week.toolTipText(weekBars[0].center()), "3月10日 · 715 字");
    // Sunday is still to come, yet its stub answers with 0.
    EXPECT_EQ(week.toolTipText(weekBars[6].center()), "3月16日 · 0 字");

    auto& heat = *page->heatmapCard();
    EXPECT_EQ(heat.accessibleName(), "最近半年的使用情况");
    // Use on the 10th, 11th and 12th makes 3 in a row, ended by the empty 9th. The 6th and 7th
    // make only 2, so the longest run is also 3.
    EXPECT_EQ(heat.accessibleDescription(), "连续 3 天，最长 3 天");
    // The squares are painted, not child widgets, so the card's own name and description must
    // carry the accessible text.
    EXPECT_TRUE(heat.findChildren<QWidget*>().isEmpty());
    EXPECT_TRUE(page->savedCard()->helpButton() != nullptr);
    EXPECT_EQ(page->savedCard()->helpButton()->topic().id, "insights-saved");
}

TEST_F(InsightsPageTest, Pngs) {
    for (auto [w, h] : {std::pair{1080, 720}, std::pair{1280, 800}, std::pair{900, 600}}) {
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        // The store is shared by all rounds, so the empty book must replace the full one of the
        // round before.
        store.setSnapshot(snapshotOf({}));
        auto empty = makePage();
        show(*empty, pageFor(w, h));
        EXPECT_TRUE(qt::textFits(*empty)) << size;
        EXPECT_EQ(qt::captureLightAndDark(*empty, pngDir(), "insights-empty-" + size).size(), 2u);

        // The `empty` page is still alive and observes the same store, so it turns to its
        // dashboard as well; its images are already taken by then.
        store.setSnapshot(snapshotOf(fullBook()));
        auto full = makePage();
        show(*full, pageFor(w, h));
        EXPECT_TRUE(qt::textFits(*full)) << size;
        EXPECT_EQ(qt::captureLightAndDark(*full, pngDir(), "insights-full-" + size).size(), 2u);
        // The whole dashboard, scrolled or not.
        QWidget* content = full->dashboard()->widget();
        // Grabbing the content widget instead of the page also renders the part outside the
        // viewport.
        const QImage all = content->grab().toImage();
        all.save(QString::fromStdString((pngDir() / ("insights-full-" + size + "-whole.png")).string()));
    }
}

}  // namespace
}  // namespace tavik::app
