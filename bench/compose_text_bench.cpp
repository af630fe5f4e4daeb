// What a keyboard computes between two key presses; each must stay well under a millisecond.
#include "core/compose/cheonjiin.h"
#include "core/compose/punct_suggest.h"
#include "core/compose/t9.h"
#include "core/compose/telex.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {
using namespace tavik::core;

// 64 digits of real pinyin: "nihao zhongguo xiang ..." typed on the pad.
std::string digits64() {
    std::string d;
    const std::string unit = "64426946644869426494";
    while (d.size() < 64) d += unit;
    return d.substr(0, 64);
}

void BM_T9Preedit(benchmark::State& state) {
    const std::string d = digits64();
    for (auto _ : state) benchmark::DoNotOptimize(t9_preedit(d, {}));
}
BENCHMARK(BM_T9Preedit)->Unit(benchmark::kMicrosecond);

void BM_T9SegmentChoices(benchmark::State& state) {
    const std::string d = digits64();
    for (auto _ : state) benchmark::DoNotOptimize(t9_segment_choices(d, {}));
}
BENCHMARK(BM_T9SegmentChoices)->Unit(benchmark::kMicrosecond);

void BM_SpellDigits(benchmark::State& state) {
    const std::string d = digits64();
    for (auto _ : state) benchmark::DoNotOptimize(spell_digits(d));
}
BENCHMARK(BM_SpellDigits)->Unit(benchmark::kMicrosecond);

void BM_SuggestPunctuation(benchmark::State& state) {
    const std::string sentence = "我不知道他明天是不是真的会来参加我们准备了很久的那个生日聚会但是你觉得他会去吗";
    for (auto _ : state) benchmark::DoNotOptimize(suggest_punctuation(sentence, false, PunctField::Text));
}
BENCHMARK(BM_SuggestPunctuation)->Unit(benchmark::kMicrosecond);

void BM_Cheonjiin60Keys(benchmark::State& state) {
    // 한글 (ㅅㅅ ㅣㆍ ㄴ ㄱ ㅡ ㄴㄴ) repeated to 60 keys, decoded from the start as every press does.
    const std::vector<std::string> unit = {"ㅅ", "ㅅ", "ㅣ", "ㆍ", "ㄴ", "ㄱ", "ㅡ", "ㄴ", "ㄴ", "|", "ㅇ"};
    std::string keys;
    for (int i = 0; i < 59; ++i) keys += unit[i % unit.size()];
    for (auto _ : state) benchmark::DoNotOptimize(cheonjiin_key(keys, "ㅣ"));
}
BENCHMARK(BM_Cheonjiin60Keys)->Unit(benchmark::kMicrosecond);

void BM_TelexStep(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(telex_apply("nguoi", "w"));
}
BENCHMARK(BM_TelexStep)->Unit(benchmark::kMicrosecond);

}  // namespace
