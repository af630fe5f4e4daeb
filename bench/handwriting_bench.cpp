// What the handwriting pad and the bar after a commit compute; each must stay under a millisecond.
#include "core/compose/handwriting.h"
#include "core/compose/hant.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "base/unicode.h"
#include "testing/compose/fake_word_model.h"

namespace {
using namespace tavik::core;
using tavik::testing::FakeWordModel;

std::uint64_t next(std::uint64_t& state) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state >> 33;
}

// 3,000 common-looking Han characters (U+4E00 onwards).
std::string han(std::uint64_t i) { return tavik::base::encode_utf8(static_cast<char32_t>(0x4E00 + i % 3000)); }

// 50,000 words of one to four characters with made-up costs; each character of the first 3,000
// is a word, the rest are random runs. Every word follows the character before it in its list.
const FakeWordModel& model() {
    static const FakeWordModel* m = [] {
        std::uint64_t state = 7;
        std::set<std::string> texts;
        for (std::uint64_t i = 0; i < 3000; ++i) texts.insert(han(i));
        while (texts.size() < 50000) {
            std::string w;
            const std::uint64_t length = 2 + next(state) % 3;
            for (std::uint64_t k = 0; k < length; ++k) w += han(next(state) % 3000);
            texts.insert(w);
        }
        std::vector<FakeWordModel::Word> words;
        for (const auto& t : texts)
            words.push_back({t, static_cast<std::uint16_t>(2000 + next(state) % 12000),
                             static_cast<std::uint16_t>(next(state) % 3000)});
        auto* built = new FakeWordModel(std::move(words));
        for (std::uint64_t i = 0; i < 3000; ++i)
            for (int k = 0; k < 60; ++k)
                built->follow(han(i), han(next(state) % 3000), static_cast<std::uint16_t>(500 + next(state) % 8000));
        return built;
    }();
    return *m;
}

InkStroke stroke(float x0, float y0, float x1, float y1) {
    InkStroke s;
    for (int k = 0; k <= 8; ++k) {
        s.xs.push_back(x0 + (x1 - x0) * static_cast<float>(k) / 8);
        s.ys.push_back(y0 + (y1 - y0) * static_cast<float>(k) / 8);
    }
    return s;
}

// Five places along the pad, each written over twice (two characters of four strokes each).
std::vector<InkStroke> forty_strokes() {
    std::vector<InkStroke> out;
    for (int place = 0; place < 5; ++place) {
        const float x = 10 + 60 * static_cast<float>(place);
        for (int character = 0; character < 2; ++character) {
            out.push_back(stroke(x, 20, x + 40, 20));
            out.push_back(stroke(x + 20, 5, x + 20, 45));
            out.push_back(stroke(x, 8, x + 40, 42));
            out.push_back(stroke(x, 45, x + 40, 10));
        }
    }
    return out;
}

void BM_Pieces40Strokes(benchmark::State& state) {
    const auto strokes = forty_strokes();
    for (auto _ : state) benchmark::DoNotOptimize(handwriting::pieces(strokes, 50, {}));
}
BENCHMARK(BM_Pieces40Strokes)->Unit(benchmark::kMicrosecond);

void BM_Rank4x10(benchmark::State& state) {
    const FakeWordModel& m = model();
    std::uint64_t seed = 11;
    std::vector<handwriting::GuessList> lists(4);
    for (auto& list : lists)
        for (int k = 0; k < 10; ++k)
            list.push_back({han(next(seed) % 3000), -0.3f * static_cast<float>(k) - 0.1f});
    for (auto _ : state) benchmark::DoNotOptimize(handwriting::rank(lists, TextForm::Simplified, {&m, nullptr}));
}
BENCHMARK(BM_Rank4x10)->Unit(benchmark::kMicrosecond);

void BM_PredictNext(benchmark::State& state) {
    const FakeWordModel& m = model();
    const std::string committed = han(1) + han(2) + han(3) + han(4);
    for (auto _ : state)
        benchmark::DoNotOptimize(hant::predict_next(committed, "", TextForm::Simplified, {&m, nullptr}));
}
BENCHMARK(BM_PredictNext)->Unit(benchmark::kMicrosecond);

}  // namespace
