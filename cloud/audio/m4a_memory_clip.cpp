// In-memory M4A segment over the byte-image callbacks.
#include "cloud/audio/m4a_memory_clip.h"

#include "cloud/audio/m4a_encoder.h"
#include "cloud/audio/m4a_padding.h"

#include <cmath>

namespace tavik::cloud {

// Encodes one segment into a byte image in memory and returns it with its length in milliseconds.
// The encoder writes through the sink into the image; finish closes the encoder, takes the bytes
// out and strips their padding. Durations are rounded down, so 1000 frames at 16000 Hz, 62.5 ms,
// give 62, and a count or rate that is not positive, or a NaN rate, gives 0.
std::uint64_t durationMsOf(std::int64_t frames, double sampleRate) {
    if (frames <= 0 || !(sampleRate > 0)) return 0;
    return std::uint64_t(std::floor(double(frames) / sampleRate * 1000.0));
}

class M4AMemoryClip::Sink final : public ByteSink {
public:
    std::int32_t writeAt(std::int64_t position, std::span<const std::uint8_t> bytes) override {
        return image.write(position, std::int64_t(bytes.size()), bytes.data());
    }
    std::int64_t readAt(std::int64_t position, std::span<std::uint8_t> into) override {
        return image.read(position, std::int64_t(into.size()), into.data());
    }
    std::int64_t size() override { return image.size(); }

    MemoryFileImage image;
};

M4AMemoryClip::M4AMemoryClip(double sampleRate) : sampleRate_(sampleRate), sink_(std::make_unique<Sink>()) {}
M4AMemoryClip::~M4AMemoryClip() = default;

base::Result<std::unique_ptr<M4AMemoryClip>, AudioError> M4AMemoryClip::create(double sampleRate) {
    std::unique_ptr<M4AMemoryClip> clip(new M4AMemoryClip(sampleRate));
    clip->encoder_ = TAVIK_TRY(M4AEncoder::create(sampleRate, *clip->sink_));
    return clip;
}

base::Result<void, AudioError> M4AMemoryClip::write(std::span<const float> samples) {
    if (!encoder_ || samples.empty()) return {};
    TAVIK_TRY(encoder_->write(samples));
    frames_ += std::int64_t(samples.size());
    return {};
}

std::optional<VoiceSegment> M4AMemoryClip::finish() {
    if (!encoder_) return std::nullopt;
    // Taken out first, so whatever the outcome, later writes do nothing and a second finish
    // answers none.
    auto encoder = std::move(encoder_);
    // An empty clip is never closed into a file: a header without audio is not a valid upload.
    if (frames_ < 1) return std::nullopt;
    if (!encoder->finish()) return std::nullopt;
    encoder.reset();
    if (sink_->image.size() == 0) return std::nullopt;
    // take moves the bytes out of the image, which is not used again.
    return VoiceSegment{M4APadding::strip(sink_->image.take()), durationMsOf(frames_, sampleRate_)};
}

}  // namespace tavik::cloud
