// The history page, feed and rows offscreen: header controls by mode, the empty notes, days and
// dividers of the framed and unframed feeds, lazy days, the rows in view first, select mode, the delete-all dialog closed
// by an account change, hover and copied rows, the row's accessible action, and PNGs.
#include "app/pages/history/history_page.h"
#include "app/pages/history/history_row.h"
#include "app/kit/appearance.h"
#include "app/kit/fields.h"
#include "app/kit/typography.h"
#include "app/pages/kit/page_kit.h"
#include "app/testing/fake_account_model.h"
#include "app/testing/fake_app_model.h"
#include "app/testing/fake_history_save_model.h"
#include "app/testing/fake_history_usage_store.h"
#include "app/testing/paper_feed_services.h"
#include "os/dispatch/clock.h"
#include "os/dispatch/manual_executor.h"
#include "os/pasteboard/pasteboard.h"
#include "testing/qt/qt_fixture.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>

#include <cstdlib>
#include <filesystem>

namespace tavik::app {
namespace {

using platform::InputHistory;
using Kind = InputHistory::Kind;
namespace qt = testing::qt;

// A fixed 86400000 ms. Where a zone changes its clocks, a step can land an hour off, so the hours
// in threeDays() stay between 8 and 20, well away from midnight.
constexpr std::int64_t kDay = 24 * 3600 * 1000;

// TAVIK_PNG_DIR chooses where the captures go; without it they land in the system's temporary
// directory.
std::filesystem::path pngDir() {
    if (const char* dir = std::getenv("TAVIK_PNG_DIR")) return dir;
    return std::filesystem::temp_directory_path() / "tavik-history-png";
}

// Rows built this turn rewrap over the next turns (and under a scroll bar that appears): let the
// layout settle before a capture.
void settle(QWidget& view) {
    // At least two turns, then more while some text is still clipped, ten at the most. Running out
    // is not reported here, so tests that depend on the result check textFits afterwards.
    for (int turn = 0; turn < 10 && (turn < 2 || !qt::clippedTexts(view).empty()); ++turn)
        QApplication::processEvents();
}

InputHistory::Entry entry(std::string id, std::string result, std::string source, std::int64_t at,
                          Kind kind = Kind::voice) {
    InputHistory::Entry e;
    e.id = std::move(id);
    e.kind = kind;
    e.result = std::move(result);
    e.source = std::move(source);
    e.createdAt = at;
    return e;
}

// Three days, newest first: today three entries, yesterday one, five days ago two.
std::vector<InputHistory::Entry> threeDays() {
    // Real time, because the pages under test take today from a clock as well. The entries are
    // placed from the start of the day, so early in the morning some lie ahead of now, but they
    // still belong to today.
    const std::int64_t now = os::dispatch::system_clock().wall_ms();
    const auto cal = os::locale::Calendar::current();
    const std::int64_t today = *cal.start_of_day(now);
    // The feed groups entries in the order given and does not sort them, so this order decides
    // which row an index means: in day 0, row 0 is t3 and row 1 is t2.
    return {
        entry("t3", "明天下午三点的会改到四点，记得带上季度报表。", "", today + 11 * 3600 * 1000),
        entry("t2", "Could you send me the slides before the meeting?", "会议前能把幻灯片发我吗？",
              today + 10 * 3600 * 1000, Kind::translate),
        entry("t1",
              "这周的进度：接口已经联调完毕，前端还差两个页面，预计周五可以提测。测试环境的数据库需要重新初始化，"
              "请运维同事帮忙处理一下，谢谢大家。",
              "这周进度接口联调完了前端差两个页面周五提测", today + 9 * 3600 * 1000, Kind::rewrite),
        entry("y1", "好的，没问题，我晚点回复你。", "", today - kDay + 20 * 3600 * 1000),
        entry("o2", "帮我写一封请假邮件。", "请假邮件", today - 5 * kDay + 15 * 3600 * 1000, Kind::compose),
        entry("o1", "收到，谢谢！", "他问周末加不加班", today - 5 * kDay + 8 * 3600 * 1000, Kind::reply),
    };
}

class HistoryPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Fixes the locale that dates and times are formatted with, whatever the machine uses.
        setenv("LC_ALL", "zh_CN.UTF-8", 1);
        account.setSignedIn("u1");
        // Done before any page exists: makePage() hands the page the app model only, and the
        // account and the saves reach it from there.
        app.setAccount(account);
        app.setHistorySaves(saves);
    }
    std::unique_ptr<HistoryPage> makePage() {
        // Every page comes from here with the same fakes. The callback only counts, so confirming
        // the delete-all dialog leaves the store's entries as they are.
        auto page = std::make_unique<HistoryPage>(app, store, nullptr, [this] { ++removed; }, &pasteboard,
                                                  paperFeedServices());
        page->resize(1000, 760);
        return page;
    }
    void load(std::vector<InputHistory::Entry> entries) {
        HistoryUsageStoreInterface::Snapshot s;
        s.userId = "u1";
        s.history = std::move(entries);
        store.setSnapshot(std::move(s));
    }
    void TearDown() override { unsetenv("LC_ALL"); }
    // Its time moves only by advance(), which no test here calls, so nothing timed on it comes due
    // during a capture.
    os::dispatch::ManualExecutor main;
    // Declared after the executor it refers to: members are destroyed in reverse order, so this
    // one goes while the executor still exists.
    os::dispatch::ScopedMainExecutor scopedMain{main};
    FakeAccountModel account;
    FakeHistorySaveModel saves;
    FakeAppModel app;
    FakeHistoryUsageStore store;
    os::pasteboard::FakePasteboard pasteboard;
    int removed = 0;
};

