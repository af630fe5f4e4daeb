// Costs of the base helpers on typical inputs: the strict JSON reader against nlohmann's own parser
// (the duplicate check and position counting are the difference), UTF-8 repair and SipHash.
#include <benchmark/benchmark.h>

#include <string>

#include "base/json.h"
#include "base/siphash.h"
#include "base/utf8.h"

namespace {

// Builds a JSON array of usage rows and feeds the identical text to the strict parser and to
// nlohmann's, so their throughputs can be compared directly at 10 and 1000 rows. The other two
// benchmarks make their own input, and all input is built before the timed loop.
std::string usage_reply(int rows) {
    std::string s = "[";
    for (int i = 0; i < rows; ++i) {
        if (i) s += ',';
        // The day runs from 10 to 29 and then repeats, so it has two digits in every row.
        s += R"({"day":"2024-01-)" + std::to_string(10 + i % 20) +
             R"(","kind":"voice","count":12,"chars":3456,"seconds":78.5})";
    }
    return s + "]";
}

void BM_ParseStrict(benchmark::State& state) {
    std::string doc = usage_reply(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(tavik::base::parse_json_strict(doc));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_ParseStrict)->Arg(10)->Arg(1000);

void BM_ParseNlohmann(benchmark::State& state) {
    std::string doc = usage_reply(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(doc));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_ParseNlohmann)->Arg(10)->Arg(1000);

void BM_RepairUtf8Valid(benchmark::State& state) {
    // Whole phrases are appended until the text reaches 64 KiB, so no multi-byte character is cut
    // and the input stays valid.
    std::string text;
    while (text.size() < 64 * 1024) text += "voice 输入 ok ";
    for (auto _ : state) benchmark::DoNotOptimize(tavik::base::repair_utf8(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RepairUtf8Valid);

void BM_SipHash13Short(benchmark::State& state) {
    // The literals are split because a hex escape takes every hex digit after it: joined, \xFF
    // would swallow the 0a1b that follows.
    std::string key = std::string("tavik-writing-style-ack\xFF") + "0a1b2c3d-user" + "\xFF";
    for (auto _ : state) benchmark::DoNotOptimize(tavik::base::siphash13({}, key));
}
BENCHMARK(BM_SipHash13Short);

}  // namespace
