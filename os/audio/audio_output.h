// Short sounds played from memory. Each sound is prepared once (a playback stream of its own) so
// that playing costs only a rewind and a start; playing a sound that is still sounding restarts it.
#pragma once

#include "os/audio/audio_input.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tavik::os::audio {

// Signed 16-bit mono samples at `sampleRate`.
struct Pcm16Sound {
    std::vector<std::int16_t> samples;
    int sampleRate = 0;
    bool operator==(const Pcm16Sound&) const = default;
};

class PreparedSound {
public:
    virtual ~PreparedSound() = default;
    // Drops what is still queued and plays from the first sample. Never blocks on the server;
    // false when the sound could not be started.
    virtual bool play() = 0;
};

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    virtual base::Result<std::unique_ptr<PreparedSound>, AudioError> prepare(const Pcm16Sound& sound) = 0;
};

}  // namespace tavik::os::audio
