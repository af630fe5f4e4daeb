// The codec on a record holding a 1 MiB byte string (an HTTP response body, a voice clip):
// write it, then read it back, on each side, against one plain memcpy of the same bytes.
// The target is a round trip within 3x the copy.
#include "core/interface/client/records.h"
#include "core/interface/records.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kBody = 1 << 20;

std::vector<std::uint8_t> body() {
    std::vector<std::uint8_t> b(kBody);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 131);
    return b;
}

void BM_Memcpy(benchmark::State& state) {
    const auto src = body();
    std::vector<std::uint8_t> dst(kBody);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), kBody);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBody));
}
BENCHMARK(BM_Memcpy);

// The same copy into a freshly allocated vector each time: what allocation alone costs here.
void BM_CopyIntoFreshVector(benchmark::State& state) {
    const auto src = body();
    for (auto _ : state) {
        std::vector<std::uint8_t> dst(src.begin(), src.end());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBody));
}
BENCHMARK(BM_CopyIntoFreshVector);

// The codec's own cost: the output vector and the read record are reused, as in a steady state
// where the allocator hands back warm memory.
void BM_CoreWriteThenReadReused(benchmark::State& state) {
    const tavik::core::HttpResponse response{200, body()};
    std::vector<std::uint8_t> buffer;
    tavik::core::HttpResponse back;
    for (auto _ : state) {
        tavik::wire::Writer w(std::move(buffer));
        tavik::core::write_value(w, response);
        buffer = std::move(w).take();
        tavik::wire::StrictReader r(buffer.data(), buffer.size());
        if (!tavik::core::read_value(r, back) || !r.expect_end()) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(back.body.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBody));
}
BENCHMARK(BM_CoreWriteThenReadReused);

// Whole-buffer encode and decode, each allocating its result afresh. With glibc's default
// thresholds the two live 1 MiB blocks are handed back to the kernel every round, so page faults
// dominate; GLIBC_TUNABLES=glibc.malloc.trim_threshold=268435456:glibc.malloc.mmap_threshold=33554432
// shows the codec's own cost.
void BM_CoreWriteThenRead(benchmark::State& state) {
    const tavik::core::HttpResponse response{200, body()};
    for (auto _ : state) {
        auto bytes = tavik::core::encode_value(response);
        auto back = tavik::core::decode_value<tavik::core::HttpResponse>(bytes.value());
        benchmark::DoNotOptimize(back.value().body.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBody));
}
BENCHMARK(BM_CoreWriteThenRead);

void BM_AppWriteThenRead(benchmark::State& state) {
    const tavik::bind::HttpResponse response{200, body()};
    for (auto _ : state) {
        auto bytes = tavik::bind::encodeValue(response);
        auto back = tavik::bind::decodeValue<tavik::bind::HttpResponse>(bytes);
        benchmark::DoNotOptimize(back.value().body.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBody));
}
BENCHMARK(BM_AppWriteThenRead);

}  // namespace
