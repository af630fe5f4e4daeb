// The insights builder in pinned calendars (Berlin with Monday first, New York with Sunday first)
// and its formatters in pinned locales. Instants come from Python's zoneinfo.
#include "app/pages/insights/insights.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tavik::app {
namespace {

using platform::UsageStats;
using Kind = UsageStats::Kind;
using os::locale::Calendar;
using os::locale::Weekday;

// Both calendars carry their own zone and first weekday, so no expected value below depends on the
// machine's settings. The instants are absolute: a test that switches calendar has to pick a
// suitable now as well.
const Calendar berlin = *Calendar::make("Europe/Berlin", Weekday::monday);
const Calendar newYork = *Calendar::make("America/New_York", Weekday::sunday);

constexpr std::int64_t kDay = 86400000;
// Wednesday 2025-03-12 15:00 in Berlin; that day starts at 1741734000000, its week (Monday first)
// at 1741561200000, the heatmap 25 weeks earlier on Monday 2024-09-16.
constexpr std::int64_t kNow = 1741788000000;
constexpr std::int64_t kToday = 1741734000000;
constexpr std::int64_t kMonday = 1741561200000;

// Builds a record for one kind, stored under the kind's raw string as the book keeps it. The
// seconds go into voiceSeconds whatever the kind, and by default there are none, so tests that
// pass no seconds have no speaking time.
UsageStats::Day used(std::int64_t count, std::int64_t chars, Kind kind = Kind::voice, std::int64_t seconds = 0) {
    UsageStats::Day d;
    std::string raw(UsageStats::rawValue(kind));
    d.counts[raw] = count;
    d.chars[raw] = chars;
    d.voiceSeconds = seconds;
    return d;
}

TEST(InsightsBuilder, EmptyBook) {
    Insights in = buildInsights({}, kNow, berlin);
    EXPECT_EQ(in.activeDays, 0);
    EXPECT_EQ(in.streak, 0);
    EXPECT_EQ(in.longestStreak, 0);
    EXPECT_EQ(in.totalChars + in.voiceChars + in.minutesSaved + in.typingMinutes + in.speakingMinutes, 0);
    EXPECT_EQ(in.speed, std::nullopt);
    // Voice, translate and write are listed even at zero, in this order; reply is missing because
    // it has no use.
    EXPECT_EQ(in.kinds, (std::vector<Insights::KindCount>{{Kind::voice, 0}, {Kind::translate, 0}, {Kind::write, 0}}));
    ASSERT_EQ(in.cells.size(), 26u);
    ASSERT_EQ(in.columnStarts.size(), 26u);
    // This is one hour less than 25 × 7 × 24 hours before kMonday, because September is on summer
    // time. Columns have to be counted in calendar days; subtracting fixed milliseconds would give
    // 01:00 instead of midnight.
    EXPECT_EQ(in.columnStarts.front(), 1726437600000);
    EXPECT_EQ(in.columnStarts.back(), kMonday);
    // A past day without use is 0, while an empty optional means the day has not come yet. The two
    // must stay distinct here and in thisWeek.
    for (int c = 0; c < 25; ++c) EXPECT_EQ(in.cells[c], std::vector<std::optional<int>>(7, 0)) << c;
    // Monday to Wednesday so far, Thursday to Sunday to come.
    EXPECT_EQ(in.cells[25], (std::vector<std::optional<int>>{0, 0, 0, {}, {}, {}, {}}));
    ASSERT_EQ(in.daily.size(), 30u);
    EXPECT_EQ(in.daily.back(), (Insights::DayChars{kToday, 0}));
    for (const auto& d : in.daily) EXPECT_EQ(d.chars, 0);
    ASSERT_EQ(in.thisWeek.size(), 7u);
    EXPECT_EQ(in.thisWeek[0], (Insights::WeekDay{kMonday, 0}));
    EXPECT_EQ(in.thisWeek[2].chars, 0);
    EXPECT_EQ(in.thisWeek[3].chars, std::nullopt);
    EXPECT_EQ(in.thisWeek[6].chars, std::nullopt);
    EXPECT_EQ(in.lastWeekChars, 0);
    EXPECT_EQ(thisWeekTotal(in), 0);
}

// With today fixed at 12 March, a run that ended yesterday still counts as the current streak,
// since today may yet be used. A run that ended on the 9th gives 0 but still counts for the
// longest.
TEST(InsightsBuilder, Streaks) {
    struct Case {
        const char* name;
        std::vector<std::string> keys;
        std::int64_t streak, longest;
    };
    const Case cases[] = {
        {"one day today", {"2025-03-12"}, 1, 1},
        {"yesterday and the day before", {"2025-03-11", "2025-03-10"}, 2, 2},
        {"ending three days ago", {"2025-03-09", "2025-03-08"}, 0, 2},
        {"1st, 2nd, 3rd and 5th", {"2025-03-01", "2025-03-02", "2025-03-03", "2025-03-05"}, 0, 3},
        {"across a month end", {"2025-02-27", "2025-02-28", "2025-03-01"}, 0, 3},
        {"unreadable keys left out of the longest run", {"2025-03-12", "2025-03-x", "2025-03-1-0"}, 1, 1},
    };
    for (const auto& c : cases) {
        UsageStats::Book book;
        for (const auto& k : c.keys) book.days[k] = used(1, 10);
        Insights in = buildInsights(book, kNow, berlin);
        EXPECT_EQ(in.streak, c.streak) << c.name;
        EXPECT_EQ(in.longestStreak, c.longest) << c.name;
        // Every record with use counts as active and adds its 10 characters, even under a key that
        // is no date. The last case therefore has three active days and 30 characters, but a
        // longest run of 1.
        EXPECT_EQ(in.activeDays, static_cast<std::int64_t>(c.keys.size())) << c.name;
        EXPECT_EQ(in.totalChars, 10 * static_cast<std::int64_t>(c.keys.size())) << c.name;
    }
}

// Levels are relative to the largest day, so a lone day with 40 characters reaches the top level
// 4. Column 25 is the current week, and row 2 is its Wednesday.
TEST(InsightsBuilder, OneDayTodayIsTheBusiestSquare) {
    UsageStats::Book book;
    book.days["2025-03-12"] = used(2, 40);
    Insights in = buildInsights(book, kNow, berlin);
    EXPECT_EQ(in.cells[25][2], 4);
    EXPECT_EQ(in.cells[25][1], 0);
    EXPECT_EQ(in.daily.back().chars, 40);
    EXPECT_EQ(thisWeekTotal(in), 40);
}

TEST(InsightsBuilder, SpeedAndTimeAgainstTyping) {
    struct Case {
        std::int64_t chars, seconds;
        std::optional<std::int64_t> speed;
        std::int64_t typing, speaking, saved;
    };
    // Speed is characters per minute, so 30 in 10 seconds gives 30 × 60 / 10 = 180, while 9
    // seconds are too few for a figure. Typing time assumes 45 characters a minute: 900 / 45 = 20.
    // In the last row 67 / 45 ≈ 1.49 and 30 seconds = 0.5 both round to 1, yet the saving is 0.99,
    // also 1; subtracting the rounded figures would give 0.
    const Case cases[] = {
        {30, 9, std::nullopt, 1, 0, 1},
        {30, 10, 180, 1, 0, 1},  // 2/3 − 1/6 = 0.5 rounds away from zero
        {40, 120, 20, 1, 2, 0},  // negative difference held at 0
        {900, 600, 90, 20, 10, 10},
        {67, 30, 134, 1, 1, 1},  // roundings taken apart
    };
    for (const auto& c : cases) {
        UsageStats::Book book;
        book.days["2025-03-12"] = used(1, c.chars, Kind::voice, c.seconds);
        Insights in = buildInsights(book, kNow, berlin);
        EXPECT_EQ(in.speed, c.speed) << c.chars << " in " << c.seconds;
        EXPECT_EQ(in.typingMinutes, c.typing) << c.chars << " in " << c.seconds;
        EXPECT_EQ(in.speakingMinutes, c.speaking) << c.chars << " in " << c.seconds;
        EXPECT_EQ(in.minutesSaved, c.saved) << c.chars << " in " << c.seconds;
        EXPECT_EQ(in.voiceChars, c.chars);
    }
}

TEST(InsightsBuilder, KindsLargestFirstWithUnusedReplyDropped) {
    UsageStats::Book book;
    UsageStats::Day d = used(3, 30, Kind::voice);
    d.counts["translate"] = 0;
    d.counts["reply"] = 0;
    d.counts["write"] = 3;
    d.chars["write"] = 5;
    book.days["2025-03-12"] = d;
    Insights in = buildInsights(book, kNow, berlin);
    // Voice and write tie at 3 and keep their order from the empty book. Translate stays at zero,
    // but a reply count of zero is dropped just like a missing one.
    EXPECT_EQ(in.kinds, (std::vector<Insights::KindCount>{{Kind::voice, 3}, {Kind::write, 3}, {Kind::translate, 0}}));
    EXPECT_EQ(in.totalChars, 35);
    EXPECT_EQ(in.voiceChars, 30);

    // Counts add up over all days, so reply is listed once it has use anywhere, and its 4 put it
    // first.
    book.days["2025-03-11"] = used(4, 1, Kind::reply);
    in = buildInsights(book, kNow, berlin);
    EXPECT_EQ(in.kinds, (std::vector<Insights::KindCount>{
                            {Kind::reply, 4}, {Kind::voice, 3}, {Kind::write, 3}, {Kind::translate, 0}}));
}

TEST(InsightsBuilder, WeeksFollowTheFirstWeekday) {
    UsageStats::Book book;
    book.days["2025-03-02"] = used(1, 1000);  // Sunday two weeks back (New York's last week)
    book.days["2025-03-03"] = used(1, 200);   // Monday of Berlin's last week
    book.days["2025-03-09"] = used(1, 30);    // Sunday: Berlin's last week, New York's this week
    book.days["2025-03-10"] = used(1, 4);     // Monday
    book.days["2025-03-12"] = used(1, 5);     // today, Wednesday
    book.days["2025-03-13"] = used(1, 7);     // tomorrow (a clock set back): never shown

    Insights de = buildInsights(book, kNow, berlin);
    // 200 from Monday the 3rd plus 30 from Sunday the 9th; the 1,000 of the 2nd belong to the week
    // before.
    EXPECT_EQ(de.lastWeekChars, 230);
    EXPECT_EQ(de.thisWeek[0], (Insights::WeekDay{kMonday, 4}));
    EXPECT_EQ(de.thisWeek[2], (Insights::WeekDay{kToday, 5}));
    EXPECT_EQ(de.thisWeek[3].chars, std::nullopt);
    EXPECT_EQ(thisWeekTotal(de), 9);
    EXPECT_EQ(de.cells[25][0], 1);  // 4 of the half year's 1,000
    EXPECT_EQ(de.cells[25][3], std::nullopt);
    EXPECT_EQ(de.cells[24][6], 1);  // Sunday 9 March ends the previous column

    // New York: Sunday 9 March (1741496400000) starts the week; Wednesday is its fourth day.
    Insights us = buildInsights(book, 1741806000000, newYork);
    // The now passed above is 15:00 on the same Wednesday in New York, five hours after kNow.
    EXPECT_EQ(us.columnStarts.back(), 1741496400000);
    EXPECT_EQ(us.thisWeek[0].chars, 30);
    // 30 + 4 + 5, with Sunday the 9th now opening the week; last week becomes 1,000 + 200.
    EXPECT_EQ(thisWeekTotal(us), 39);
    EXPECT_EQ(us.lastWeekChars, 1200);
    EXPECT_EQ(us.cells[25], (std::vector<std::optional<int>>{1, 1, 0, 1, {}, {}, {}}));
    EXPECT_EQ(us.cells[24][0], 4);
}

// A count of 0 keeps a day out of active days, streaks, total and speed, despite its 600 voice
// seconds. The daily series, heatmap and week sums read the characters regardless. Both days hold
// 50, so 50 is the peak and yesterday's square gets level 4.
TEST(InsightsBuilder, RecordWithoutUseStillShowsItsCharacters) {
    UsageStats::Book book;
    UsageStats::Day quiet = used(0, 50, Kind::voice, 600);
    book.days["2025-03-11"] = quiet;
    book.days["2025-03-04"] = quiet;  // last week
    Insights in = buildInsights(book, kNow, berlin);
    EXPECT_EQ(in.activeDays, 0);
    EXPECT_EQ(in.streak, 0);
    EXPECT_EQ(in.longestStreak, 0);
    EXPECT_EQ(in.totalChars, 0);
    EXPECT_EQ(in.speed, std::nullopt);
    EXPECT_EQ(in.daily[28].chars, 50);
    EXPECT_EQ(in.cells[25][1], 4);
    EXPECT_EQ(in.thisWeek[1].chars, 50);
    EXPECT_EQ(in.lastWeekChars, 50);
}

TEST(InsightsBuilder, DaylightSavingWeek) {
    // Sunday 30 March 2025 in Berlin has 23 hours; noon that day.
    UsageStats::Book book;
    book.days["2025-03-30"] = used(1, 77);
    book.days["2025-03-29"] = used(1, 3);
    Insights in = buildInsights(book, 1743328800000, berlin);
    ASSERT_EQ(in.daily.size(), 30u);
    EXPECT_EQ(in.daily.front().date, 1740783600000);  // 1 March
    EXPECT_EQ(in.daily.back(), (Insights::DayChars{1743289200000, 77}));
    // Dates must rise strictly: a step that landed on the same day twice or went back would show
    // up here.
    for (std::size_t i = 1; i < in.daily.size(); ++i) EXPECT_LT(in.daily[i - 1].date, in.daily[i].date);
    EXPECT_EQ(in.thisWeek.back(), (Insights::WeekDay{1743289200000, 77}));
    EXPECT_EQ(in.streak, 2);
    EXPECT_EQ(in.longestStreak, 2);
}

// Expected results follow from splitting at the hyphens and dropping parts that are not integers,
// after which exactly three must remain and name a real day. "2025-03-x-07" thus passes, while the
// trailing space in "2025-03-07 " spoils the last part and leaves two.
TEST(InsightsBuilder, DayDateReadsThreeIntegers) {
    const std::optional<std::int64_t> march7 = 1741302000000;  // 2025-03-07 in Berlin
    struct Case {
        const char* key;
        std::optional<std::int64_t> date;
    };
    const Case cases[] = {
        {"2025-03-07", march7},  {"2025-3-7", march7},  {"2025--03--07-", march7}, {"+2025-03-07", march7},
        {"2025-03-x-07", march7}, {"2025-03", {}},      {"2025-03-07-01", {}},     {"", {}},
        {"abc", {}},             {"2025-02-30", {}},   {"2025-13-01", {}},        {"2025-03-07 ", {}},
        {"99999999999-01-01", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(dayDate(c.key, berlin), c.date) << c.key;
}

// Levels are quarters of the peak, rounded up: with a peak of 100, 25 gives 1 and 26 gives 2.
// Negative values fall to 0, values above the peak stop at 4, and days to come stay empty. A peak
// of 0 gives level 0 for every day that has a value.
TEST(InsightsBuilder, HeatLevels) {
    const std::vector<std::optional<std::int64_t>> column{{}, 0, 1, 25, 26, 50, 51, 100, -5, 300};
    EXPECT_EQ(heatLevels(column, 100), (std::vector<std::optional<int>>{{}, 0, 1, 1, 2, 2, 3, 4, 0, 4}));
    EXPECT_EQ(heatLevels(column, 0), (std::vector<std::optional<int>>{{}, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// Sets LC_ALL for the whole process until the end of the scope. The destructor removes the
// variable instead of restoring an earlier value, so scopes must not be nested.
struct LocaleScope {
    explicit LocaleScope(const char* id) { setenv("LC_ALL", id, 1); }
    ~LocaleScope() { unsetenv("LC_ALL"); }
};

TEST(InsightsText, Formatters) {
    LocaleScope de("de_DE.UTF-8");
    EXPECT_EQ(minutesText(0), "0 分钟");
    EXPECT_EQ(minutesText(59), "59 分钟");
    // From 60 minutes on the text switches to hours with one decimal: 125 / 60 ≈ 2.08 gives 2.1.
    // The decimal point stays a point even under the German locale.
    EXPECT_EQ(minutesText(60), "1.0 小时");
    EXPECT_EQ(minutesText(90), "1.5 小时");
    EXPECT_EQ(minutesText(125), "2.1 小时");
    // Without a locale argument the grouping follows LC_ALL, hence the German dot; an explicit
    // "zh_CN" overrides it.
    EXPECT_EQ(lastWeekText(1234), "上周 1.234 字");
    EXPECT_EQ(lastWeekText(0, "zh_CN"), "上周没用");
    EXPECT_EQ(lastWeekText(-5, "zh_CN"), "上周没用");
    EXPECT_EQ(lastWeekText(1234, "zh_CN"), "上周 1,234 字");
    EXPECT_EQ(dayCaption(1741302000000, 1234, "zh_CN", "Europe/Berlin"), "3月7日 · 1,234 字");
    // The locale changes the date and the grouping, while the unit stays Chinese.
    EXPECT_EQ(dayCaption(1741302000000, 1234, "en_US", "Europe/Berlin"), "Mar 7 · 1,234 字");
}

}  // namespace
}  // namespace tavik::app
