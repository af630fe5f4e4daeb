// The start and stop sounds of dictation, synthesised rather than shipped as files: two plucked
// notes with a noise thump, smoothed, normalised and faded out. Rendering is deterministic.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <vector>

namespace tavik::platform {

class VoiceChime {
public:
    enum class Case { start, stop };

    struct Note {
        double frequency;  // Hz
        double onset;      // seconds from the beginning of the chime
        double gain;       // linear
        bool operator==(const Note&) const = default;
    };

    struct Partial {
        double ratio;      // multiple of the note frequency
        double amplitude;  // linear
        double decay;      // seconds, time constant of the exponential decay
        bool operator==(const Partial&) const = default;
    };

    static constexpr int sampleRate = 48000;
    static constexpr double peak = 0.184;
    static constexpr double attack = 0.006;
    static constexpr double release = 0.07;
    static constexpr double lowpass = 2600;
    static constexpr double thumpLength = 0.012;
    static constexpr double thumpAmount = 0.35;
    static constexpr double thumpSmoothing = 0.08;

    static constexpr std::array<Partial, 3> partials{{
        {1.0, 1.0, 0.075},
        {3.9, 0.1, 0.015},
        {2.0, 0.06, 0.04},
    }};

    static const VoiceChime start;
    static const VoiceChime stop;
    static const std::array<VoiceChime, 2> allCases;

    constexpr VoiceChime(Case value) : value_(value) {}
    constexpr Case value() const { return value_; }

    // Seconds of audio; the same for both chimes.
    constexpr double duration() const { return 0.27; }
    // Number of samples samples() returns: duration × sampleRate.
    static constexpr std::size_t sampleCount = 12960;

    std::span<const Note> notes() const;

    // Mono float samples at sampleRate, exactly sampleCount of them. Same output on every call.
    std::vector<float> samples() const;

    bool operator==(const VoiceChime&) const = default;

private:
    Case value_;
};

inline constexpr VoiceChime VoiceChime::start{VoiceChime::Case::start};
inline constexpr VoiceChime VoiceChime::stop{VoiceChime::Case::stop};
inline constexpr std::array<VoiceChime, 2> VoiceChime::allCases{VoiceChime::start, VoiceChime::stop};

}  // namespace tavik::platform

template <>
struct std::hash<tavik::platform::VoiceChime> {
    std::size_t operator()(tavik::platform::VoiceChime chime) const noexcept {
        return static_cast<std::size_t>(chime.value());
    }
};
