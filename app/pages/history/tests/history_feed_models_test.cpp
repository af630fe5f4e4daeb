// The history page's, feed's and rows' models: search, selection across search and reloads, the
// account-change resets, day grouping and headers, the feed's actions and gates, the row's labels
// and copied timers. Instants are in Asia/Shanghai (UTC+8, no daylight saving).
#include "app/pages/history/history_feed_model.h"
#include "app/pages/history/history_page_model.h"
#include "app/pages/history/history_row_model.h"
#include "app/testing/fake_account_model.h"
#include "app/testing/fake_history_save_model.h"
#include "app/testing/fake_history_usage_store.h"
#include "os/dispatch/manual_executor.h"
#include "os/pasteboard/pasteboard.h"

#include <gtest/gtest.h>

namespace tavik::app {
namespace {

using platform::InputHistory;
using Kind = InputHistory::Kind;
using AiPermission = platform::TavikSettings::AiPermission;

// Saturday 2024-01-06 07:00 in Shanghai.
constexpr std::int64_t kNow = 1704495600000;
// Two minutes apart, 120000 ms, on either side of Saturday's midnight in Shanghai at
// 1704470400000. In UTC both are Friday, 15:59 and 16:01, so a grouping by UTC day would put them
// together.
constexpr std::int64_t kBeforeMidnight = 1704470340000;  // Fri 2024-01-05 23:59
constexpr std::int64_t kAfterMidnight = 1704470460000;   // Sat 2024-01-06 00:01
constexpr std::int64_t kLastYear = 1703908800000;        // Sat 2023-12-30 12:00
constexpr std::int64_t kThursday = 1704330000000;        // Thu 2024-01-04 09:00

// Only the id and the result must be given; raw stays absent, not empty, unless a test passes one.
InputHistory::Entry entry(std::string id, std::string result, std::string source = "", std::int64_t at = kNow,
                          Kind kind = Kind::voice, std::optional<std::string> raw = std::nullopt) {
    InputHistory::Entry e;
    e.id = std::move(id);
    e.kind = kind;
    e.result = std::move(result);
    e.source = std::move(source);
    e.createdAt = at;
    e.raw = std::move(raw);
    return e;
}

std::vector<std::string> ids(const std::vector<InputHistory::Entry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.id);
    return out;
}

// A fixed zone, so that the day limits and labels below do not depend on the zone of the machine
// that runs the tests.
os::locale::Calendar shanghai() { return *os::locale::Calendar::make("Asia/Shanghai", os::locale::Weekday::monday); }

// ---- page ----

class PageModelTest : public ::testing::Test {
protected:
    // Runs before each test's body makes its page model, so the model starts with u1 as the
    // account it compares later sign-ins to.
    void SetUp() override { account.setSignedIn("u1"); }
    // Publishes a whole new snapshot for the signed-in user. A second call replaces the first,
    // which is how a test lets an entry disappear in a reload.
    void load(std::vector<InputHistory::Entry> entries) {
        HistoryUsageStoreInterface::Snapshot s;
        s.userId = "u1";
        s.history = std::move(entries);
        store.setSnapshot(std::move(s));
    }
    // The page models are locals of the test bodies and are given these fakes, so the models are
    // destroyed first and the fakes outlast them.
    FakeHistoryUsageStore store;
    FakeAccountModel account;
    FakeHistorySaveModel saves;
    // How often the page ran the callback it was given for erasing the history.
    int removed = 0;
};

TEST(HistorySearch, TrimsSpacesFoldsCaseAndSearchesResultThenSourceNeverRaw) {
    // "abc" stands in a different field each time: in a's result, in b's source and in c's raw
    // text only. The filter keeps the order given, so the wanted ids are compared as lists.
    const std::vector<InputHistory::Entry> all = {
        entry("a", "abc def"), entry("b", "other", "the ABC source"), entry("c", "zzz", "", kNow, Kind::voice, "abc raw"),
        entry("d", "Straße"), entry("e", "İstanbul"), entry("f", "line")};
    struct Case {
        std::string query;
        std::optional<std::string> locale;
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {
        {"   ", {}, {"a", "b", "c", "d", "e", "f"}},
        {"\t\u3000 ", {}, {"a", "b", "c", "d", "e", "f"}},  // tab and ideographic space are trimmed
        {" ABC ", {}, {"a", "b"}},                           // source-only b found; raw-only c not
        {"STRASSE", {}, {"d"}},                              // full folding: ß = ss
        {"\nabc", {}, {}},                                   // a line break is not trimmed
        {"istanbul", {}, {}},                                // elsewhere İ folds to i and a combining dot
        {"istanbul", std::string("tr_TR"), {"e"}},            // Turkish: İ is the capital of i
        {"ISTANBUL", std::string("tr_TR"), {}},               // and I the capital of ı
    };
    for (const auto& c : cases) {
        // A case without a locale runs as en_US. With tr_TR the query ISTANBUL folds to ıstanbul
        // while entry e folds to istanbul, so they do not meet; the query istanbul does match e.
        EXPECT_EQ(ids(filterHistory(all, c.query, c.locale.value_or("en_US"))), c.want) << c.query;
    }
}

TEST_F(PageModelTest, AnEmptySearchSharesTheStoresReadAndAQueryFilters) {
    HistoryPageModel page(store, account, saves, [this] { ++removed; });
    // The pointer must lead to an empty list even before the first snapshot, since callers
    // dereference it without asking.
    EXPECT_TRUE(page.sharedFiltered()->empty());  // nothing read yet
    load({entry("n", "newest"), entry("o", "oldest")});
    for (const char* keepsAll : {"", " \t\u3000"}) {
        page.setQuery(keepsAll);
        // Compares addresses, not contents: a filter that copied every entry would give the same
        // ids and still fail here. Spaces alone count as no query, so they must share the list
        // too.
        EXPECT_EQ(page.sharedFiltered().get(), &store.snapshot().get()->history) << keepsAll;
    }
    // Trimmed to "old", which is part of "oldest" and not of "newest".
    page.setQuery(" old ");
    EXPECT_EQ(ids(*page.sharedFiltered()), std::vector<std::string>{"o"});
    EXPECT_EQ(ids(*page.sharedFiltered()), ids(page.filtered()));
}

TEST_F(PageModelTest, SelectionSurvivesSearchAndSavesAllPickedNewestFirst) {
    HistoryPageModel page(store, account, saves, [this] { ++removed; });
    load({entry("n", "newest"), entry("m", "middle"), entry("o", "oldest")});
    page.setSelecting(true);
    // Picked while everything is shown; the query set next hides n but must leave it picked.
    page.setSelection({"o", "n"});
    page.setQuery("old");
    EXPECT_EQ(ids(page.filtered()), std::vector<std::string>{"o"});
    // The count follows the picks and not the filter: one entry is shown, two would be saved.
    EXPECT_EQ(page.saveCount(), 2);
    EXPECT_TRUE(page.canSave());
    // A save already running is enough to refuse another, whatever is picked.
    saves.setSaving(true);
    EXPECT_FALSE(page.canSave());
    saves.setSaving(false);
    // Starts one save for both picks, including n, which the search hides, and then leaves select
    // mode with nothing picked.
    page.saveSelected();
    EXPECT_FALSE(page.selecting());
    EXPECT_TRUE(page.selection().empty());
    EXPECT_EQ(saves.calls(), std::vector<std::string>{"start 2"});
    EXPECT_EQ(ids(saves.lastStarted()), (std::vector<std::string>{"n", "o"}));
    // Nothing picked: no save.
    page.setSelecting(true);
    // Select mode is on again but the last save emptied the picks, so the list of calls must still
    // hold just the first one.
    page.saveSelected();
    EXPECT_EQ(saves.calls().size(), 1u);
}

TEST_F(PageModelTest, ReloadTrimsTheSelectionAndDeleteAllAsksFirst) {
    HistoryPageModel page(store, account, saves, [this] { ++removed; });
    page.appear();
    EXPECT_EQ(store.reloads(), 1);
    load({entry("a", "x"), entry("b", "y")});
    page.setSelecting(true);
    page.setSelection({"a", "b"});
    // A snapshot without b arrives while b is picked. The selection is cut to the ids still there,
    // or the save count would include an entry that no longer exists.
    load({entry("a", "x")});  // b pruned by retention
    EXPECT_EQ(page.selection(), std::set<std::string>{"a"});

    page.clearAll();  // no confirmation shown: nothing happens
    EXPECT_EQ(removed, 0);
    // Dismissing takes the question back, so the clearAll that follows is refused just like the
    // one before any question.
    page.askClearAll();
    page.dismissClear();
    page.clearAll();
    EXPECT_EQ(removed, 0);
    page.askClearAll();
    // Accepted because the question is open: it runs the callback once, closes the question and
    // reloads the store. The reload count becomes 2, the first being the one from appear().
    page.clearAll();
    EXPECT_EQ(removed, 1);
    EXPECT_FALSE(page.confirmClear());
    EXPECT_EQ(store.reloads(), 2);
}

TEST_F(PageModelTest, AnotherUserEndsSelectModeAndClosesTheDeleteAllConfirmation) {
    HistoryPageModel page(store, account, saves, [this] { ++removed; });
    load({entry("a", "x")});
    // Placed before select mode starts; the reload count at the end shows that signing in the same
    // user did nothing.
    account.setSignedIn("u1");  // the same user again: nothing to reset
    page.setSelecting(true);
    page.setSelection({"a"});
    page.askClearAll();
    account.setSignedIn("u2");
    EXPECT_FALSE(page.selecting());
    EXPECT_TRUE(page.selection().empty());
    EXPECT_FALSE(page.confirmClear());
    // appear() is not called in this test, so the one reload comes from the change to u2.
    EXPECT_EQ(store.reloads(), 1);
    page.clearAll();  // the old dialog's answer arriving late erases nothing
    EXPECT_EQ(removed, 0);
}

// ---- feed ----

TEST(HistoryDays, GroupsByCalendarDayInTheOrderMetWithoutSorting) {
    const auto cal = shanghai();
    // Two minutes apart but on two calendar days, so they make two groups, with Saturday first
    // because it was met first.
    auto days = groupHistoryDays({entry("late", "", "", kAfterMidnight), entry("early", "", "", kBeforeMidnight)}, cal);
    ASSERT_EQ(days.size(), 2u);
    // A day's id is the instant its calendar day starts, in milliseconds, and not the time of an
    // entry in it.
    EXPECT_EQ(days[0].id, 1704470400000);  // Sat 00:00 +08:00
    EXPECT_EQ(ids(days[1].entries), std::vector<std::string>{"early"});

    // Saturday's s2 comes after Thursday's t1 and still joins the Saturday group already begun.
    // The groups keep the order of their first entries: Saturday, Thursday, last year.
    days = groupHistoryDays({entry("s1", "", "", kNow), entry("t1", "", "", kThursday), entry("s2", "", "", kAfterMidnight),
                             entry("y1", "", "", kLastYear)},
                            cal);
    ASSERT_EQ(days.size(), 3u);
    EXPECT_EQ(ids(days[0].entries), (std::vector<std::string>{"s1", "s2"}));
    EXPECT_EQ(ids(days[1].entries), std::vector<std::string>{"t1"});
    EXPECT_EQ(ids(days[2].entries), std::vector<std::string>{"y1"});
}

TEST(HistoryLabels, DayHeadersAndTimesInChineseAndEnglish) {
    const auto cal = shanghai();
    // Today and yesterday get a word and then the date; an older day has the date alone and no
    // second text.
    EXPECT_EQ(dayHeaderText(kAfterMidnight, kNow, cal, "zh_CN"), (DayHeaderText{"今天", "1月6日周六"}));
    EXPECT_EQ(dayHeaderText(kBeforeMidnight, kNow, cal, "zh_CN"), (DayHeaderText{"昨天", "1月5日周五"}));
    EXPECT_EQ(dayHeaderText(kThursday, kNow, cal, "zh_CN"), (DayHeaderText{"1月4日周四", std::nullopt}));
    // The year is written because it differs from the year of now; Thursday above, in the same
    // year as now, goes without it.
    EXPECT_EQ(dayHeaderText(kLastYear, kNow, cal, "zh_CN"), (DayHeaderText{"2023年12月30日周六", std::nullopt}));
    // The locale changes the date's form only: the word for today stays Chinese.
    EXPECT_EQ(dayHeaderText(kNow, kNow, cal, "en_US"), (DayHeaderText{"今天", "Sat, Jan 6"}));
    EXPECT_EQ(historyTimeLabel(kNow, "zh_CN", "Asia/Shanghai"), "07:00");
    // The character before AM is a narrow no-break space, U+202F; an ordinary space would not
    // compare equal.
    EXPECT_EQ(historyTimeLabel(kNow, "en_US", "Asia/Shanghai"), "7:00\u202fAM");
}

class FeedModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        account.setSignedIn("u1");
        // The services write to one log together with the changed callback, so a test can check
        // the order across them and not just that each was called.
        services.deleteEntry = [this](const InputHistory::Entry& e) { log.push_back("delete " + e.id); };
        services.available = [this](cloud::HistoryAssistGate::Action a) {
            log.emplace_back(a == cloud::HistoryAssistGate::Action::retidy ? "gate retidy" : "gate feedback");
            // One flag answers for both gates. It is read at the time of the call, as are
            // permission and actions below, so a test can change them after the model is made.
            return gatesOpen;
        };
        services.aiPermission = [this](std::string_view) { return permission; };
        services.actions = [this](const InputHistory::Entry&) { return actions; };
    }
    std::unique_ptr<HistoryFeedModel> make() {
        auto feed = std::make_unique<HistoryFeedModel>(account, saves, pasteboard, [this] { log.emplace_back("changed"); },
                                                       services);
        // Drops whatever building the model logged, so a test's log begins with its own calls.
        log.clear();
        return feed;
    }
    FakeAccountModel account;
    FakeHistorySaveModel saves;
    os::pasteboard::FakePasteboard pasteboard;
    HistoryFeedModel::Services services;
    std::vector<std::string> log;
    bool gatesOpen = true;
    AiPermission permission = AiPermission::granted;
    // Empty by default, which leaves saving as the only item of an entry's menu.
    bind::HistoryEntryActions actions;
};

