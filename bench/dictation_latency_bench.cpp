// The application's share of a dictation's latency: from the moment the fake cloud wrote the last
// chunk of its transcription reply to the moment the desktop helper's field changed to the text
// (both CLOCK_MONOTONIC, the helper stamping its own change). Each repetition is one whole
// dictation in hold mode (right Alt held with XTest, speech played into the virtual microphone);
// the median of 20 is the figure. BM_DictationRounds runs first, in a fresh process: 20 dictations
// with the process's resident memory after the 1st, 5th and 20th, and how soon capture starts after
// the shortcut's confirmation (the stream's first buffer at the recorder; its first sample). The
// display, session bus, accessibility bus and sound server are the benchmark's own, each started
// and stopped by process id.
#include "os/accessibility/atspi_accessibility.h"
#include "os/dispatch/qt_main_executor.h"
#include "os/keys/x11_key_source.h"
#include "platform/trace/trace_log.h"
#include "testing/audio/pulse_server.h"
#include "testing/desktop/a11y_bus.h"
#include "testing/desktop/desktop_helper.h"
#include "testing/desktop/private_display.h"
#include "testing/desktop/session_bus.h"
#include "testing/dictation/desktop_dictation.h"
#include "testing/qt/serve_until.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

namespace {

namespace os = tavik::os;
namespace app = tavik::app;
namespace fixtures = tavik::testing;
using Phase = app::VoiceController::Phase;

// Members end in reverse order: the dictation and the helper, our clients, Qt, the sound server,
// the buses, the display.
struct Desk {
    std::unique_ptr<fixtures::PrivateDisplay> display;
    std::unique_ptr<fixtures::SessionBus> session;
    std::unique_ptr<fixtures::A11yBus> a11yBus;
    std::unique_ptr<fixtures::PulseServer> pulse;
    std::unique_ptr<QApplication> qt;
    std::unique_ptr<os::dispatch::QtMainExecutor> executor;
    std::unique_ptr<fixtures::DesktopHelper> field;
    std::unique_ptr<os::accessibility::AtspiAccessibility> a11y;
    std::unique_ptr<fixtures::DesktopDictation> dictation;
    std::filesystem::path wav;
    std::string error;

    Desk() { setUp(); }
    void setUp() {
        display = fixtures::PrivateDisplay::start();
        if (!display) return fail("no Xvfb");
        ::setenv("DISPLAY", display->name().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        os::accessibility::AtspiAccessibility::prepareProcess();
        session = fixtures::SessionBus::start();
        if (!session) return fail("no dbus-daemon");
        a11yBus = fixtures::A11yBus::start();
        if (!a11yBus) return fail("no accessibility bus");
        pulse = std::make_unique<fixtures::PulseServer>();
        if (!pulse->running()) return fail("no PulseAudio");
        static int argc = 1;
        static char name[] = "dictation_latency_bench";
        static char* argv[] = {name, nullptr};
        qt = std::make_unique<QApplication>(argc, argv);
        executor = std::make_unique<os::dispatch::QtMainExecutor>();
        os::dispatch::install_main_executor(executor.get());
        fixtures::DesktopHelper::Options options;
        options.stampChanges = true;
        field = fixtures::DesktopHelper::start(options);
        if (!field) return fail("the helper did not start");
        a11y = std::make_unique<os::accessibility::AtspiAccessibility>();
        if (!fixtures::qt::serveUntil([&] { return a11y->focusedElement(field->pid()).has_value(); }))
            return fail("the helper's field never reached the accessibility bus");
        dictation = std::make_unique<fixtures::DesktopDictation>(
            fixtures::DesktopDictation::Desktop{*executor, *a11y, *pulse}, app::RecordMode::hold);
        if (!dictation->ready()) return fail("no global shortcuts on the display");
        wav = dictation->speech("Testing, one, two, three.");
    }
    ~Desk() {
        dictation.reset();
        a11y.reset();
        field.reset();
        os::dispatch::install_main_executor(nullptr);
        executor.reset();
        qt.reset();
        pulse.reset();
        a11yBus.reset();
        session.reset();
        display.reset();
    }
    void fail(const char* why) { error = why; }
};

Desk& desk() {
    static Desk d;
    return d;
}

// One dictation; the seconds from the reply's last chunk to the field's change, or none.
std::optional<double> dictate(std::string& expected, std::string& why,
                              std::optional<fixtures::DesktopDictation::CaptureStart>* capture = nullptr) {
    auto& d = *desk().dictation;
    const auto replies = d.cloud.chunkedRepliesEnded().size();
    d.pressShortcut();
    if (!d.waitFor(Phase::listening())) return why = "never listened", std::nullopt;
    if (!d.speak(desk().wav)) return why = "the speech did not play", std::nullopt;
    if (capture) *capture = d.captureStart();
    d.releaseShortcut();
    expected += "你好，世界。";
    if (!d.waitUntil([&] { return desk().field->text() == expected; })) return why = "no text", std::nullopt;
    const auto changed = desk().field->changedTo(expected);
    const auto ends = d.cloud.chunkedRepliesEnded();
    if (!d.waitFor(Phase::idle())) return why = "never idle again", std::nullopt;
    if (!changed || ends.size() <= replies) return why = "no stamps", std::nullopt;
    return std::chrono::duration<double>(*changed - ends.back()).count();
}

std::string& expectedText() {
    static std::string expected = desk().field->text();
    return expected;
}

double residentMb() {
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == "VmRSS:") {
            double kb = 0;
            in >> kb;
            return kb / 1024;
        }
        in.ignore(1 << 12, '\n');
    }
    return 0;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto rank = static_cast<std::size_t>(std::max(1.0, std::ceil(p * static_cast<double>(v.size()))));
    return v[rank - 1];
}

