// The insights page from a stored 1,000-day book to its first paint, offscreen at the default
// window's page area (854 × 676): the page built, its record computed, laid out, shown and
// rendered once. Target: under 100 ms.
#include "app/pages/insights/insights_page.h"
#include "app/testing/fake_history_usage_store.h"
#include "bench/usage_book.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>

#include <cstdlib>
#include <memory>

namespace {

// Never destroyed: destroyed among the exit-time statics, after Qt's own globals, it crashed the
// process once the figures were printed.
QApplication& app() {
    static QApplication* instance = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "insights_page_bench";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *instance;
}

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
