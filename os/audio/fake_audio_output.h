// Sounds that are prepared and played only on paper: the test reads what was prepared and how
// often each sound was played, and can make preparing fail.
#pragma once

#include "os/audio/audio_output.h"

#include <memory>
#include <mutex>

namespace tavik::os::audio {

class FakeAudioOutput final : public AudioOutput {
public:
    FakeAudioOutput();

    base::Result<std::unique_ptr<PreparedSound>, AudioError> prepare(const Pcm16Sound& sound) override;

    // Preparing fails while set.
    void setPrepareFailure(std::optional<AudioError> failure);
    // Every sound prepared so far, in order.
    std::vector<Pcm16Sound> prepared() const;
    // How often the sound prepared at `index` was played.
    int plays(std::size_t index) const;

private:
    struct State {
        mutable std::mutex mutex;
        std::optional<AudioError> failure;
        std::vector<Pcm16Sound> prepared;
        std::vector<int> plays;
    };
    class Sound;
    std::shared_ptr<State> state_;
};

}  // namespace tavik::os::audio