void BM_DictationRounds(benchmark::State& state) {
    if (!desk().error.empty()) return state.SkipWithError(desk().error.c_str());
    std::vector<double> firstBuffer, firstSample;
    double rss1 = 0, rss5 = 0, rss20 = 0;
    for (auto _ : state) {
        for (int round = 1; round <= 20; ++round) {
            std::string why;
            std::optional<fixtures::DesktopDictation::CaptureStart> capture;
            if (!dictate(expectedText(), why, &capture)) return state.SkipWithError(why.c_str());
            if (capture) {
                firstBuffer.push_back(capture->firstBufferMs);
                firstSample.push_back(capture->firstSampleMs);
            }
            if (round == 1) rss1 = residentMb();
            if (round == 5) rss5 = residentMb();
            if (round == 20) rss20 = residentMb();
        }
    }
    state.counters["rss_mb_after_1"] = rss1;
    state.counters["rss_mb_after_5"] = rss5;
    state.counters["rss_mb_after_20"] = rss20;
    state.counters["growth_mb_1_to_20"] = rss20 - rss1;
    state.counters["confirm_to_first_buffer_ms_median"] = percentile(firstBuffer, 0.5);
    state.counters["confirm_to_first_buffer_ms_p95"] = percentile(firstBuffer, 0.95);
    state.counters["confirm_to_first_sample_ms_median"] = percentile(firstSample, 0.5);
}
BENCHMARK(BM_DictationRounds)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LastChunkToText(benchmark::State& state) {
    if (!desk().error.empty()) return state.SkipWithError(desk().error.c_str());
    std::string& expected = expectedText();
    for (auto _ : state) {
        std::string why;
        const auto seconds = dictate(expected, why);
        if (!seconds) return state.SkipWithError(why.c_str());
        state.SetIterationTime(*seconds);
    }
}
BENCHMARK(BM_LastChunkToText)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(20)
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
    ->ComputeStatistics("p95", [](const std::vector<double>& v) { return percentile(v, 0.95); })
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    os::keys::initX11Threads();  // before any thread or display connection, as in the app
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // One round's timeline as the trace has it.
    for (const auto& line : tavik::platform::TraceLog::lines(tavik::platform::TraceLog::process())) {
        if (line.find("说完到写入") != std::string::npos) {
            std::printf("%s\n", line.c_str());
            break;
        }
    }
    benchmark::Shutdown();
    return 0;
}
