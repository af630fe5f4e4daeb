// The four-bar level meter of the voice capsule: fed once per animation frame, it smooths what it
// is fed with per-bar rise and fall rates and turns each bar's level into a height in points.
// It knows nothing of audio or time; the caller decides when and with what to feed it.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>

namespace tavik::platform {

// Random numbers for the lively style, injectable so tests can script them.
class MeterRandom {
public:
    virtual ~MeterRandom() = default;
    // Uniform in [low, high], both ends included.
    virtual double uniformReal(double low, double high) = 0;
    // Uniform whole number in [low, high], both ends included.
    virtual int uniformInt(int low, int high) = 0;
};

// A Mersenne Twister seeded from the system's entropy source (or a given seed).
std::shared_ptr<MeterRandom> makeMeterRandom();
std::shared_ptr<MeterRandom> makeMeterRandom(unsigned long long seed);

class VoiceCapsuleMeter {
public:
    enum class Style { lively, spectrum };

    static constexpr int count = 4;
    static constexpr std::array<double, 4> designHeights{36, 44, 52, 44};
    static constexpr std::array<int, 4> zOrder{0, 1, 3, 2};
    struct DesignSize {
        double width;
        double height;
    };
    static constexpr DesignSize designSize{95, 88.39999999999999};  // 52 × 1.7, the tallest bar at full level

    // Copies share the random source.
    explicit VoiceCapsuleMeter(Style style, std::shared_ptr<MeterRandom> random = makeMeterRandom());

    Style style() const { return style_; }
    const std::array<double, 4>& levels() const { return levels_; }

    void reset();
    // One spectrum frame: bar i follows band 2, 0, 1, 3; missing bands count as 0.
    void feed(std::span<const double> bands);
    // One lively frame with the overall level, or none when the caller has no level.
    void feed(std::optional<double> level);
    // Height in points of bar 0…3 while listening.
    double listeningHeight(int bar, double scale) const;

private:
    Style style_;
    std::shared_ptr<MeterRandom> random_;
    std::array<double, 4> levels_{};
    std::array<double, 4> gains_{1, 1, 1, 1};
    std::array<int, 4> holds_{};
    bool hadLoudness_ = false;
};

}  // namespace tavik::platform
