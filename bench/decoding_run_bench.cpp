// One decoding run per key for a 20-letter pinyin input typed one key at a time with jittered
// touches, on the synthetic shadow model, through TestRime, with real clocks and the default
// budgets. Target: mean thread CPU per key no more than rime_reference_bench takes for the same
// letters (about 250 µs) and no lattice overrun. Also the lattice's search per column with the
// budgets off.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/correction/fix_state.h"
#include "core/correction/lattice.h"
#include "core/correction/shadow_model.h"
#include "core/interface/records.h"
#include "testing/rime/test_rime.h"

namespace {

using namespace tavik::core;

// Measures the correction decoder on one fixed pinyin input, with touch points scattered around
// the key centres by a seeded generator. The first benchmark replays typing: each key extends the
// typed state, the test table is given the new prefix, and only the decoder run is read on the
// thread's CPU clock. The second feeds all touches to a lattice session at once and searches until
// every column is built. Both share one decoder, loaded on first use.
const std::string kModel = TAVIK_SHADOW_MODEL;
const std::string kTyped = "woxiangqubeijingkank";

// Loaded once and never deleted, so no destructor runs at exit. A model that fails to load aborts
// the process, since nothing here can run without it.
const ShadowDecoder& decoder() {
    static const ShadowDecoder* d = [] {
        auto loaded = load_decoder(kModel);
        if (!loaded) std::abort();
        return new ShadowDecoder(std::move(loaded).value());
    }();
    return *d;
}

// Counts only the calling thread's CPU time, so waiting is left out. Fractions of a microsecond
// are dropped: 2 s and 1,500,999 ns give 2,001,500.
std::int64_t thread_cpu_us() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

// Gives one point per letter, in typing order, which lets callers index points and letters
// together. That holds only while every letter has exactly one key in the grid. The same seed
// gives the same points, and the braces fix the order of the draws, x before y.
std::vector<assist::Point> jittered(std::string_view typed, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> jx(0.0, 0.2), jy(0.0, 0.25);
    std::vector<assist::Point> out;
    for (char c : typed)
        for (const auto& k : QWERTY_GRID())
            if (k.label == static_cast<char32_t>(c)) out.push_back({k.cx + jx(rng), k.cy + jy(rng)});
    return out;
}

void model_counters(benchmark::State& state) {
    const auto& m = decoder().model;
    state.counters["model_bytes"] = static_cast<double>(std::filesystem::file_size(kModel));
    state.counters["A"] = static_cast<double>(m.syllable_count());
    state.counters["B"] = static_cast<double>(m.word_count());
    state.counters["C"] = static_cast<double>(m.entry_count());
    state.counters["D"] = static_cast<double>(m.bigram_count());
}

void BM_DecodingRunPerKey(benchmark::State& state) {
    tavik::testing::TestRime rime;
    std::int64_t elapsed = 0;
    // Every prefix from "w" to the full input needs its own entry, because the loop below sets
    // each of them as the table's input in turn.
    for (std::size_t i = 1; i <= kTyped.size(); ++i)
        rime.set_main_top(kTyped.substr(0, i), {"主", "", -40, true, 1});
    const std::vector<Candidate> context{{"主", ""}};
    std::int64_t keys = 0, total = 0, worst = 0, overruns = 0;
    unsigned seed = 1;
    for (auto _ : state) {
        // A new state per iteration makes each replay start with no typed keys and no session from
        // the last one. The seed moves on too, so every replay has different touches.
        FixState fix;
        fix.tuning = kLettersTuning;
        fix.letter_keys = QWERTY_GRID();  // reported: the touch points count
        fix.shadow_source = &decoder();
        const auto points = jittered(kTyped, seed++);
        for (std::size_t i = 0; i < kTyped.size(); ++i) {
            fix.typed_keys.push_back({static_cast<char32_t>(kTyped[i]), points[i]});
            const std::string typed = kTyped.substr(0, i + 1);
            rime.table().set_input(typed.c_str(), &elapsed);
            // The clock is read after the table has its new input, so that step stays out of the
            // per-key figures, though the benchmark's own time includes it.
            const std::int64_t before = thread_cpu_us();
            auto result = fix.run_decoder(kLettersTuning, typed, context, 0.0, false);
            const std::int64_t used = thread_cpu_us() - before;
            benchmark::DoNotOptimize(result);
            total += used;
            worst = std::max(worst, used);
            ++keys;
            // Checked after every key; a run that leaves no session counts as no overrun.
            auto session = *fix.lattice_session.borrow();
            if (session && session->over_budget) ++overruns;
        }
    }
    // An average over all keys of all iterations, 20 per iteration, while the worst figure is the
    // single slowest key.
    state.counters["mean_cpu_us_per_key"] = keys ? static_cast<double>(total) / static_cast<double>(keys) : 0;
    state.counters["worst_cpu_us"] = static_cast<double>(worst);
    state.counters["overruns"] = static_cast<double>(overruns);
    state.counters["keys"] = static_cast<double>(keys);
    model_counters(state);
}
BENCHMARK(BM_DecodingRunPerKey)->Unit(benchmark::kMillisecond);

void BM_LatticeSearchPerColumn(benchmark::State& state) {
    const assist::Layout layout{QWERTY_GRID(), false};
    const auto points = jittered(kTyped, 99);
    std::vector<lattice::Observation> observations;
    for (const auto& p : points) {
        auto probs = layout.log_probs(p.x, p.y, 0.4, 0.4);
        lattice::Observation o;
        // Keeps the labels within 7.0 of the first entry's log probability: if that is -0.5,
        // anything down to -7.5 stays. This bounds how many alternatives the search must try per
        // touch.
        for (const auto& [label, lp] : probs)
            if (lp >= probs.front().second - 7.0) o.alternatives.emplace_back(static_cast<std::uint8_t>(label), static_cast<float>(lp));
        observations.push_back(std::move(o));
    }
    std::int64_t columns = 0;
    for (auto _ : state) {
        // A session keeps its columns, so a reused one would have nothing left to search. The
        // observations are copied in so they survive for the next iteration.
        lattice::Session s(decoder(), QWERTY_GRID(), tavik::base::system_clock());
        s.observations = observations;
        while (s.columns.size() <= s.observations.size()) s.search();
        // The search stops at one column more than there are observations, 21 for 20 touches, but
        // only the 20 are counted.
        columns += static_cast<std::int64_t>(s.observations.size());
        benchmark::DoNotOptimize(s.columns.back().states.data());
    }
    state.SetItemsProcessed(columns);
    // The inverse rate of a millionth of the columns: microseconds per column.
    state.counters["us_per_column"] = benchmark::Counter(static_cast<double>(columns) / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LatticeSearchPerColumn)->Unit(benchmark::kMillisecond);

}  // namespace
