// Reference for decoding_run_bench: a general-purpose input engine (Debian's librime with the
// luna_pinyin schema) converting the same 20 letters one key at a time, each key's thread CPU time
// covering the key and reading back the composition and its candidates.
#include <benchmark/benchmark.h>
#include <rime_api.h>

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const std::string kTyped = "woxiangqubeijingkank";

std::int64_t thread_cpu_us() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    // Nanoseconds are cut to whole microseconds: 2 s and 3,500 ns give 2,000,003.
    return ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

// One deployed engine for the process, in a fresh user folder.
RimeApi* engine() {
    static RimeApi* api = [] {
        RimeApi* r = rime_get_api();
        // Static because the exit handler, which captures nothing, needs the path as well. It is
        // built before that handler is registered, so it is destroyed only after the handler has
        // run.
        static const std::string user = [] {
            auto dir = std::filesystem::temp_directory_path() / ("tavik-rime-reference-" + std::to_string(::getpid()));
            std::filesystem::create_directories(dir);
            return dir.string();
        }();
        // The macro zeroes the struct and records its size, which librime uses to tell which
        // fields the caller knows.
        RIME_STRUCT(RimeTraits, traits);
        traits.shared_data_dir = TAVIK_RIME_SHARED_DATA;
        traits.user_data_dir = user.c_str();
        traits.distribution_name = "tavik-bench";
        traits.distribution_code_name = "tavik-bench";
        traits.distribution_version = "1";
        traits.app_name = "rime.tavik-bench";
        traits.min_log_level = 3;
        r->setup(&traits);
        r->initialize(&traits);
        // A fresh user folder has no built schemas, so deployment must finish before a session
        // selects one.
        if (r->start_maintenance(True)) r->join_maintenance_thread();
        std::atexit([] {
            // The engine is shut down before its folder is removed, and the error code keeps a
            // failed removal from throwing during exit.
            rime_get_api()->finalize();
            std::error_code ec;
            std::filesystem::remove_all(user, ec);
        });
        return r;
    }();
    return api;
}

void BM_RimeConversionPerKey(benchmark::State& state) {
    RimeApi* r = engine();
    const RimeSessionId session = r->create_session();
    // A session id of zero means that none was created.
    if (!session || !r->select_schema(session, "luna_pinyin")) {
        state.SkipWithError("luna_pinyin is not deployed");
        return;
    }
    std::int64_t keys = 0, total = 0, worst = 0, candidates = 0;
    for (auto _ : state) {
        // Each round starts from an empty composition; otherwise its 20 letters would be added to
        // those of the round before.
        r->clear_composition(session);
        for (char c : kTyped) {
            const std::int64_t before = thread_cpu_us();
            r->process_key(session, c, 0);
            RIME_STRUCT(RimeContext, context);
            if (r->get_context(session, &context)) {
                // Counts the candidates on the current menu page, not every one the engine could
                // offer.
                candidates += context.menu.num_candidates;
                benchmark::DoNotOptimize(context.composition.preedit);
                // The context holds memory allocated by librime, so it is released after each
                // successful read. This falls inside the timed span.
                r->free_context(&context);
            }
            const std::int64_t used = thread_cpu_us() - before;
            total += used;
            // The slowest single key across all rounds, not an average of each round's worst.
            worst = std::max(worst, used);
            ++keys;
        }
    }
    r->clear_composition(session);
    r->destroy_session(session);
    // The mean is taken over keys, not rounds: 100 rounds give 2,000 keys. With no keys it reports
    // zero instead of dividing by zero.
    state.counters["mean_cpu_us_per_key"] = keys ? static_cast<double>(total) / static_cast<double>(keys) : 0;
    state.counters["worst_cpu_us"] = static_cast<double>(worst);
    state.counters["keys"] = static_cast<double>(keys);
    state.counters["candidates_per_key"] = keys ? static_cast<double>(candidates) / static_cast<double>(keys) : 0;
}
BENCHMARK(BM_RimeConversionPerKey)->Unit(benchmark::kMillisecond);

}  // namespace
