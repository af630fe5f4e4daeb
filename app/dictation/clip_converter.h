// Turns capture buffers (mono float at the device rate) into the clip's 16 kHz mono float. One
// converter serves a whole recording, so the resampler's history carries from buffer to buffer;
// it is never flushed.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

struct SwrContext;

namespace tavik::app {

class ClipConverter {
public:
    static constexpr int clipRate = 16000;
    static constexpr int extraCapacity = 32;

    // None when no resampler can be made for `inputRate`, or FFmpeg cannot be loaded.
    static std::unique_ptr<ClipConverter> create(double inputRate);
    ~ClipConverter();
    ClipConverter(const ClipConverter&) = delete;
    ClipConverter& operator=(const ClipConverter&) = delete;

    double inputRate() const { return inputRate_; }
    // The converted samples (possibly none yet); none on a conversion error.
    std::optional<std::vector<float>> convert(std::span<const float> input);

private:
    ClipConverter(SwrContext* swr, double inputRate) : swr_(swr), inputRate_(inputRate) {}
    SwrContext* swr_;
    double inputRate_;
};

}  // namespace tavik::app