TEST_F(FeedModelTest, DeleteReadsTheGatesThenCallsChangedOnce) {
    auto feed = make();
    // Closed after the model was made, so canRetidy() and canReport() turn false only if the
    // delete reads the gates again.
    gatesOpen = false;
    feed->delete_(entry("a", "x"));
    // The entry goes first, then the gates are read, and the owner is told last, when the new gate
    // values are already in place.
    EXPECT_EQ(log, (std::vector<std::string>{"delete a", "gate retidy", "gate feedback", "changed"}));
    EXPECT_FALSE(feed->canRetidy());
    EXPECT_FALSE(feed->canReport());
}

TEST_F(FeedModelTest, ToggleFlipsTheBoundSelection) {
    auto feed = make();
    std::set<std::string> picked;
    feed->toggle(entry("a", "x"), false);  // normal mode: nothing bound
    // The picks live outside the feed, which reads and writes them through these two functions;
    // toggling therefore changes the test's own set.
    feed->setSelection(HistoryFeedModel::Selection{[&] { return picked; }, [&](auto s) { picked = std::move(s); }});
    const auto a = entry("a", "x");
    // The second argument is whether the entry is picked now: false adds it, and true in the next
    // call takes it out.
    feed->toggle(a, feed->picked(a));
    EXPECT_EQ(picked, std::set<std::string>{"a"});
    feed->toggle(a, feed->picked(a));
    EXPECT_TRUE(picked.empty());
}

