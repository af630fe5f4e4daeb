// The history page opens with a load of every entry, and each delivered dictation records one
// (which lists the directory for the retention prune). Both against a history of 10,000 entries
// in a private temporary container.
#include "bench/history_files.h"
#include "platform/history/input_history.h"

#include <benchmark/benchmark.h>

namespace {
using tavik::platform::InputHistory;

constexpr int kEntries = 10000;

tavik::bench::HistoryFiles& fixture() {
    static tavik::bench::HistoryFiles f(kEntries);
    return f;
}

void BM_LoadHistory(benchmark::State& state) {
    auto& f = fixture();
    std::size_t n = 0;
    for (auto _ : state) {
        auto entries = InputHistory::load(f.now + 1000);
        n = entries.size();
        benchmark::DoNotOptimize(entries);
    }
    if (n != kEntries) state.SkipWithError("not every entry was loaded");
    state.counters["entries"] = static_cast<double>(n);
}
BENCHMARK(BM_LoadHistory)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_RecordIntoHistory(benchmark::State& state) {
    auto& f = fixture();
    // As on the history page: the history was loaded (and listed) once, then dictations record.
    (void)InputHistory::load(f.now + 1000);
    std::int64_t t = f.now + 2000;
    for (auto _ : state) {
        auto r = InputHistory::record(InputHistory::Kind::voice, "", "刚说的一句话", std::nullopt, t++);
        if (!r.ok()) state.SkipWithError("record failed");
        benchmark::DoNotOptimize(r);
    }
    // 200 records leave 10,200 entries: close enough to the 10,000 the figure is about.
}
BENCHMARK(BM_RecordIntoHistory)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace
