// The history feed's day grouping over 10,000 entries (target under 5 ms), and the history page
// from a loaded history to its first paint, offscreen at the default window's page area
// (854 × 676), with 100 and with 10,000 entries over 30 days: since days are built only as they
// come into view, the larger history should cost at most twice the smaller in time and in the
// resident memory the page added (counter rss_kb).
#include "app/pages/history/history_page.h"
#include "app/pages/history/history_row.h"
#include "bench/signed_in_app.h"
#include "os/pasteboard/pasteboard.h"

#include "bench/history_files.h"
#include "bench/offscreen_app.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

using tavik::platform::InputHistory;

QApplication& app() { return tavik::bench::offscreenApp(); }

long rssKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
        std::getline(status, key);
    }
    return 0;
}

void BM_GroupDays(benchmark::State& state) {
    const auto entries = tavik::bench::monthOfEntries(10000, QDateTime::currentMSecsSinceEpoch());
    const auto calendar = tavik::os::locale::Calendar::current();
    for (auto _ : state) benchmark::DoNotOptimize(tavik::app::groupHistoryDays(entries, calendar));
}
BENCHMARK(BM_GroupDays)->Unit(benchmark::kMillisecond);

void BM_PageFirstPaint(benchmark::State& state) {
    app();
    tavik::bench::SignedInApp signedIn;
    auto& model = signedIn.model;
    auto& store = signedIn.store;
    tavik::app::HistoryUsageStoreInterface::Snapshot snapshot;
    snapshot.userId = "u1";
    snapshot.history = tavik::bench::monthOfEntries(static_cast<int>(state.range(0)), QDateTime::currentMSecsSinceEpoch());
    store.setSnapshot(snapshot);
    tavik::os::pasteboard::FakePasteboard pasteboard;
    tavik::app::HistoryFeedModel::Services services;
    services.available = [](tavik::cloud::HistoryAssistGate::Action) { return true; };
    services.actions = [](const InputHistory::Entry&) { return tavik::bind::HistoryEntryActions{}; };
    long grown = 0;
    qsizetype rows = 0;
    for (auto _ : state) {
        const long before = rssKb();
        tavik::app::HistoryPage page(model, store, nullptr, [] {}, &pasteboard, services);
        page.resize(854, 676);
        page.show();
        // The feed builds the days in view once the layout has placed them, a turn or two after
        // showing: the first paint that shows rows.
        for (int turn = 0; turn < 20; ++turn) {
            QApplication::processEvents();
            const qsizetype built = page.findChildren<tavik::app::HistoryRow*>().size();
            if (built > 0 && built == rows) break;
            rows = built;
        }
        benchmark::DoNotOptimize(page.grab());
        rows = page.findChildren<tavik::app::HistoryRow*>().size();
        grown = std::max(grown, rssKb() - before);
    }
    state.counters["rss_kb"] = static_cast<double>(grown);
    state.counters["rows_built"] = static_cast<double>(rows);
}
BENCHMARK(BM_PageFirstPaint)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