TEST_F(HistoryPageTest, EmptyNotesAndHeaderControls) {
    auto page = makePage();
    page->show();
    // Showing the page is what reads the store, once.
    EXPECT_EQ(store.reloads(), 1);
    EXPECT_FALSE(page->showsFeed());
    EXPECT_EQ(page->emptyNote()->textLabel()->text(), QStringLiteral("还没有记录。"));
    // With no entries there is nothing to select or delete, so both buttons are hidden.
    EXPECT_FALSE(page->selectButton()->isVisible());
    EXPECT_FALSE(page->clearButton()->isVisible());
    EXPECT_EQ(page->search()->width(), 190);
    settle(*page);
    qt::captureLightAndDark(*page, pngDir(), "history-empty");

    load(threeDays());
    // Now there are entries and the query matches none of them. The note changes to the one for a
    // failed search, and the two buttons appear because they depend on the history and not on what
    // is shown.
    page->search()->setText(QStringLiteral("找不到的字"));
    EXPECT_EQ(page->emptyNote()->textLabel()->text(), QStringLiteral("没有找到。"));
    EXPECT_TRUE(page->selectButton()->isVisible());
    EXPECT_TRUE(page->clearButton()->isVisible());
    settle(*page);
    qt::captureLightAndDark(*page, pngDir(), "history-no-match");
    EXPECT_TRUE(qt::textFits(*page));

    saves.setSaving(true);
    EXPECT_TRUE(page->progress()->isVisible());
}

TEST_F(HistoryPageTest, FramedDaysWithDividersAndSelectMode) {
    auto page = makePage();
    page->show();
    load(threeDays());
    ASSERT_TRUE(page->showsFeed());
    HistoryFeed* feed = page->feed();
    // Rows are built as they come near the view; without this the later days might have none to
    // look at.
    feed->buildAll();
    ASSERT_EQ(feed->dayCount(), 3);
    EXPECT_EQ(feed->headerOf(0)->firstText(), QStringLiteral("今天"));
    EXPECT_EQ(feed->headerOf(1)->firstText(), QStringLiteral("昨天"));
    // Five days ago is neither today nor yesterday, so its header has a date and no second text.
    EXPECT_TRUE(feed->headerOf(2)->secondText().isEmpty());
    // Dividers stand between rows only: three rows have two, a single row has none.
    EXPECT_EQ(feed->dividersOf(0), 2);
    EXPECT_EQ(feed->dividersOf(1), 0);
    EXPECT_EQ(feed->rowsOf(0).at(1)->originLabel()->text(), QStringLiteral("原文：会议前能把幻灯片发我吗？"));
    EXPECT_EQ(feed->rowsOf(0).at(1)->kindLabel()->text(), QStringLiteral("翻译"));
    // t3 is a voice entry without a source, so no kind label is made at all, not even an empty
    // one.
    EXPECT_EQ(feed->rowsOf(0).at(0)->kindLabel(), nullptr);
    EXPECT_EQ(feed->rowsOf(0).at(0)->timeLabel()->width(), HistoryRow::timeWidth);
    settle(*page);
    qt::captureLightAndDark(*page, pngDir(), "history-page");
    EXPECT_TRUE(qt::textFits(*page));

    page->selectButton()->click();
    // Entering select mode changes what a row holds, so rows are built again and fetched anew; a
    // row pointer taken before the click must not be used after it.
    feed->buildAll();
    HistoryRow* row = feed->rowsOf(0).at(0);
    // In select mode a row shows neither its controls nor the origin line.
    EXPECT_EQ(row->controls(), nullptr);
    EXPECT_EQ(row->originLabel(), nullptr);
    row->activated();
    QApplication::processEvents();
    // The pick may have rebuilt rows, so the next one is looked up again in place of reusing a
    // pointer.
    feed->buildAll();
    feed->rowsOf(2).at(0)->activated();
    QApplication::processEvents();
    // One pick is in the first day and one in the third; the button counts picks across days.
    EXPECT_EQ(page->saveButton()->text(), QStringLiteral("存到 Tavik（2）"));
    EXPECT_TRUE(page->saveButton()->isEnabled());
    feed->buildAll();
    settle(*page);
    qt::captureLightAndDark(*page, pngDir(), "history-select");
    EXPECT_TRUE(qt::textFits(*page));

    page->saveButton()->click();
    EXPECT_EQ(saves.calls(), std::vector<std::string>{"start 2"});
    // Starting the save also ends select mode, and with it the cancel button.
    EXPECT_FALSE(page->cancelButton()->isVisible());
}

