// Plays the start and stop chimes. Both are synthesised, wrapped into an in-memory WAV and
// prepared once, at construction, so that playing costs only a rewind and a start.
#pragma once

#include "app/dictation/chime_player_interface.h"
#include "os/audio/audio_output.h"
#include "os/defaults/defaults.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tavik::app {

class VoiceChimePlayer final : public ChimePlayerInterface {
public:
    static constexpr int wavSampleRate = 48000;
    static constexpr const char* settingKey = "mac.voiceChimes";

    // A chime that cannot be prepared is left out; playing it answers 0.
    VoiceChimePlayer(os::audio::AudioOutput& output, std::shared_ptr<os::defaults::Defaults> standard);

    double play(platform::VoiceChime chime) override;

    // "mac.voiceChimes": a stored Boolean is the answer; anything else, nothing included, is on.
    static bool enabled(os::defaults::Defaults* standard);

    // A 16-bit PCM mono WAV: the 44-byte header, then each sample as 32767 when ≥ 1, else
    // max(x, −1)·32767 truncated toward zero (NaN as 0), little-endian.
    static std::vector<std::uint8_t> wav(std::span<const float> samples, int sampleRate);
    // Reads back exactly that layout; none for anything else.
    static std::optional<os::audio::Pcm16Sound> parseWav(std::span<const std::uint8_t> bytes);

private:
    std::shared_ptr<os::defaults::Defaults> standard_;
    std::map<platform::VoiceChime::Case, std::unique_ptr<os::audio::PreparedSound>> players_;
};

}  // namespace tavik::app
