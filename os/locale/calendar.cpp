// ICU-backed calendars. Every instant goes through a GregorianCalendar set to the zone; day steps
// use ICU's field arithmetic, which keeps the wall-clock time across daylight-saving changes.
#include "os/locale/calendar.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/dtfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <string_view>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

namespace tavik::os::locale {
namespace {

// Instants ICU can represent; outside them its arithmetic is undefined.
constexpr std::int64_t kMinMs = -184303902528000000LL;
// Both bounds are inclusive and convert to UDate, a double, exactly, so comparing a computed UDate
// with them involves no rounding.
constexpr std::int64_t kMaxMs = 183882168921600000LL;

// Null when ICU cannot build the calendar. `zone` is copied by ICU and stays the caller's.
std::unique_ptr<icu::Calendar> make_icu_calendar(const icu::TimeZone& zone, Weekday first) {
    UErrorCode status = U_ZERO_ERROR;
    auto cal = std::make_unique<icu::GregorianCalendar>(zone, icu::Locale::getRoot(), status);
    if (U_FAILURE(status)) return nullptr;
    // Proleptic Gregorian: no switch to the Julian calendar in 1582.
    cal->setGregorianChange(static_cast<UDate>(kMinMs), status);
    status = U_ZERO_ERROR;
    cal->setFirstDayOfWeek(static_cast<UCalendarDaysOfWeek>(first));
    cal->setLenient(true);
    // A wall time that a spring-forward change skips means the first valid time after it.
    cal->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    // Where clocks go back from 01:00 to 00:00, midnight comes twice. Taking the first keeps the
    // repeated hour inside its day; with the last, start_of_day would return an instant later than
    // some of that day's own.
    cal->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    return cal;
}

std::string to_utf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// The usual POSIX precedence: LC_ALL overrides LC_TIME, which overrides LANG. A variable set to
// the empty string counts as unset, so the next one is asked.
std::string env_locale() {
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* v = std::getenv(name);
        if (v && *v) return v;
    }
    return "";
}

// Making a formatter or a pattern generator loads locale data and costs thousands of times what
// formatting one date does; views format a date per row. Each thread keeps what it made (ICU
// formatters are not for sharing between threads); a failure is kept too, as a null formatter or
// an empty pattern.
struct Formatters {
    static constexpr std::size_t kLimit = 64;  // the app uses a handful of patterns and zones
    std::map<std::tuple<std::string, std::string, std::string>, std::unique_ptr<icu::SimpleDateFormat>> formats;
    std::map<std::pair<std::string, std::string>, std::string> patterns;

    // The pointer stays owned by the cache and holds until a later call on this thread, which may
    // clear the map; use it at once and don't store it. Null means the pattern, locale or zone was
    // refused.
    icu::SimpleDateFormat* format(const std::string& pattern, const std::string& locale_id, const std::string& zone_id) {
        auto key = std::make_tuple(pattern, locale_id, zone_id);
        if (auto it = formats.find(key); it != formats.end()) return it->second.get();
        // Clears everything rather than evicting one entry: with 64 kept, a 65th distinct key
        // empties the map and leaves just itself. This bounds memory when callers pass ever new
        // patterns.
        if (formats.size() >= kLimit) formats.clear();
        return formats.emplace(std::move(key), make(pattern, locale_id, zone_id)).first->second.get();
    }

    // Turns a skeleton, which names the wanted fields, into the locale's own order and
    // punctuation: "yMMMd" gives "MMM d, y" for en_US. The reference holds until a later call here
    // clears the map; calls to `format` leave it alone.
    const std::string& pattern(const std::string& skeleton, const std::string& locale_id) {
        auto key = std::make_pair(skeleton, locale_id);
        if (auto it = patterns.find(key); it != patterns.end()) return it->second;
        if (patterns.size() >= kLimit) patterns.clear();
        std::string found;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(icu::Locale(locale_id.c_str()), status));
        if (U_SUCCESS(status) && generator) {
            icu::UnicodeString best = generator->getBestPattern(icu::UnicodeString::fromUTF8(skeleton), status);
            if (U_SUCCESS(status)) found = to_utf8(best);
        }
        return patterns.emplace(std::move(key), std::move(found)).first->second;
    }

private:
    static std::unique_ptr<icu::SimpleDateFormat> make(const std::string& pattern, const std::string& locale_id,
                                                       const std::string& zone_id) {
        UErrorCode status = U_ZERO_ERROR;
        auto fmt = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern),
                                                           icu::Locale(locale_id.c_str()), status);
        if (U_FAILURE(status)) return nullptr;
        std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone_id)));
        // Without this check an unknown zone id would format silently as UTC.
        if (!zone || *zone == icu::TimeZone::getUnknown()) return nullptr;
        // adoptTimeZone takes ownership, hence the release.
        fmt->adoptTimeZone(zone.release());
        return fmt;
    }
};

// One cache per thread, built on first use and destroyed with the thread, so no lock is needed.
Formatters& formatters() {
    thread_local Formatters f;
    return f;
}

}  // namespace

Calendar::Calendar(std::unique_ptr<icu::Calendar> cal, std::string zone_id, Weekday first_weekday)
    : cal_(std::move(cal)), zone_id_(std::move(zone_id)), first_weekday_(first_weekday) {}

// Clones the ICU calendar, so the copy has its own working state. `other` must not be moved-from,
// as its cal_ would be null.
Calendar::Calendar(const Calendar& other)
    : cal_(other.cal_->clone()), zone_id_(other.zone_id_), first_weekday_(other.first_weekday_) {}

Calendar& Calendar::operator=(const Calendar& other) {
    if (this != &other) {
        cal_.reset(other.cal_->clone());
        zone_id_ = other.zone_id_;
        first_weekday_ = other.first_weekday_;
    }
    return *this;
}

// A moved-from Calendar has a null cal_ and may only be assigned to or destroyed. Defaulted here,
// where icu::Calendar is a complete type, as deleting through the unique_ptr requires.
Calendar::Calendar(Calendar&&) noexcept = default;
Calendar& Calendar::operator=(Calendar&&) noexcept = default;
Calendar::~Calendar() = default;

// Reads the host's zone and the environment's locale at the time of the call; the result does not
// follow later changes.
Calendar Calendar::current() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    Weekday first = first_weekday_of(current_locale_id());
    if (zone) {
        icu::UnicodeString id;
        zone->getID(id);
        if (auto cal = make_icu_calendar(*zone, first)) return Calendar(std::move(cal), to_utf8(id), first);
    }
    // ICU always knows UTC; this keeps `current` infallible.
    std::unique_ptr<icu::TimeZone> utc(icu::TimeZone::createTimeZone("Etc/UTC"));
    return Calendar(make_icu_calendar(*utc, first), "Etc/UTC", first);
}

// Nullopt for an id ICU does not know. The id is kept as the caller spelled it.
std::optional<Calendar> Calendar::make(const std::string& zone_id, Weekday first_weekday) {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone_id)));
    // ICU answers an unknown id with the "Etc/Unknown" zone (UTC) rather than failing.
    if (!zone || *zone == icu::TimeZone::getUnknown()) return std::nullopt;
    auto cal = make_icu_calendar(*zone, first_weekday);
    if (!cal) return std::nullopt;
    return Calendar(std::move(cal), zone_id, first_weekday);
}

// Moves the shared cal_ to `ms`, the first step of the queries that read fields from an instant.
// Although const, they use cal_ as scratch space, so one Calendar must not be used by two threads
// at once; give each its own copy.
bool Calendar::set_time(std::int64_t ms) const {
    if (ms < kMinMs || ms > kMaxMs) return false;
    UErrorCode status = U_ZERO_ERROR;
    cal_->setTime(static_cast<UDate>(ms), status);
    return U_SUCCESS(status);
}