TEST_F(HistoryPageTest, UnderAnEnglishSystemLocaleDatesAndTimesAreInChinese) {
    // LC_ALL overrides LC_TIME, which overrides LANG. Both must be gone for the English LANG set
    // below to count.
    unsetenv("LC_ALL");
    unsetenv("LC_TIME");
    const char* lang = std::getenv("LANG");
    // Copied at once, because setenv may invalidate the string getenv returned; afterwards the
    // pointer only tells whether LANG was set.
    const std::string savedLang = lang ? lang : "";
    setenv("LANG", "en_US.UTF-8", 1);
    auto page = makePage();
    page->show();
    load(threeDays());
    HistoryFeed* feed = page->feed();
    feed->buildAll();
    ASSERT_EQ(feed->dayCount(), 3);
    // One sample of each format: today's date beside the word, the date of an older day, and the
    // time of an entry at 11:00.
    QStringList shown = {feed->headerOf(0)->secondText(), feed->headerOf(2)->firstText(),
                         feed->rowsOf(0).at(0)->timeLabel()->text()};
    for (const QString& text : shown) {
        EXPECT_FALSE(text.isEmpty());
        EXPECT_FALSE(text.contains(QRegularExpression("[A-Za-z]"))) << text.toStdString();
    }
    EXPECT_TRUE(shown[0].contains(QStringLiteral("月"))) << shown[0].toStdString();
    EXPECT_TRUE(shown[2].contains(QStringLiteral("午"))) << shown[2].toStdString();  // a US 12-hour clock
    settle(*page);
    qt::captureLightAndDark(*page, pngDir(), "history-page-en-system");
    if (lang) setenv("LANG", savedLang.c_str(), 1);
    else unsetenv("LANG");
}

TEST_F(HistoryPageTest, AnAccountChangeClosesTheDeleteAllDialogWithoutErasing) {
    auto page = makePage();
    page->show();
    load(threeDays());
    // The click returns with the dialog open, so it does not block, and the account can change
    // while it waits for an answer.
    page->clearButton()->click();
    ASSERT_NE(page->clearDialog(), nullptr);
    EXPECT_EQ(page->clearDialog()->text(), QStringLiteral("删除全部历史记录？"));
    account.setSignedIn("u2");
    // Gives the dialog a turn of the event loop to go away before it is looked for.
    QApplication::processEvents();
    EXPECT_EQ(page->clearDialog(), nullptr);
    EXPECT_EQ(removed, 0);

    // Opened again by the second user to show that the switch closed only the old question; this
    // time it is confirmed and erases once.
    page->clearButton()->click();
    QMessageBox* dialog = page->clearDialog();
    ASSERT_NE(dialog, nullptr);
    for (QAbstractButton* b : dialog->buttons()) {
        // Chosen by its text among the dialog's buttons. If none had this text, nothing would be
        // pressed and the count below would stay 0.
        if (b->text() == QStringLiteral("全部删除")) b->click();
    }
    QApplication::processEvents();
    EXPECT_EQ(removed, 1);
}

TEST_F(HistoryPageTest, UnframedFeedInsetsAndLazyDays) {
    std::vector<InputHistory::Entry> many;
    const std::int64_t now = os::dispatch::system_clock().wall_ms();
    for (int d = 0; d < 60; ++d) {
        for (int i = 0; i < 3; ++i) {
            // Day d holds ids 3d to 3d + 2, so day 2 has e6, e7 and e8, each a minute older than
            // the one before. That makes 180 entries, newest first.
            many.push_back(entry("e" + std::to_string(d * 3 + i), "第 " + std::to_string(d) + " 天的一句话", "",
                                 now - d * kDay - i * 60000));
        }
    }
    QScrollArea scroll;
    scroll.setWidgetResizable(true);
    auto* feed = new HistoryFeed(app, account, saves, many, std::nullopt, false, false, [] {}, nullptr, &pasteboard,
                                 paperFeedServices());
    // The scroll area takes ownership of the feed here, so the feed is not deleted by hand.
    scroll.setWidget(feed);
    scroll.resize(640, 480);
    scroll.show();
    QApplication::processEvents();
    // The number of days depends on the hour and the zone. Just after midnight the older minutes
    // of a step fall on the day before, which makes 61 days, while a 25-hour day can hold two
    // steps.
    ASSERT_GE(feed->dayCount(), 58);
    EXPECT_TRUE(feed->dayBuilt(0));
    EXPECT_FALSE(feed->dayBuilt(feed->dayCount() - 1));  // far below: not built yet
    // The range of the bar already allows for days not built yet, so its end lies at the last day
    // and brings that day near the view.
    scroll.verticalScrollBar()->setValue(scroll.verticalScrollBar()->maximum());
    QApplication::processEvents();
    EXPECT_TRUE(feed->dayBuilt(feed->dayCount() - 1));

    // Header insets: 14 above the first, 22 above the rest.
    const QWidget* first = feed->headerOf(0)->parentWidget();
    // The margins are left, top, right, bottom, so only the second number differs between the
    // first header and the others.
    EXPECT_EQ(first->layout()->contentsMargins(), QMargins(14, 14, 14, 4));
    EXPECT_EQ(feed->headerOf(1)->parentWidget()->layout()->contentsMargins(), QMargins(14, 22, 14, 4));

    auto* small = new HistoryFeed(app, account, saves, threeDays(), std::nullopt, false, false, [] {}, nullptr,
                                  &pasteboard, paperFeedServices());
    QScrollArea home;
    home.setWidgetResizable(true);
    home.setWidget(small);
    home.resize(560, 520);
    home.show();
    settle(home);  // the days near the view are built on the next turn
    EXPECT_TRUE(small->dayBuilt(0));
    EXPECT_TRUE(qt::textFits(home));
    qt::captureLightAndDark(home, pngDir(), "history-unframed");
    // Checked again after the capture, which draws the view in both appearances.
    EXPECT_TRUE(qt::textFits(home));
}

