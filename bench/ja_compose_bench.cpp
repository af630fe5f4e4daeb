// Kana-kanji conversion of 10 to 60 kana, and one composer key on a 2- and a 20-kana reading
// (conversion and prediction of the whole reading). Target: under 1 ms each.
#include <benchmark/benchmark.h>

#include <string>

#include "base/unicode.h"
#include "core/compose/ja_compose.h"
#include "core/compose/ja_conv.h"

namespace {

using namespace tavik::core;

// Everyday sentences, joined and cut to the wanted length.
std::u32string reading(std::size_t kana) {
    const std::u32string text =
        U"きょうはいいてんきですねわたしはがくせいですでんしゃにのってかいしゃにいきますともだちとえきであう"
        U"しんぶんをよんでからあさごはんをたべますあしたはあめがふるかもしれません";
    return text.substr(0, kana);
}

std::shared_ptr<ja_conv::Shared> dictionary() {
    auto shared = ja_conv::open("", TAVIK_JADIC_DIR);
    if (!shared) std::abort();
    return shared;
}

void BM_Convert(benchmark::State& state) {
    auto shared = dictionary();
    const std::u32string r = reading(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::lock_guard guard(shared->learn_lock);
        auto c = ja_conv::convert(shared->dict, shared->learn, r, std::nullopt);
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_Convert)->Arg(10)->Arg(20)->Arg(30)->Arg(60)->Unit(benchmark::kMicrosecond);

// The last kana typed onto the rest already composed: one key step with its prediction list. Two
// kana is the widest completion walk (every reading that starts with them).
void BM_ComposerKey(benchmark::State& state) {
    auto shared = dictionary();
    const JaComposer::Dirs dirs{"", TAVIK_JADIC_DIR};
    const std::size_t kana = static_cast<std::size_t>(state.range(0));
    const std::u32string r = kana == 2 ? std::u32string(U"かい") : reading(kana);
    JaComposer composer;
    for (char32_t c : r.substr(0, kana - 1)) composer.key(dirs, tavik::base::encode_utf8(c), false, true);
    const std::string last = tavik::base::encode_utf8(r.substr(kana - 1, 1));
    for (auto _ : state) {
        auto step = composer.key(dirs, last, false, true);
        benchmark::DoNotOptimize(step);
        state.PauseTiming();
        composer.backspace(dirs);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ComposerKey)->Arg(2)->Arg(20)->Unit(benchmark::kMicrosecond);

}  // namespace
