// Joining items into one phrase the way a language lists things ("A, B and C"; "甲、乙和丙"),
// through ICU's list formatter.
#pragma once

#include <string>
#include <vector>

namespace tavik::os::locale {

// The items joined for `locale_id` (an ICU or BCP 47 id, e.g. "zh_CN"); an empty list gives "".
// A locale ICU does not know falls back to its root patterns.
std::string format_list(const std::vector<std::string>& items, const std::string& locale_id);
// The same for the current locale (current_locale_id()).
std::string format_list(const std::vector<std::string>& items);

}  // namespace tavik::os::locale