TEST_F(HistoryPageTest, ALongDayIsBuiltInRunsAsItScrollsIntoView) {
    std::vector<InputHistory::Entry> day;
    const std::int64_t start = *os::locale::Calendar::current().start_of_day(os::dispatch::system_clock().wall_ms());
    // One entry a minute, from 01:40 for i = 0 down to 00:01 for i = 99: all on one calendar day
    // and newest first, so the feed has a single long day.
    for (int i = 0; i < 100; ++i) day.push_back(entry("d" + std::to_string(i), "一句话 " + std::to_string(i), "", start + (100 - i) * 60000));
    QScrollArea scroll;
    scroll.setWidgetResizable(true);
    auto* feed = new HistoryFeed(app, account, saves, day, std::nullopt, true, true, [] {}, nullptr, &pasteboard,
                                 paperFeedServices());
    scroll.setWidget(feed);
    scroll.resize(640, 480);
    scroll.show();
    for (int turn = 0; turn < 10; ++turn) QApplication::processEvents();
    ASSERT_EQ(feed->dayCount(), 1);
    const auto early = feed->rowsOf(0);
    // At least one whole run is there, though the view itself may need fewer rows, since runs are
    // filled once the first frame is out.
    EXPECT_GE(early.size(), HistoryFeed::rowsPerRun);
    EXPECT_LT(early.size(), 100u);  // the far end of the day waits
    EXPECT_EQ(early.front()->resultLabel()->text(), QStringLiteral("一句话 0"));

    scroll.verticalScrollBar()->setValue(scroll.verticalScrollBar()->maximum());
    for (int turn = 0; turn < 10; ++turn) QApplication::processEvents();
    const auto rows = feed->rowsOf(0);
    // Reaching the end must bring in the last row of the day, not just more rows after the first
    // run.
    EXPECT_EQ(rows.back()->resultLabel()->text(), QStringLiteral("一句话 99"));
    feed->buildAll();
    ASSERT_EQ(feed->rowsOf(0).size(), 100u);
    EXPECT_EQ(feed->dividersOf(0), 99);
    // Whatever the order in which the runs were built, the rows must stand in the order of the
    // entries.
    for (int i = 0; i < 100; ++i) EXPECT_EQ(feed->rowsOf(0)[i]->resultLabel()->text(), QString("一句话 %1").arg(i));
}

TEST_F(HistoryPageTest, AShownFeedBuildsTheRowsInViewFirstAndTheRestOfTheirRunAfterTheFirstFrame) {
    std::vector<InputHistory::Entry> day;
    const std::int64_t start = *os::locale::Calendar::current().start_of_day(os::dispatch::system_clock().wall_ms());
    for (int i = 0; i < 100; ++i) day.push_back(entry("d" + std::to_string(i), "一句话 " + std::to_string(i), "", start + (100 - i) * 60000));
    // Two heights, because the number of rows in the first frame has to follow the view and not be
    // one fixed number that happens to fill it.
    for (int height : {480, 240}) {
        SCOPED_TRACE(height);
        QScrollArea scroll;
        scroll.setWidgetResizable(true);
        // Starts empty, so no row exists until setEntries() below, which runs when the view
        // already has its size.
        auto* feed = new HistoryFeed(app, account, saves, {}, std::nullopt, true, true, [] {}, nullptr, &pasteboard,
                                     paperFeedServices());
        scroll.setWidget(feed);
        scroll.resize(640, height);
        scroll.show();
        feed->setEntries(day);  // as a page's read lands on showing, before its first frame
        ASSERT_EQ(feed->dayCount(), 1);
        // Counted before the event loop turns, so these are just the rows built inside
        // setEntries() itself.
        const std::size_t early = feed->rowsOf(0).size();
        EXPECT_LT(early, HistoryFeed::rowsPerRun);
        for (int turn = 0; turn < 10; ++turn) QApplication::processEvents();
        const auto rows = feed->rowsOf(0);
        ASSERT_GE(rows.size(), HistoryFeed::rowsPerRun);
        // What the first frame had filled the view.
        HistoryRow* last = rows.at(early - 1);
        // The lower edge of the last early row, in the viewport's coordinates, must be at or below
        // the viewport's bottom; otherwise the first frame would have shown a gap under the rows.
        EXPECT_GE(last->mapTo(scroll.viewport(), QPoint(0, last->height())).y(), scroll.viewport()->height());
        // The rows added later continue the early ones: row i shows entry i, with none skipped or
        // repeated.
        for (std::size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows[i]->resultLabel()->text(), QString("一句话 %1").arg(i));
        EXPECT_EQ(feed->dividersOf(0), int(rows.size()) - 1);
    }
}

