// One segment's encoder as the segment writer drives it; M4AMemoryClip is the real one.
#pragma once

#include "base/result.h"
#include "cloud/audio/audio_error.h"
#include "cloud/audio/voice_segment.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace tavik::cloud {

class SegmentClip {
public:
    virtual ~SegmentClip() = default;
    [[nodiscard]] virtual base::Result<void, AudioError> write(std::span<const float> samples) = 0;
    virtual std::optional<VoiceSegment> finish() = 0;
};

// Makes the clip of the next segment for a sample rate.
using SegmentClipFactory = std::function<base::Result<std::unique_ptr<SegmentClip>, AudioError>(double sampleRate)>;

}  // namespace tavik::cloud
