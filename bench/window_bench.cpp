// One page switch of the main window, as the user sees it: the sidebar writes the page, the page
// area builds the new page widget, the window lays itself out and paints a frame (offscreen, at
// 1080 × 720). Pages without a registered builder are the bare scaffold with the page's title.
// Target: under 16 ms (one frame at 60 Hz).
#include "app/kit/motion.h"
#include "app/kit/typography.h"
#include "app/shell/app_events.h"
#include "app/testing/fake_account_model.h"
#include "app/testing/fake_app_model.h"
#include "app/testing/fake_history_save_model.h"
#include "app/testing/fake_history_usage_store.h"
#include "app/testing/fake_url_opener.h"
#include "app/window/main_view.h"
#include "os/dispatch/manual_executor.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using namespace tavik::app;

void BM_PageSwitch(benchmark::State& state) {
    tavik::os::dispatch::ManualExecutor main;
    tavik::os::dispatch::ScopedMainExecutor scoped(main);
    FakeAppModel model;
    FakeAccountModel account;
    FakeHistorySaveModel saves;
    FakeHistoryUsageStore usage;
    AppEvents events;
    FakeUrlOpener opener;
    PageTable pages;
    model.setAccount(account);
    model.setHistorySaves(saves);
    account.setSignedIn("u1");
    kit::setReduceMotion(state.range(0) != 0);
    MainView view(MainView::Services{model, model.mainWindow().page(), pages, usage, events, opener,
                                     std::make_shared<tavik::os::defaults::MemoryDefaults>()});
    view.resize(1080, 720);
    view.show();
    QImage frame(view.size(), QImage::Format_ARGB32_Premultiplied);
    std::size_t next = 0;
    for (auto _ : state) {
        model.mainWindow().page().set(MainPage::allCases[next++ % 5]);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QPainter painter(&frame);
        view.render(&painter);
    }
}
BENCHMARK(BM_PageSwitch)->Arg(1)->Arg(0)->ArgNames({"reduce_motion"})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    kit::applyAppFont();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