TEST_F(HistoryPageTest, AFeedLaidOutWhileHiddenBuildsWhatIsNearBeforeItShows) {
    // As the main window prepares a page ahead: hidden in a shown window, laid out by rendering a
    // pixel of it, with turns of the event loop between the passes.
    std::vector<InputHistory::Entry> day;
    const std::int64_t start = *os::locale::Calendar::current().start_of_day(os::dispatch::system_clock().wall_ms());
    for (int i = 0; i < 100; ++i) day.push_back(entry("d" + std::to_string(i), "一句话 " + std::to_string(i), "", start + (100 - i) * 60000));
    QWidget window;
    window.resize(640, 480);
    window.show();
    // A child of the window, which deletes it. It is hidden explicitly and must stay so until the
    // show() below, while the window around it is visible.
    auto* scroll = new QScrollArea(&window);
    scroll->hide();
    scroll->setWidgetResizable(true);
    auto* feed = new HistoryFeed(app, account, saves, day, std::nullopt, true, true, [] {}, nullptr, &pasteboard,
                                 paperFeedServices());
    scroll->setWidget(feed);
    scroll->setGeometry(window.rect());
    for (int pass = 0; pass < 4; ++pass) {
        QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&pixel);
        // Rendering makes Qt lay out a hidden widget, even though only one pixel is asked for.
        // Several passes are needed because rows built in the turns after one pass change the
        // layout the next one works on.
        scroll->render(&painter, QPoint(), QRegion(0, 0, 1, 1));
        painter.end();
        for (int turn = 0; turn < 3; ++turn) QApplication::processEvents();
    }
    ASSERT_TRUE(scroll->isHidden());
    const auto rows = feed->rowsOf(0);
    // The first run and the one just below the view, not the far end of the day.
    EXPECT_GT(rows.size(), HistoryFeed::rowsPerRun);
    EXPECT_LT(rows.size(), 100u);
    scroll->show();
    for (int turn = 0; turn < 3; ++turn) QApplication::processEvents();
    // Compares the row pointers: showing may neither add rows nor replace those already built, or
    // the first frame would have to wait for them.
    EXPECT_EQ(feed->rowsOf(0), rows);  // shown as built
}

TEST_F(HistoryPageTest, HoveredAndCopiedRowsAndTheCopyAction) {
    // t2, which has both a result and a source, so the copy check below can tell which of the two
    // was copied.
    const auto e = threeDays().at(1);
    HistoryFeed feed(app, account, saves, {e}, std::nullopt, true, true, [] {}, nullptr, &pasteboard, paperFeedServices());
    feed.resize(720, 160);
    feed.show();
    feed.buildAll();
    HistoryRow* row = feed.rowsOf(0).at(0);
    // The controls are transparent until the pointer comes.
    EXPECT_EQ(row->controlsOpacity(), 0);
    row->setHovering(true);  // the fixture turns motion off: the fill jumps
    EXPECT_EQ(row->controlsOpacity(), 1);
    EXPECT_TRUE(row->resultLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(row->copyButton()->toolTip(), QStringLiteral("复制"));
    settle(feed);
    qt::captureLightAndDark(feed, pngDir(), "history-row-hovered");

    // The pointer leaves first, so that only the copied state can account for the controls being
    // shown afterwards.
    row->setHovering(false);
    // Qt keeps this interface in its own cache, so it is not deleted here.
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(row);
    ASSERT_NE(a11y, nullptr);
    ASSERT_NE(a11y->actionInterface(), nullptr);
    EXPECT_EQ(a11y->actionInterface()->actionNames(), QStringList{QStringLiteral("复制")});
    a11y->actionInterface()->doAction(QStringLiteral("复制"));
    EXPECT_TRUE(row->model().copied());
    EXPECT_EQ(row->controlsOpacity(), 1);  // shown while copied, without the pointer
    // The accessible action copies the result, as the button does, and not the source.
    EXPECT_EQ(pasteboard.current().formats.at(0).second, e.result);
    settle(feed);
    qt::captureLightAndDark(feed, pngDir(), "history-row-copied");
}

// The ink of each line of a label drawn alone, top to bottom: rows of ink apart from the next by a clear row.
std::vector<QRect> inkLines(const QImage& image) {
    std::vector<QRect> lines;
    bool inLine = false;
    for (int y = 0; y < image.height(); ++y) {
        int left = -1, right = -1;
        // Finds the first and last pixel of this row that is not fully transparent; left stays -1
        // when the row has no ink.
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0) {
                if (left < 0) left = x;
                right = x;
            }
        // A clear row ends the current line. Ink in rows 2 to 5 and 8 to 9 therefore gives two
        // lines, with tops 2 and 8.
        if (left < 0) {
            inLine = false;
            continue;
        }
        // A new line starts as a single pixel and grows by the union below: ink from x = 3 to x =
        // 9 makes it 7 wide, and later rows widen or deepen it.
        if (!inLine) lines.emplace_back(left, y, 1, 1);
        inLine = true;
        // Taken after the line above, since adding an element can move the vector's storage.
        QRect& line = lines.back();
        line = line.united(QRect(left, y, right - left + 1, 1));
    }
    return lines;
}

