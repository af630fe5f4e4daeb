// The transcription progress curve shown while the text is pending: it approaches 90 % as the
// expected latency passes and, once the result is in, fills to 100 % in a quarter of a second.
#pragma once

#include <optional>

namespace tavik::platform {

struct VoiceProgress {
    static constexpr double ceiling = 0.9;
    static constexpr double steepness = 2.2;
    static constexpr double fillDuration = 0.24;
    static constexpr double minimumEstimate = 0.3;

    double start = 0;                   // seconds, on the caller's clock
    double estimate = minimumEstimate;  // expected latency, seconds, never below 0.3
    std::optional<double> finishedAt;   // when the result arrived

    VoiceProgress(double start, double estimate);

    // The first finish wins; a time before start counts as start.
    void finish(double time);

    double waiting(double elapsed) const;
    double value(double time) const;
    bool isFull(double time) const;

    bool operator==(const VoiceProgress&) const = default;
};

}  // namespace tavik::platform