TEST_F(FeedModelTest, RetidyAsksConsentOnlyWhenUndecided) {
    auto feed = make();
    const auto a = entry("a", "x");
    permission = AiPermission::undecided;
    // The user is asked and says no, so the question is logged but the sheet stays closed.
    account.setAiAnswer(false);
    feed->retidy(a);
    EXPECT_EQ(account.calls().back(), "askAiPermission");
    EXPECT_FALSE(feed->retidying());
    account.setAiAnswer(true);
    feed->retidy(a);
    EXPECT_EQ(feed->retidying(), a);
    // Closed between the steps, or the next check could pass on the sheet left open by the step
    // before.
    feed->closeRetidy();

    // Neither step below may ask again: a permission that is off is already a decision, and
    // without an account there is nobody to ask. Both open the sheet at once.
    const auto asked = account.calls().size();
    permission = AiPermission::off;
    feed->retidy(a);
    EXPECT_EQ(feed->retidying(), a);
    feed->closeRetidy();
    account.setSignedIn(std::nullopt);
    permission = AiPermission::undecided;
    feed->retidy(a);  // nobody signed in: the sheet opens directly
    EXPECT_EQ(feed->retidying(), a);
    EXPECT_EQ(account.calls().size(), asked);
}

TEST_F(FeedModelTest, SigningOutClosesTheSheetsAndForgetsTheSave) {
    auto feed = make();
    const auto a = entry("a", "x");
    // Both sheets are opened and a save with a report is set up, so that signing out has each kind
    // of state to clear.
    feed->report(a);
    feed->retidy(a);
    saves.setSaving(true);
    saves.setReport(HistorySaveModelInterface::Report{"r1", 1, {}});
    account.setSignedIn("u1");  // same user: nothing changes
    EXPECT_TRUE(feed->reporting());
    account.setSignedIn(std::nullopt);
    EXPECT_FALSE(feed->reporting());
    EXPECT_FALSE(feed->retidying());
    EXPECT_FALSE(saves.saving().get());
    EXPECT_FALSE(saves.report().get());
    // Exactly one reset: the repeated sign-in of u1 must not have caused one.
    EXPECT_EQ(saves.calls(), std::vector<std::string>{"reset"});
}