TEST_F(HistoryPageTest, NoTextIsHiddenUnderTheControlsHoveredOrNot) {
    // Texts that reach the controls' band on their first line, left to right and right to left,
    // and one that fits beside it: no letter lies under the controls, hovered or not, and hovering
    // changes no line; lines below the band take the whole width.
    const std::int64_t at = threeDays().at(0).createdAt;
    const std::string short_ = "好的，没问题，我晚点回复你。";
    const std::vector<InputHistory::Entry> entries{
        entry("zh", "明天下午三点的会改到四点，记得带上季度报表，顺便把上周的会议纪要也发给大家看一下。", "", at),
        entry("long",
              "这周的进度：接口已经联调完毕，前端还差两个页面，预计周五可以提测。测试环境的数据库需要重新初始化，"
              "请运维同事帮忙处理一下。另外下周一上午十点开评审会，请各部门负责人提前准备好相关材料，会议预计持续两个小时，"
              "会后统一整理意见并同步给大家。",
              "", at - 5),
        entry("en", "Could you send me the quarterly report before the meeting tomorrow afternoon, please?", "", at - 1),
        entry("ar",
              "هل يمكنك إرسال التقرير الفصلي قبل اجتماع الغد بعد الظهر؟ شكرا جزيلا لك على مساعدتك، وأرجو أن تضيف "
              "ملاحظات الفريق حول الميزانية والجدول الزمني",
              "", at - 2),
        entry("tr", "Could you send me the slides before the meeting?", "会议前能把幻灯片发我吗？", at - 3, Kind::translate),
        entry("one", short_, "", at - 4),
    };
    for (auto [w, h] : {std::pair{1080, 720}, std::pair{900, 600}}) {
        for (auto appearance : {kit::MacAppearance::light, kit::MacAppearance::dark}) {
            SCOPED_TRACE(std::to_string(w) + " " + std::string(appearance.rawValue()));
            // Set before the page is made, so the page is built in the appearance under test.
            kit::MacAppearance::apply(appearance);
            // The page at the page area of a window of w × h.
            auto page = makePage();
            // A window of 1080 × 720 leaves 854 × 676 for the page, and one of 900 × 600 leaves
            // 674 × 556; the narrow one makes the texts wrap more.
            page->resize(w - 216 - 10, h - 34 - 10);
            page->show();
            load(entries);
            HistoryFeed& feed = *page->feed();
            feed.buildAll();
            settle(*page);
            const auto rows = feed.rowsOf(0);
            ASSERT_EQ(rows.size(), entries.size());
            auto rowOf = [&](const std::string& id) {
                for (HistoryRow* row : rows)
                    if (row->model().entry().id == id) return row;
                // The cast gives the lambda one return type. The ids asked for below are all in
                // entries, so a row is found.
                return static_cast<HistoryRow*>(nullptr);
            };
            for (HistoryRow* row : rows) {
                SCOPED_TRACE(row->model().entry().id);
                QLabel* text = row->resultLabel();
                const QRect place = text->geometry();
                // The baseline: the label drawn by itself before the pointer comes, so the
                // controls do not appear in the picture and only the text's own ink is compared.
                const QImage plain = qt::drawnAlone(*text);
                row->setHovering(true);
                QApplication::processEvents();
                ASSERT_NE(row->controls(), nullptr);
                ASSERT_TRUE(row->controls()->isVisible());
                // The position of the controls is in the row's coordinates; mapped into the
                // label's, the rectangle can be compared with ink in the label's picture.
                const QRect controls(text->mapFrom(row, row->controls()->pos()), row->controls()->size());
                EXPECT_EQ(text->geometry(), place);
                const QImage hovered = qt::drawnAlone(*text);
                EXPECT_EQ(hovered, plain) << "hovering changes no line";
                EXPECT_FALSE(qt::inkWithin(hovered, controls)) << text->text().toStdString();
                // The same band widened to the left by the gap, so letters must also keep their
                // distance and not just stay out from under the controls.
                EXPECT_FALSE(qt::inkWithin(hovered, controls.adjusted(-HistoryRow::plateGap, 0, 0, 0)));
                // Only the entry with a source has this line; its text must keep clear of the
                // controls as well, in its own coordinates.
                if (row->originLabel()) {
                    const QRect under(row->originLabel()->mapFrom(row, row->controls()->pos()), row->controls()->size());
                    EXPECT_FALSE(qt::inkWithin(qt::drawnAlone(*row->originLabel()), under));
                }
                // Lines below the band run past its left edge: it narrows only the lines beside it.
                const std::vector<QRect> lines = inkLines(hovered);
                if (row->model().entry().id == "long") {
                    // The part of the label from one pixel under the controls to its end, over the
                    // whole width.
                    const QRect below(0, controls.bottom() + 1, text->width(), text->height());
                    if (w == 900) {
                        // The right end of that part, from the gap before the controls outwards;
                        // the 1000 × 1000 rectangle is simply larger than the label, which is
                        // under 674 wide here. Ink there shows that the lower lines are not
                        // narrowed too.
                        EXPECT_TRUE(qt::inkWithin(hovered, below.intersected(QRect(controls.left() - HistoryRow::plateGap, 0, 1000, 1000))));
                    }
                    // The second line's glyphs begin below the controls' squares, which its box
                    // meets by a few pixels: it runs the whole width.
                    ASSERT_GE(lines.size(), 3u);
                    EXPECT_GT(lines[1].top(), controls.bottom());
                    EXPECT_GT(lines[1].right(), controls.left() - HistoryRow::plateGap) << "the second line runs the whole width";
                }
                // A right-to-left paragraph starts every line at one edge, its first lines beside the
                // controls as its last.
                if (row->model().entry().id == "ar") {
                    ASSERT_GE(lines.size(), 2u);
                    for (const QRect& line : lines)
                        EXPECT_NEAR(line.right(), lines.front().right(), 3) << "a line starts " << line.right() << ", the first " << lines.front().right();
                }
                row->setHovering(false);
                QApplication::processEvents();
                // Once the pointer has left, the text must be drawn exactly as before, so hovering
                // leaves nothing behind.
                EXPECT_EQ(qt::drawnAlone(*text), plain);
            }
            // A text that fits beside the band keeps one line.
            kit::KitLabel line(QString::fromStdString(short_), platform::DesignTokens::Color::macInk);
            // A separate label with the same text and font gives the height of one line to compare
            // with; the colour has no influence on it.
            line.setFont(rowOf("one")->resultLabel()->font());
            EXPECT_EQ(rowOf("one")->resultLabel()->height(), line.sizeHint().height());
            EXPECT_TRUE(qt::textFits(*page));
            // One capture draws both appearances, so a second round in dark would only write the
            // same files again.
            if (appearance == kit::MacAppearance::light) {
                qt::captureLightAndDark(*page, pngDir(), "history-" + std::to_string(w));
                rowOf("zh")->setHovering(true);
                rowOf("ar")->setHovering(true);  // as the pointer leaves one row for the other
                QApplication::processEvents();
                qt::captureLightAndDark(*page, pngDir(), "history-" + std::to_string(w) + "-hovered");
                rowOf("zh")->setHovering(false);
                rowOf("ar")->setHovering(false);
            }
        }
    }
    // The appearance is shared by the whole process and the last round leaves it dark; the tests
    // that follow expect light.
    kit::MacAppearance::apply(kit::MacAppearance::light);
}

