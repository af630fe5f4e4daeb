// The history page opens with a load of every entry, and each delivered dictation records one
// (which lists the directory for the retention prune). Both against a history of 10,000 entries
// in a private temporary container.
#include "platform/history/input_history.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {
namespace fs = std::filesystem;
using tavik::platform::InputHistory;

constexpr int kEntries = 10000;

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A container with 10,000 entries created during the last day, so the default retention keeps
// them all; removed at exit.
struct Fixture {
    fs::path root;
    std::int64_t now = nowMs();

    Fixture() {
        std::string templ = (fs::temp_directory_path() / "tavik-bench-XXXXXX").string();
        if (!::mkdtemp(templ.data())) std::abort();
        root = templ;
        ::setenv("TAVIK_GROUP_CONTAINER", (root / "group.app.tavik").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        fs::create_directories(root / "group.app.tavik");
        for (int i = 0; i < kEntries; ++i) {
            auto r = InputHistory::record(InputHistory::Kind::voice, "把这段话整理一下",
                                          "今天下午三点在会议室讨论下季度的计划，请大家准时参加。" + std::to_string(i),
                                          std::nullopt, now - 86'000'000 + i);
            if (!r.ok()) std::abort();
        }
    }
    ~Fixture() { fs::remove_all(root); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_LoadHistory(benchmark::State& state) {
    auto& f = fixture();
    std::size_t n = 0;
    for (auto _ : state) {
        auto entries = InputHistory::load(f.now + 1000);
        n = entries.size();
        benchmark::DoNotOptimize(entries);
    }
    if (n != kEntries) state.SkipWithError("not every entry was loaded");
    state.counters["entries"] = static_cast<double>(n);
}
BENCHMARK(BM_LoadHistory)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_RecordIntoHistory(benchmark::State& state) {
    auto& f = fixture();
    // As on the history page: the history was loaded (and listed) once, then dictations record.
    (void)InputHistory::load(f.now + 1000);
    std::int64_t t = f.now + 2000;
    for (auto _ : state) {
        auto r = InputHistory::record(InputHistory::Kind::voice, "", "刚说的一句话", std::nullopt, t++);
        if (!r.ok()) state.SkipWithError("record failed");
        benchmark::DoNotOptimize(r);
    }
    // 200 records leave 10,200 entries: close enough to the 10,000 the figure is about.
}
BENCHMARK(BM_RecordIntoHistory)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace
