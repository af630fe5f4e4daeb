// The cloud layer's two costs that a dictation feels: encoding audio to M4A (reported as
// x_realtime: seconds of audio encoded per second of wall time) and carrying one request over
// the loopback (the transport's session thread against a bare easy handle on the caller's thread).
#include "cloud/audio/m4a_memory_clip.h"
#include "cloud/transport/url_session_transport.h"
#include "testing/fake_cloud/fake_cloud.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cmath>
#include <numbers>

namespace {

using namespace tavik;

// Speech-like test signal: a voiced buzz (harmonics of a gliding pitch) with syllable-rate
// amplitude modulation and short pauses.
std::vector<float> speechLike(double seconds, double rate) {
    // The product is truncated to whole samples: 60 seconds at 16,000 Hz gives 960,000.
    const std::size_t n = std::size_t(seconds * rate);
    std::vector<float> s(n);
    double phase = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        // The pitch swings between 90 and 150 Hz.
        const double pitch = 120 + 30 * std::sin(2 * std::numbers::pi * 0.7 * t);
        // Phase is summed sample by sample because the pitch changes; computing it as pitch times
        // t would bend the frequency further as t grows.
        phase += 2 * std::numbers::pi * pitch / rate;
        double v = 0;
        // The twelfth harmonic peaks at 12 × 150 = 1800 Hz, well below half of either sample rate
        // used here.
        for (int h = 1; h <= 12; ++h) v += std::sin(h * phase) / h;
        // Clamping the 4 Hz sine at zero gives 125 ms of sound, then 125 ms of silence. The second
        // factor also mutes the last half second of every three.
        const double envelope = std::max(0.0, std::sin(2 * std::numbers::pi * 4 * t)) * (std::fmod(t, 3.0) < 2.5 ? 1 : 0);
        s[i] = float(0.15 * v * envelope);
    }
    return s;
}

void BM_M4AEncode(benchmark::State& state) {
    const double rate = double(state.range(0));
    const double seconds = 60;
    const auto pcm = speechLike(seconds, rate);
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Each iteration encodes into a new clip, so creating and finishing it are timed along
        // with the writes.
        auto clip = cloud::M4AMemoryClip::create(rate);
        if (!clip) {
            state.SkipWithError(clip.error().message.c_str());
            return;
        }
        // The last chunk may be shorter: 960,000 samples make 468 full chunks and one of 1536.
        for (std::size_t at = 0; at < pcm.size(); at += 2048)
            (void)(*clip)->write(std::span(pcm).subspan(at, std::min<std::size_t>(2048, pcm.size() - at)));
        auto segment = (*clip)->finish();
        bytes = segment ? segment->audio.size() : 0;
        benchmark::DoNotOptimize(bytes);
    }
    // kIsRate divides by elapsed time: 10 iterations of 60 seconds done in 2 seconds read as 300.
    state.counters["x_realtime"] = benchmark::Counter(seconds * double(state.iterations()), benchmark::Counter::kIsRate);
    // Uses the size from the last iteration; 480,000 bytes over 60 seconds would be 64 kbit/s.
    state.counters["kbit_per_s"] = double(bytes) * 8 / seconds / 1000;
}
BENCHMARK(BM_M4AEncode)->Arg(16'000)->Arg(48'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Shared by all the loopback benchmarks so that they send the same URL and body.
bind::HttpRequest smallRequest(const std::string& base) {
    std::string body = "{\"p_day\":\"2026-01-01\"}";
    return bind::HttpRequest{"POST", base + "/rest/v1/rpc/report_my_keyboard_usage",
                             {{"apikey", "anon"}, {"Content-Type", "application/json"}},
                             std::vector<std::uint8_t>(body.begin(), body.end()), 15'000};
}

void BM_TransportLoopback(benchmark::State& state) {
    testing::FakeCloud cloud;
    {
        // The variable named cloud does not hide the namespace, since a name before :: is looked
        // up only as a namespace or type. One transport serves every iteration, so its
        // construction is not timed.
        cloud::URLSessionTransport transport(std::make_shared<cloud::FakeNetworkPath>(true));
        const auto request = smallRequest(cloud.baseUrl());
        for (auto _ : state) {
            auto r = transport.send(request);
            if (!r) state.SkipWithError("send failed");
        }
    }
}
// Wall time is used because the transport works on its own thread, which the caller's CPU time
// would miss.
BENCHMARK(BM_TransportLoopback)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_TransportStreamingLoopback(benchmark::State& state) {
    testing::FakeCloud cloud;
    // Ignores the reply's contents. It is declared before the transport and so outlives it.
    struct Sink final : cloud::StreamSink {
        void start(std::uint16_t) override {}
        bool push(std::span<const std::uint8_t>) override { return false; }
    } sink;
    {
        cloud::URLSessionTransport transport(std::make_shared<cloud::FakeNetworkPath>(true));
        const auto request = smallRequest(cloud.baseUrl());
        for (auto _ : state) {
            if (!transport.sendStreaming(request, sink)) state.SkipWithError("send failed");
        }
    }
}
BENCHMARK(BM_TransportStreamingLoopback)->Unit(benchmark::kMicrosecond)->UseRealTime();

// libcurl takes any count other than the full size as a write error and aborts the transfer.
// Without a callback it would print the body to stdout.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

// The same exchange through one easy handle on the caller's thread: the floor the transport's
// own work (thread hop, header checks, metrics) is measured against.
void BM_BareCurlLoopback(benchmark::State& state) {
    testing::FakeCloud cloud;
    {
        const auto request = smallRequest(cloud.baseUrl());
        // CURLOPT_POSTFIELDS keeps the pointer without copying, so this string must live until the
        // last perform.
        std::string body(request.body.begin(), request.body.end());
        CURL* easy = curl_easy_init();
        curl_slist* headers = curl_slist_append(nullptr, "apikey: anon");
        headers = curl_slist_append(headers, "Content-Type: application/json");
        // A header name with nothing after the colon stops libcurl from sending that header, and
        // so from waiting for a 100-continue reply.
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        for (auto _ : state) {
            // Reusing one handle lets libcurl keep the connection open between iterations, so
            // later requests can skip the connect.
            if (curl_easy_perform(easy) != CURLE_OK) state.SkipWithError("perform failed");
        }
        // The handle refers to this list without owning it, so it is freed here, after the last
        // perform.
        curl_slist_free_all(headers);
        curl_easy_cleanup(easy);
    }
}
BENCHMARK(BM_BareCurlLoopback)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
