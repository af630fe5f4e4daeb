// AAC-LC mono in an M4A container through FFmpeg, written through byte callbacks, so one encoder
// serves both the in-memory segments and the whole-clip file. Internal to the audio library.
#pragma once

#include "base/result.h"
#include "cloud/audio/audio_error.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace tavik::cloud {

// Where the muxer's bytes go: write at the cursor, move the cursor, report the size.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual std::int32_t writeAt(std::int64_t position, std::span<const std::uint8_t> bytes) = 0;  // 0 or an error
    virtual std::int64_t readAt(std::int64_t position, std::span<std::uint8_t> into) = 0;           // bytes read
    virtual std::int64_t size() = 0;
};

class M4AEncoder {
public:
    static constexpr std::int64_t bitRate = 24'000;

    // Sets up encoder and muxer and writes the file header; each failing step names itself.
    [[nodiscard]] static base::Result<std::unique_ptr<M4AEncoder>, AudioError> create(double sampleRate, ByteSink& sink);
    ~M4AEncoder();
    M4AEncoder(const M4AEncoder&) = delete;
    M4AEncoder& operator=(const M4AEncoder&) = delete;

    // Encodes mono float samples (any count; framing is internal).
    [[nodiscard]] base::Result<void, AudioError> write(std::span<const float> samples);
    // Drains the encoder and writes the trailer. The encoder is closed afterwards either way.
    [[nodiscard]] base::Result<void, AudioError> finish();

    struct State;

private:
    explicit M4AEncoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace tavik::cloud
