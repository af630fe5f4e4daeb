// The scripted sound server.
#include "os/audio/fake_audio_input.h"

#include <algorithm>
#include <cmath>

namespace tavik::os::audio {

// Simulates a sound server with at most one running stream, identified by a generation number.
// Opening a device stores the caller's handlers in a state shared with the returned stream object;
// the test then pushes buffers or a failure through those handlers on its own thread. The mutex
// guards the state but is released before a handler runs, so a handler may stop the stream or
// query the server. The source list has to be set before opening, since a device that is not
// listed is refused.
struct FakeAudioInput::State {
    mutable std::mutex mutex;
    std::vector<Source> sources;
    std::string defaultId;
    bool serverDown = false;
    std::optional<AudioError> openFailure;
    int opens = 0;
    int lookups = 0;
    std::optional<InputDevice> lastOpened;
    std::uint64_t generation = 0;  // of the running stream; 0 = none
    BufferHandler onBuffer;
    EndHandler onEnd;
};

class FakeAudioInput::Stream final : public InputStream {
public:
    Stream(std::shared_ptr<State> state, std::uint64_t generation) : state_(std::move(state)), generation_(generation) {}
    ~Stream() override { stop(); }
    void stop() override {
        std::lock_guard lock(state_->mutex);
        // A stream that was replaced or has already ended must not touch its successor: after two
        // opens, stopping stream 1 finds generation 2 and returns. This also makes a second stop()
        // harmless.
        if (state_->generation != generation_) return;
        state_->generation = 0;
        state_->onBuffer = nullptr;
        state_->onEnd = nullptr;
    }

private:
    // Shared ownership lets a stream be stopped or destroyed after the FakeAudioInput is gone.
    std::shared_ptr<State> state_;
    std::uint64_t generation_;
};

FakeAudioInput::FakeAudioInput() : state_(std::make_shared<State>()) {}

std::unique_ptr<FakeAudioInput> FakeAudioInput::withMicrophone() {
    auto input = std::make_unique<FakeAudioInput>();
    input->setSources({{"mic", "Microphone", false, 48000, 1}}, "mic");
    return input;
}

void FakeAudioInput::setSources(std::vector<Source> sources, std::string defaultId) {
    std::lock_guard lock(state_->mutex);
    state_->sources = std::move(sources);
    state_->defaultId = std::move(defaultId);
}

void FakeAudioInput::setServerDown(bool down) {
    std::lock_guard lock(state_->mutex);
    state_->serverDown = down;
}

void FakeAudioInput::setOpenFailure(std::optional<AudioError> failure) {
    std::lock_guard lock(state_->mutex);
    state_->openFailure = std::move(failure);
}

base::Result<std::vector<Microphone>, AudioError> FakeAudioInput::microphones() {
    std::lock_guard lock(state_->mutex);
    if (state_->serverDown) return base::failure(AudioError{"Connection refused"});
    std::vector<Microphone> out;
    for (const auto& s : state_->sources)
        if (!s.monitor) out.push_back({s.id, s.name});
    return out;
}

base::Result<std::optional<InputDevice>, AudioError> FakeAudioInput::device(const std::optional<std::string>& id) {
    std::lock_guard lock(state_->mutex);
    // Counted before the server check, so lookups that fail count too.
    ++state_->lookups;
    if (state_->serverDown) return base::failure(AudioError{"Connection refused"});
    // The PulseAudio backend picks its device through the same function, so tests exercise the
    // same choice.
    return chooseInputDevice(state_->sources, state_->defaultId, id);
}

base::Result<std::unique_ptr<InputStream>, AudioError> FakeAudioInput::open(const InputDevice& device,
                                                                            BufferHandler onBuffer, EndHandler onEnd) {
    std::lock_guard lock(state_->mutex);
    if (state_->serverDown) return base::failure(AudioError{"Connection refused"});
    if (state_->openFailure) return base::failure(*state_->openFailure);
    // As the server does for a source that went away.
    if (std::none_of(state_->sources.begin(), state_->sources.end(), [&](const Source& s) { return s.id == device.id; }))
        return base::failure(AudioError{"No such entity"});
    // Only opens that passed every check count, and the count doubles as the generation: the first
    // stream gets 1, and 0 stays free to mean none.
    ++state_->opens;
    state_->lastOpened = device;
    state_->generation = static_cast<std::uint64_t>(state_->opens);
    state_->onBuffer = std::move(onBuffer);
    state_->onEnd = std::move(onEnd);
    return std::unique_ptr<InputStream>(std::make_unique<Stream>(state_, state_->generation));
}

bool FakeAudioInput::running() const {
    std::lock_guard lock(state_->mutex);
    return state_->generation != 0;
}

int FakeAudioInput::lookups() const {
    std::lock_guard lock(state_->mutex);
    return state_->lookups;
}

int FakeAudioInput::opens() const {
    std::lock_guard lock(state_->mutex);
    return state_->opens;
}

std::optional<InputDevice> FakeAudioInput::lastOpened() const {
    std::lock_guard lock(state_->mutex);
    return state_->lastOpened;
}

bool FakeAudioInput::deliver(CaptureBuffer buffer) {
    BufferHandler handler;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->generation == 0) return false;
        // Copied rather than moved, because later buffers need the handler again. It is called
        // after the lock ends, as stop() takes the same non-recursive mutex.
        handler = state_->onBuffer;
    }
    if (handler) handler(buffer);
    return true;
}

int FakeAudioInput::deliverSignal(std::span<const float> samples, double rate, std::int64_t startNs) {
    int delivered = 0;
    // 5000 samples go out as 2048, 2048 and 904; an empty span delivers nothing.
    for (std::size_t at = 0; at < samples.size(); at += kCaptureFrames) {
        const auto n = std::min<std::size_t>(kCaptureFrames, samples.size() - at);
        CaptureBuffer buffer;
        buffer.samples.assign(samples.begin() + static_cast<std::ptrdiff_t>(at),
                              samples.begin() + static_cast<std::ptrdiff_t>(at + n));
        buffer.sampleRate = rate;
        // Computed from the sample offset rather than added up, so rounding does not accumulate:
        // at 48 kHz, offset 2048 gives 42,666,667 ns and offset 4096 gives 85,333,333 ns.
        buffer.hostTimeNs = startNs + static_cast<std::int64_t>(std::llround(static_cast<double>(at) * 1e9 / rate));
        // A handler that stops the stream ends the loop at the next buffer; the one it was
        // handling still counts.
        if (!deliver(std::move(buffer))) break;
        ++delivered;
    }
    return delivered;
}

void FakeAudioInput::fail(AudioError error) {
    EndHandler handler;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->generation == 0) return;
        // The state is cleared before the handler runs, so running() is already false inside it
        // and a second fail() does not report again.
        handler = std::move(state_->onEnd);
        state_->onBuffer = nullptr;
        state_->onEnd = nullptr;
        state_->generation = 0;  // the stream object stays, stopped
    }
    if (handler) handler(error);
}

}  // namespace tavik::os::audio
