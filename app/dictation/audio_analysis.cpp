// Level and bands. The FFT is a radix-2 complex transform of n/2 points over the even and odd
// samples packed as real and imaginary parts, split into the spectrum of the n real samples.
#include "app/dictation/audio_analysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>

namespace tavik::app::audio_analysis {
namespace {

using Complex = std::complex<double>;

// Tables for one size n: the window, the twiddles of the n/2-point transform, the split factors
// e^(−2πik/n) and the bit-reversal permutation of n/2.
struct FftSetup {
    // The members below are filled in declaration order from one size. The constructor's bit
    // reversal is a permutation of n/2 only when that size is a power of two.
    int n = 0;
    std::vector<double> window;
    std::vector<Complex> twiddles;  // e^(−2πij/(n/2)), j < n/4
    std::vector<Complex> split;     // e^(−2πik/n), k < n/2
    std::vector<std::uint32_t> reversed;

    explicit FftSetup(int size) : n(size) {
        const int half = n / 2;
        window.resize(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) window[static_cast<std::size_t>(i)] = audio_analysis::window(i, n);
        // One table serves every stage of transform, which reads it with a stride, so it holds the
        // n/4 factors of the longest stage.
        for (int j = 0; j < half / 2; ++j) twiddles.push_back(std::polar(1.0, -2 * M_PI * j / half));
        for (int k = 0; k < half; ++k) split.push_back(std::polar(1.0, -2 * M_PI * k / n));
        int bits = 0;
        while ((1 << bits) < half) ++bits;
        reversed.resize(static_cast<std::size_t>(half));
        // Mirrors the low `bits` bits of i. For n = 256, half is 128 and bits is 7, so index 1
        // maps to 64.
        for (int i = 0; i < half; ++i) {
            std::uint32_t r = 0;
            for (int b = 0; b < bits; ++b)
                if (i & (1 << b)) r |= 1u << (bits - 1 - b);
            reversed[static_cast<std::size_t>(i)] = r;
        }
    }
};

// Built once per process for the four sizes.
const FftSetup* setupFor(int n) {
    // The tables are built on the first call, which therefore costs more than later ones. They are
    // const afterwards, so threads can share them without a lock.
    static const std::array<FftSetup, 4> setups{FftSetup(256), FftSetup(512), FftSetup(1024), FftSetup(2048)};
    for (const auto& s : setups)
        if (s.n == n) return &s;
    return nullptr;
}

// Works in place. z must hold exactly setup.n / 2 values, because both tables are indexed by its
// length.
void transform(std::vector<Complex>& z, const FftSetup& setup) {
    const std::size_t m = z.size();
    // Swapping only when the partner is larger handles each pair once; a second swap would undo
    // the first.
    for (std::size_t i = 0; i < m; ++i)
        if (setup.reversed[i] > i) std::swap(z[i], z[setup.reversed[i]]);
    // Each pass joins blocks of len / 2 into blocks of len. With m = 128 and len = 8 the stride is
    // 16, so j reads twiddles 0, 16, 32 and 48.
    for (std::size_t len = 2; len <= m; len <<= 1) {
        const std::size_t stride = m / len;
        for (std::size_t start = 0; start < m; start += len) {
            for (std::size_t j = 0; j < len / 2; ++j) {
                const Complex t = setup.twiddles[j * stride] * z[start + j + len / 2];
                // The upper half is written first because it still needs the old lower value.
                z[start + j + len / 2] = z[start + j] - t;
                z[start + j] += t;
            }
        }
    }
}

struct Band {
    double low;
    double high;
    double floor;
};
// Edges are in Hz. The floor is the dB value shown as 0, so −48 reaches 1 at −16.
constexpr std::array<Band, 4> kBands{{{80, 300, -48}, {300, 1000, -48}, {1000, 3000, -56}, {3000, 8000, -57}}};
constexpr double kRangeDb = 32;

}  // namespace

// The factor makes the mean of the squared window 1 (0.8165² · 1.5), so windowing keeps the
// average power of a steady signal.
double window(int i, int n) { return 0.8165 * (1 - std::cos(2 * M_PI * i / n)); }

float level(std::span<const float> samples) {
    if (samples.empty()) return 0;
    double sum = 0;
    for (float x : samples) sum += static_cast<double>(x) * x;
    const float rms = static_cast<float>(std::sqrt(sum / static_cast<double>(samples.size())));
    // The lower bound keeps log10 away from zero: silence becomes −140 dB and clamps to 0. An RMS
    // of 0.1 is −20 dB, giving 35/45, about 0.78.
    const float db = 20 * std::log10(std::max(rms, 1e-7f));
    return std::clamp((db + 55) / 45, 0.0f, 1.0f);
}

std::vector<double> powerSpectrum(std::span<const float> samples, int n) {
    const FftSetup* setup = setupFor(n);
    if (setup == nullptr || samples.size() < static_cast<std::size_t>(n)) return {};
    const int half = n / 2;
    std::vector<Complex> z(static_cast<std::size_t>(half));
    for (int m = 0; m < half; ++m) {
        const auto e = static_cast<std::size_t>(2 * m);
        z[static_cast<std::size_t>(m)] = {samples[e] * setup->window[e], samples[e + 1] * setup->window[e + 1]};
    }
    transform(z, *setup);
    std::vector<double> power(static_cast<std::size_t>(half), 0.0);
    // Entry 0 stays 0. Starting at 1 also keeps half − k inside the array.
    for (int k = 1; k < half; ++k) {
        const Complex a = z[static_cast<std::size_t>(k)];
        const Complex b = std::conj(z[static_cast<std::size_t>(half - k)]);
        const Complex even = (a + b) * 0.5;
        // Multiplying by −i/2 divides by 2i, which isolates the spectrum of the odd samples.
        const Complex odd = (a - b) * Complex(0, -0.5);
        const Complex x = even + setup->split[static_cast<std::size_t>(k)] * odd;
        power[static_cast<std::size_t>(k)] = 4 * std::norm(x);
    }
    return power;
}

std::vector<float> bands(std::span<const float> samples, double sampleRate) {
    std::vector<float> out(4, 0.0f);
    if (samples.size() < 256 || !(sampleRate > 0)) return out;
    // Ends at the floor of log2 of the size: 480 samples give 8 and n = 256, while 4800 give 12,
    // capped to 11 and n = 2048.
    int log2n = 0;
    while ((std::size_t{2} << log2n) <= samples.size()) ++log2n;
    const int n = 1 << std::min(log2n, 11);
    const auto power = powerSpectrum(samples, n);
    if (power.empty()) return out;
    const double binHz = sampleRate / n;
    const double scale = static_cast<double>(n / 2) * (n / 2);
    for (std::size_t b = 0; b < kBands.size(); ++b) {
        // At 48 kHz and n = 1024 a bin is 46.875 Hz wide, so 80–300 Hz covers bins 1 to 6. Bin 6
        // also opens the next band, so neighbours can share a bin.
        const auto first = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::floor(kBands[b].low / binHz)));
        const auto last = std::min<std::int64_t>(n / 2 - 1, static_cast<std::int64_t>(std::floor(kBands[b].high / binHz)));
        // A band wholly above half the sample rate has no bins and keeps its 0.
        if (last < first) continue;
        double sum = 0;
        for (auto k = first; k <= last; ++k) sum += power[static_cast<std::size_t>(k)];
        // A sine of amplitude 0.01 well inside the first band sums to about 0.0004 after scaling,
        // or −34 dB, and shows as 14/32, about 0.44.
        const double db = 10 * std::log10(std::max(sum / scale, 1e-12));
        out[b] = static_cast<float>(std::clamp((db - kBands[b].floor) / kRangeDb, 0.0, 1.0));
    }
    return out;
}

}  // namespace tavik::app::audio_analysis