TEST_F(FeedModelTest, EntryMenuItemsFollowTheActionsGatesAndSaving) {
    using A = HistoryMenuItem::Action;
    auto feed = make();
    const auto plain = entry("v", "x");
    EXPECT_EQ(feed->entryMenu(plain), (std::vector<HistoryMenuItem>{{A::save, "存到 Tavik"}}));

    // Each of these fields brings one item: copying the words as spoken, tidying again, and
    // reporting. Together with the entry's source and the save that makes five, in this fixed
    // order.
    actions.tidiedFrom = "嗯那个原话";
    actions.retidySource = "src";
    actions.feedbackKind = bind::FeedbackKind::rewrite;
    const auto rewrite = entry("r", "改好的", "原来的", kNow, Kind::rewrite);
    EXPECT_EQ(feed->entryMenu(rewrite),
              (std::vector<HistoryMenuItem>{{A::copySource, "复制原文"}, {A::copyTidied, "复制原话"},
                                            {A::retidy, "重新整理"}, {A::save, "存到 Tavik"}, {A::report, "这条不对"}}));
    // The feed keeps the gates it read, so a change shows only after refreshGates(). The two gated
    // items then disappear, while saving stays listed but disabled.
    gatesOpen = false;
    feed->refreshGates();
    saves.setSaving(true);
    EXPECT_EQ(feed->entryMenu(rewrite),
              (std::vector<HistoryMenuItem>{{A::copySource, "复制原文"}, {A::copyTidied, "复制原话"},
                                            {A::save, "存到 Tavik", false}}));
    // The action checks again for a running save itself and does not rely on the menu having
    // disabled the item.
    feed->perform(A::save, rewrite);  // disabled while saving
    EXPECT_TRUE(saves.calls().empty());
    saves.setSaving(false);
    feed->perform(A::save, rewrite);
    EXPECT_EQ(saves.calls(), std::vector<std::string>{"start 1"});
    feed->perform(A::copyTidied, rewrite);
    // The copied text is what the actions service gave as tidiedFrom, not the entry's result or
    // source.
    EXPECT_EQ(pasteboard.current().formats.at(0).second, "嗯那个原话");
}

