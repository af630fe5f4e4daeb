// Calendars across zones, first weekdays and daylight-saving changes. Instants come from Python's
// zoneinfo, not from ICU.
#include "os/locale/calendar.h"

#include <gtest/gtest.h>

namespace tavik::os::locale {
namespace {

Calendar cal(const char* zone, Weekday first = Weekday::sunday) {
    auto c = Calendar::make(zone, first);
    EXPECT_TRUE(c.has_value()) << zone;
    return *c;
}

TEST(CalendarTest, CivilDateDependsOnZone) {
    const std::int64_t t = 1704074400000;  // 2024-01-01T02:00Z
    EXPECT_EQ(cal("Asia/Shanghai").civil_date(t), (CivilDate{2024, 1, 1}));
    EXPECT_EQ(cal("America/New_York").civil_date(t), (CivilDate{2023, 12, 31}));
}

TEST(CalendarTest, DaysAcrossDaylightSavingAreWholeDays) {
    auto ny = cal("America/New_York");
    // 2024-03-10 has 23 hours, 2024-11-03 has 25.
    EXPECT_EQ(ny.start_of_day(1710086400000), 1710046800000);          // noon of the short day
    EXPECT_EQ(ny.add_days(1709960400000, 1), 1710046800000);
    EXPECT_EQ(ny.add_days(1710046800000, 1), 1710129600000);
    EXPECT_EQ(ny.add_days(1710129600000, -2), 1709960400000);
    EXPECT_EQ(ny.add_days(1730606400000, 1), 1730696400000);
    EXPECT_EQ(ny.start_of_day(1730694600000), 1730606400000);          // 23:30 of the long day
}

TEST(CalendarTest, SkippedMidnightStartsAtFirstValidTime) {
    // Sao Paulo skipped 2018-11-04 00:00-01:00; the day starts at 01:00 (-02).
    auto sp = cal("America/Sao_Paulo");
    EXPECT_EQ(sp.start_of_day(1541340000000), 1541300400000);
}

TEST(CalendarTest, WeekStartFollowsFirstWeekday) {
    const std::int64_t wed = 1715738400000;  // Wednesday 2024-05-15 10:00 in Shanghai
    EXPECT_EQ(cal("Asia/Shanghai", Weekday::sunday).start_of_week(wed), 1715443200000);
    EXPECT_EQ(cal("Asia/Shanghai", Weekday::monday).start_of_week(wed), 1715529600000);
    EXPECT_EQ(cal("Asia/Shanghai").weekday(wed), Weekday::wednesday);
    // A week that holds the spring-forward day.
    const std::int64_t ny_wed = 1710334800000;  // 2024-03-13 09:00
    EXPECT_EQ(cal("America/New_York", Weekday::sunday).start_of_week(ny_wed), 1710046800000);
    EXPECT_EQ(cal("America/New_York", Weekday::monday).start_of_week(ny_wed), 1710129600000);
    // The first day of a week is its own week start.
    EXPECT_EQ(cal("Asia/Shanghai", Weekday::monday).start_of_week(1715529600000), 1715529600000);
}

TEST(CalendarTest, RefusalsAndLimits) {
    EXPECT_FALSE(Calendar::make("Mars/Olympus_Mons", Weekday::monday).has_value());
    auto c = cal("Etc/UTC");
    EXPECT_FALSE(c.civil_date(INT64_MAX).has_value());
    EXPECT_FALSE(c.add_days(INT64_MIN, 1).has_value());
    EXPECT_FALSE(c.add_days(0, INT64_MAX).has_value());
    EXPECT_EQ(c.civil_date(0), (CivilDate{1970, 1, 1}));
    EXPECT_EQ(c.civil_date(-62135596800000 - 86400000), (CivilDate{0, 12, 31}));  // the day before 0001-01-01
}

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

TEST(LocaleTest, CurrentFollowsEnvironment) {
    setenv("TZ", "Asia/Shanghai", 1);
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    EXPECT_EQ(current_zone_id(), "Asia/Shanghai");
    EXPECT_EQ(current_locale_id(), "de_DE");
    auto c = Calendar::current();
    EXPECT_EQ(c.zone_id(), "Asia/Shanghai");
    EXPECT_EQ(c.first_weekday(), Weekday::monday);
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(current_locale_id(), "en_US_POSIX");
    unsetenv("TZ");
    unsetenv("LC_ALL");
}

TEST(LocaleTest, FormatsInZoneAndLocale) {
    EXPECT_EQ(format(1715738400123, "HH:mm:ss.SSS", "en_US_POSIX", "Asia/Shanghai"), "10:00:00.123");
    EXPECT_EQ(format(1715738400123, "yyyy-MM-dd", "en_US_POSIX", "America/New_York"), "2024-05-14");
    EXPECT_EQ(format(0, "HH", "en_US_POSIX", "No/Such_Zone"), "");
}

TEST(Format, SkeletonTakesTheLocalesOwnPattern) {
    const std::int64_t at = 1746630300000;  // 2025-05-07 15:05 UTC
    EXPECT_EQ(format_skeleton(at, "jmm", "en_US", "UTC"), "3:05\u202FPM");
    EXPECT_EQ(format_skeleton(at, "MMMdjmm", "en_US", "UTC"), "May 7, 3:05\u202FPM");
    EXPECT_EQ(format_skeleton(at, "jmm", "zh_CN", "UTC"), "15:05");
    EXPECT_EQ(format_skeleton(at, "MMMdjmm", "zh_CN", "Asia/Shanghai"), "5月7日 23:05");
    EXPECT_EQ(format_skeleton(at, "jmm", "en_US", "No/Such_Zone"), "");
}

}  // namespace
}  // namespace tavik::os::locale
