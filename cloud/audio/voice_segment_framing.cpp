// The segment writer's framing, from the core.
#include "cloud/audio/voice_segment_writer.h"

#include "core/interface/client/bindings.h"

namespace tavik::cloud {

VoiceSegmentFraming VoiceSegmentFraming::core() {
    return {static_cast<int>(bind::voiceSegmentFrameMs()), static_cast<int>(bind::voiceSegmentLookbackFrames())};
}

}  // namespace tavik::cloud
