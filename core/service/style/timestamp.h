// RFC 3339 date-times as the service writes them ("updated_at", "next_learn_at"), read by
// position into milliseconds since 1970 UTC (proleptic Gregorian calendar).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavik::core::style {

// "YYYY-MM-DDTHH:MM:SS" (a blank may stand for the "T"; the other separators are not examined,
// nor are hour, minute and second range-checked; month 1-12, day 1-31), then optionally "." and
// digits (the first three are the milliseconds), then nothing, "Z"/"z", or "+"/"-" and an offset
// of two or four digits (colons ignored). White space around the text is ignored. Anything else
// has no value. 2024-05-01T08:00:00.5+08:00 gives 1714521600500.
std::optional<std::int64_t> parse_timestamp_ms(std::string_view text);

}  // namespace tavik::core::style