// ---- row ----

TEST(HistoryRowLabels, KindAndOriginTables) {
    struct Case {
        Kind kind;
        std::string source;
        std::optional<std::string> label;
        platform::TavikIcon::Case icon;
    };
    using I = platform::TavikIcon::Case;
    // A voice entry gets a label only when it has a source; without one there is no label, and the
    // icon in that line is not compared.
    const std::vector<Case> cases = {
        {Kind::translate, "hi", "翻译", I::translate}, {Kind::reply, "", "回复建议", I::reply},
        {Kind::voice, "说的", "语音译出", I::mic},     {Kind::voice, "", std::nullopt, I::mic},
        {Kind::rewrite, "", "改一改", I::pen},         {Kind::compose, "", "帮我写", I::pen}};
    for (const auto& c : cases) {
        const auto label = historyKindLabel(entry("x", "r", c.source, kNow, c.kind));
        // Stops the test on a mismatch, so the wanted label is dereferenced only when both sides
        // have one.
        ASSERT_EQ(label.has_value(), c.label.has_value());
        if (label) {
            EXPECT_EQ(label->text, *c.label);
            EXPECT_EQ(label->icon.value(), c.icon);
        }
    }
    // With both texts at hand the source wins over the spoken words; those show only when the
    // source is empty, and with neither there is no line.
    EXPECT_EQ(historyOriginLine(entry("x", "r", "src"), std::string("t")), "原文：src");
    EXPECT_EQ(historyOriginLine(entry("x", "r"), std::string("嗯")), "原话：嗯");
    EXPECT_EQ(historyOriginLine(entry("x", "r"), std::nullopt), std::nullopt);
}

