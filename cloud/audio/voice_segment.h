// One encoded piece of dictation audio: the bytes of an M4A file and its length.
#pragma once

#include <cstdint>
#include <vector>

namespace tavik::cloud {

struct VoiceSegment {
    std::vector<std::uint8_t> audio;  // padding boxes already stripped
    std::uint64_t durationMs = 0;     // ⌊samples ÷ rate × 1000⌋

    bool operator==(const VoiceSegment&) const = default;
};

// ⌊frames ÷ sampleRate × 1000⌋.
std::uint64_t durationMsOf(std::int64_t frames, double sampleRate);

}  // namespace tavik::cloud
