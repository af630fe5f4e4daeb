// ResponseSink::push over a whole streamed reply (transcript first, progress events, tidy last)
// cut into chunks as the transport hands them over: 64 KB in 512-byte chunks, 256 KB in 1 KB
// chunks, 1 MB in 4 KB chunks. Reported per reply; the cost should grow with the length alone.
#include <benchmark/benchmark.h>

#include <string>

#include "core/service/response_sink.h"

namespace {

std::string reply_of(std::size_t size) {
    std::string body = "event: transcript\r\ndata: {\"text\":\"你好世界\",\"language\":\"zh\"}\r\n\r\n";
    const std::string filler(900, 'x');
    for (int i = 0; body.size() + 1200 < size; ++i)
        body += "event: progress\ndata: {\"seq\":" + std::to_string(i) + ",\"note\":\"" + filler + "\"}\n\n";
    body += "event: tidy\ndata: {\"tidied_text\":\"你好，世界。\",\"tidy_status\":\"ok\"}\n\n";
    return body;
}

void BM_PushWholeReply(benchmark::State& state) {
    const std::string body = reply_of(static_cast<std::size_t>(state.range(0)));
    const std::size_t chunk = static_cast<std::size_t>(state.range(1));
    for (auto _ : state) {
        tavik::core::ResponseSink sink;
        sink.start(200);
        bool done = false;
        for (std::size_t at = 0; at < body.size(); at += chunk)
            done = sink.push(std::string_view(body).substr(at, chunk));
        if (!done) state.SkipWithError("the tidy event was not seen");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(BM_PushWholeReply)
    ->Args({64 << 10, 512})
    ->Args({256 << 10, 1024})
    ->Args({1 << 20, 4096})
    ->Unit(benchmark::kMillisecond);

}  // namespace
