// ShortcutEngine::handle per event, with the four default bindings, on a mixed stream: mostly
// plain typing that matches nothing, plus Shift, modifier taps, combination presses (which report)
// and clicks. The reports and confirmations it posts are drained between passes, off the clock.
#include "app/dictation/shortcut_engine.h"

#include "os/dispatch/manual_executor.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using tavik::app::RecordMode;
using tavik::app::ShortcutEngine;
using tavik::app::ShortcutStore;
using Kind = ShortcutEngine::Kind;

struct Input {
    Kind kind;
    std::uint16_t keyCode;
    std::uint64_t flags;
    bool autorepeat;
};

constexpr std::uint64_t rOpt = 0x80040, lShift = 0x20002, ctrlOpt = 0xC0021;

std::vector<Input> stream() {
    std::vector<Input> s;
    auto type = [&](std::uint16_t key, std::uint64_t flags = 0) {
        s.push_back({Kind::keyDown, key, flags, false});
        s.push_back({Kind::keyUp, key, flags, false});
    };
    for (std::uint16_t key : {4, 14, 37, 37, 31, 49, 13, 31, 15, 37, 2}) type(key);  // "hello world"
    s.push_back({Kind::flagsChanged, 56, lShift, false});
    type(0, lShift);
    s.push_back({Kind::flagsChanged, 56, 0, false});
    s.push_back({Kind::keyDown, 51, 0, false});
    s.push_back({Kind::keyDown, 51, 0, true});
    s.push_back({Kind::keyUp, 51, 0, false});
    s.push_back({Kind::flagsChanged, 61, rOpt, false});  // a right Option tap
    s.push_back({Kind::flagsChanged, 61, 0, false});
    s.push_back({Kind::flagsChanged, 59, 0x40001, false});  // Control+Option+E
    s.push_back({Kind::flagsChanged, 58, ctrlOpt, false});
    s.push_back({Kind::keyDown, 14, ctrlOpt, false});
    s.push_back({Kind::keyDown, 14, ctrlOpt, true});
    s.push_back({Kind::keyUp, 14, ctrlOpt, false});
    s.push_back({Kind::flagsChanged, 58, 0x40001, false});
    s.push_back({Kind::flagsChanged, 59, 0, false});
    s.push_back({Kind::mouse, 0, 0, false});
    type(53);
    return s;
}

void handleStream(benchmark::State& state, RecordMode mode) {
    tavik::os::dispatch::ManualExecutor executor;
    tavik::os::dispatch::ScopedMainExecutor installed(executor);
    std::uint64_t uptime = 10'000'000'000;
    auto engine = ShortcutEngine::create(mode, [&] { return uptime; });
    (void)engine->locked().setBindings(ShortcutStore::defaultBindings());
    engine->output = [](tavik::app::VoiceAction, ShortcutEngine::Event) {};
    const auto events = stream();
    std::size_t swallowed = 0;
    for (auto _ : state) {
        for (const auto& e : events) {
            uptime += 40'000'000;  // 40 ms between events
            swallowed += engine->handle(e.kind, e.keyCode, e.flags, e.autorepeat);
        }
        state.PauseTiming();
        executor.advance(1000);
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(swallowed);
    state.counters["per_event"] = benchmark::Counter(
        static_cast<double>(events.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_HandleHold(benchmark::State& state) { handleStream(state, RecordMode::hold); }
void BM_HandleToggle(benchmark::State& state) { handleStream(state, RecordMode::toggle); }
BENCHMARK(BM_HandleHold)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_HandleToggle)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace
