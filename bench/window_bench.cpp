// One page switch of the main window, as the user sees it, to each of the pages the app builds
// with the data of a long-time user: home, history (10,000 entries over 30 days), insights (a
// 1,000-day usage book) and settings, through the builders tavikkey registers. From the sidebar's
// write of the page to the painted frame (offscreen, at 1080 × 720): the old page destroyed, the new
// one built, the events it posts on showing handled (the history feed builds its rows a turn
// later), the window laid out and painted. Each switch starts from a page without a builder (the
// bare scaffold), untimed. Target: under 16 ms (one frame at 60 Hz). Files go to a private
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
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

using namespace tavik::app;
using tavik::platform::InputHistory;

void BM_PageSwitch(benchmark::State& state) {
    tavik::bench::offscreenApp();
    const MainPage target = MainPage::allCases[static_cast<std::size_t>(state.range(0))];
    kit::setReduceMotion(state.range(1) != 0);
    tavik::bench::SignedInApp app;
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    HistoryUsageStoreInterface::Snapshot snapshot;
    snapshot.userId = "u1";
    snapshot.history = tavik::bench::monthOfEntries(10000, now);
    snapshot.book = tavik::bench::thousandDayBook(now, tavik::os::locale::Calendar::current());
    app.store.setSnapshot(std::move(snapshot));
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
    QImage frame(view.size(), QImage::Format_ARGB32_Premultiplied);
    // What a turn of the event loop does after the switch: the main queue's work and Qt's events.
    auto settle = [&] {
        for (int turn = 0; turn < 3; ++turn) {
            app.main.run_pending();
            QCoreApplication::processEvents();
        }
    };
    for (auto _ : state) {
        page.set(MainPage::vocabulary);
        settle();
        const auto start = std::chrono::steady_clock::now();
        page.set(target);
        settle();
        {
            QPainter painter(&frame);
            view.render(&painter);
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    if (target == MainPage::history)
        state.counters["rows_built"] = static_cast<double>(view.findChildren<HistoryRow*>().size());
}
BENCHMARK(BM_PageSwitch)
    ->ArgsProduct({{MainPage::home, MainPage::history, MainPage::insights, MainPage::settings}, {1, 0}})
    ->ArgNames({"page", "reduce_motion"})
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
    return 0;
}