TEST(HistoryRowCopy, CopiedLastsFromTheFirstPendingCopy) {
    os::dispatch::ManualExecutor main;
    os::pasteboard::FakePasteboard pasteboard;
    HistoryRowModel row(entry("a", "结果"), pasteboard, main);
    row.copy();
    EXPECT_TRUE(row.copied());
    EXPECT_STREQ(row.copyTooltip(), "已复制");
    EXPECT_EQ(pasteboard.current().formats.at(0).second, "结果");
    // The state lasts 1400 ms: still on at 1399, off one millisecond later. The manual executor's
    // time moves only by advance(), so the limit can be checked exactly.
    main.advance(1399);
    EXPECT_TRUE(row.copied());
    main.advance(1);
    EXPECT_FALSE(row.copied());
    EXPECT_STREQ(row.copyTooltip(), "复制");

    row.copy();
    main.advance(1000);
    // Made 1000 ms after the first copy. The state still ends at 1400, from the first copy's
    // timer, and passing 2400, where a timer of the second would end, changes nothing more.
    row.copy();  // the second copy's timer does not replace the first
    main.advance(400);
    EXPECT_FALSE(row.copied());
    main.advance(1000);
    EXPECT_FALSE(row.copied());
}

}  // namespace
}  // namespace tavik::app
