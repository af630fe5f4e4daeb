// Opening a 64 MB prediction table (one read, one indexing pass) and looking words up in it.
// Targets: opening at 500 MB/s or more, a lookup in 5 µs or less.
#include <benchmark/benchmark.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/typing/emoji_hints.h"
#include "core/typing/predict_table.h"
#include "os/files/mapped_file.h"

namespace {

const std::string kTable = TAVIK_SYNTHETIC_TABLE;

// Keys of the table, to look up lines that exist, spread over the whole file.
std::vector<std::string> sample_keys(std::size_t count) {
    std::ifstream in(kTable);
    std::vector<std::string> all;
    for (std::string line; std::getline(in, line);) all.push_back(line.substr(0, line.find('\t')));
    std::mt19937 rng(7);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(all[rng() % all.size()]);
    return out;
}

void BM_PredictOpen(benchmark::State& state) {
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        auto table = tavik::core::predict_open(kTable);
        if (!table) state.SkipWithError("table did not open");
        else bytes = table->table().memory_bytes() - 8 * table->table().lines();
        benchmark::DoNotOptimize(table);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_PredictOpen)->Unit(benchmark::kMillisecond);

// The two halves of opening: the read alone, and indexing bytes already in memory.
void BM_ReadTableFile(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto read = tavik::os::files::read_regular_file(kTable);
        bytes = read ? read->size() : 0;
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ReadTableFile)->Unit(benchmark::kMillisecond);

void BM_IndexTable(benchmark::State& state) {
    const std::string bytes = tavik::os::files::read_regular_file(kTable).value();
    for (auto _ : state) {
        state.PauseTiming();
        std::string copy = bytes;
        state.ResumeTiming();
        auto table = tavik::core::LineTable::from_bytes(std::move(copy));
        benchmark::DoNotOptimize(table);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_IndexTable)->Unit(benchmark::kMillisecond);

void BM_NextWords(benchmark::State& state) {
    static const auto table = tavik::core::predict_open(kTable);
    static const auto keys = sample_keys(4096);
    std::vector<std::string> befores;
    for (const auto& k : keys) befores.push_back("Then " + k + " ");
    std::size_t i = 0;
    for (auto _ : state) {
        auto words = table->next_words(befores[i++ % befores.size()], 8);
        benchmark::DoNotOptimize(words);
    }
}
BENCHMARK(BM_NextWords);

// The halving search alone, without the context key or the decoded words.
void BM_FindKey(benchmark::State& state) {
    static const auto table = tavik::core::predict_open(kTable);
    static const auto keys = sample_keys(4096);
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(table->table().find(keys[i++ % keys.size()]));
}
BENCHMARK(BM_FindKey);

void BM_EmojiLookup(benchmark::State& state) {
    static const auto hints = tavik::core::EmojiHints::load(kTable);
    static const auto keys = sample_keys(4096);
    std::size_t i = 0;
    for (auto _ : state) {
        auto emoji = hints->lookup(keys[i++ % keys.size()], 2);
        benchmark::DoNotOptimize(emoji);
    }
}
BENCHMARK(BM_EmojiLookup);

// A real table: CLDR's English emoji keywords (about 70 KB), looked up with words in capitals.
void BM_EmojiLookupCldr(benchmark::State& state) {
    static const auto hints = tavik::core::EmojiHints::load(TAVIK_EMOJI_TABLE_EN);
    const std::vector<std::string> words = {"Cat", "smile", "HEART", "grinning face", "pizza", "rocket", "nothing"};
    std::size_t i = 0;
    for (auto _ : state) {
        auto emoji = hints->lookup(words[i++ % words.size()], 2);
        benchmark::DoNotOptimize(emoji);
    }
}
BENCHMARK(BM_EmojiLookupCldr);

}  // namespace
