// ShortcutEngine::handle per event, with the four default bindings, on a mixed stream: mostly
// plain typing that matches nothing, plus Shift, modifier taps, combination presses (which report)
// and clicks. The reports and confirmations it posts are drained between passes, off the clock.
#include "app/dictation/shortcut_engine.h"

#include "os/dispatch/manual_executor.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

// Counts heap allocations, to show that only reporting steps allocate (the executor's queue).
// The library's operator delete frees with free(), so it pairs with this.
static std::atomic<std::size_t> allocations{0};
void* operator new(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}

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
    std::size_t passes = 0;
    const std::size_t allocationsBefore = allocations.load();
    for (auto _ : state) {
        ++passes;
        for (const auto& e : events) {
            uptime += 40'000'000;  // 40 ms between events
            swallowed += engine->handle(e.kind, e.keyCode, e.flags, e.autorepeat);
        }
        state.PauseTiming();
        executor.advance(1000);
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(swallowed);
    // Includes the executor's own work while draining; plain typing adds nothing to it.
    state.counters["allocations_per_pass"] =
        static_cast<double>(allocations.load() - allocationsBefore) / static_cast<double>(passes ? passes : 1);
    state.counters["per_event"] = benchmark::Counter(
        static_cast<double>(events.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_HandleHold(benchmark::State& state) { handleStream(state, RecordMode::hold); }
void BM_HandleToggle(benchmark::State& state) { handleStream(state, RecordMode::toggle); }
// Plain typing alone: no step reports, so nothing may allocate.
void BM_HandleTyping(benchmark::State& state) {
    tavik::os::dispatch::ManualExecutor executor;
    tavik::os::dispatch::ScopedMainExecutor installed(executor);
    auto engine = ShortcutEngine::create(RecordMode::hold, [] { return std::uint64_t{10'000'000'000}; });
    (void)engine->locked().setBindings(ShortcutStore::defaultBindings());
    const std::uint16_t keys[] = {4, 14, 37, 37, 31, 49, 13, 31, 15, 37, 2};
    const std::size_t before = allocations.load();
    for (auto _ : state) {
        for (std::uint16_t key : keys) {
            benchmark::DoNotOptimize(engine->handle(Kind::keyDown, key, 0, false));
            benchmark::DoNotOptimize(engine->handle(Kind::keyUp, key, 0, false));
        }
    }
    if (allocations.load() != before) state.SkipWithError("handle allocated on plain typing");
    state.counters["per_event"] = benchmark::Counter(
        static_cast<double>(2 * std::size(keys)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_HandleTyping)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_HandleHold)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_HandleToggle)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace
