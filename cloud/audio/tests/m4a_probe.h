// Test helper: decodes an M4A held in memory back to PCM with FFmpeg, trimmed the way a player
// trims it (priming skipped by the demuxer, end padding cut at the stream's duration).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavik::cloud::testing {

struct DecodedAudio {
    int streams = 0;
    std::string codec;
    int channels = 0;
    int sampleRate = 0;
    std::int64_t durationSamples = 0;  // the stream's duration in samples (edit list applied)
    std::vector<float> samples;        // decoded, trimmed to durationSamples
};

std::optional<DecodedAudio> decodeM4A(const std::vector<std::uint8_t>& bytes);

}  // namespace tavik::cloud::testing