TEST_F(HistoryPageTest, ADragSelectsTheCharactersShownUnderThePointer) {
    // The lines beside the controls are shorter than a plain label's: a drag to the start of the
    // second line selects the first line and no more, highlighted where those characters are.
    const std::string text = "明天下午三点的会改到四点，记得带上季度报表，顺便把上周的会议纪要也发给大家看一下。";
    HistoryFeed feed(app, account, saves, {entry("a", text, "", threeDays().at(0).createdAt)}, std::nullopt, true, true,
                     [] {}, nullptr, &pasteboard, paperFeedServices());
    feed.resize(720, 300);
    feed.show();
    feed.buildAll();
    settle(feed);
    HistoryRow* row = feed.rowsOf(0).at(0);
    row->setHovering(true);  // selectable from the first hover on
    QLabel* label = row->resultLabel();
    const QImage plain = qt::drawnAlone(*label);
    // Half the height is one line: with a label 40 high, the press lands at y = 10 in the first
    // line and the drag ends at y = 30 in the second.
    const int line = label->height() / 2;  // two lines
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, label->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(label, &event);
    };
    // One pixel from the left edge, before the middle of the first character, so the selection
    // starts at character 0. The same x in the second line puts its end at that line's start.
    send(QEvent::MouseButtonPress, QPoint(1, line / 2), Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(1, line + line / 2), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPoint(1, line + line / 2), Qt::NoButton);
    ASSERT_TRUE(label->hasSelectedText());
    // Only a selection from the start of the text passes. An empty one would pass too, which is
    // why the check before this one comes first.
    EXPECT_TRUE(QString::fromStdString(text).startsWith(label->selectedText()));
    // Highlighted on the first line only.
    const QImage selected = qt::drawnAlone(*label);
    // The two extra pixels allow the first line's highlight to reach slightly past the middle.
    // Below that each pixel must be as before, and the first that differs ends the test.
    for (int y = line + 2; y < selected.height(); ++y)
        for (int x = 0; x < selected.width(); ++x) ASSERT_EQ(selected.pixel(x, y), plain.pixel(x, y)) << x << "," << y;
    // The other half of the check above: with no highlight drawn at all, the lower part would also
    // be unchanged.
    EXPECT_NE(selected, plain);
    // A double click selects the word under it.
    send(QEvent::MouseButtonDblClick, QPoint(1, line / 2), Qt::LeftButton);
    EXPECT_FALSE(label->selectedText().isEmpty());
    EXPECT_TRUE(QString::fromStdString(text).startsWith(label->selectedText()));
}

}  // namespace
}  // namespace tavik::app

