// One dictation segment encoded to M4A entirely in memory; no file is touched.
#pragma once

#include "base/result.h"
#include "cloud/audio/audio_error.h"
#include "cloud/audio/memory_file_image.h"
#include "cloud/audio/segment_clip.h"
#include "cloud/audio/voice_segment.h"

#include <memory>
#include <optional>
#include <span>

namespace tavik::cloud {

class M4AEncoder;

class M4AMemoryClip final : public SegmentClip {
public:
    [[nodiscard]] static base::Result<std::unique_ptr<M4AMemoryClip>, AudioError> create(double sampleRate);
    ~M4AMemoryClip() override;

    // Encodes mono float samples; nothing once finished. A failure is labelled "编码".
    [[nodiscard]] base::Result<void, AudioError> write(std::span<const float> samples) override;
    // Closes the encoder and answers the stripped M4A image with its duration; none when nothing
    // was written or the file could not be closed cleanly.
    std::optional<VoiceSegment> finish() override;

    double sampleRate() const { return sampleRate_; }
    std::int64_t frames() const { return frames_; }

private:
    class Sink;
    explicit M4AMemoryClip(double sampleRate);

    double sampleRate_;
    std::unique_ptr<Sink> sink_;
    std::unique_ptr<M4AEncoder> encoder_;
    std::int64_t frames_ = 0;
};

}  // namespace tavik::cloud
