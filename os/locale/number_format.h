// Whole numbers as the user's locale writes them, with its grouping separators
// ("1,234,567" in en_US and zh_CN, "1.234.567" in de_DE), through ICU.
#pragma once

#include <cstdint>
#include <string>

namespace tavik::os::locale {

// `n` with the grouping separators of `locale_id`; plain digits when ICU refuses the locale.
std::string format_grouped(std::int64_t n, const std::string& locale_id);
// The same for the current locale (current_locale_id()).
std::string format_grouped(std::int64_t n);

}  // namespace tavik::os::locale
