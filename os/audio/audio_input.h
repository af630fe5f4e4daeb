// Microphone capture as the recorder sees it: the sound server's microphones, the device a
// recording would use, and a capture stream that hands out 2048-frame mono float buffers stamped
// in host ticks (CLOCK_MONOTONIC nanoseconds). PulseAudio backs it in the app; FakeAudioInput in
// tests.
#pragma once

#include "base/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavik::os::audio {

// Frames per capture buffer.
inline constexpr int kCaptureFrames = 2048;

struct AudioError {
    std::string message;
    bool operator==(const AudioError&) const = default;
};

// A capture device the user can choose: `id` is stable across runs (the source name), `name` is
// for people (the description).
struct Microphone {
    std::string id;
    std::string name;
    bool operator==(const Microphone&) const = default;
};

// The device a recording opens, with the format the server reports for it.
struct InputDevice {
    std::string id;
    std::string name;
    double sampleRate = 0;
    int channels = 0;
    bool operator==(const InputDevice&) const = default;
};

// One buffer of captured audio: mono float samples at `sampleRate`, and the host time (ns) of its
// first sample, which can lie before the stream started (or even below 0) because it is derived
// from the server's latency.
struct CaptureBuffer {
    std::vector<float> samples;
    double sampleRate = 0;
    std::int64_t hostTimeNs = 0;
};

// A running capture. Destroying or stopping it ends the callbacks: once stop() returns, none runs
// and none will.
class InputStream {
public:
    virtual ~InputStream() = default;
    virtual void stop() = 0;
};

class AudioInput {
public:
    // Called on the capture thread, one buffer at a time.
    using BufferHandler = std::function<void(const CaptureBuffer&)>;
    // Called once, on the capture thread, when the stream breaks (device gone, server gone); after
    // every buffer captured before the break.
    using EndHandler = std::function<void(const AudioError&)>;

    virtual ~AudioInput() = default;

    // The microphones in the server's order, monitors of outputs left out. Fails when no sound
    // server answers.
    virtual base::Result<std::vector<Microphone>, AudioError> microphones() = 0;
    // The device a recording would use: `id` when the server has such a microphone, else the
    // default input, and when that is a monitor the first microphone. None when there is no
    // microphone at all; an error when no sound server answers.
    virtual base::Result<std::optional<InputDevice>, AudioError> device(const std::optional<std::string>& id) = 0;
    // Starts capturing from `device` as mono float at its rate.
    virtual base::Result<std::unique_ptr<InputStream>, AudioError> open(const InputDevice& device,
                                                                        BufferHandler onBuffer,
                                                                        EndHandler onEnd) = 0;
};

// Whether dictation may use a microphone. Linux has no permission gate, so this only says whether
// the server offers a microphone.
enum class MicrophoneStatus { notDetermined, restricted, denied, authorized };

// authorized: the server lists a microphone; denied: it lists none; restricted: no server.
MicrophoneStatus microphoneStatus(AudioInput& input);

// Host time in nanoseconds (CLOCK_MONOTONIC), the clock capture buffers are stamped with.
std::uint64_t hostTimeNow();

}  // namespace tavik::os::audio
