// The home page over a loaded history and usage store: 10,000 entries and 1,000 days of usage,
// from page creation to its first paint, offscreen at the default window's page area (854 × 676).
// Target: under 100 ms. Beside it, the start-up read the store runs on its own queue (every entry
// file and the usage book) over the same data in a private temporary container.
#include "app/pages/history/history_usage_store.h"
#include "app/pages/home/home_page.h"
#include "bench/signed_in_app.h"
#include "bench/history_files.h"
#include "bench/usage_book.h"
#include "os/dispatch/manual_executor.h"
#include "os/pasteboard/pasteboard.h"
#include "platform/history/input_history.h"

#include "bench/offscreen_app.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using tavik::platform::InputHistory;
using tavik::platform::UsageStats;

constexpr int kEntries = 10000;

QApplication& app() { return tavik::bench::offscreenApp(); }

// 10,000 entry files of the last day and the usage book, in a container removed at exit.
struct Files : tavik::bench::HistoryFiles {
    Files() : HistoryFiles(kEntries) {
        const auto file = UsageStats::bookFile();
        if (!file) std::abort();
        fs::create_directories(file->parent_path());
        if (!UsageStats::writeBook(*file, tavik::bench::thousandDayBook(now, tavik::os::locale::Calendar::current()),
                                   false, now)
                 .ok())
            std::abort();
    }
};

Files& files() {
    static Files f;
    return f;
}

void BM_StartupRead(benchmark::State& state) {
    auto& f = files();
    std::size_t n = 0;
    for (auto _ : state) {
        auto snapshot = tavik::app::HistoryUsageStore::readFiles(f.now + 1000);
        n = snapshot.history.size();
        benchmark::DoNotOptimize(snapshot);
    }
    state.counters["entries"] = static_cast<double>(n);
}
BENCHMARK(BM_StartupRead)->Unit(benchmark::kMillisecond);

void BM_HomePageFirstPaint(benchmark::State& state) {
    app();
    tavik::bench::SignedInApp signedIn;
    auto& main = signedIn.main;
    auto& model = signedIn.model;
    auto& store = signedIn.store;
    store.setSnapshot(tavik::app::HistoryUsageStore::readFiles(files().now + 1000));
    auto defaults = std::make_shared<tavik::os::defaults::MemoryDefaults>();
    tavik::os::pasteboard::FakePasteboard pasteboard;
    for (auto _ : state) {
        tavik::app::HomePage::Options options;
        options.refresh = [](std::int64_t, const tavik::os::locale::Calendar&, std::function<void(bool)>) {};
        options.flushSoon = [] {};
        options.main = &main;
        options.clock = &main;
        options.pasteboard = &pasteboard;
        options.feed.available = [](tavik::cloud::HistoryAssistGate::Action) { return true; };
        options.feed.actions = [](const InputHistory::Entry&) { return tavik::bind::HistoryEntryActions{}; };
        tavik::app::HomePage page(model, store, defaults, [](tavik::app::MainPage) {}, std::move(options));
        page.resize(854, 676);
        page.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(page.grab());
    }
}
BENCHMARK(BM_HomePageFirstPaint)->Unit(benchmark::kMillisecond);

}  // namespace
