// The insights builder: totals over the days with use, speed and time against typing, use per
// action, streaks, the half-year heatmap, the last 30 days and this week against the last.
#include "app/pages/insights/insights.h"

#include "base/time.h"
#include "os/locale/number_format.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <limits>

namespace tavik::app {
namespace {

using platform::UsageStats;
using base::sat_add;

// Nearest integer, halves away from zero, held inside int64 (llround is undefined outside it).
std::int64_t roundAway(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return std::llround(v);
}

std::optional<std::int64_t> parseInteger(std::string_view piece) {
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    if (piece.empty() || piece.front() == '+' || piece.front() == '-') return std::nullopt;
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
    if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    return v;
}

}  // namespace

namespace {

// The three integers of a day key, or none (see dayDate).
std::optional<std::array<std::int64_t, 3>> keyNumbers(std::string_view key) {
    std::array<std::int64_t, 3> numbers{};
    std::size_t count = 0;
    std::size_t start = 0;
    while (start <= key.size()) {
        std::size_t dash = key.find('-', start);
        if (dash == std::string_view::npos) dash = key.size();
        std::string_view piece = key.substr(start, dash - start);
        if (!piece.empty()) {
            if (auto n = parseInteger(piece)) {
                if (count == 3) return std::nullopt;
                numbers[count++] = *n;
            }
        }
        start = dash + 1;
    }
    if (count != 3) return std::nullopt;
    return numbers;
}

bool isLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The day number (days since 1970-01-01) of a key naming a real Gregorian date. The calendars
// are proleptic Gregorian, so consecutive dates are consecutive day numbers; this spares the
// longest-run walk a calendar computation per day of the book.
std::optional<std::int64_t> keyDayNumber(std::string_view key) {
    auto n = keyNumbers(key);
    if (!n) return std::nullopt;
    const auto [y, m, d] = *n;
    constexpr std::int64_t yearLimit = 5'000'000;  // well inside the calendar's range
    if (y < -yearLimit || y > yearLimit || m < 1 || m > 12 || d < 1) return std::nullopt;
    static constexpr int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (d > monthDays[m - 1] + (m == 2 && isLeap(y) ? 1 : 0)) return std::nullopt;
    return base::days_from_civil(y, m, d);
}

os::locale::CivilDate civilFromDays(std::int64_t n) {
    const auto c = base::civil_from_days(n);
    return {static_cast<int>(c.year), static_cast<int>(c.month), static_cast<int>(c.day)};
}

// The book's characters on a day number: its key written as UsageStats::dayKey writes it.
std::int64_t charsOnDay(std::int64_t n, const UsageStats::Book& book) {
    const auto c = civilFromDays(n);
    char key[40];
    std::snprintf(key, sizeof key, "%04d-%02d-%02d", c.year, c.month, c.day);
    auto it = book.days.find(key);
    return it == book.days.end() ? 0 : it->second.totalChars();
}

}  // namespace

std::optional<std::int64_t> dayDate(std::string_view key, const os::locale::Calendar& calendar) {
    auto numbers = keyNumbers(key);
    if (!numbers) return std::nullopt;
    constexpr std::int64_t lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
    for (auto n : *numbers)
        if (n < lo || n > hi) return std::nullopt;
    return calendar.start_of({static_cast<int>((*numbers)[0]), static_cast<int>((*numbers)[1]),
                              static_cast<int>((*numbers)[2])});
}

std::vector<std::optional<int>> heatLevels(const std::vector<std::optional<std::int64_t>>& column, std::int64_t max) {
    std::vector<std::optional<int>> levels(column.size());
    for (std::size_t i = 0; i < column.size(); ++i)
        if (column[i]) levels[i] = UsageStats::heatLevel(*column[i], max);
    return levels;
}

std::int64_t charsOn(std::int64_t date, const UsageStats::Book& book, const os::locale::Calendar& calendar) {
    auto it = book.days.find(UsageStats::dayKey(date, calendar));
    return it == book.days.end() ? 0 : it->second.totalChars();
}

Insights buildInsights(const UsageStats::Book& book, std::int64_t nowMs, const os::locale::Calendar& calendar) {
    Insights out;

    // Totals over the days with use; a record with no use adds nothing, whatever it carries.
    std::int64_t voiceSeconds = 0;
    std::vector<std::int64_t> kindCounts(UsageStats::allKinds().size(), 0);
    std::vector<std::int64_t> dayNumbers;
    for (const auto& [key, day] : book.days) {
        if (day.totalCount() < 1) continue;
        ++out.activeDays;
        out.totalChars = sat_add(out.totalChars, day.totalChars());
        out.voiceChars = sat_add(out.voiceChars, day.charCount(UsageStats::Kind::voice));
        voiceSeconds = sat_add(voiceSeconds, day.voiceSeconds);
        for (std::size_t k = 0; k < kindCounts.size(); ++k)
            kindCounts[k] = sat_add(kindCounts[k], day.count(UsageStats::allKinds()[k]));
        if (auto n = keyDayNumber(key)) dayNumbers.push_back(*n);
    }

    // Speed and time against typing, rounded only at the end.
    const double typed = static_cast<double>(out.voiceChars) / Insights::typingCharsPerMinute;
    const double spoken = static_cast<double>(voiceSeconds) / 60.0;
    if (voiceSeconds > 9) out.speed = roundAway(static_cast<double>(out.voiceChars) / spoken);
    out.typingMinutes = roundAway(typed);
    out.speakingMinutes = roundAway(spoken);
    out.minutesSaved = std::max<std::int64_t>(0, roundAway(typed - spoken));

    // Use per action: reply only when used; equal counts keep the kinds' own order.
    for (std::size_t k = 0; k < kindCounts.size(); ++k) {
        auto kind = UsageStats::allKinds()[k];
        if (kind == UsageStats::Kind::reply && kindCounts[k] <= 0) continue;
        out.kinds.push_back({kind, kindCounts[k]});
    }
    std::stable_sort(out.kinds.begin(), out.kinds.end(),
                     [](const Insights::KindCount& a, const Insights::KindCount& b) { return a.count > b.count; });

    out.streak = UsageStats::summary(book, nowMs, calendar).streak;

    // Longest run of consecutive calendar days.
    std::sort(dayNumbers.begin(), dayNumbers.end());
    std::int64_t run = 0;
    for (std::size_t i = 0; i < dayNumbers.size(); ++i) {
        run = (i > 0 && dayNumbers[i] - dayNumbers[i - 1] == 1) ? run + 1 : 1;
        out.longestStreak = std::max(out.longestStreak, run);
    }

    // Dates below are day numbers (days since 1970-01-01, the calendars being proleptic
    // Gregorian), turned into instants only where the record holds one: the book is looked up by
    // key without a calendar computation per day.
    const auto todayCivil = calendar.civil_date(nowMs);
    if (!todayCivil) return out;  // an instant beyond the calendar's range: totals only
    const std::int64_t todayN = base::days_from_civil(todayCivil->year, todayCivil->month, todayCivil->day);
    const int weekdayToday = static_cast<int>(((todayN + 4) % 7 + 7) % 7) + 1;  // 1 = Sunday; day 0 a Thursday
    const std::int64_t weekStartN = todayN - (weekdayToday - static_cast<int>(calendar.first_weekday()) + 7) % 7;
    auto startOf = [&](std::int64_t n) { return calendar.start_of(civilFromDays(n)); };

    // Half-year heatmap: 26 week columns ending with this one.
    const std::int64_t firstN = weekStartN - 7 * (Insights::heatColumns - 1);
    const std::int64_t firstColumn = startOf(firstN).value_or(nowMs);
    std::vector<std::vector<std::optional<std::int64_t>>> values(Insights::heatColumns);
    std::int64_t max = 0;
    for (int c = 0; c < Insights::heatColumns; ++c) {
        out.columnStarts.push_back(startOf(firstN + 7 * c).value_or(firstColumn));
        values[c].resize(7);
        for (int r = 0; r < 7; ++r) {
            const std::int64_t n = firstN + 7 * c + r;
            if (n > todayN) continue;
            values[c][r] = charsOnDay(n, book);
            max = std::max(max, *values[c][r]);
        }
    }
    for (const auto& column : values) out.cells.push_back(heatLevels(column, max));

    for (int offset = -(Insights::dailyDays - 1); offset <= 0; ++offset)
        if (auto date = startOf(todayN + offset)) out.daily.push_back({*date, charsOnDay(todayN + offset, book)});

    for (int offset = 0; offset < 7; ++offset) {
        const std::int64_t n = weekStartN + offset;
        auto date = startOf(n);
        if (!date) continue;
        out.thisWeek.push_back({*date, n <= todayN ? std::optional<std::int64_t>(charsOnDay(n, book)) : std::nullopt});
    }
    for (int offset = 1; offset <= 7; ++offset)
        out.lastWeekChars = sat_add(out.lastWeekChars, charsOnDay(weekStartN - offset, book));
    return out;
}

std::int64_t thisWeekTotal(const Insights& insights) {
    std::int64_t total = 0;
    for (const auto& day : insights.thisWeek) total = sat_add(total, day.chars.value_or(0));
    return total;
}

std::string grouped(std::int64_t n) { return os::locale::format_grouped(n); }

std::string minutesText(std::int64_t minutes) {
    if (minutes < 60) return fmt::format("{} 分钟", minutes);
    // fmt writes a point whatever the locale.
    return fmt::format("{:.1f} 小时", static_cast<double>(minutes) / 60.0);
}

std::string lastWeekText(std::int64_t chars, const std::string& localeId) {
    if (chars < 1) return "上周没用";
    return "上周 " + os::locale::format_grouped(chars, localeId) + " 字";
}

std::string lastWeekText(std::int64_t chars) { return lastWeekText(chars, os::locale::current_locale_id()); }

std::string dayCaption(std::int64_t date, std::int64_t chars, const std::string& localeId, const std::string& zoneId) {
    return os::locale::format_skeleton(date, "MMMd", localeId, zoneId) + " · " +
           os::locale::format_grouped(chars, localeId) + " 字";
}

std::string dayCaption(std::int64_t date, std::int64_t chars) {
    return dayCaption(date, chars, os::locale::display_locale_id(), os::locale::current_zone_id());
}

}  // namespace tavik::app
