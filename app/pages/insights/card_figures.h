// The figures the insights cards draw, apart from the painting: bar fractions and widths, bar
// heights and colours, scales, shares, heat squares and the labels around them. Colours are named
// by design token; the views resolve them for the appearance.
#pragma once

#include "app/pages/insights/insights.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavik::app::insights {

// A colour as a design token at an opacity.
enum class Tone { card, accent, accentText, muted, ink, line };
struct Fill {
    Tone tone = Tone::card;
    double opacity = 1.0;
    bool operator==(const Fill&) const = default;
};

// Two bar rows (first, second) as fractions of their strip.
struct BarFractions {
    double first = 0;
    double second = 0;
    bool operator==(const BarFractions&) const = default;
};

constexpr double minBarWidth = 6;
constexpr std::int64_t typingSpeed = 45;

// --- summary cards ---

// Speaking then typing, against the larger of the speed and 45; no speed: 0 and 1.
BarFractions speedFractions(std::optional<std::int64_t> speed);
// Typing then speaking minutes, against the largest of both and 1.
BarFractions savedFractions(std::int64_t typingMinutes, std::int64_t speakingMinutes);
// A bar as wide as its strip × fraction, never below 6.
double barWidth(double stripWidth, double fraction);
// "比打字快 2.0 倍" when the speed beats typing; none otherwise.
std::optional<std::string> speedComparison(std::optional<std::int64_t> speed);
// The speed card's number: the speed grouped, or an em dash.
std::string speedValue(std::optional<std::int64_t> speed);

struct DayBar {
    double height = 0;
    Fill fill;
    bool operator==(const DayBar&) const = default;
};
constexpr double weekBarSlot = 30;
// The week card's bars, one per day of `thisWeek`; today (start of the current day) in the
// stronger accent.
std::vector<DayBar> weekBars(const std::vector<Insights::WeekDay>& week, std::int64_t today);

// --- daily card ---

std::int64_t dailyScale(const std::vector<Insights::DayChars>& daily);
// The mean of the days with characters, remainder dropped; 0 without any.
std::int64_t dailyAverage(const std::vector<Insights::DayChars>& daily);
// Scale labels, top to bottom: the scale, half of it, 0.
std::vector<std::string> dailyScaleLabels(std::int64_t scale);
// A bar of `plotHeight` − 1 at the scale, at least 4; a 3-point stub for no characters.
double dailyBarHeight(std::int64_t chars, double plotHeight, std::int64_t scale);
// Stub, today's bar (the last) or an earlier day's.
Fill dailyBarFill(std::size_t index, std::size_t count, std::int64_t chars);
// Date labels under the chart: the first day, the middle one (index count ÷ 2) and "今天".
std::vector<std::string> dailyDateLabels(const std::vector<Insights::DayChars>& daily);

// --- usage card ---

std::int64_t usageDivisor(const std::vector<Insights::KindCount>& kinds);
double usageShare(std::int64_t count, std::int64_t divisor);
std::int64_t usagePercent(double share);
double usageOpacity(double share);
std::string usageTitle(Insights::Kind kind);
// "3 次 · 75%"
std::string usageCountText(std::int64_t count, double share);

// --- heatmap card ---

constexpr double heatGap = 3;
constexpr double heatLabelWidth = 18;
// Square side for a measured grid width: 12 before it is measured, else fitted within 8 ... 22.
double heatSide(double width, double labelWidth, double gap, std::size_t columns);
// The fill of a heat square by level; none (transparent) for a day after today.
std::optional<Fill> heatFill(std::optional<int> level);
// One label per column start: the abbreviated month where a month begins (the first column only
// when its month goes on into the second), else empty.
std::vector<std::string> monthLabels(const std::vector<std::int64_t>& columnStarts,
                                     const os::locale::Calendar& calendar, const std::string& localeId);
// Seven row labels from the first weekday on: the 2nd, 4th and 6th day of the week labelled with
// its symbol (`symbols` Sunday first), the others empty.
std::vector<std::string> weekdayLabels(os::locale::Weekday firstWeekday, const std::vector<std::string>& symbols);
std::string heatTitle(std::int64_t streak);
std::string heatDetail(std::int64_t activeDays, std::int64_t longestStreak);
std::string heatAccessibleValue(std::int64_t streak, std::int64_t longestStreak);

// The weekday symbol of `date` from a Sunday-first list.
std::string weekdaySymbol(std::int64_t date, const os::locale::Calendar& calendar, const std::vector<std::string>& symbols);

}  // namespace tavik::app::insights
