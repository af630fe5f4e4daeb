// Calendars across zones, first weekdays and daylight-saving changes. Instants come from Python's
// zoneinfo, not from ICU.
#include "os/locale/calendar.h"
#include "os/locale/number_format.h"

#include <gtest/gtest.h>

namespace tavik::os::locale {
namespace {

// The zone is streamed into the failure message, since many tests share this helper and the
// failing line alone would not tell them apart.
Calendar cal(const char* zone, Weekday first = Weekday::sunday) {
    auto c = Calendar::make(zone, first);
    EXPECT_TRUE(c.has_value()) << zone;
    return *c;
}

// One instant, two dates: it is 10:00 on 1 January in Shanghai but still 21:00 on 31 December in
// New York.
TEST(CalendarTest, CivilDateDependsOnZone) {
    const std::int64_t t = 1704074400000;  // 2024-01-01T02:00Z
    EXPECT_EQ(cal("Asia/Shanghai").civil_date(t), (CivilDate{2024, 1, 1}));
    EXPECT_EQ(cal("America/New_York").civil_date(t), (CivilDate{2023, 12, 31}));
}

TEST(CalendarTest, DaysAcrossDaylightSavingAreWholeDays) {
    auto ny = cal("America/New_York");
    // 2024-03-10 has 23 hours, 2024-11-03 has 25.
    EXPECT_EQ(ny.start_of_day(1710086400000), 1710046800000);          // noon of the short day
    // From midnight on 9 March to midnight on the 10th is an ordinary 24 hours; the clock change
    // comes later that night.
    EXPECT_EQ(ny.add_days(1709960400000, 1), 1710046800000);
    // The step is 82,800,000 ms, or 23 hours. Adding a fixed 86,400,000 would land at 01:00 on the
    // 11th.
    EXPECT_EQ(ny.add_days(1710046800000, 1), 1710129600000);
    EXPECT_EQ(ny.add_days(1710129600000, -2), 1709960400000);
    // Here the step is 90,000,000 ms, or 25 hours; a fixed 24 would stop at 23:00 on the same day.
    EXPECT_EQ(ny.add_days(1730606400000, 1), 1730696400000);
    EXPECT_EQ(ny.start_of_day(1730694600000), 1730606400000);          // 23:30 of the long day
}

TEST(CalendarTest, SkippedMidnightStartsAtFirstValidTime) {
    // Sao Paulo skipped 2018-11-04 00:00-01:00; the day starts at 01:00 (-02).
    auto sp = cal("America/Sao_Paulo");
    // The input is noon at -02, and the expected start lies 11 hours before it, not 12.
    EXPECT_EQ(sp.start_of_day(1541340000000), 1541300400000);
}

TEST(CalendarTest, WeekStartFollowsFirstWeekday) {
    const std::int64_t wed = 1715738400000;  // Wednesday 2024-05-15 10:00 in Shanghai
    // Sunday the 12th is 3 days and 10 hours back, Monday the 13th 2 days and 10 hours.
    EXPECT_EQ(cal("Asia/Shanghai", Weekday::sunday).start_of_week(wed), 1715443200000);
    EXPECT_EQ(cal("Asia/Shanghai", Weekday::monday).start_of_week(wed), 1715529600000);
    EXPECT_EQ(cal("Asia/Shanghai").weekday(wed), Weekday::wednesday);
    // A week that holds the spring-forward day.
    const std::int64_t ny_wed = 1710334800000;  // 2024-03-13 09:00
    // Wall clocks differ by 3 days and 9 hours, yet just 80 hours have passed because Sunday lost
    // one. The Monday start on the next line falls after the change and is a plain 57 hours back.
    EXPECT_EQ(cal("America/New_York", Weekday::sunday).start_of_week(ny_wed), 1710046800000);
    EXPECT_EQ(cal("America/New_York", Weekday::monday).start_of_week(ny_wed), 1710129600000);
    // The first day of a week is its own week start.
    EXPECT_EQ(cal("Asia/Shanghai", Weekday::monday).start_of_week(1715529600000), 1715529600000);
}

// Extreme inputs must come back as nullopt, not as a wrapped or clamped date.
TEST(CalendarTest, RefusalsAndLimits) {
    EXPECT_FALSE(Calendar::make("Mars/Olympus_Mons", Weekday::monday).has_value());
    auto c = cal("Etc/UTC");
    EXPECT_FALSE(c.civil_date(INT64_MAX).has_value());
    EXPECT_FALSE(c.add_days(INT64_MIN, 1).has_value());
    // This many days does not fit in 64 bits once turned into milliseconds, so the count has to be
    // refused even though the starting instant is fine.
    EXPECT_FALSE(c.add_days(0, INT64_MAX).has_value());
    EXPECT_EQ(c.civil_date(0), (CivilDate{1970, 1, 1}));
    // Years count through 0 instead of switching to an era, and Gregorian rules run back before
    // 1582. With ICU's default switch to the Julian calendar this instant would read 0001-01-02.
    EXPECT_EQ(c.civil_date(-62135596800000 - 86400000), (CivilDate{0, 12, 31}));  // the day before 0001-01-01
}

// The calendar owns its ICU object through a unique_ptr, so a copy needs an object of its own. The
// last check would give 31 December 2023 if assigning to b had reached the one a uses.
TEST(CalendarTest, CopiesAreIndependent) {
    auto a = cal("Asia/Shanghai", Weekday::monday);
    Calendar b = a;
    b = cal("America/New_York");
    EXPECT_EQ(a.zone_id(), "Asia/Shanghai");
    EXPECT_EQ(a.first_weekday(), Weekday::monday);
    EXPECT_EQ(b.zone_id(), "America/New_York");
    EXPECT_EQ(a.civil_date(1704074400000), (CivilDate{2024, 1, 1}));
}

TEST(LocaleTest, FirstWeekdayOfLocales) {
    EXPECT_EQ(first_weekday_of("en_US"), Weekday::sunday);
    EXPECT_EQ(first_weekday_of("de_DE"), Weekday::monday);
    EXPECT_EQ(first_weekday_of("zh_CN"), Weekday::monday);
}

// The environment belongs to the whole process, so the variables are removed at the end. EXPECT
// lets the body run on after a failed check, so that removal still happens.
TEST(LocaleTest, CurrentFollowsEnvironment) {
    setenv("TZ", "Asia/Shanghai", 1);
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    EXPECT_EQ(current_zone_id(), "Asia/Shanghai");
    EXPECT_EQ(current_locale_id(), "de_DE");
    auto c = Calendar::current();
    EXPECT_EQ(c.zone_id(), "Asia/Shanghai");
    EXPECT_EQ(c.first_weekday(), Weekday::monday);
    // Changing the variable in mid-test shows that the locale id is not cached from the first
    // call.
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(current_locale_id(), "en_US_POSIX");
    unsetenv("TZ");
    unsetenv("LC_ALL");
}

TEST(LocaleTest, FormatsInZoneAndLocale) {
    EXPECT_EQ(format(1715738400123, "HH:mm:ss.SSS", "en_US_POSIX", "Asia/Shanghai"), "10:00:00.123");
    // 02:00 UTC on the 15th is 22:00 on the 14th in New York.
    EXPECT_EQ(format(1715738400123, "yyyy-MM-dd", "en_US_POSIX", "America/New_York"), "2024-05-14");
    // ICU itself replaces an unknown zone with GMT, which would print "00"; the empty string shows
    // that the zone was refused.
    EXPECT_EQ(format(0, "HH", "en_US_POSIX", "No/Such_Zone"), "");
}

// In a skeleton, j asks for the locale's preferred hour cycle: 12-hour with PM in en_US, 24-hour
// in zh_CN. The English results have a narrow no-break space (U+202F) before PM, so an ordinary
// space would not compare equal.
TEST(Format, SkeletonTakesTheLocalesOwnPattern) {
    const std::int64_t at = 1746630300000;  // 2025-05-07 15:05 UTC
    EXPECT_EQ(format_skeleton(at, "jmm", "en_US", "UTC"), "3:05\u202FPM");
    EXPECT_EQ(format_skeleton(at, "MMMdjmm", "en_US", "UTC"), "May 7, 3:05\u202FPM");
    EXPECT_EQ(format_skeleton(at, "jmm", "zh_CN", "UTC"), "15:05");
    EXPECT_EQ(format_skeleton(at, "MMMdjmm", "zh_CN", "Asia/Shanghai"), "5月7日 23:05");
    EXPECT_EQ(format_skeleton(at, "jmm", "en_US", "No/Such_Zone"), "");
}

TEST(CalendarTest, StartOfCivilDate) {
    EXPECT_EQ(cal("Asia/Shanghai").start_of({2025, 3, 7}), 1741276800000);
    EXPECT_EQ(cal("Europe/Berlin").start_of({2025, 3, 30}), 1743289200000);      // a 23-hour day
    EXPECT_EQ(cal("America/Sao_Paulo").start_of({2018, 11, 4}), 1541300400000);  // skipped midnight
    // 2024 is a leap year, so this 29 February exists, while the same day in 2025 is among the
    // refused dates below.
    EXPECT_EQ(cal("Europe/Berlin").start_of({2024, 2, 29}), 1709161200000);
    // Dates the calendar cannot form are refused, not rolled over.
    for (CivilDate bad : {CivilDate{2025, 2, 29}, CivilDate{2025, 4, 31}, CivilDate{2025, 13, 1},
                          CivilDate{2025, 0, 10}, CivilDate{2025, 1, 0}, CivilDate{9999999, 1, 1}})
        EXPECT_FALSE(cal("Europe/Berlin").start_of(bad).has_value()) << bad.year << "-" << bad.month << "-" << bad.day;
}

TEST(Format, MonthAndDaySkeletons) {
    const std::int64_t at = 1741348800000;  // 2025-03-07 12:00 UTC
    EXPECT_EQ(format_skeleton(at, "MMMd", "zh_CN", "UTC"), "3月7日");
    EXPECT_EQ(format_skeleton(at, "MMMd", "en_US", "UTC"), "Mar 7");
    EXPECT_EQ(format_skeleton(at, "MMM", "zh_CN", "UTC"), "3月");
    EXPECT_EQ(format_skeleton(at, "MMM", "en_US", "UTC"), "Mar");
}

// The language and script stay fixed whatever the user's own are, so zh_TW still gets Hans.
// en_US_POSIX does contain a region, yet it must give none.
TEST(LocaleTest, DisplayLocaleIsChineseWithTheUsersRegion) {
    const std::pair<const char*, const char*> cases[] = {
        {"en_US", "zh_Hans_US"}, {"de_DE", "zh_Hans_DE"}, {"zh_TW", "zh_Hans_TW"},
        {"en_US_POSIX", "zh_Hans"},  // what C and POSIX become
        {"en", "zh_Hans"},           {"", "zh_Hans"},
    };
    for (auto [user, shown] : cases) EXPECT_EQ(display_locale_id(user), shown) << user;
}

TEST(Format, WithoutALocaleDatesAreChineseUnderAnEnglishSystem) {
    const std::int64_t at = 1746630300000;  // 2025-05-07 15:05 UTC, a Wednesday
    setenv("LC_ALL", "en_US.UTF-8", 1);
    setenv("TZ", "America/New_York", 1);
    EXPECT_EQ(format_skeleton(at, "MMMdEEE"), "5月7日周三");
    // The region keeps its 12-hour clock, in Chinese; the zone is the system's.
    EXPECT_EQ(format_skeleton(at, "jm"), "上午11:05");
    // Index 1 is Monday because the list starts on Sunday.
    EXPECT_EQ(very_short_weekday_symbols()[1], "一");
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    // Same instant and zone as above; the German region alone switches the clock to 24 hours and
    // drops the 上午.
    EXPECT_EQ(format_skeleton(at, "jm"), "11:05");
    EXPECT_EQ(format_skeleton(at, "MMMd", display_locale_id("C"), "UTC"), "5月7日");
    unsetenv("TZ");
    unsetenv("LC_ALL");
}

// The order is fixed and does not follow the locale's first weekday: zh_CN weeks begin on Monday,
// but 日 still comes first. English repeats S and T, so a symbol cannot identify a day; its
// position does.
TEST(Format, VeryShortWeekdaysStartOnSunday) {
    EXPECT_EQ(very_short_weekday_symbols("zh_CN"),
              (std::vector<std::string>{"日", "一", "二", "三", "四", "五", "六"}));
    EXPECT_EQ(very_short_weekday_symbols("en_US"), (std::vector<std::string>{"S", "M", "T", "W", "T", "F", "S"}));
    setenv("LC_ALL", "zh_CN.UTF-8", 1);
    EXPECT_EQ(very_short_weekday_symbols()[0], "日");
    unsetenv("LC_ALL");
}

TEST(Format, GroupedIntegers) {
    EXPECT_EQ(format_grouped(1234567, "zh_CN"), "1,234,567");
    EXPECT_EQ(format_grouped(1234567, "en_US"), "1,234,567");
    EXPECT_EQ(format_grouped(1234567, "de_DE"), "1.234.567");
    EXPECT_EQ(format_grouped(-1234, "en_US"), "-1,234");
    EXPECT_EQ(format_grouped(0, "en_US"), "0");
    // The magnitude of INT64_MIN has no positive int64 counterpart, so this fails if the sign is
    // ever split off by negating.
    EXPECT_EQ(format_grouped(INT64_MIN, "en_US"), "-9,223,372,036,854,775,808");
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    EXPECT_EQ(format_grouped(1234), "1.234");
    unsetenv("LC_ALL");
}

}  // namespace
}  // namespace tavik::os::locale
