// Calendars as the stores and pages use them: the user's time zone and first weekday, the civil
// date of an instant, the start of a day or week, and day arithmetic that stays right across
// daylight-saving changes (days of 23 or 25 hours are whole days). ICU underneath.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class Calendar;  // forward-declared to keep ICU's calendar headers out of callers
U_NAMESPACE_END

namespace tavik::os::locale {

// Weekdays as ICU numbers them: 1 = Sunday ... 7 = Saturday.
enum class Weekday : int { sunday = 1, monday, tuesday, wednesday, thursday, friday, saturday };

struct CivilDate {
    int year = 0;
    int month = 0;  // 1 ... 12
    int day = 0;    // 1 ... 31
    bool operator==(const CivilDate&) const = default;
};

// A Gregorian calendar in one time zone with one first weekday. Instants are milliseconds since
// 1970 UTC. Operations that the calendar cannot carry out (an instant outside its range, an ICU
// failure) answer nullopt. One object must not be used by two threads at once; copies are
// independent.
class Calendar {
public:
    // The user's calendar: the host time zone ($TZ honoured, read afresh on each call) and the
    // first weekday of the user's locale ($LC_ALL, $LC_TIME, $LANG).
    static Calendar current();

    // A calendar pinned to an IANA zone id (nullopt when ICU does not know the zone) and a first
    // weekday; tests and callers with a stored zone use this.
    static std::optional<Calendar> make(const std::string& zone_id, Weekday first_weekday);

    Calendar(const Calendar& other);
    Calendar& operator=(const Calendar& other);
    Calendar(Calendar&&) noexcept;
    Calendar& operator=(Calendar&&) noexcept;
    ~Calendar();

    const std::string& zone_id() const { return zone_id_; }
    Weekday first_weekday() const { return first_weekday_; }

    // Year, month and day of the instant in this calendar's zone.
    std::optional<CivilDate> civil_date(std::int64_t ms) const;
    // The first instant of the day that holds `ms` (01:00 where midnight was skipped).
    std::optional<std::int64_t> start_of_day(std::int64_t ms) const;
    // The same wall-clock time `days` calendar days later (earlier when negative).
    std::optional<std::int64_t> add_days(std::int64_t ms, std::int64_t days) const;
    // The start of the day that begins the week holding `ms`, by this calendar's first weekday.
    std::optional<std::int64_t> start_of_week(std::int64_t ms) const;
    // The start of a civil day in this calendar's zone; nullopt for a date the calendar cannot
    // form (month 13, 30 February, out of range) rather than a rolled-over neighbour.
    std::optional<std::int64_t> start_of(CivilDate date) const;
    // Weekday of the instant.
    std::optional<Weekday> weekday(std::int64_t ms) const;
    // Offset from UTC in milliseconds at the instant, daylight saving included.
    std::optional<std::int64_t> utc_offset_ms(std::int64_t ms) const;

private:
    Calendar(std::unique_ptr<icu::Calendar> cal, std::string zone_id, Weekday first_weekday);
    bool set_time(std::int64_t ms) const;

    std::unique_ptr<icu::Calendar> cal_;
    std::string zone_id_;
    Weekday first_weekday_;
};

// The IANA id of the host time zone ($TZ honoured), read afresh on each call.
std::string current_zone_id();

// The user's locale id for dates ($LC_ALL, then $LC_TIME, then $LANG; "en_US_POSIX" for C/POSIX
// or when none is set).
std::string current_locale_id();

// The locale for dates and times shown in the application's pages: their language (Simplified
// Chinese) with the region of `user_locale_id` ("en_US" → "zh_Hans_US"; "zh_Hans" for C/POSIX or
// a locale without a region). Without an argument: the user's locale.
std::string display_locale_id(const std::string& user_locale_id);
std::string display_locale_id();

// The first weekday of a locale ("en_US" → Sunday, "de_DE" → Monday, "zh_CN" → Monday).
Weekday first_weekday_of(const std::string& locale_id);

// Formats an instant with an ICU pattern ("HH:mm:ss.SSS", "yyyy-MM-dd") in the locale and zone
// given; "" when ICU refuses the pattern, locale or zone.
std::string format(std::int64_t ms, const std::string& pattern, const std::string& locale_id,
                   const std::string& zone_id);

// Formats an instant with the locale's own pattern for a skeleton ("jmm", "MMMdjmm"), as ICU's
// pattern generator picks it; "" when ICU refuses the skeleton, locale or zone. Without a locale
// and zone: display_locale_id() and the user's zone.
std::string format_skeleton(std::int64_t ms, const std::string& skeleton, const std::string& locale_id,
                            const std::string& zone_id);
std::string format_skeleton(std::int64_t ms, const std::string& skeleton);

// The weekdays' very short (narrow) symbols, Sunday first ("S", "M", ...; "日", "一", ...); seven
// entries, empty ones when ICU knows no symbols. Without a locale: display_locale_id().
std::vector<std::string> very_short_weekday_symbols(const std::string& locale_id);
std::vector<std::string> very_short_weekday_symbols();

}  // namespace tavik::os::locale
