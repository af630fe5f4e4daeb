// One key of the nine-key composer at 10, 30 and 64 digits: the replay into an engine that answers
// 300 candidates, the locked filter and the render of the step. Must stay well under a millisecond.
#include "core/compose/t9_compose.h"
#include "testing/compose/fake_t9_engine.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {
using namespace tavik::core;
using tavik::testing::FakeT9Engine;

// Real pinyin typed on the pad ("nihao zhongguo xiang ..."), cut to `n` digits.
std::string digits(std::size_t n) {
    std::string d;
    const std::string unit = "64426946644869426494";
    while (d.size() < n) d += unit;
    return d.substr(0, n);
}

FakeT9Engine::Script answer() {
    FakeT9Engine::Script s;
    s.preedit = digits(64);
    for (int i = 0; i < 300; ++i) s.candidates.push_back({"候选" + std::to_string(i), "ni hao zhong guo"});
    s.more = true;
    return s;
}

// Each iteration types the last digit and takes it back: two steps, each a full replay.
void BM_T9KeyStep(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    FakeT9Engine engine;
    engine.script_all(answer());
    T9Composer composer;
    const std::string code = digits(n);
    for (std::size_t i = 0; i + 1 < n; ++i) composer.key(engine, std::string(1, code[i]), true, "");
    const std::string last(1, code.back());
    for (auto _ : state) {
        benchmark::DoNotOptimize(composer.key(engine, last, true, ""));
        benchmark::DoNotOptimize(composer.backspace(engine));
        engine.forget_calls();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 2);  // steps
}
BENCHMARK(BM_T9KeyStep)->Arg(10)->Arg(30)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace
