// VoiceSegmenter::push over one minute of speech-like levels (3000 frames of 20 ms), fed in the
// batches the segment writer uses and one frame at a time. Reported per frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/voice/voice_segmenter.h"

namespace {

// Phrases of about 3 s with short pauses and one long stretch without any, so that pause cuts and a
// forced cut both happen.
std::vector<float> minute_of_levels() {
    std::vector<float> levels;
    levels.reserve(3000);
    for (int i = 0; i < 3000; ++i) {
        const bool pause = (i % 160) >= 148 && i < 1800;
        const float wobble = 6.0f * std::sin(static_cast<float>(i) * 0.37f);
        levels.push_back(pause ? -62.0f + wobble * 0.2f : -24.0f + wobble);
    }
    return levels;
}

void BM_PushBatches(benchmark::State& state) {
    const auto levels = minute_of_levels();
    const std::size_t batch = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        tavik::core::VoiceSegmenter segmenter;
        for (std::size_t i = 0; i < levels.size(); i += batch) {
            const std::size_t n = std::min(batch, levels.size() - i);
            benchmark::DoNotOptimize(segmenter.push(std::span<const float>(levels.data() + i, n)));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(levels.size()));
    state.counters["ns_per_frame"] = benchmark::Counter(
        static_cast<double>(state.iterations() * levels.size()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PushBatches)->Arg(1)->Arg(5)->Arg(100);

}  // namespace

