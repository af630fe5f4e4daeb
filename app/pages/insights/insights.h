// The insights dashboard's one record, built from the account's usage day book, and the short
// texts its cards share. Pure functions: no files, no state, no failure.
#pragma once

#include "os/locale/calendar.h"
#include "platform/usage/usage_stats.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::app {

struct Insights {
    using Kind = platform::UsageStats::Kind;

    struct KindCount {
        Kind kind = Kind::voice;
        std::int64_t count = 0;
        bool operator==(const KindCount&) const = default;
    };
    struct DayChars {
        std::int64_t date = 0;  // start of the day, ms since 1970 UTC
        std::int64_t chars = 0;
        bool operator==(const DayChars&) const = default;
    };
    struct WeekDay {
        std::int64_t date = 0;
        std::optional<std::int64_t> chars;  // none after today
        bool operator==(const WeekDay&) const = default;
    };

    static constexpr int heatColumns = 26;
    static constexpr int dailyDays = 30;
    static constexpr double typingCharsPerMinute = 45.0;

    std::int64_t activeDays = 0;
    std::int64_t streak = 0;
    std::int64_t longestStreak = 0;
    std::int64_t totalChars = 0;
    std::int64_t voiceChars = 0;
    std::optional<std::int64_t> speed;  // characters a minute; none under 10 voice seconds
    std::int64_t minutesSaved = 0;
    std::int64_t typingMinutes = 0;
    std::int64_t speakingMinutes = 0;
    std::vector<KindCount> kinds;                       // largest first
    std::vector<std::vector<std::optional<int>>> cells;  // 26 week columns × 7 levels, none after today
    std::vector<std::int64_t> columnStarts;             // first day of each column
    std::vector<DayChars> daily;                        // the 30 days ending today, oldest first
    std::vector<WeekDay> thisWeek;                      // the current week from its first day
    std::int64_t lastWeekChars = 0;

    bool operator==(const Insights&) const = default;
};

Insights buildInsights(const platform::UsageStats::Book& book, std::int64_t nowMs,
                       const os::locale::Calendar& calendar);

// The characters of this week so far (days after today count 0).
std::int64_t thisWeekTotal(const Insights& insights);

// The start of the day a key "yyyy-MM-dd" names: three integers split at "-", pieces that are not
// integers skipped; none for any other number of integers or a date the calendar cannot form.
std::optional<std::int64_t> dayDate(std::string_view key, const os::locale::Calendar& calendar);

// Levels of one heatmap column against the busiest day; cells without a value stay empty.
std::vector<std::optional<int>> heatLevels(const std::vector<std::optional<std::int64_t>>& column, std::int64_t max);

// The book's characters on the day of `date` (any record, with or without use); 0 without one.
std::int64_t charsOn(std::int64_t date, const platform::UsageStats::Book& book, const os::locale::Calendar& calendar);

// "25 分钟" below an hour, else hours with one decimal and a point: "1.5 小时".
std::string minutesText(std::int64_t minutes);
// "上周没用" below 1, else "上周 1,234 字" in the locale's grouping (the user's without an id).
std::string lastWeekText(std::int64_t chars, const std::string& localeId);
std::string lastWeekText(std::int64_t chars);
// "3月7日 · 1,234 字": the date as month and day in the locale, then the grouped characters.
std::string dayCaption(std::int64_t date, std::int64_t chars, const std::string& localeId, const std::string& zoneId);
std::string dayCaption(std::int64_t date, std::int64_t chars);

// A whole number in the user's locale with its grouping separators.
std::string grouped(std::int64_t n);

}  // namespace tavik::app
