// AudioRecorder::process on one 2048-frame 48 kHz buffer: levels only; recording into a clip that
// keeps nothing (level, bands, resampling, the posts to the main loop); and recording into a real
// M4A clip (AAC encoding added). The target for the first two is under 1 ms per buffer.
#include <benchmark/benchmark.h>

#include "app/dictation/audio_recorder.h"
#include "cloud/audio/m4a_clip_file.h"
#include "os/audio/fake_audio_input.h"
#include "os/dispatch/manual_executor.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace {

using namespace tavik;

class NullClip final : public app::RecorderClipFile {
public:
    base::Result<void, cloud::AudioError> write(std::span<const float> samples) override {
        frames_ += static_cast<std::int64_t>(samples.size());
        return {};
    }
    std::optional<cloud::VoiceSegment> finish() override { return std::nullopt; }
    void discard() override {}
    std::int64_t frames() const override { return frames_ % 1'000'000; }  // never reaches the limit

private:
    std::int64_t frames_ = 0;
};

enum Mode { levelsOnly = 0, record = 1, recordM4A = 2 };

void BM_ProcessBuffer(benchmark::State& state) {
    const auto mode = static_cast<Mode>(state.range(0));
    os::dispatch::ManualExecutor executor;
    os::dispatch::ScopedMainExecutor scoped(executor);
    auto input = os::audio::FakeAudioInput::withMicrophone();
    // mkdtemp writes the unique suffix into this array, so it must be a writable buffer and not a
    // string literal.
    char pattern[] = "/tmp/tavik-bench-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(pattern);

    app::AudioRecorder::Environment env;
    env.input = input.get();
    env.hostClock = [] { return std::uint64_t{1'000'000'000}; };
    env.clipDirectory = [dir] { return std::optional<std::filesystem::path>(dir); };
    // Only this mode replaces the opener; recordM4A keeps the one Environment starts with.
    if (mode == record) {
        env.openClip = [](const std::filesystem::path&, double)
            -> base::Result<std::unique_ptr<app::RecorderClipFile>, cloud::AudioError> {
            return std::unique_ptr<app::RecorderClipFile>(std::make_unique<NullClip>());
        };
    }
    auto recorder = app::AudioRecorder::create(std::move(env));
    float sink = 0;
    recorder->setOnLevel([&](float level) { sink += level; });
    recorder->setOnBands([&](std::vector<float> bands) { sink += bands[0]; });
    recorder->setMaxSeconds(1e6);
    if (!recorder->start(mode != levelsOnly, nullptr, 0)) {
        state.SkipWithError("start failed");
        return;
    }

    os::audio::CaptureBuffer buffer;
    buffer.sampleRate = 48000;
    buffer.hostTimeNs = 500'000'000;
    for (int i = 0; i < 2048; ++i)
        buffer.samples.push_back(static_cast<float>(0.2 * std::sin(2 * M_PI * 220 * i / 48000.0) +
                                                    0.05 * std::sin(2 * M_PI * 2500 * i / 48000.0)));
    for (auto _ : state) {
        recorder->process(buffer);
        // Drained every iteration so that posted work cannot pile up over a long run.
        executor.run_pending();
    }
    benchmark::DoNotOptimize(sink);
    // The recorder lets go of its recording before the directory is deleted.
    recorder->discard();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ProcessBuffer)->Arg(levelsOnly)->Arg(record)->Arg(recordM4A)->Unit(benchmark::kMicrosecond);

}  // namespace
