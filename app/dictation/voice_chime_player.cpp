// The chime player and its WAV wrapping.
#include "app/dictation/voice_chime_player.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tavik::app {
namespace {

// Low byte first: 48000 is 0xBB80, written in four bytes as 80 BB 00 00. `bytes` must not exceed
// 4, as a shift by 32 is undefined.
void put(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF));
}

void put(std::vector<std::uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// Checks no bounds. parseWav tests the length before it calls this or tagAt.
std::uint32_t get(std::span<const std::uint8_t> bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i) value |= static_cast<std::uint32_t>(bytes[at + static_cast<std::size_t>(i)]) << (8 * i);
    return value;
}

bool tagAt(std::span<const std::uint8_t> bytes, std::size_t at, const char* tag) {
    return std::memcmp(bytes.data() + at, tag, 4) == 0;
}

}  // namespace

VoiceChimePlayer::VoiceChimePlayer(os::audio::AudioOutput& output, std::shared_ptr<os::defaults::Defaults> standard)
    : standard_(std::move(standard)) {
    // Each chime takes the full path from samples through WAV bytes and back to a sound before it
    // is prepared. A failure at either step skips that chime alone.
    for (const auto& chime : platform::VoiceChime::allCases) {
        const auto samples = chime.samples();
        const auto bytes = wav(samples, wavSampleRate);
        auto sound = parseWav(bytes);
        if (!sound) continue;
        auto prepared = output.prepare(*sound);
        if (!prepared) continue;
        players_[chime.value()] = std::move(prepared).value();
    }
}

double VoiceChimePlayer::play(platform::VoiceChime chime) {
    // The setting is read on every call, so a change takes effect without building a new player.
    // The lead is returned only if the sound really started; callers treat 0 as no chime.
    if (!enabled(standard_.get())) return 0;
    auto it = players_.find(chime.value());
    if (it == players_.end()) return 0;
    return it->second->play() ? lead : 0;
}

bool VoiceChimePlayer::enabled(os::defaults::Defaults* standard) {
    if (standard == nullptr) return true;
    return standard->boolean(settingKey).value_or(true);
}

std::vector<std::uint8_t> VoiceChimePlayer::wav(std::span<const float> samples, int sampleRate) {
    const auto n = static_cast<std::uint32_t>(samples.size());
    const auto rate = static_cast<std::uint32_t>(sampleRate);
    std::vector<std::uint8_t> out;
    out.reserve(44 + 2 * samples.size());
    put(out, "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 100 samples give 236 in a file of 244 bytes.
    put(out, 2 * n + 36, 4);
    put(out, "WAVE");
    put(out, "fmt ");
    put(out, 16, 4);
    put(out, 1, 2);         // PCM
    put(out, 1, 2);         // channels
    put(out, rate, 4);
    put(out, rate * 2, 4);  // bytes per second
    put(out, 2, 2);         // bytes per frame
    put(out, 16, 2);        // bits per sample
    put(out, "data");
    put(out, 2 * n, 4);
    for (float x : samples) {
        std::int16_t s = 0;
        // Both limits keep the product within 16 bits, and NaN must not reach the cast, where the
        // conversion is undefined. 0.5 gives 16383, and −1 gives −32767, so −32768 does not occur.
        if (x >= 1) s = 32767;
        else if (!std::isnan(x)) s = static_cast<std::int16_t>(std::max(x, -1.0f) * 32767);
        put(out, static_cast<std::uint16_t>(s), 2);
    }
    return out;
}

std::optional<os::audio::Pcm16Sound> VoiceChimePlayer::parseWav(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 44) return std::nullopt;
    const std::uint32_t data = get(bytes, 40, 4);
    const std::uint32_t rate = get(bytes, 24, 4);
    // Both stored lengths must agree with the real one, so a truncated file or one with trailing
    // bytes is refused. The upper limit on the rate also keeps rate * 2 and the cast to int in
    // range. A header with no samples is accepted and gives an empty sound.
    if (!tagAt(bytes, 0, "RIFF") || !tagAt(bytes, 8, "WAVE") || !tagAt(bytes, 12, "fmt ") || !tagAt(bytes, 36, "data") ||
        get(bytes, 16, 4) != 16 || get(bytes, 20, 2) != 1 || get(bytes, 22, 2) != 1 || rate == 0 ||
        rate > 384000 || get(bytes, 28, 4) != rate * 2 || get(bytes, 32, 2) != 2 || get(bytes, 34, 2) != 16 ||
        data % 2 != 0 || data != bytes.size() - 44 || get(bytes, 4, 4) != data + 36)
        return std::nullopt;
    os::audio::Pcm16Sound sound;
    sound.sampleRate = static_cast<int>(rate);
    sound.samples.resize(data / 2);
    for (std::size_t i = 0; i < sound.samples.size(); ++i)
        sound.samples[i] = static_cast<std::int16_t>(get(bytes, 44 + 2 * i, 2));
    return sound;
}

}  // namespace tavik::app
