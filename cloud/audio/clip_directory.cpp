// The per-user clip directory; the rule lives in the platform layer.
#include "cloud/audio/clip_directory.h"

#include "platform/voice/clip_directory.h"

namespace tavik::cloud {

std::optional<std::filesystem::path> voiceClipDirectory() { return platform::voiceClipDirectory(); }

}  // namespace tavik::cloud
