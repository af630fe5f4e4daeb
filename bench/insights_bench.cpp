// The insights page rebuilds its record on the main thread at creation, on every appearance and
// after each cloud refresh: buildInsights over a 1,000-day book (the cloud copy's 998 days and a
// little more), in Berlin with Monday first. Target: under 1 ms.
#include "app/pages/insights/insights.h"
#include "bench/usage_book.h"

#include <benchmark/benchmark.h>

namespace {

void BM_BuildInsights1000Days(benchmark::State& state) {
    const auto calendar = *tavik::os::locale::Calendar::make("Europe/Berlin", tavik::os::locale::Weekday::monday);
    const std::int64_t now = 1741788000000;  // 2025-03-12 15:00 in Berlin
    const auto book = tavik::bench::thousandDayBook(now, calendar);
    for (auto _ : state) benchmark::DoNotOptimize(tavik::app::buildInsights(book, now, calendar));
}
BENCHMARK(BM_BuildInsights1000Days)->Unit(benchmark::kMicrosecond);

}  // namespace
