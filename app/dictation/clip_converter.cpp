// The resampler over libswresample.
#include "app/dictation/clip_converter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}
#include "cloud/audio/ffmpeg_library.h"

#include <cmath>
#include <limits>

namespace tavik::app {

// A ClipConverter exists only around an initialised resampler, so convert needs no check of its
// own; each failure on the way answers null.
std::unique_ptr<ClipConverter> ClipConverter::create(double inputRate) {
    // The negated comparison also turns away NaN. Refusing fractions and anything above int's
    // range here keeps the cast below exact: 44100 passes, 44100.5 does not.
    if (!(inputRate >= 1) || inputRate > std::numeric_limits<int>::max() || inputRate != std::floor(inputRate))
        return nullptr;
    if (!cloud::loadFFmpeg()) return nullptr;
    SwrContext* swr = nullptr;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    if (swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_FLT, clipRate, &mono, AV_SAMPLE_FMT_FLT,
                            static_cast<int>(inputRate), 0, nullptr) < 0 ||
        swr == nullptr)
        return nullptr;
    // No ClipConverter owns the context yet, so it has to be freed here.
    if (swr_init(swr) < 0) {
        swr_free(&swr);
        return nullptr;
    }
    return std::unique_ptr<ClipConverter>(new ClipConverter(swr, inputRate));
}

ClipConverter::~ClipConverter() { swr_free(&swr_); }

std::optional<std::vector<float>> ClipConverter::convert(std::span<const float> input) {
    if (input.size() > static_cast<std::size_t>(std::numeric_limits<int>::max() / 2)) return std::nullopt;
    const auto n = static_cast<int>(input.size());
    if (n == 0) return std::vector<float>();  // a null input would flush the resampler
    // The expected output rounded up, plus room for samples the resampler held back from earlier
    // buffers: 480 samples at 48000 Hz give 160 + 32 = 192.
    const auto capacity =
        static_cast<int>(std::ceil(static_cast<double>(n) * clipRate / inputRate_)) + extraCapacity;
    std::vector<float> out(static_cast<std::size_t>(capacity));
    auto* outPtr = reinterpret_cast<std::uint8_t*>(out.data());
    const auto* inPtr = reinterpret_cast<const std::uint8_t*>(input.data());
    const int produced = swr_convert(swr_, &outPtr, capacity, &inPtr, n);
    if (produced < 0) return std::nullopt;
    // Fewer samples than the capacity may come out; without the trim the zeros behind them would
    // end up in the clip as silence.
    out.resize(static_cast<std::size_t>(produced));
    return out;
}

}  // namespace tavik::app
