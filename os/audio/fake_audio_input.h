// A scripted sound server for tests: a source list, failures on demand, and buffers the test
// delivers itself (on its own thread, stamped with whatever virtual time it chooses). Opening a
// device the list no longer has fails, as on the server.
#pragma once

#include "os/audio/audio_input.h"

#include <memory>
#include <mutex>
#include <span>

namespace tavik::os::audio {

class FakeAudioInput final : public AudioInput {
public:
    using Source = SourceInfo;

    FakeAudioInput();
    // One microphone "mic" (48 kHz mono), the default.
    static std::unique_ptr<FakeAudioInput> withMicrophone();

    // The script; set before the code under test runs.
    void setSources(std::vector<Source> sources, std::string defaultId);
    void setServerDown(bool down);
    void setOpenFailure(std::optional<AudioError> failure);

    base::Result<std::vector<Microphone>, AudioError> microphones() override;
    base::Result<std::optional<InputDevice>, AudioError> device(const std::optional<std::string>& id) override;
    base::Result<std::unique_ptr<InputStream>, AudioError> open(const InputDevice& device, BufferHandler onBuffer,
                                                                EndHandler onEnd) override;

    bool running() const;
    int opens() const;
    int lookups() const;  // calls of device()
    // The device of the last open, if any.
    std::optional<InputDevice> lastOpened() const;

    // Hands one buffer to the running stream on the calling thread; false when nothing runs.
    bool deliver(CaptureBuffer buffer);
    // Cuts `samples` into 2048-frame buffers (a shorter last one) stamped startNs + k·2048/rate
    // and delivers them; answers the number delivered.
    int deliverSignal(std::span<const float> samples, double rate, std::int64_t startNs);
    // Breaks the running stream: its end handler runs with `error` and it delivers nothing more.
    void fail(AudioError error);

private:
    struct State;
    class Stream;
    std::shared_ptr<State> state_;
};

}  // namespace tavik::os::audio
