// The insights page from a stored 1,000-day book to its first paint, offscreen at the default
// window's page area (854 × 676): the page built, its record computed, laid out, shown and
// rendered once. Target: under 100 ms.
#include "app/pages/insights/insights_page.h"
#include "app/testing/fake_history_usage_store.h"
#include "bench/usage_book.h"

#include "bench/offscreen_app.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>

#include <cstdlib>
#include <memory>

namespace {

QApplication& app() { return tavik::bench::offscreenApp(); }

void BM_InsightsPageFirstPaint(benchmark::State& state) {
    app();
    tavik::app::FakeHistoryUsageStore store;
    tavik::app::HistoryUsageStoreInterface::Snapshot snapshot;
    snapshot.book = tavik::bench::thousandDayBook(QDateTime::currentMSecsSinceEpoch(), tavik::os::locale::Calendar::current());
    store.setSnapshot(snapshot);
    auto noRefresh = [](std::int64_t, const tavik::os::locale::Calendar&, std::function<void(bool)>) {};
    for (auto _ : state) {
        tavik::app::InsightsPage page(store, noRefresh);
        page.resize(854, 676);
        page.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(page.grab());
    }
}
BENCHMARK(BM_InsightsPageFirstPaint)->Unit(benchmark::kMillisecond);

}  // namespace
