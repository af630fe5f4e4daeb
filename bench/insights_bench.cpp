// The insights page rebuilds its record on the main thread at creation, on every appearance and
// after each cloud refresh: buildInsights over a 1,000-day book (the cloud copy's 998 days and a
// little more), in Berlin with Monday first. Target: under 1 ms.
#include "app/pages/insights/insights.h"

#include <benchmark/benchmark.h>

namespace {

using tavik::platform::UsageStats;

void BM_BuildInsights1000Days(benchmark::State& state) {
    const auto calendar = *tavik::os::locale::Calendar::make("Europe/Berlin", tavik::os::locale::Weekday::monday);
    const std::int64_t now = 1741788000000;  // 2025-03-12 15:00 in Berlin
    UsageStats::Book book;
    std::int64_t day = *calendar.start_of_day(now);
    for (int i = 0; i < 1000; ++i) {
        UsageStats::Day d;
        d.counts["voice"] = 1 + i % 7;
        d.chars["voice"] = 40 * (1 + i % 11);
        d.counts["write"] = i % 3;
        d.chars["write"] = 25 * (i % 3);
        d.voiceSeconds = 30 + i % 50;
        book.days[UsageStats::dayKey(day, calendar)] = d;
        day = *calendar.start_of_day(*calendar.add_days(day, -1));
    }
    for (auto _ : state) benchmark::DoNotOptimize(tavik::app::buildInsights(book, now, calendar));
}
BENCHMARK(BM_BuildInsights1000Days)->Unit(benchmark::kMicrosecond);

}  // namespace
