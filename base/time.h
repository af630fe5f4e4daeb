// Time arithmetic on int64 milliseconds since 1970 UTC. Values read from files or replies can be
// anything, so every operation saturates instead of overflowing, and the conversions from the
// seconds-since-2001 doubles of stored files say what NaN and infinities become.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace tavik::base {

inline constexpr std::int64_t kMsMax = std::numeric_limits<std::int64_t>::max();
inline constexpr std::int64_t kMsMin = std::numeric_limits<std::int64_t>::min();

// Seconds between 1970-01-01 and 2001-01-01, both 00:00 UTC.
inline constexpr std::int64_t kSeconds1970To2001 = 978307200;
inline constexpr std::int64_t kMs1970To2001 = kSeconds1970To2001 * 1000;

constexpr std::int64_t sat_add(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMsMax : kMsMin;
    return r;
}

constexpr std::int64_t sat_sub(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? kMsMax : kMsMin;
    return r;
}

constexpr std::int64_t sat_mul(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_mul_overflow(a, b, &r)) return ((a < 0) != (b < 0)) ? kMsMin : kMsMax;
    return r;
}

// A double converted to int64, rounded to the nearest integer (halves away from zero), saturated
// to the int64 range; NaN has no value.
inline std::optional<std::int64_t> saturating_round(double v) {
    if (std::isnan(v)) return std::nullopt;
    // 2^63 is exactly representable; everything at or above it saturates.
    constexpr double two63 = 9223372036854775808.0;
    double r = std::round(v);
    if (r >= two63) return kMsMax;
    if (r < -two63) return kMsMin;
    return static_cast<std::int64_t>(r);
}

// Seconds since 2001 (a stored point in time, with fraction) to whole milliseconds since 1970,
// rounded to the nearest millisecond. +inf and -inf saturate; NaN gives nullopt, which callers
// treat as an unreadable value.
inline std::optional<std::int64_t> ms_since_1970_from_seconds_since_2001(double seconds) {
    // Doubles hold every millisecond exactly up to ~285,000 years from now, so adding the offset
    // before rounding loses nothing that matters; infinities saturate in saturating_round.
    return saturating_round(seconds * 1000.0 + static_cast<double>(kMs1970To2001));
}

// Milliseconds since 1970 to seconds since 2001, for writing. Exact to the millisecond for every
// time within a few hundred thousand years of now.
inline double seconds_since_2001_from_ms_since_1970(std::int64_t ms) {
    // Split to avoid the overflow of ms - kMs1970To2001 near INT64_MIN.
    return static_cast<double>(ms / 1000 - kSeconds1970To2001) + static_cast<double>(ms % 1000) / 1000.0;
}

// Days from 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's algorithm).
constexpr std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The proleptic Gregorian year, month and day of a day number (days from 1970-01-01), the
// inverse of days_from_civil.
struct CivilDay {
    std::int64_t year, month, day;
};
constexpr CivilDay civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    return {yoe + era * 400 + (m <= 2), m, d};
}

}  // namespace tavik::base
