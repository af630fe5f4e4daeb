// Expected transcription latency from the clip length and the residuals of recent requests, so
// that the progress curve keeps pace with what the user usually waits. Stored as a small JSON
// object, one per kind of request.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::platform {

struct VoiceLatencyEstimate {
    static constexpr double perSecond = 0.06;  // seconds of latency per second of clip
    static constexpr std::size_t window = 6;   // residuals kept
    static constexpr double clampLow = 0.3;    // a measured latency is clamped to clampLow…clampHigh
    static constexpr double clampHigh = 12;
    static constexpr double minimumEstimate = 0.4;
    static constexpr double minimumResidual = 0.1;

    std::vector<double> residuals;  // oldest first, at most `window`
    double initialBase = 0;         // used while no residual has been recorded

    explicit VoiceLatencyEstimate(double initialBase) : initialBase(initialBase) {}

    double estimate(double clipSeconds) const;
    void record(double actualSeconds, double clipSeconds);

    // {"residuals":[...],"initialBase":n}; both keys required when decoding.
    std::string toJson() const;
    // None for anything that is not exactly that shape (duplicate keys, wrong types, bad JSON).
    static std::optional<VoiceLatencyEstimate> fromJson(std::string_view text);

    bool operator==(const VoiceLatencyEstimate&) const = default;
};

}  // namespace tavik::platform
