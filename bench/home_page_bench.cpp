// The home page over a loaded history and usage store: 10,000 entries and 1,000 days of usage,
// from page creation to its first paint, offscreen at the default window's page area (854 × 676).
// Target: under 100 ms. Beside it, the start-up read the store runs on its own queue (every entry
// file and the usage book) over the same data in a private temporary container.
#include "app/pages/history/history_usage_store.h"
#include "app/pages/home/home_page.h"
#include "app/testing/fake_account_model.h"
#include "app/testing/fake_app_model.h"
#include "app/testing/fake_history_save_model.h"
#include "app/testing/fake_history_usage_store.h"
#include "bench/history_files.h"
#include "bench/usage_book.h"
#include "os/dispatch/manual_executor.h"
#include "os/pasteboard/pasteboard.h"
#include "platform/history/input_history.h"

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

QApplication& app() {
    static std::unique_ptr<QApplication> instance = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "home_page_bench";
        static char* argv[] = {name, nullptr};
        return std::make_unique<QApplication>(argc, argv);
    }();
    return *instance;
}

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
    tavik::os::dispatch::ManualExecutor main;
    tavik::os::dispatch::ScopedMainExecutor scoped(main);
    tavik::app::FakeAccountModel account;
    account.setSignedIn("u1");
    tavik::app::FakeHistorySaveModel saves;
    tavik::app::FakeAppModel model;
    model.setAccount(account);
    model.setHistorySaves(saves);
    tavik::app::FakeHistoryUsageStore store;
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
