// Level meter smoothing, random gains of the lively style and bar heights.
#include "platform/voice/voice_capsule_meter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace tavik::platform {
namespace {

// Turns audio levels into the smoothed heights of four bars. Each feed call is one animation
// frame: it picks a target per bar and moves the stored level a fraction of the way there, and
// listeningHeight maps that level to points without changing any state. The spectrum feed takes
// its targets from the bands, while the lively feed scales one overall level by random gains that
// are held for a few frames.
struct LivelyBar {
    double lowestGain;
    double rise;
    double fall;
};
constexpr std::array<LivelyBar, 4> livelyBars{{{0.3, 0.7, 0.3}, {0.4, 0.8, 0.38}, {0.45, 0.75, 0.26}, {0.35, 0.65, 0.34}}};
constexpr std::array<std::size_t, 4> spectrumBand{2, 0, 1, 3};
// Bars jump up faster than they sink: from 0 toward 1 the first frame reaches 0.75, while from 1
// toward 0 it still shows 0.6.
constexpr double spectrumRise = 0.75;
constexpr double spectrumFall = 0.4;
constexpr double idleGainLow = 0.04;
constexpr double idleGainHigh = 0.16;
constexpr int holdLow = 2;
constexpr int holdHigh = 5;
constexpr double spectrumSpan = 62.39999999999999;  // 52 × 1.7 − 26: full level reaches designSize.height

// NaN fails both comparisons and becomes 0. Let through, it would stick in levels_, since
// smoothing from NaN gives NaN again.
double clampUnit(double v) {
    if (v >= 1) return 1;
    if (v > 0) return v;
    return 0;  // negative and NaN
}

double smooth(double current, double target, double rise, double fall) {
    return current + (target - current) * (target > current ? rise : fall);
}

class TwisterRandom final : public MeterRandom {
public:
    explicit TwisterRandom(unsigned long long seed) : engine_(seed) {}
    double uniformReal(double low, double high) override {
        // The distribution excludes its upper end, so the range is widened by one representable
        // step to make high reachable; min then catches a result rounded past it.
        std::uniform_real_distribution<double> d(low, std::nextafter(high, std::numeric_limits<double>::infinity()));
        return std::min(d(engine_), high);
    }
    int uniformInt(int low, int high) override { return std::uniform_int_distribution<int>(low, high)(engine_); }

private:
    std::mt19937_64 engine_;
};

}  // namespace

std::shared_ptr<MeterRandom> makeMeterRandom() {
    std::random_device device;
    return makeMeterRandom((static_cast<unsigned long long>(device()) << 32) | device());
}

std::shared_ptr<MeterRandom> makeMeterRandom(unsigned long long seed) { return std::make_shared<TwisterRandom>(seed); }

// A null source is replaced here because feed dereferences random_ without checking.
VoiceCapsuleMeter::VoiceCapsuleMeter(Style style, std::shared_ptr<MeterRandom> random)
    : style_(style), random_(random ? std::move(random) : makeMeterRandom()) {}

// Zeroed holds make the next lively frame draw new gains at once, so the gains of 1 set here never
// scale a level.
void VoiceCapsuleMeter::reset() {
    levels_ = {};
    gains_ = {1, 1, 1, 1};
    holds_ = {};
    hadLoudness_ = false;
}

void VoiceCapsuleMeter::feed(std::span<const double> bands) {
    for (std::size_t i = 0; i < levels_.size(); ++i) {
        const std::size_t band = spectrumBand[i];
        const double target = band < bands.size() ? clampUnit(bands[band]) : 0.0;
        levels_[i] = smooth(levels_[i], target, spectrumRise, spectrumFall);
    }
}

void VoiceCapsuleMeter::feed(std::optional<double> level) {
    const bool loud = level.has_value();
    const double x = loud ? clampUnit(*level) : 0.0;
    // Gains drawn for silence are at most 0.16, so keeping them when a level appears would hold
    // the bars down for several frames; clearing the holds forces a draw from the right range now.
    if (loud != hadLoudness_) holds_ = {};
    hadLoudness_ = loud;
    for (std::size_t i = 0; i < levels_.size(); ++i) {
        const LivelyBar& bar = livelyBars[i];
        // A drawn hold of 2 counts down to 1 on the next frame and to 0 on the one after, where a
        // new gain is drawn, so a gain lasts as many frames as its hold.
        holds_[i] -= 1;
        if (holds_[i] <= 0) {
            gains_[i] = loud ? random_->uniformReal(bar.lowestGain, 1.0) : random_->uniformReal(idleGainLow, idleGainHigh);
            holds_[i] = random_->uniformInt(holdLow, holdHigh);
        }
        const double target = loud ? gains_[i] * x : gains_[i];
        levels_[i] = smooth(levels_[i], target, bar.rise, bar.fall);
    }
}

// At scale 1 the spectrum style runs from 26 to 88.4 points for every bar. The lively style runs
// from 0.45 to 1.7 times the bar's design height, 23.4 to 88.4 for the 52-point bar.
double VoiceCapsuleMeter::listeningHeight(int bar, double scale) const {
    if (bar < 0 || bar >= count) return 0;  // no such bar; never read past the table
    const double level = levels_[static_cast<std::size_t>(bar)];
    if (style_ == Style::spectrum) return scale * (std::pow(level, 1.25) * spectrumSpan + 26);
    return scale * designHeights[static_cast<std::size_t>(bar)] * (std::sqrt(level) * 1.25 + 0.45);
}

}  // namespace tavik::platform
