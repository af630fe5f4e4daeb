// Card figures: the arithmetic and texts behind the painted insights cards.
#include "app/pages/insights/card_figures.h"

#include "base/time.h"
#include "os/locale/number_format.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace tavik::app::insights {

// Turns the numbers of an Insights record into fractions, sizes, fills and label texts, without
// drawing or keeping state. The charts work in two steps: dailyScale gives the scale that
// dailyScaleLabels and dailyBarHeight take, and usageDivisor gives the divisor for usageShare,
// whose result feeds usagePercent and usageOpacity. Divisors are held at 1 or more, so an empty
// record yields zeros and stubs instead of a division by zero.
BarFractions speedFractions(std::optional<std::int64_t> speed) {
    if (!speed) return {0, 1};
    const double m = static_cast<double>(std::max(*speed, typingSpeed));
    return {static_cast<double>(*speed) / m, static_cast<double>(typingSpeed) / m};
}

BarFractions savedFractions(std::int64_t typingMinutes, std::int64_t speakingMinutes) {
    // The 1 matters only when both are 0, giving 0 and 0; 30 and 10 minutes give 1 and about 0.33.
    const double m = static_cast<double>(std::max({typingMinutes, speakingMinutes, std::int64_t{1}}));
    return {static_cast<double>(typingMinutes) / m, static_cast<double>(speakingMinutes) / m};
}

double barWidth(double stripWidth, double fraction) { return std::max(minBarWidth, stripWidth * fraction); }

std::optional<std::string> speedComparison(std::optional<std::int64_t> speed) {
    if (!speed || *speed <= typingSpeed) return std::nullopt;
    return "比打字快 " + fmt::format("{:.1f}", static_cast<double>(*speed) / typingSpeed) + " 倍";
}

std::string speedValue(std::optional<std::int64_t> speed) { return speed ? grouped(*speed) : "—"; }

std::vector<DayBar> weekBars(const std::vector<Insights::WeekDay>& week, std::int64_t today) {
    std::int64_t peak = 0;
    for (const auto& d : week)
        if (d.chars) peak = std::max(peak, *d.chars);
    const double scale = peak > 1 ? static_cast<double>(peak) : 1.0;
    std::vector<DayBar> bars;
    for (const auto& d : week) {
        // Days still to come have no value and share the stub with unused days, so bars stay
        // aligned with the week by index.
        if (!d.chars || *d.chars < 1) {
            bars.push_back({3, {Tone::card, 1}});
            continue;
        }
        // With a peak of 1000, 500 characters give 15 and 50 give 1.5, raised to 3; such a bar
        // differs from a stub only in tone.
        const double h = std::max(3.0, static_cast<double>(*d.chars) * weekBarSlot / scale);
        // An exact match in milliseconds: any instant other than the day's start leaves today in
        // the plain accent.
        bars.push_back({h, {d.date == today ? Tone::accentText : Tone::accent, 1}});
    }
    return bars;
}

std::int64_t dailyScale(const std::vector<Insights::DayChars>& daily) {
    std::int64_t peak = 0;
    for (const auto& d : daily) peak = std::max(peak, d.chars);
    return peak >= 2 ? peak : 1;
}

std::int64_t dailyAverage(const std::vector<Insights::DayChars>& daily) {
    std::int64_t sum = 0, n = 0;
    for (const auto& d : daily) {
        // Unused days stay out of both sum and count: 100, 0 and 200 average 150, not 100.
        if (d.chars <= 0) continue;
        sum = base::sat_add(sum, d.chars);
        ++n;
    }
    return n == 0 ? 0 : sum / n;
}

std::vector<std::string> dailyScaleLabels(std::int64_t scale) { return {grouped(scale), grouped(scale / 2), "0"}; }

double dailyBarHeight(std::int64_t chars, double plotHeight, std::int64_t scale) {
    if (chars <= 0) return 3;
    const double h = static_cast<double>(chars) * (plotHeight - 1) / static_cast<double>(std::max<std::int64_t>(scale, 1));
    // The minimum of 4 keeps a day with few characters taller than the 3-point stub.
    return std::max(4.0, h);
}

Fill dailyBarFill(std::size_t index, std::size_t count, std::int64_t chars) {
    // Tested before the position, so today without characters gets the stub's fill too.
    if (chars <= 0) return {Tone::card, 1};
    return {index + 1 == count ? Tone::accentText : Tone::accent, 1};
}

