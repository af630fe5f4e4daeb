// The segment writer's pause detector: the core's VoiceSegmenter.
#pragma once

#include "cloud/audio/voice_segment_writer.h"
#include "core/interface/client/objects.h"

namespace tavik::cloud {

class CoreVoiceSegmenter final : public VoiceSegmenterPort {
public:
    CoreVoiceSegmenter() : segmenter_(bind::VoiceSegmenter::create()) {}
    std::optional<std::uint64_t> push(std::span<const float> levels) override {
        return segmenter_.push(std::vector<float>(levels.begin(), levels.end()));
    }
    bool tailWorthSending() override { return segmenter_.tailWorthSending(); }

private:
    bind::VoiceSegmenter segmenter_;
};

}  // namespace tavik::cloud
