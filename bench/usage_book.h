// A usage book of 1,000 days ending on the day of `now`, with voice, translation and writing on
// most days, for the insights benchmarks.
#pragma once

#include "os/locale/calendar.h"
#include "platform/usage/usage_stats.h"

namespace tavik::bench {

inline platform::UsageStats::Book thousandDayBook(std::int64_t now, const os::locale::Calendar& calendar) {
    platform::UsageStats::Book book;
    std::int64_t day = *calendar.start_of_day(now);
    for (int i = 0; i < 1000; ++i) {
        platform::UsageStats::Day d;
        d.counts["voice"] = 1 + i % 7;
        d.chars["voice"] = 40 * (1 + i % 11);
        d.counts["translate"] = i % 2;
        d.chars["translate"] = 15 * (i % 2);
        d.counts["write"] = i % 3;
        d.chars["write"] = 25 * (i % 3);
        d.voiceSeconds = 30 + i % 50;
        book.days[platform::UsageStats::dayKey(day, calendar)] = d;
        day = *calendar.start_of_day(*calendar.add_days(day, -1));
    }
    return book;
}

}  // namespace tavik::bench
