// Chime rendering. All intermediate arithmetic is double and the expressions keep the order the
// golden values were computed in (tools/chime_golden.py); this file is built without
// floating-point contraction so that the samples are the same bits on every machine.
#include "platform/voice/voice_chime.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace tavik::platform {
namespace {

constexpr std::array<VoiceChime::Note, 2> startNotes{{{220.0, 0.0, 0.9}, {329.63, 0.085, 1.0}}};
constexpr std::array<VoiceChime::Note, 2> stopNotes{{{329.63, 0.0, 0.95}, {220.0, 0.095, 0.85}}};

// 64-bit linear congruential generator; unsigned arithmetic wraps modulo 2^64 as intended.
struct NoiseGenerator {
    std::uint64_t state = 7;
    double next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) * 0x1p-53 * 2.0 - 1.0;
    }
};

}  // namespace

std::span<const VoiceChime::Note> VoiceChime::notes() const {
    return value_ == Case::start ? std::span<const Note>(startNotes) : std::span<const Note>(stopNotes);
}

std::vector<float> VoiceChime::samples() const {
    constexpr std::size_t n = sampleCount;
    constexpr double pi = std::numbers::pi;
    constexpr double rate = sampleRate;
    std::vector<double> buffer(n, 0.0);

    NoiseGenerator noise;  // one sequence across both notes
    for (const Note& note : notes()) {
        const double first = std::round(note.onset * rate);  // halves away from zero
        if (!(first <= static_cast<double>(n - 1))) continue;
        const auto s0 = static_cast<std::size_t>(first);
        double smoothed = 0.0;
        for (std::size_t j = 0; s0 + j < n; ++j) {
            const double t = static_cast<double>(j) / rate;
            const double envelope = t < attack ? 0.5 - 0.5 * std::cos(t * pi / attack) : 1.0;
            double tone = 0.0;
            for (const Partial& p : partials) {
                tone = tone + p.amplitude * std::exp(-t / p.decay) * std::sin(p.ratio * (note.frequency * 2.0 * pi) * t);
            }
            if (t < thumpLength) {
                const double w = noise.next();
                smoothed = smoothed + (w - smoothed) * thumpSmoothing;
                tone = tone + (1.0 - t / thumpLength) * (smoothed * thumpAmount);
            }
            buffer[s0 + j] = buffer[s0 + j] + envelope * note.gain * tone;
        }
    }

    const double alpha = 1.0 - std::exp(-2.0 * pi * lowpass / rate);
    for (int pass = 0; pass < 2; ++pass) {
        double y = 0.0;
        for (double& v : buffer) {
            y = y + alpha * (v - y);
            v = y;
        }
    }

    double largest = 0.0;
    for (double v : buffer) largest = std::max(largest, std::fabs(v));
    const double scale = largest > 0 ? peak / largest : 0.0;

    // release × sampleRate as a whole number; the product in doubles is a hair above 3360.
    constexpr std::size_t releaseSamples = 3360;
    constexpr std::size_t fadeFrom = n - releaseSamples;
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double fade = i <= fadeFrom
            ? 1.0
            : 0.5 - 0.5 * std::cos(static_cast<double>(n - i) * pi / static_cast<double>(releaseSamples));
        out[i] = static_cast<float>(fade * (buffer[i] * scale));
    }
    return out;
}

}  // namespace tavik::platform