std::vector<std::string> dailyDateLabels(const std::vector<Insights::DayChars>& daily) {
    if (daily.empty()) return {"", "", "今天"};
    return {os::locale::format_skeleton(daily.front().date, "MMMd"),
            os::locale::format_skeleton(daily[daily.size() / 2].date, "MMMd"), "今天"};
}

std::int64_t usageDivisor(const std::vector<Insights::KindCount>& kinds) {
    std::int64_t total = 0;
    for (const auto& k : kinds) total = base::sat_add(total, k.count);
    return total >= 2 ? total : 1;
}

double usageShare(std::int64_t count, std::int64_t divisor) {
    return static_cast<double>(count) / static_cast<double>(std::max<std::int64_t>(divisor, 1));
}

// Each share is rounded on its own, so percentages need not add up to 100: three equal shares show
// 33 each.
std::int64_t usagePercent(double share) { return std::llround(share * 100); }

double usageOpacity(double share) { return 0.35 + 0.65 * share; }

std::string usageTitle(Insights::Kind kind) {
    switch (kind) {
        case Insights::Kind::voice: return "语音输入";
        case Insights::Kind::translate: return "翻译";
        case Insights::Kind::reply: return "回复建议";
        case Insights::Kind::write: return "帮我写、改一改";
    }
    return "";
}

std::string usageCountText(std::int64_t count, double share) {
    return grouped(count) + " 次 · " + fmt::format("{}", usagePercent(share)) + "%";
}

double heatSide(double width, double labelWidth, double gap, std::size_t columns) {
    // Written as a negation so that a NaN width also lands here.
    if (!(width > 0) || columns == 0) return 12;
    const double n = static_cast<double>(columns);
    // One gap is charged per column: width 500, label 18, gap 3 and 26 columns leave 404, or 15 a
    // square. Rounding down keeps the grid within the width, except where the minimum of 8
    // applies.
    return std::clamp(std::floor((width - labelWidth - gap * n) / n), 8.0, 22.0);
}

std::optional<Fill> heatFill(std::optional<int> level) {
    if (!level) return std::nullopt;
    switch (*level) {
        case 1: return Fill{Tone::accent, 0.32};
        case 2: return Fill{Tone::accent, 0.55};
        case 3: return Fill{Tone::accent, 0.8};
        // Level 0 and below take the card tone; 4 and above the full accent text tone.
        default: return *level >= 4 ? Fill{Tone::accentText, 1} : Fill{Tone::card, 1};
    }
}

std::vector<std::string> monthLabels(const std::vector<std::int64_t>& columnStarts,
                                     const os::locale::Calendar& calendar, const std::string& localeId) {
    auto month = [&](std::size_t i) { return calendar.civil_date(columnStarts[i]).value_or(os::locale::CivilDate{}).month; };
    std::vector<std::string> labels(columnStarts.size());
    for (std::size_t i = 0; i < columnStarts.size(); ++i) {
        const int m = month(i);
        // A label goes to the first column that starts in a new month. With starts on 30 March and
        // 6 April, the first stays empty and the second gets April; a lone column is compared with
        // itself and labelled.
        const bool shown = i > 0 ? month(i - 1) != m : month(columnStarts.size() > 1 ? 1 : 0) == m;
        if (shown) labels[i] = os::locale::format_skeleton(columnStarts[i], "MMM", localeId, calendar.zone_id());
    }
    return labels;
}

std::vector<std::string> weekdayLabels(os::locale::Weekday firstWeekday, const std::vector<std::string>& symbols) {
    std::vector<std::string> labels(7);
    if (symbols.size() < 7) return labels;
    // Weekdays count from 1 for Sunday. With Monday (2) first, row 1 reads symbols[2], Tuesday;
    // the modulo wraps past Saturday.
    for (int r = 1; r < 7; r += 2) labels[r] = symbols[(r + static_cast<int>(firstWeekday) - 1) % 7];
    return labels;
}

std::string heatTitle(std::int64_t streak) { return fmt::format("连续 {} 天", streak); }

std::string heatDetail(std::int64_t activeDays, std::int64_t longestStreak) {
    return fmt::format("用过 {} 天 · 最长连续 {} 天", activeDays, longestStreak);
}

std::string heatAccessibleValue(std::int64_t streak, std::int64_t longestStreak) {
    return fmt::format("连续 {} 天，最长 {} 天", streak, longestStreak);
}

std::string weekdaySymbol(std::int64_t date, const os::locale::Calendar& calendar, const std::vector<std::string>& symbols) {
    auto w = calendar.weekday(date);
    if (!w || symbols.size() < 7) return "";
    return symbols[static_cast<int>(*w) - 1];
}

}  // namespace tavik::app::insights
