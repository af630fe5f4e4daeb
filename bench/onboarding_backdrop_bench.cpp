// The onboarding backdrop at 440 × 580: a cold paint (15 spots, the glow and the grain) and a
// cached one. Targets: 30 ms cold, 1 ms cached.
#include "app/onboarding/bokeh_field.h"

#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

QGuiApplication& app() {
    static int argc = 1;
    static char name[] = "onboarding_backdrop_bench";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication instance(argc, argv);
    return instance;
}

void BM_BackdropCold(benchmark::State& state) {
    app();
    double hue = 0;
    for (auto _ : state) {
        // A new hue each round, so nothing is reused.
        QImage image = tavik::app::paintBokeh({440, 580}, {1, 0, hue += 0.5}, tavik::platform::Appearance::light);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_BackdropCold)->Unit(benchmark::kMillisecond);

void BM_BackdropCached(benchmark::State& state) {
    app();
    const tavik::app::BokehTone tone{1, 0, -4};
    (void)tavik::app::cachedBokeh({440, 580}, tone, tavik::platform::Appearance::light);
    for (auto _ : state) {
        QImage image = tavik::app::cachedBokeh({440, 580}, tone, tavik::platform::Appearance::light);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_BackdropCached)->Unit(benchmark::kMicrosecond);

// What a repaint costs: the cache lookup and drawing the field into the window's backing store.
void BM_BackdropCachedDrawn(benchmark::State& state) {
    app();
    const tavik::app::BokehTone tone{0, 1, 3};
    QImage target(440, 580, QImage::Format_ARGB32_Premultiplied);
    (void)tavik::app::cachedBokeh({440, 580}, tone, tavik::platform::Appearance::dark);
    for (auto _ : state) {
        QPainter p(&target);
        p.drawImage(0, 0, tavik::app::cachedBokeh({440, 580}, tone, tavik::platform::Appearance::dark));
        p.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_BackdropCachedDrawn)->Unit(benchmark::kMicrosecond);

}  // namespace
