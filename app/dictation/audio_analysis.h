// The loudness level and the four band levels the level meter and the capsule show, computed per
// capture buffer on the capture thread.
#pragma once

#include <span>
#include <vector>

namespace tavik::app::audio_analysis {

// RMS of the samples mapped so that −55 dBFS and below give 0 and −10 dBFS and above give 1;
// 0 for no samples.
float level(std::span<const float> samples);

// Four band levels (80–300, 300–1000, 1000–3000, 3000–8000 Hz), each 0…1 over a 32 dB range
// above its floor, from a Hann-windowed FFT of the first n = 256, 512, 1024 or 2048 samples (the
// largest power of two that fits, at most 2048). [0, 0, 0, 0] for fewer than 256 samples or a
// rate of 0 or less.
std::vector<float> bands(std::span<const float> samples, double sampleRate);

// The squared magnitudes the bands sum: entry k (1 ≤ k < n/2) is 4·|X_k|², X the discrete Fourier
// transform of the windowed first n samples. n must be 256, 512, 1024 or 2048. Exposed for tests.
std::vector<double> powerSpectrum(std::span<const float> samples, int n);

// The window the bands use: 0.8165·(1 − cos(2πi/n)).
double window(int i, int n);

}  // namespace tavik::app::audio_analysis
