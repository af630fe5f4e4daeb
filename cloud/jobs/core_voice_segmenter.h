// The segment writer's pause detector: the core's VoiceSegmenter, or whatever stands in its place.
#pragma once

#include "cloud/audio/voice_segment_writer.h"
#include "core/interface/client/objects.h"

namespace tavik::cloud {

class CoreVoiceSegmenter final : public VoiceSegmenterPort {
public:
    CoreVoiceSegmenter() : segmenter_(std::make_unique<bind::VoiceSegmenter>(bind::VoiceSegmenter::create())) {}
    explicit CoreVoiceSegmenter(std::unique_ptr<bind::VoiceSegmenterProtocol> segmenter)
        : segmenter_(std::move(segmenter)) {}
    std::optional<std::uint64_t> push(std::span<const float> levels) override {
        return segmenter_->push(std::vector<float>(levels.begin(), levels.end()));
    }
    bool tailWorthSending() override { return segmenter_->tailWorthSending(); }

private:
    std::unique_ptr<bind::VoiceSegmenterProtocol> segmenter_;
};

}  // namespace tavik::cloud
