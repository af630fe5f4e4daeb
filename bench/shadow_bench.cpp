// The shadow model's load (mapping, validation, warming, letter trie) with the file in the page
// cache, and the touch pass's cost for one new key. Targets: a load under 300 ms, a layer under 0.3 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/correction/fix_state.h"
#include "core/correction/shadow_model.h"
#include "core/correction/touch_decoder.h"

namespace {

using namespace tavik::core;

const std::string kModel = TAVIK_SHADOW_MODEL;

void BM_ShadowLoad(benchmark::State& state) {
    for (auto _ : state) {
        auto decoder = load_decoder(kModel);
        if (!decoder) {
            state.SkipWithError(decoder.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(decoder->nodes.data());
    }
    state.counters["model_MB"] = static_cast<double>(std::filesystem::file_size(kModel)) / 1e6;
}
BENCHMARK(BM_ShadowLoad)->Unit(benchmark::kMillisecond);

std::vector<assist::Point> centres(std::string_view typed) {
    std::vector<assist::Point> out;
    for (char c : typed)
        for (const auto& k : QWERTY_GRID())
            if (k.label == static_cast<char32_t>(c)) out.push_back({k.cx, k.cy});
    return out;
}

// One new layer at the end of `typed`: the last touch moves back and forth between two points, so
// every call keeps the earlier layers and computes exactly one row and one layer.
void BM_TouchLayer(benchmark::State& state, std::string typed) {
    const auto params = kLettersTuning.decode_params(false);
    const assist::Layout layout{QWERTY_GRID(), false};
    auto a = centres(typed);
    auto b = a;
    b.back().x += 0.05;
    DecodeCache cache;
    decode_touches(cache, typed, assist::letter_trie(), layout, a, params);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        auto pass = decode_touches(cache, typed, assist::letter_trie(), layout, flip ? b : a, params);
        benchmark::DoNotOptimize(pass.candidates.data());
    }
    state.counters["layer_hyps"] = static_cast<double>(cache.layers.back().size());
}
BENCHMARK_CAPTURE(BM_TouchLayer, zhongguoren, std::string("zhongguoren"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TouchLayer, woxiangqubeijingkankan, std::string("woxiangqubeijingkankan"))->Unit(benchmark::kMicrosecond);

}  // namespace
