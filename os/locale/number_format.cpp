// Grouped integers through ICU's number formatter.
#include "os/locale/number_format.h"

#include "os/locale/calendar.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

namespace tavik::os::locale {

// Automatic grouping follows the locale's own minimum too: Spanish leaves 1234 without a
// separator.
std::string format_grouped(std::int64_t n, const std::string& locale_id) {
    UErrorCode status = U_ZERO_ERROR;
    auto formatted = icu::number::NumberFormatter::withLocale(icu::Locale(locale_id.c_str()))
                         .grouping(UNUM_GROUPING_AUTO)
                         .formatInt(n, status);
    // ICU calls do nothing once status holds a failure, so the single check after toString also
    // covers formatInt.
    icu::UnicodeString text = formatted.toString(status);
    if (U_FAILURE(status)) return std::to_string(n);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string format_grouped(std::int64_t n) { return format_grouped(n, current_locale_id()); }

}  // namespace tavik::os::locale
