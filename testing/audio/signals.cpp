// Test signals.
#include "testing/audio/signals.h"

#include <cmath>
#include <cstddef>

namespace tavik::testing {

// The clip lasts about 21.7 s, and each length is cut down to whole samples.
std::vector<float> voiceLikeClip(double rate) {
    std::vector<float> out;
    auto silence = [&](double s) { out.insert(out.end(), static_cast<std::size_t>(s * rate), 0.0f); };
    auto voiced = [&](double s) {
        const auto n = static_cast<std::size_t>(s * rate);
        for (std::size_t i = 0; i < n; ++i) {
            // Time restarts at 0 in every voiced stretch, so each begins with the same waveform.
            const double t = static_cast<double>(i) / rate;
            // The envelope swings between 0.2 and 1.0, so the sum below stays within 0.23 of zero.
            const double envelope = 0.6 + 0.4 * std::sin(2 * M_PI * 4 * t);
            out.push_back(static_cast<float>(envelope * (0.15 * std::sin(2 * M_PI * 220 * t) +
                                                         0.08 * std::sin(2 * M_PI * 660 * t))));
        }
    };
    silence(0.5);
    voiced(9);
    silence(0.6);
    voiced(9);
    silence(0.6);
    voiced(2);
    return out;
}

}  // namespace tavik::testing