std::optional<CivilDate> Calendar::civil_date(std::int64_t ms) const {
    if (!set_time(ms)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    CivilDate d;
    // The extended year counts BC years as 0, -1, ...; plain YEAR would restart at 1 in the BC era.
    d.year = cal_->get(UCAL_EXTENDED_YEAR, status);
    // ICU counts months from 0 (January), CivilDate from 1.
    d.month = cal_->get(UCAL_MONTH, status) + 1;
    d.day = cal_->get(UCAL_DATE, status);
    if (U_FAILURE(status)) return std::nullopt;
    return d;
}

std::optional<std::int64_t> Calendar::start_of_day(std::int64_t ms) const {
    if (!set_time(ms)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    int y = cal_->get(UCAL_EXTENDED_YEAR, status);
    int m = cal_->get(UCAL_MONTH, status);
    int d = cal_->get(UCAL_DATE, status);
    if (U_FAILURE(status)) return std::nullopt;
    // Drops the time of day and the derived fields such as the weekday, which could otherwise
    // compete with the ones set next. The zone and the options for skipped and repeated times
    // survive. `m` goes back in as read, still counted from 0.
    cal_->clear();
    cal_->set(UCAL_EXTENDED_YEAR, y);
    cal_->set(UCAL_MONTH, m);
    cal_->set(UCAL_DATE, d);
    cal_->set(UCAL_HOUR_OF_DAY, 0);
    UDate t = cal_->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return static_cast<std::int64_t>(t);
}

// A day here is a calendar day, not 24 hours: from 09:00 on the eve of a one-hour spring-forward
// change, one day on is 09:00 again, 23 hours later. Negative `days` steps back.
std::optional<std::int64_t> Calendar::add_days(std::int64_t ms, std::int64_t days) const {
    // ICU's add takes an int32_t; a larger count would be cut by the cast and land on a wrong
    // date.
    if (days > std::numeric_limits<int32_t>::max() || days < std::numeric_limits<int32_t>::min())
        return std::nullopt;
    if (!set_time(ms)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    cal_->add(UCAL_DATE, static_cast<int32_t>(days), status);
    if (U_FAILURE(status)) return std::nullopt;
    UDate t = cal_->getTime(status);
    if (U_FAILURE(status) || t < kMinMs || t > kMaxMs) return std::nullopt;
    return static_cast<std::int64_t>(t);
}

std::optional<std::int64_t> Calendar::start_of(CivilDate date) const {
    // Only a coarse filter: day 31 passes for every month, and the read-back below settles whether
    // the date exists. 29 February 2023, for instance, comes out as 1 March and is refused.
    if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    cal_->clear();
    cal_->set(UCAL_EXTENDED_YEAR, date.year);
    cal_->set(UCAL_MONTH, date.month - 1);
    cal_->set(UCAL_DATE, date.day);
    cal_->set(UCAL_HOUR_OF_DAY, 0);
    UDate t = cal_->getTime(status);
    if (U_FAILURE(status) || t < kMinMs || t > kMaxMs) return std::nullopt;
    // The calendar is lenient (31 April would become 1 May): only a date that reads back is one.
    if (civil_date(static_cast<std::int64_t>(t)) != date) return std::nullopt;
    return static_cast<std::int64_t>(t);
}

std::optional<Weekday> Calendar::weekday(std::int64_t ms) const {
    if (!set_time(ms)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    int w = cal_->get(UCAL_DAY_OF_WEEK, status);
    if (U_FAILURE(status) || w < 1 || w > 7) return std::nullopt;
    // The cast relies on Weekday using ICU's numbers, Sunday 1 to Saturday 7.
    return static_cast<Weekday>(w);
}

std::optional<std::int64_t> Calendar::start_of_week(std::int64_t ms) const {
    auto day = start_of_day(ms);
    if (!day) return std::nullopt;
    auto w = weekday(*day);
    if (!w) return std::nullopt;
    // Days since the week began, 0 to 6; the + 7 keeps the remainder from going negative. With
    // weeks starting on Monday (2), a Wednesday (4) gives (4 - 2 + 7) % 7 = 2 and a Sunday (1)
    // gives (1 - 2 + 7) % 7 = 6.
    int back = (static_cast<int>(*w) - static_cast<int>(first_weekday_) + 7) % 7;
    auto first = add_days(*day, -back);
    if (!first) return std::nullopt;
    // Stepping keeps the wall time, which is not midnight when the start of `day` was shifted by
    // a skipped midnight; normalise to the start of that day.
    return start_of_day(*first);
}

// Local time minus UTC at that instant, daylight saving included: Berlin in summer gives 3600000 +
// 3600000 = 7200000, New York in winter -18000000.
std::optional<std::int64_t> Calendar::utc_offset_ms(std::int64_t ms) const {
    if (!set_time(ms)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    int raw = cal_->get(UCAL_ZONE_OFFSET, status);
    int dst = cal_->get(UCAL_DST_OFFSET, status);
    if (U_FAILURE(status)) return std::nullopt;
    return static_cast<std::int64_t>(raw) + dst;
}

std::string current_zone_id() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    if (!zone) return "Etc/UTC";
    icu::UnicodeString id;
    zone->getID(id);
    return to_utf8(id);
}

std::string current_locale_id() {
    std::string v = env_locale();
    // "zh_CN.UTF-8@mod" → "zh_CN"
    auto cut = v.find_first_of(".@");
    if (cut != std::string::npos) v.resize(cut);
    // Compared after the cut, so "C.UTF-8" counts as "C" too.
    if (v.empty() || v == "C" || v == "POSIX") return "en_US_POSIX";
    return v;
}

// Simplified Chinese text with the conventions of the user's region: "de_DE" gives "zh_Hans_DE".
// "en_US_POSIX", which current_locale_id returns when no real locale is set, does carry the region
// US, so the variant has to be tested as well.
std::string display_locale_id(const std::string& user_locale_id) {
    const icu::Locale user(user_locale_id.c_str());
    const std::string region = user.getCountry();
    // C and POSIX name no region of the user's.
    if (region.empty() || std::string_view(user.getVariant()) == "POSIX") return "zh_Hans";
    return "zh_Hans_" + region;
}

std::string display_locale_id() { return display_locale_id(current_locale_id()); }

// ICU takes the answer from the locale's region: Monday for de_DE, Sunday for en_US. Failures also
// end in Sunday, so callers get a usable day in any case.
Weekday first_weekday_of(const std::string& locale_id) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale loc(locale_id.c_str());
    std::unique_ptr<icu::Calendar> cal(icu::Calendar::createInstance(loc, status));
    if (U_FAILURE(status) || !cal) return Weekday::sunday;
    int w = cal->getFirstDayOfWeek(status);
    if (U_FAILURE(status) || w < 1 || w > 7) return Weekday::sunday;
    return static_cast<Weekday>(w);
}

// An empty string means failure: an instant out of range, or a formatter that could not be made.
std::string format(std::int64_t ms, const std::string& pattern, const std::string& locale_id,
                   const std::string& zone_id) {
    if (ms < kMinMs || ms > kMaxMs) return "";
    icu::SimpleDateFormat* fmt = formatters().format(pattern, locale_id, zone_id);
    if (!fmt) return "";
    icu::UnicodeString out;
    fmt->format(static_cast<UDate>(ms), out);
    return to_utf8(out);
}

std::string format_skeleton(std::int64_t ms, const std::string& skeleton, const std::string& locale_id,
                            const std::string& zone_id) {
    // Holding the reference across the call below is fine, since `format` touches only the
    // formatter map and not the pattern map.
    const std::string& pattern = formatters().pattern(skeleton, locale_id);
    if (pattern.empty()) return "";
    return format(ms, pattern, locale_id, zone_id);
}

// Looks up locale and zone on each call. Both are part of the cache key, so after a change of zone
// a formatter for the new one is used.
std::string format_skeleton(std::int64_t ms, const std::string& skeleton) {
    return format_skeleton(ms, skeleton, display_locale_id(), current_zone_id());
}

// Seven entries, Sunday first, whatever day the locale's week starts on. They stay empty strings
// if ICU fails, so indexing by weekday remains in bounds.
std::vector<std::string> very_short_weekday_symbols(const std::string& locale_id) {
    std::vector<std::string> out(7);
    UErrorCode status = U_ZERO_ERROR;
    icu::DateFormatSymbols symbols(icu::Locale(locale_id.c_str()), status);
    if (U_FAILURE(status)) return out;
    int32_t count = 0;
    // ICU's list is indexed by UCAL_SUNDAY (1) ... UCAL_SATURDAY (7); entry 0 is unused.
    const icu::UnicodeString* days =
        symbols.getWeekdays(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::NARROW);
    // Shifts ICU's index down by one, Sunday from 1 to 0 and Saturday from 7 to 6. The texts are
    // copied because `days` points into `symbols`, which ends with this function.
    for (int i = 1; i < count && i <= 7; ++i) out[i - 1] = to_utf8(days[i]);
    return out;
}

std::vector<std::string> very_short_weekday_symbols() { return very_short_weekday_symbols(display_locale_id()); }

}  // namespace tavik::os::locale