namespace tavik::app {
namespace {

// The texts a feed shows, day by day: header, then each row's time, result and origin.
std::vector<QString> shownTexts(HistoryFeed& feed) {
    // Texts exist only for rows that are built, so two feeds can be compared only after both have
    // built everything.
    feed.buildAll();
    std::vector<QString> out;
    for (int day = 0; day < feed.dayCount(); ++day) {
        // The bar between the parts keeps an empty one in its place, so a text that moved from one
        // part to another makes a difference.
        out.push_back(feed.headerOf(day)->firstText() + "|" + feed.headerOf(day)->secondText());
        for (HistoryRow* row : feed.rowsOf(day)) {
            // A row without an origin line has no label for it, which counts as an empty text
            // here.
            out.push_back(row->timeLabel()->text() + "|" + row->resultLabel()->text() + "|" +
                          (row->originLabel() ? row->originLabel()->text() : QString()));
        }
    }
    return out;
}

// Owners pass their entries again on every change of theirs (a save's progress, a count): the
// same entries keep the rows shown, and any change shows what a feed built fresh shows.
TEST_F(HistoryPageTest, TheSameEntriesKeepTheirRowsAndAChangeShowsWhatAFreshFeedShows) {
    std::int64_t now = os::dispatch::system_clock().wall_ms();
    auto services = paperFeedServices();
    // Reads the test's variable through a reference, so the feed's clock can be moved on without
    // waiting and without a new feed.
    services.now = [&now] { return now; };
    auto feedOf = [&](std::vector<InputHistory::Entry> entries) {
        return new HistoryFeed(app, account, saves, std::move(entries), std::nullopt, true, true, [] {}, nullptr,
                               &pasteboard, services);
    };
    QScrollArea scroll;
    scroll.setWidgetResizable(true);
    auto* feed = feedOf(threeDays());
    scroll.setWidget(feed);
    // Tall enough to hold all three days, so settling lays out the whole feed.
    scroll.resize(800, 2000);
    scroll.show();
    settle(scroll);
    feed->buildAll();
    const auto rows = feed->rowsOf(0);
    feed->setEntries(threeDays());
    // The same row objects, not just the same texts: a rebuild here would lose a row's hover,
    // selection or copied state each time an owner passes its entries again.
    EXPECT_EQ(feed->rowsOf(0), rows);

    struct Case {
        const char* what;
        std::function<void(std::vector<InputHistory::Entry>&)> change;
        // How far the feed's clock moves before the entries are given again, in milliseconds.
        std::int64_t later = 0;
    };
    const Case cases[] = {
        {"a result", [](auto& e) { e[0].result = "改过的一句话。"; }},
        {"an entry gone", [](auto& e) { e.erase(e.begin() + 1); }},
        {"the file an entry came from", [](auto& e) { e[0].loadedFrom = "/elsewhere/t3.json"; }},
        {"midnight passed", [](auto&) {}, kDay},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case changes a new copy of the three days and not the entries the case before it
        // left.
        auto entries = threeDays();
        c.change(entries);
        // For the last case the entries are plain and the clock is a day further, so the day
        // headed as today becomes yesterday.
        now += c.later;
        const auto before = feed->rowsOf(0);
        feed->setEntries(entries);
        settle(scroll);
        EXPECT_NE(feed->rowsOf(0), before);
        // Has no parent, unlike the feed in the scroll area, so it is owned and deleted here.
        std::unique_ptr<HistoryFeed> fresh(feedOf(entries));
        EXPECT_EQ(shownTexts(*feed), shownTexts(*fresh));
        // Where an entry was loaded from is not among the texts shown, so comparing those cannot
        // notice a row that kept the old entry; the row's own entry is looked at instead.
        EXPECT_EQ(feed->rowsOf(0).front()->model().entry().loadedFrom, entries.front().loadedFrom);
    }
    // Select mode reads the picks as rows are built: given again, it builds again.
    std::optional<HistoryFeed::Selection> selection =
        HistoryFeed::Selection{[] { return std::set<std::string>{"t3"}; }, [](std::set<std::string>) {}};
    feed->setContent(threeDays(), selection);
    feed->buildAll();
    const auto picked = feed->rowsOf(0);
    feed->setContent(threeDays(), selection);
    // The same entries and the same selection object still give new rows, unlike setEntries()
    // above: the function that returns the picks may answer differently each time.
    EXPECT_NE(feed->rowsOf(0), picked);
}

}  // namespace
}  // namespace tavik::app
