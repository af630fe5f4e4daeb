// Reading of the service's date-time texts.
#include "core/service/style/timestamp.h"

#include <string>

#include "base/time.h"
#include "base/utf8.h"

namespace tavik::core::style {
namespace {

// Turns a date-time text into one count of milliseconds by reading fixed columns first and the
// variable tail after them. The tail is walked with a single cursor, pos, which the fraction step
// moves forward and the zone step then reads from, so the two must stay in that order. A malformed
// part ends the parse with no value.
bool digit(char c) { return c >= '0' && c <= '9'; }

// The caller must make sure that pos + len lies inside s, as the loop indexes without a check.
// Signs and blanks are refused.
std::optional<std::int64_t> number(std::string_view s, std::size_t pos, std::size_t len) {
    std::int64_t v = 0;
    for (std::size_t i = pos; i < pos + len; ++i) {
        if (!digit(s[i])) return std::nullopt;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

}  // namespace

std::optional<std::int64_t> parse_timestamp_ms(std::string_view raw) {
    std::string_view s = base::trim_white_space(raw);
    // Nineteen characters reach through the seconds, so the fixed-column reads below stay in
    // bounds.
    if (s.size() < 19) return std::nullopt;
    auto year = number(s, 0, 4);
    auto month = number(s, 5, 2);
    auto day = number(s, 8, 2);
    auto hour = number(s, 11, 2);
    auto minute = number(s, 14, 2);
    auto second = number(s, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    if (s[10] != 'T' && s[10] != ' ') return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;

    std::size_t pos = 19;
    std::int64_t millis = 0;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        std::size_t first = pos;
        int taken = 0;
        while (pos < s.size() && digit(s[pos])) {
            // Digits past the third are consumed but dropped: ".1239" gives 123.
            if (taken < 3) {
                millis = millis * 10 + (s[pos] - '0');
                ++taken;
            }
            ++pos;
        }
        if (pos == first) return std::nullopt;
        // Scales short fractions: ".5" goes 5, 50, 500.
        for (; taken < 3; ++taken) millis *= 10;
    }

    std::int64_t offset_ms = 0;
    if (pos < s.size()) {
        char sign = s[pos];
        std::string_view rest = s.substr(pos + 1);
        if ((sign == 'Z' || sign == 'z') && rest.empty()) {
            // UTC
        } else if (sign == '+' || sign == '-') {
            std::string digits;
            for (char c : rest)
                if (c != ':') digits.push_back(c);
            if (digits.size() != 2 && digits.size() != 4) return std::nullopt;
            auto oh = number(digits, 0, 2);
            auto om = digits.size() == 4 ? number(digits, 2, 2) : std::optional<std::int64_t>(0);
            if (!oh || !om) return std::nullopt;
            offset_ms = (*oh * 60 + *om) * 60'000;
            // The offset is subtracted at the end, so "+08:00" moves the result back by 28,800,000
            // ms.
            if (sign == '-') offset_ms = -offset_ms;
        } else {
            return std::nullopt;
        }
    }

    std::int64_t days = base::days_from_civil(*year, *month, *day);
    std::int64_t secs = days * 86'400 + *hour * 3'600 + *minute * 60 + *second;
    // Within the ranges read above nothing here can overflow; the offset subtraction is the only
    // step that depends on outside values and it stays far below the limits too.
    return base::sat_sub(secs * 1000 + millis, offset_ms);
}

}  // namespace tavik::core::style
