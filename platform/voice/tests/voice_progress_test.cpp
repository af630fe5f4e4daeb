// Progress curve, latency estimate and the segment switch, checked against worked examples.
#include "platform/voice/voice_latency_estimate.h"
#include "platform/voice/voice_progress.h"
#include "platform/voice/voice_segment_switch.h"

#include "os/defaults/defaults.h"
#include "testing/temp_container.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>

namespace tavik::platform {
namespace {

// Pins the numbers of a progress curve that creeps toward 0.9 while waiting and fills to 1 within
// 0.24 s of finishing, then those of a latency estimate learned from recent measurements, and a
// boolean switch. Times are plain seconds passed in by the tests, so no clock is involved. The
// switch is read first through an in-memory reader and then through the real defaults file in a
// temporary container.
TEST(VoiceProgress, EstimateHasAFloor) {
    for (double estimate : {0.0, -1.0, std::nan("")}) {
        EXPECT_EQ(VoiceProgress(10, estimate).estimate, 0.3) << estimate;
    }
    EXPECT_EQ(VoiceProgress(10, 2).estimate, 2);
    EXPECT_FALSE(VoiceProgress(10, 2).finishedAt);
}

TEST(VoiceProgress, WaitingCurve) {
    const VoiceProgress p(100, 2);
    EXPECT_EQ(p.value(99), 0);
    EXPECT_EQ(p.value(100), 0);
    // Two seconds into an estimate of 2 s the exponent is −2.2, so the value is 0.9 (1 − e^(−2.2))
    // ≈ 0.8003.
    EXPECT_NEAR(p.value(102), 0.8003, 0.00005);
    EXPECT_LT(p.value(120), 0.9);
    EXPECT_FALSE(p.isFull(120));
}

// A finish before the start is moved up to the start, 90 becoming 100, and a repeated finish must
// not restart the fill, so 101 survives the later 105.
TEST(VoiceProgress, FinishKeepsTheFirstTimeAndNeverPrecedesStart) {
    VoiceProgress early(100, 2);
    early.finish(90);
    EXPECT_EQ(early.finishedAt, 100);
    VoiceProgress twice(100, 2);
    twice.finish(101);
    twice.finish(105);
    EXPECT_EQ(twice.finishedAt, 101);
}

TEST(VoiceProgress, FillsToOneAfterFinishing) {
    // Finish where the waiting value is one half: 0.9 (1 − e^(−2.2 e / 1)) = 0.5.
    const double start = 0;
    // Solving for e with an estimate of 1 gives e^(−2.2 f) = 4/9, so f = ln(9/4) / 2.2 ≈ 0.369 s.
    const double f = std::log(2.25) / 2.2;
    VoiceProgress p(start, 1);
    p.finish(f);
    ASSERT_NEAR(p.value(f), 0.5, 1e-12);
    // Halfway through the 0.24 s fill the gap to 1 has shrunk to (1/2)^3 of its size: 1 − 0.5 ×
    // 0.125 = 0.9375.
    EXPECT_NEAR(p.value(f + 0.12), 0.9375, 1e-12);
    EXPECT_NEAR(p.value(f - 1), 0.5, 1e-12);  // before finishing it holds the finishing value
    EXPECT_DOUBLE_EQ(p.value(f + 0.24), 1);
    EXPECT_DOUBLE_EQ(p.value(f + 10), 1);

    VoiceProgress at1(1, 2);  // times whose differences are exact in binary
    at1.finish(2);
    EXPECT_FALSE(at1.isFull(2.2399));
    EXPECT_TRUE(at1.isFull(2.25));
    // Subtracting a zero finishing time leaves 0.24 unrounded, so this pair shows that the bound
    // itself already counts as full.
    VoiceProgress at0(0, 2);
    at0.finish(0);
    EXPECT_FALSE(at0.isFull(0.2399));
    EXPECT_TRUE(at0.isFull(0.24));
}

TEST(VoiceLatencyEstimate, EstimateExamples) {
    // Each second of clip adds 0.06 s to the base: 1 + 10 × 0.06 = 1.6. The next line shows the
    // floor of 0.4 for a base of 0.1.
    EXPECT_DOUBLE_EQ(VoiceLatencyEstimate(1).estimate(10), 1.6);
    EXPECT_EQ(VoiceLatencyEstimate(0.1).estimate(0), 0.4);
    EXPECT_DOUBLE_EQ(VoiceLatencyEstimate(1).estimate(-5), 1.0);  // a negative clip counts as none

    VoiceLatencyEstimate e(5);
    e.residuals = {1, 2, 4};
    EXPECT_DOUBLE_EQ(e.estimate(10), 0.6 + 7.0 / 3);  // mean of residuals replaces the initial base
}

TEST(VoiceLatencyEstimate, RecordClampsAndKeepsTheNewestSix) {
    VoiceLatencyEstimate e(1);
    // The latency is capped at 12 before the clip's share is taken off: 12 − 5 × 0.06 = 11.7.
    // Capping afterwards would give 12.
    e.record(20, 5);
    ASSERT_EQ(e.residuals.size(), 1u);
    EXPECT_DOUBLE_EQ(e.residuals[0], 11.7);
    // 0.2 − 30 × 0.06 is negative, so the residual is raised to its floor of 0.1.
    e.record(0.2, 30);
    EXPECT_EQ(e.residuals.back(), 0.1);
    e.record(2, -1);  // negative clip: the measured latency is kept whole
    EXPECT_EQ(e.residuals.back(), 2);
    // One stored NaN would turn the mean, and so each later estimate, into NaN; the sample is
    // dropped and the size stays 3.
    e.record(std::numeric_limits<double>::quiet_NaN(), 1);
    EXPECT_EQ(e.residuals.size(), 3u);

    VoiceLatencyEstimate seven(1);
    for (int i = 1; i <= 7; ++i) seven.record(i, 0);
    EXPECT_EQ(seven.residuals, (std::vector<double>{2, 3, 4, 5, 6, 7}));
}

TEST(VoiceLatencyEstimate, JsonRoundTripAndStrictDecoding) {
    VoiceLatencyEstimate e(1.5);
    e.residuals = {0.25, 3};
    EXPECT_EQ(e.toJson(), R"({"residuals":[0.25,3.0],"initialBase":1.5})");
    EXPECT_EQ(VoiceLatencyEstimate::fromJson(e.toJson()), e);
    // Key order, unknown keys and whole numbers are all tolerated; the strictness below concerns
    // missing, repeated and wrongly typed keys.
    EXPECT_EQ(VoiceLatencyEstimate::fromJson(R"({"initialBase":2,"residuals":[1],"other":true})"),
              [] { VoiceLatencyEstimate v(2); v.residuals = {1}; return v; }());

    for (const char* bad : {
             R"({"residuals":[]})",
             R"({"initialBase":1})",
             R"({"residuals":[1,"2"],"initialBase":1})",
             R"({"residuals":{},"initialBase":1})",
             R"({"residuals":[],"initialBase":"1"})",
             R"({"residuals":[],"initialBase":1,"initialBase":2})",
             R"([1,2])",
             R"({"residuals":[],"initialBase":1)",
             "",
         }) {
        EXPECT_FALSE(VoiceLatencyEstimate::fromJson(bad)) << bad;
    }
    // The text is balanced and the extra key would otherwise be ignored, so the nesting depth
    // alone must cause the refusal, without exhausting the stack.
    const std::string deep = R"({"residuals":[],"initialBase":1,"x":)" + std::string(50'000, '[') +
                             std::string(50'000, ']') + "}";
    EXPECT_FALSE(VoiceLatencyEstimate::fromJson(deep));
}

class MapDefaults : public BoolDefaultsReader {
public:
    // The transparent comparator lets find take the string_view directly, without building a
    // std::string.
    std::map<std::string, bool, std::less<>> values;
    std::optional<bool> boolValue(std::string_view key) const override {
        const auto it = values.find(key);
        return it == values.end() ? std::nullopt : std::optional<bool>(it->second);
    }
};

TEST(VoiceSegmentSwitch, ReadsTheKeyEveryTime) {
    MapDefaults defaults;
    EXPECT_FALSE(VoiceSegmentSwitch::enabled(defaults));
    defaults.values["voiceSegmentedASR"] = true;
    EXPECT_TRUE(VoiceSegmentSwitch::enabled(defaults));
    defaults.values["voiceSegmentedASR"] = false;
    EXPECT_FALSE(VoiceSegmentSwitch::enabled(defaults));
}

TEST(VoiceSegmentSwitch, ReadsTheStandardDefaultsFile) {
    tavik::testing::TempContainer temp;
    const auto file = temp.config_home() / "tavik" / "app.tavik.keyboard.json";
    EXPECT_FALSE(VoiceSegmentSwitch::enabled());  // no file yet
    std::filesystem::create_directories(file.parent_path());
    // Nothing but a JSON true turns the switch on; 1 and "true" are not converted, and unreadable
    // text counts as off.
    const std::pair<std::string, bool> cases[] = {
        {R"({"voiceSegmentedASR":true})", true},
        {R"({"voiceSegmentedASR":false})", false},
        {R"({"voiceSegmentedASR":1})", false},
        {R"({"voiceSegmentedASR":"true"})", false},
        {R"({"other":true})", false},
        {"not json", false},
    };
    for (const auto& [contents, on] : cases) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the switch reads the file.
        std::ofstream(file, std::ios::trunc) << contents;
        EXPECT_EQ(VoiceSegmentSwitch::enabled(), on) << contents;
    }
    // Written through the domain, read by a reader made before the write.
    const DefaultsBoolReader reader;
    ASSERT_TRUE(os::defaults::open_standard_domain()->set("voiceSegmentedASR", true).ok());
    EXPECT_TRUE(VoiceSegmentSwitch::enabled(reader));
}

}  // namespace
}  // namespace tavik::platform
