// A key and an input replacement through the application's bindings (arguments into buffers, the
// C entry, the result decoded) and the same calls made directly on the core engine; the
// difference is the boundary's overhead, which must stay far under a key's budget.
#include "core/engine/ime_engine.h"
#include "core/interface/abi/object_handle.h"
#include "core/interface/client/objects.h"
#include "testing/rime/test_rime.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Runs one engine over scripted candidates and times it through two routes. Engine fills TestRime,
// starts the bound engine, then takes a shared pointer to the core object behind its handle, so
// both routes drive the same object and share its input state. The benchmarks come in pairs that
// make the same calls, and engine() hands them the one instance.
struct Engine {
    Engine() {
        // The process id keeps runs going on at the same time out of each other's directories.
        root = fs::temp_directory_path() / ("tavik_engine_bindings_" + std::to_string(::getpid()));
        rime.add_schema("tavik_pinyin", "tavik_pinyin");
        rime.set_current_schema("tavik_pinyin");
        rime.add_candidates("tavik_pinyin", "ni", {{"你", ""}, {"泥", ""}, {"尼", ""}});
        rime.add_candidates("tavik_pinyin", "hao", {{"好", ""}, {"号", ""}});
        auto started = tavik::bind::ImeEngine::start((root / "shared").string(), (root / "user").string(),
                                                     (root / "prebuilt").string());
        // The benchmarks dereference bound and direct unchecked, so a failed start has to end the
        // process here.
        if (!started) {
            std::fprintf(stderr, "the engine did not start over TestRime\n");
            std::abort();
        }
        bound.emplace(std::move(started).value());
        direct = tavik::core::abi::object_at<tavik::core::ImeEngine>(bound->handle());
    }
    ~Engine() {
        // Both references are dropped while rime still exists and before the directory goes.
        bound.reset();
        direct.reset();
        fs::remove_all(root);
    }
    fs::path root;
    tavik::testing::TestRime rime;
    std::optional<tavik::bind::ImeEngine> bound;
    std::shared_ptr<tavik::core::ImeEngine> direct;
};

Engine& engine() {
    // Built on the first call, and destroyed at normal exit, which removes the directory.
    static Engine e;
    return e;
}

void BM_ProcessKeyBound(benchmark::State& state) {
    auto& e = *engine().bound;
    for (auto _ : state) {
        // One iteration is two keys: BackSpace takes the 'n' back, so input doesn't grow from one
        // iteration to the next.
        benchmark::DoNotOptimize(e.processKey('n', 0));
        benchmark::DoNotOptimize(e.processKey(0xff08, 0));  // BackSpace
    }
}
BENCHMARK(BM_ProcessKeyBound)->Unit(benchmark::kMicrosecond);

void BM_ProcessKeyDirect(benchmark::State& state) {
    auto& e = *engine().direct;
    for (auto _ : state) {
        benchmark::DoNotOptimize(e.process_key('n', 0));
        benchmark::DoNotOptimize(e.process_key(0xff08, 0));
    }
}
BENCHMARK(BM_ProcessKeyDirect)->Unit(benchmark::kMicrosecond);

void BM_ReplaceInputBound(benchmark::State& state) {
    auto& e = *engine().bound;
    for (auto _ : state) benchmark::DoNotOptimize(e.replaceInput("nihao"));
}
BENCHMARK(BM_ReplaceInputBound)->Unit(benchmark::kMicrosecond);

void BM_ReplaceInputDirect(benchmark::State& state) {
    auto& e = *engine().direct;
    for (auto _ : state) benchmark::DoNotOptimize(e.replace_input("nihao"));
}
BENCHMARK(BM_ReplaceInputDirect)->Unit(benchmark::kMicrosecond);

}  // namespace
