// The paper sound output.
#include "os/audio/fake_audio_output.h"

namespace tavik::os::audio {

// Records prepared sounds and counts their plays without making any noise. Preparing appends the
// sound and a zero counter to two lists that stay the same length, and the returned object keeps
// its index into them to raise its own counter. The state is shared, so a sound may outlive the
// output.
class FakeAudioOutput::Sound final : public PreparedSound {
public:
    Sound(std::shared_ptr<State> state, std::size_t index) : state_(std::move(state)), index_(index) {}
    bool play() override {
        std::lock_guard lock(state_->mutex);
        ++state_->plays[index_];
        return true;
    }

private:
    std::shared_ptr<State> state_;
    std::size_t index_;
};

FakeAudioOutput::FakeAudioOutput() : state_(std::make_shared<State>()) {}

base::Result<std::unique_ptr<PreparedSound>, AudioError> FakeAudioOutput::prepare(const Pcm16Sound& sound) {
    std::lock_guard lock(state_->mutex);
    // A refused sound takes no index, and sounds prepared earlier still play.
    if (state_->failure) return base::failure(*state_->failure);
    state_->prepared.push_back(sound);
    state_->plays.push_back(0);
    return std::unique_ptr<PreparedSound>(std::make_unique<Sound>(state_, state_->prepared.size() - 1));
}

void FakeAudioOutput::setPrepareFailure(std::optional<AudioError> failure) {
    std::lock_guard lock(state_->mutex);
    state_->failure = std::move(failure);
}

std::vector<Pcm16Sound> FakeAudioOutput::prepared() const {
    std::lock_guard lock(state_->mutex);
    return state_->prepared;
}

int FakeAudioOutput::plays(std::size_t index) const {
    std::lock_guard lock(state_->mutex);
    // An index that was never prepared reads as zero plays.
    return index < state_->plays.size() ? state_->plays[index] : 0;
}

}  // namespace tavik::os::audio
