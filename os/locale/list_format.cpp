/*
 * Joins UTF-8 strings with ICU's list formatter for a locale, and falls back to a plain
 * comma-separated list if the formatter cannot be made or fails.
 */
#include "os/locale/list_format.h"

#include "os/locale/calendar.h"

#include <unicode/listformatter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace tavik::os::locale {

std::string format_list(const std::vector<std::string>& items, const std::string& locale_id) {
    if (items.empty()) return {};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::ListFormatter> formatter(
        icu::ListFormatter::createInstance(icu::Locale::createCanonical(locale_id.c_str()), status));
    // Converted before the formatter is checked, because the fallback below joins the same pieces.
    std::vector<icu::UnicodeString> pieces;
    pieces.reserve(items.size());
    for (const auto& item : items) pieces.push_back(icu::UnicodeString::fromUTF8(item));
    icu::UnicodeString joined;
    if (formatter && U_SUCCESS(status)) {
        formatter->format(pieces.data(), static_cast<int32_t>(pieces.size()), joined, status);
    }
    // One status covers both creating the formatter and formatting, so a failure in either lands
    // here; {"a", "b", "c"} then gives "a, b, c".
    if (!formatter || U_FAILURE(status)) {
        // Without ICU's data the items still read as a list.
        joined.remove();
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (i) joined.append(icu::UnicodeString::fromUTF8(", "));
            joined.append(pieces[i]);
        }
    }
    std::string out;
    joined.toUTF8String(out);
    return out;
}

std::string format_list(const std::vector<std::string>& items) { return format_list(items, current_locale_id()); }

}  // namespace tavik::os::locale
