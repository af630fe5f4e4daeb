// One page switch of the main window, as the user sees it, to each of the pages the app builds
// with the data of a long-time user: home, history (10,000 entries over 30 days), insights (a
// 1,000-day usage book) and settings, through the builders tavikkey registers. From the sidebar's
// write of the page to the painted frame (offscreen, at 1080 × 720): the old page destroyed, the new
// one shown, the events it posts on showing handled (the history feed builds its rows a turn
// later), the window laid out and painted. Each switch starts from a page without a builder (the
// bare scaffold), untimed. Timed up to the first frame the event loop paints into the window's
// backing store after the switch, as in the app (a switch whose turns painted nothing is painted at
// once, inside the timing); settled_ms is the time until the switch's turns are all done (a fade's
// later frames and work posted after the first frame included).
// The switch builds the page then, as the app does: nothing of it is made before the switch.
// Target: under 16 ms (one frame at 60 Hz) with reduce motion on.
// rss_mb: the process's resident memory at the end, every page shown once. Files go to a private
// temporary container.
#include "app/kit/motion.h"
#include "app/kit/typography.h"
#include "app/pages/history/history_page.h"
#include "app/pages/history/history_row.h"
#include "app/pages/home/home_page.h"
#include "app/pages/insights/insights_page.h"
#include "app/pages/settings/settings_view.h"
#include "app/shell/app_events.h"
#include "app/testing/fake_url_opener.h"
#include "app/window/main_view.h"
#include "bench/history_files.h"
#include "bench/offscreen_app.h"
#include "bench/signed_in_app.h"
#include "bench/usage_book.h"

#include <QApplication>
#include <QDateTime>

#include <benchmark/benchmark.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define TAVIK_COLLECT() CALLGRIND_TOGGLE_COLLECT
#else
#define TAVIK_COLLECT()
#endif

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using namespace tavik::app;
using tavik::platform::InputHistory;

// Switches inside the instruction count, over every run of the benchmark (Google Benchmark runs it
// more than once to find an iteration count); printed at the end.
int collectedSwitches = 0;

double residentMb() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// dictated: before each switch a dictation's text lands, as the store hands it to the pages (a new
// newest entry in the history).
void pageSwitch(benchmark::State& state, MainPage target, bool reduceMotion, bool dictated) {
    tavik::bench::offscreenApp();
    kit::setReduceMotion(reduceMotion);
    tavik::bench::SignedInApp app;
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    HistoryUsageStoreInterface::Snapshot snapshot;
    snapshot.userId = "u1";
    snapshot.history = tavik::bench::monthOfEntries(10000, now);
    snapshot.book = tavik::bench::thousandDayBook(now, tavik::os::locale::Calendar::current());
    app.store.setSnapshot(snapshot);
    int dictations = 0;
    auto dictate = [&] {
        InputHistory::Entry e;
        e.id = "d" + std::to_string(++dictations);
        e.result = "你好，世界。";
        e.createdAt = QDateTime::currentMSecsSinceEpoch();
        snapshot.history.insert(snapshot.history.begin(), std::move(e));
        app.store.setSnapshot(snapshot);
    };
    auto defaults = std::make_shared<tavik::os::defaults::MemoryDefaults>();
    AppEvents events;
    FakeUrlOpener opener;
    PageTable pages;
    pages.add(MainPage::home, homePageBuilder(defaults));
    pages.add(MainPage::insights, insightsPageBuilder());
    pages.add(MainPage::history, historyPageBuilder());
    pages.add(MainPage::settings, settingsPageBuilder(SettingsPageParts{
                                      .standard = defaults,
                                      .microphones = [] { return std::vector<tavik::os::audio::Microphone>{}; },
                                      .updater = nullptr,
                                      .urls = &opener,
                                  }));
    auto& page = app.model.mainWindow().page();
    MainView view(MainView::Services{app.model, page, pages, app.store, events, opener, defaults});
    view.resize(1080, 720);
    view.show();
    // What a turn of the event loop does after the switch: the main queue's work and Qt's events.
    auto settle = [&] {
        for (int turn = 0; turn < 3; ++turn) {
            app.main.run_pending();
            QCoreApplication::processEvents();
        }
    };
    // Counts the window's paints: the timing ends with the first frame of the new page.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counter;
    view.installEventFilter(&counter);
    double settledMs = 0;
    int switches = 0;
    // Each page shown once: what any use of the window loads for good.
    for (MainPage shown : {MainPage::home, MainPage::insights, MainPage::history, MainPage::settings}) {
        page.set(shown);
        settle();
    }
    page.set(MainPage::vocabulary);
    settle();
    bool first = true;  // the first switch fills the caches: left out of an instruction count
    for (auto _ : state) {
        page.set(MainPage::vocabulary);
        settle();
        if (dictated) {
            dictate();
            settle();
        }
        const auto start = std::chrono::steady_clock::now();
        // Under callgrind --collect-atstart=no: the timed part alone, from the second switch on.
        if (!first) TAVIK_COLLECT();
        const int paintsBefore = counter.paints;
        page.set(target);
        for (int turn = 0; turn < 3 && counter.paints == paintsBefore; ++turn) {
            app.main.run_pending();
            QCoreApplication::processEvents();
        }
        if (counter.paints == paintsBefore) view.repaint();
        const auto painted = std::chrono::steady_clock::now();
        if (!first) {
            TAVIK_COLLECT();
            ++collectedSwitches;
        }
        first = false;
        state.SetIterationTime(std::chrono::duration<double>(painted - start).count());
        settle();
        settledMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ++switches;
    }
    // The process's resident memory at the end, every page shown once.
    state.counters["rss_mb"] = residentMb();
    state.counters["settled_ms"] = switches ? settledMs / switches : 0.0;
    if (target == MainPage::history)
        state.counters["rows_built"] =
            static_cast<double>(view.pageArea()->page()->findChildren<HistoryRow*>().size());
}
void BM_PageSwitch(benchmark::State& state) {
    pageSwitch(state, MainPage::allCases[static_cast<std::size_t>(state.range(0))], state.range(1) != 0, false);
}
BENCHMARK(BM_PageSwitch)
    ->ArgsProduct({{MainPage::home, MainPage::history, MainPage::insights, MainPage::settings}, {1, 0}})
    ->ArgNames({"page", "reduce_motion"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The switch right after a dictation, reduce motion on.
void BM_PageSwitchAfterDictation(benchmark::State& state) {
    pageSwitch(state, MainPage::allCases[static_cast<std::size_t>(state.range(0))], true, true);
}
BENCHMARK(BM_PageSwitchAfterDictation)
    ->ArgsProduct({{MainPage::home, MainPage::history, MainPage::insights, MainPage::settings}})
    ->ArgNames({"page"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The pages note to the trace log and read settings: a private container and configuration.
    tavik::bench::HistoryFiles files(0);
    tavik::bench::offscreenApp();
    kit::applyAppFont();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fprintf(stderr, "collected switches: %d\n", collectedSwitches);
    return 0;
}
