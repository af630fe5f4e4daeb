// Level meter: spectrum smoothing, lively gains under a scripted random source, bar heights.
#include "platform/voice/voice_capsule_meter.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace tavik::platform {
namespace {

// Returns low + fraction × (high − low) for scripted fractions (0 when the script is empty) and
// scripted whole numbers (low when empty); records every real draw's range.
class ScriptedRandom : public MeterRandom {
public:
    std::deque<double> fractions;
    std::deque<int> holds;
    std::vector<std::pair<double, double>> realDraws;

    double uniformReal(double low, double high) override {
        realDraws.emplace_back(low, high);
        double f = 0;
        if (!fractions.empty()) { f = fractions.front(); fractions.pop_front(); }
        return low + f * (high - low);
    }
    int uniformInt(int low, int) override {
        if (holds.empty()) return low;
        int h = holds.front();
        holds.pop_front();
        return h;
    }
};

using Levels = std::array<double, 4>;

TEST(VoiceCapsuleMeter, SpectrumSmoothing) {
    VoiceCapsuleMeter m(VoiceCapsuleMeter::Style::spectrum);
    const std::vector<double> full{1, 1, 1, 1};
    m.feed(full);
    EXPECT_EQ(m.levels(), (Levels{0.75, 0.75, 0.75, 0.75}));
    m.feed(full);
    EXPECT_EQ(m.levels(), (Levels{0.9375, 0.9375, 0.9375, 0.9375}));
}

TEST(VoiceCapsuleMeter, SpectrumBandMappingMissingAndOutOfRangeBands) {
    VoiceCapsuleMeter m(VoiceCapsuleMeter::Style::spectrum);
    m.feed(std::vector<double>{1, 1, 1, 1});
    m.feed(std::vector<double>{0.5, 0.2});  // bars 1 and 2 follow bands 0 and 1; bars 0 and 3 see 0
    const Levels l = m.levels();
    EXPECT_DOUBLE_EQ(l[0], 0.75 * 0.6);
    EXPECT_DOUBLE_EQ(l[1], 0.75 + (0.5 - 0.75) * 0.4);
    EXPECT_DOUBLE_EQ(l[2], 0.75 + (0.2 - 0.75) * 0.4);
    EXPECT_DOUBLE_EQ(l[3], 0.75 * 0.6);

    VoiceCapsuleMeter clamped(VoiceCapsuleMeter::Style::spectrum);
    clamped.feed(std::vector<double>{3, -0.5, 3, -0.5});  // bar i shows band 2, 0, 1, 3
    EXPECT_EQ(clamped.levels(), (Levels{0.75, 0.75, 0, 0}));
}

TEST(VoiceCapsuleMeter, SpectrumHeights) {
    VoiceCapsuleMeter m(VoiceCapsuleMeter::Style::spectrum);
    for (int bar = 0; bar < 4; ++bar) EXPECT_EQ(m.listeningHeight(bar, 2), 52);
    for (int i = 0; i < 60; ++i) m.feed(std::vector<double>{1, 1, 1, 1});
    ASSERT_EQ(m.levels(), (Levels{1, 1, 1, 1}));
    for (int bar = 0; bar < 4; ++bar) {
        EXPECT_EQ(m.listeningHeight(bar, 1), 88.39999999999999);
        EXPECT_EQ(m.listeningHeight(bar, 1), VoiceCapsuleMeter::designSize.height);
    }
}

TEST(VoiceCapsuleMeter, LivelyHeightsAtRest) {
    const VoiceCapsuleMeter m(VoiceCapsuleMeter::Style::lively);
    EXPECT_DOUBLE_EQ(m.listeningHeight(0, 1), 16.2);
    EXPECT_DOUBLE_EQ(m.listeningHeight(2, 2), 52 * 0.45 * 2);
}

TEST(VoiceCapsuleMeter, LivelyIdleStaysLowThenLevelRedrawsEveryGain) {
    auto random = std::make_shared<ScriptedRandom>();
    VoiceCapsuleMeter m(VoiceCapsuleMeter::Style::lively, random);
    for (int i = 0; i < 20; ++i) {
        random->fractions.push_back((i % 5) / 4.0);  // gains over the whole idle range
        m.feed(std::nullopt);
        for (double l : m.levels()) {
            EXPECT_GE(l, 0);
            EXPECT_LE(l, 0.16);
        }
    }
    for (auto [low, high] : random->realDraws) {
        EXPECT_EQ(low, 0.04);
        EXPECT_EQ(high, 0.16);
    }

    random->realDraws.clear();
    random->fractions.clear();     // loud gains at each bar's lowest
    random->holds = {5, 5, 5, 5};  // so that the next feeds keep them
    m.feed(1.0);
    ASSERT_EQ(random->realDraws.size(), 4u);
    const double lowest[4] = {0.3, 0.4, 0.45, 0.35};
    for (int bar = 0; bar < 4; ++bar) {
        EXPECT_EQ(random->realDraws[bar].first, lowest[bar]);
        EXPECT_EQ(random->realDraws[bar].second, 1.0);
    }
    // With the smallest gains and level 1 every bar heads for its lowest gain.
    for (int i = 0; i < 3; ++i) m.feed(1.0);
    EXPECT_EQ(random->realDraws.size(), 4u);
    for (int bar = 0; bar < 4; ++bar) {
        EXPECT_GT(m.levels()[bar], 0.16);
        EXPECT_LE(m.levels()[bar], lowest[bar]);
    }
}

TEST(VoiceCapsuleMeter, LivelyGainLastsItsHoldAndFollowsTheLevel) {
    auto random = std::make_shared<ScriptedRandom>();
    VoiceCapsuleMeter m(VoiceCapsuleMeter::Style::lively, random);
    random->holds = {2, 3, 4, 5};
    random->fractions = {1, 1, 1, 1};  // gain 1 for every bar
    m.feed(0.5);
    // Target gain × level = 0.5, reached with each bar's rise coefficient.
    const Levels first = m.levels();
    EXPECT_DOUBLE_EQ(first[0], 0.5 * 0.7);
    EXPECT_DOUBLE_EQ(first[1], 0.5 * 0.8);
    EXPECT_DOUBLE_EQ(first[2], 0.5 * 0.75);
    EXPECT_DOUBLE_EQ(first[3], 0.5 * 0.65);

    // Bar k keeps its gain for 2 + k feeds counting the one that drew it.
    std::vector<std::size_t> drawsAfter;
    for (int feed = 2; feed <= 6; ++feed) {
        m.feed(0.5);
        drawsAfter.push_back(random->realDraws.size());
    }
    EXPECT_EQ(drawsAfter, (std::vector<std::size_t>{4, 5, 6, 8, 10}));

    // Losing the level resets every hold at once.
    random->realDraws.clear();
    m.feed(std::nullopt);
    EXPECT_EQ(random->realDraws.size(), 4u);
}

TEST(VoiceCapsuleMeter, ResetKeepsStyleAndRestartsGains) {
    auto random = std::make_shared<ScriptedRandom>();
    VoiceCapsuleMeter m(VoiceCapsuleMeter::Style::lively, random);
    random->holds = {5, 5, 5, 5};
    m.feed(1.0);
    m.reset();
    EXPECT_EQ(m.style(), VoiceCapsuleMeter::Style::lively);
    EXPECT_EQ(m.levels(), (Levels{0, 0, 0, 0}));
    random->realDraws.clear();
    m.feed(1.0);  // holds are 0 again: every bar draws
    EXPECT_EQ(random->realDraws.size(), 4u);
}

TEST(VoiceCapsuleMeter, DefaultRandomStaysInRange) {
    VoiceCapsuleMeter m(VoiceCapsuleMeter::Style::lively, makeMeterRandom(42));
    for (int i = 0; i < 200; ++i) {
        m.feed(i % 50 < 25 ? std::optional<double>(1.7) : std::nullopt);
        for (double l : m.levels()) {
            EXPECT_GE(l, 0);
            EXPECT_LE(l, 1);
        }
    }
}

}  // namespace
}  // namespace tavik::platform
