// The insights cards' figures: bar fractions and widths, week and daily bars, scales, shares,
// heat squares and their labels. Expected values worked by hand from the cards' rules.
#include "app/pages/insights/card_figures.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tavik::app::insights {
namespace {

using os::locale::Calendar;
using os::locale::Weekday;

// Pins the locale and time zone for the test that holds it. The destructor removes both variables
// instead of restoring earlier values, so a scope must not sit inside another one.
struct LocaleScope {
    explicit LocaleScope(const char* id, const char* zone = "UTC") {
        setenv("LC_ALL", id, 1);
        setenv("TZ", zone, 1);
    }
    ~LocaleScope() {
        unsetenv("LC_ALL");
        unsetenv("TZ");
    }
};

TEST(SummaryCards, SpeedAndSavedBars) {
    struct Case {
        std::optional<std::int64_t> speed;
        BarFractions fractions;
        std::optional<std::string> comparison;
    };
    // The bars compare a speaking speed with a typing speed of 45, the longer bar filling its
    // slot: 90 gives 1 and 45/90 = 0.5, 30 gives 30/45 and 1. The comparison text appears only
    // above 45, as 100/45 = 2.2; without a speed the speaking bar is 0.
    const Case cases[] = {
        {std::nullopt, {0, 1}, std::nullopt},
        {45, {1, 1}, std::nullopt},
        {90, {1, 0.5}, "比打字快 2.0 倍"},
        {30, {30.0 / 45, 1}, std::nullopt},
        {100, {1, 0.45}, "比打字快 2.2 倍"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(speedFractions(c.speed), c.fractions) << c.speed.value_or(-1);
        EXPECT_EQ(speedComparison(c.speed), c.comparison) << c.speed.value_or(-1);
    }
    // Set only now: the loop above runs under the environment's own locale.
    LocaleScope zh("zh_CN.UTF-8");
    EXPECT_EQ(speedValue(std::nullopt), "—");
    EXPECT_EQ(speedValue(1234), "1,234");

    // The larger of the two is the scale, so 10 against 20 gives 0.5. Two zeros must give two
    // empty bars, not a division by zero.
    EXPECT_EQ(savedFractions(0, 0), (BarFractions{0, 0}));
    EXPECT_EQ(savedFractions(20, 10), (BarFractions{1, 0.5}));
    EXPECT_EQ(barWidth(200, 0), 6);  // the speaking bar without a speed, both bars at 0 minutes
    // 200 × 0.02 is 4, which is raised to the least width of 6.
    EXPECT_EQ(barWidth(200, 0.02), 6);
    EXPECT_EQ(barWidth(200, 0.5), 100);
    EXPECT_EQ(barWidth(200, 1), 200);
}

TEST(SummaryCards, WeekBars) {
    // The stamps need only be whole days apart and match `today`; 0 is called Monday although the
    // epoch fell on a Thursday.
    const std::int64_t day = 86400000, monday = 0, today = 2 * day;
    std::vector<Insights::WeekDay> week;
    // Days 3 to 6 keep no value at all, while day 1 gets an explicit 0 below; both must draw the
    // same stub.
    for (int i = 0; i < 7; ++i) week.push_back({monday + i * day, std::nullopt});
    week[0].chars = 10;
    week[1].chars = 0;
    week[2].chars = 20;
    const auto bars = weekBars(week, today);
    ASSERT_EQ(bars.size(), 7u);
    // The busiest day, 20 characters, fills the 30 point slot, so 10 characters give 10/20 × 30 =
    // 15.
    EXPECT_EQ(bars[0], (DayBar{15, {Tone::accent, 1}}));
    EXPECT_EQ(bars[1], (DayBar{3, {Tone::card, 1}}));
    EXPECT_EQ(bars[2], (DayBar{30, {Tone::accentText, 1}}));  // today, the busiest
    for (int i = 3; i < 7; ++i) EXPECT_EQ(bars[i], (DayBar{3, {Tone::card, 1}})) << i;

    // A tiny day against a busy one keeps 3 points; a week without characters is all stubs.
    week[0].chars = 1;
    // 1/1000 of 30 points is 0.03, which the 3 point floor replaces.
    week[2].chars = 1000;
    EXPECT_EQ(weekBars(week, today)[0].height, 3);
    // `d.chars` tests whether a value is present, not whether it is above zero, so the days
    // without one stay that way.
    for (auto& d : week)
        if (d.chars) d.chars = 0;
    // This includes today: without characters it loses its own tone and looks like any other empty
    // day.
    for (const auto& b : weekBars(week, today)) EXPECT_EQ(b, (DayBar{3, {Tone::card, 1}}));
    // One character alone fills the slot (the scale stays 1).
    week[1].chars = 1;
    EXPECT_EQ(weekBars(week, today)[1], (DayBar{30, {Tone::accent, 1}}));
}

// Builds consecutive days, oldest first. Steps of 86400000 ms land on midnight each time because
// UTC has no clock changes.
std::vector<Insights::DayChars> days(std::initializer_list<std::int64_t> chars) {
    std::vector<Insights::DayChars> out;
    std::int64_t date = 1740787200000;  // 2025-03-01 UTC
    for (auto c : chars) {
        out.push_back({date, c});
        date += 86400000;
    }
    return out;
}

TEST(DailyCard, ScaleAverageAndBars) {
    LocaleScope zh("zh_CN.UTF-8");
    // Thirty days without a character. The scale must still be 1, as bar heights are divided by
    // it.
    std::vector<Insights::DayChars> quiet(30);
    EXPECT_EQ(dailyScale(quiet), 1);
    // The labels are the scale, its half and zero; half of 1 drops to 0 in whole numbers.
    EXPECT_EQ(dailyScaleLabels(dailyScale(quiet)), (std::vector<std::string>{"1", "0", "0"}));
    EXPECT_EQ(dailyAverage(quiet), 0);
    EXPECT_EQ(dailyBarHeight(0, 150, 1), 3);
    // Index 29 of 30 is today, yet with no characters it takes the empty tone.
    EXPECT_EQ(dailyBarFill(29, 30, 0), (Fill{Tone::card, 1}));

    // The empty list (never built, but drawable): scale 1, no average.
    EXPECT_EQ(dailyScale({}), 1);
    EXPECT_EQ(dailyAverage({}), 0);

    EXPECT_EQ(dailyScale(days({1})), 1);
    // A full bar is the plot height less 1, so 150 gives 149.
    EXPECT_EQ(dailyBarHeight(1, 150, 1), 149);  // reaches the top hairline
    EXPECT_EQ(dailyScaleLabels(1)[1], "0");

    EXPECT_EQ(dailyScaleLabels(dailyScale(days({3, 1234, 0}))), (std::vector<std::string>{"1,234", "617", "0"}));
    // Any use shows at least 4 points, one more than the 3 point stub of an empty day, so the two
    // can be told apart.
    EXPECT_EQ(dailyBarHeight(5, 150, 10000), 4);
    EXPECT_EQ(dailyBarHeight(10000, 150, 10000), 149);
    // Half the scale in a plot of 151: 0.5 × (151 - 1) = 75.
    EXPECT_EQ(dailyBarHeight(5000, 151, 10000), 75);
    // Days without use don't count: 90 characters over two days is 45, not 30 over three.
    EXPECT_EQ(dailyAverage(days({30, 0, 60})), 45);
    EXPECT_EQ(dailyAverage(days({1, 2})), 1);  // remainder dropped

    EXPECT_EQ(dailyBarFill(29, 30, 8), (Fill{Tone::accentText, 1}));
    EXPECT_EQ(dailyBarFill(28, 30, 8), (Fill{Tone::accent, 1}));
}

TEST(DailyCard, DateLabelsAreChineseUnderAnEnglishSystem) {
    LocaleScope en("en_US.UTF-8");
    std::vector<Insights::DayChars> month(30);
    // The `LL` suffix matters: 29 × 86400000 is over 2.5 billion and would overflow a 32-bit int.
    // The days run from 1 to 30 March, so index 15 is the 16th.
    for (int i = 0; i < 30; ++i) month[i] = {1740787200000 + i * 86400000LL, 0};
    EXPECT_EQ(dailyDateLabels(month), (std::vector<std::string>{"3月1日", "3月16日", "今天"}));
}

TEST(UsageCard, SharesAndTexts) {
    LocaleScope zh("zh_CN.UTF-8");
    const std::vector<Insights::KindCount> kinds{
        {Insights::Kind::voice, 3}, {Insights::Kind::translate, 1}, {Insights::Kind::write, 0}};
    // The divisor is the sum of the counts, 3 + 1 + 0 = 4, which makes the shares 75, 25 and 0
    // percent.
    const std::int64_t divisor = usageDivisor(kinds);
    EXPECT_EQ(divisor, 4);
    EXPECT_EQ(usageCountText(3, usageShare(3, divisor)), "3 次 · 75%");
    EXPECT_EQ(usageCountText(1, usageShare(1, divisor)), "1 次 · 25%");
    EXPECT_EQ(usageCountText(0, usageShare(0, divisor)), "0 次 · 0%");
    // Opacity runs from 0.35 at no share to 1 at the whole, so an unused kind stays visible.
    EXPECT_DOUBLE_EQ(usageOpacity(usageShare(0, divisor)), 0.35);
    EXPECT_DOUBLE_EQ(usageOpacity(1), 1.0);
    EXPECT_EQ(barWidth(300, usageShare(0, divisor)), 6);
    // Thirds round each to 33 %; a half rounds away from zero.
    EXPECT_EQ(usagePercent(usageShare(1, 3)), 33);
    EXPECT_EQ(usagePercent(0.125), 13);
    EXPECT_EQ(usageDivisor({{Insights::Kind::voice, 1}}), 1);
    // No kinds sum to 0; the divisor is then 1, so a share can still be computed.
    EXPECT_EQ(usageDivisor({}), 1);
    EXPECT_EQ(usageCountText(1234, 1), "1,234 次 · 100%");
    EXPECT_EQ(usageTitle(Insights::Kind::write), "帮我写、改一改");
}

TEST(HeatmapCard, SquareSideAndFill) {
    // Without a width to measure, and below without columns, the side is 12.
    EXPECT_EQ(heatSide(0, 18, 3, 26), 12);
    EXPECT_EQ(heatSide(600, 18, 3, 26), 19);
    EXPECT_EQ(heatSide(300, 18, 3, 26), 8);
    // 26 columns in 900 would leave about 30 points each; the side is capped at 22.
    EXPECT_EQ(heatSide(900, 18, 3, 26), 22);
    EXPECT_EQ(heatSide(600, 18, 3, 0), 12);

    // No level means no fill at all, unlike level 0, which paints an empty square.
    EXPECT_EQ(heatFill(std::nullopt), std::nullopt);
    EXPECT_EQ(heatFill(0), (Fill{Tone::card, 1}));
    // Levels 1 to 3 share one tone at rising opacity; level 4 changes the tone instead.
    EXPECT_EQ(heatFill(1), (Fill{Tone::accent, 0.32}));
    EXPECT_EQ(heatFill(2), (Fill{Tone::accent, 0.55}));
    EXPECT_EQ(heatFill(3), (Fill{Tone::accent, 0.8}));
    EXPECT_EQ(heatFill(4), (Fill{Tone::accentText, 1}));
}

TEST(HeatmapCard, MonthAndWeekdayLabels) {
    const Calendar ny = *Calendar::make("America/New_York", Weekday::sunday);
    // Midnights in New York, 04:00 UTC in summer, of three Sundays in 2024, so read in the
    // calendar's zone each falls on its named date.
    const std::int64_t jul28 = 1722139200000, aug4 = 1722744000000, aug11 = 1723348800000;
    // The first column would say July, but the next one starts August, so July gives up its label.
    // The cases below show a first column keeping it when no new month follows directly.
    EXPECT_EQ(monthLabels({jul28, aug4, aug11}, ny, "en_US"), (std::vector<std::string>{"", "Aug", ""}));
    EXPECT_EQ(monthLabels({aug4, aug11}, ny, "en_US"), (std::vector<std::string>{"Aug", ""}));
    EXPECT_EQ(monthLabels({jul28}, ny, "zh_CN"), (std::vector<std::string>{"7月"}));
    EXPECT_EQ(monthLabels({}, ny, "en_US"), std::vector<std::string>{});

    const std::vector<std::string> zh{"日", "一", "二", "三", "四", "五", "六"};
    // The symbols are listed from Sunday whatever day the week starts on. Only rows 1, 3 and 5 get
    // text: from Monday these are Tuesday, Thursday and Saturday, from Sunday they are Monday,
    // Wednesday and Friday.
    EXPECT_EQ(weekdayLabels(Weekday::monday, zh), (std::vector<std::string>{"", "二", "", "四", "", "六", ""}));
    EXPECT_EQ(weekdayLabels(Weekday::sunday, zh), (std::vector<std::string>{"", "一", "", "三", "", "五", ""}));
    EXPECT_EQ(weekdaySymbol(aug4, ny, zh), "日");

    EXPECT_EQ(heatTitle(0), "连续 0 天");
    EXPECT_EQ(heatDetail(12, 5), "用过 12 天 · 最长连续 5 天");
    EXPECT_EQ(heatAccessibleValue(3, 5), "连续 3 天，最长 5 天");
}

}  // namespace
}  // namespace tavik::app::insights
