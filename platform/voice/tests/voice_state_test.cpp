// The voice state and voice host hand-off files: every key written in field order, strict
// reading, and the host record's freshness bound.
#include "platform/voice/voice_state.h"

#include "os/dispatch/manual_executor.h"
#include "os/files/files.h"
#include "platform/voice/voice_files.h"
#include "testing/temp_container.h"

#include <gtest/gtest.h>

namespace tavik::platform {
namespace {

// Checks two JSON hand-off files in a temporary container by writing them through the code or as
// raw text and reading them back. The fixture replaces the clock shared through VoiceFiles with
// its own manual one, so time stamps are exact, and TearDown must clear that pointer before the
// clock member is destroyed. The off-state text serves both as expected output and as the base
// from which damaged variants are cut.
class VoiceStateTest : public tavik::testing::TempContainerTest {
protected:
    void SetUp() override { VoiceFiles::setClockForTesting(&clock_); }
    void TearDown() override { VoiceFiles::setClockForTesting(nullptr); }
    // ASSERT_TRUE returns from this helper alone; after a failed write the calling test still runs
    // on, already marked as failed.
    void put(std::string_view name, const std::string& text) {
        ASSERT_TRUE(os::files::write_atomically(temp_.container() / name, text));
    }
    os::dispatch::ManualExecutor clock_;  // 1700000000 s
};

const char* const kOffJson =
    R"({"phase":"off","reason":"","heartbeat":0.0,"clipName":"","startedAt":0.0,"recordingSince":0.0,)"
    R"("recordingClip":"","stopClip":"","duration":0.0,"lastActiveAt":0.0,"idleEndsAt":0.0,"micOpen":false})";

TEST_F(VoiceStateTest, OffWritesAllTwelveKeysInFieldOrder) {
    EXPECT_EQ(base::to_json_ordered(VoiceState::off().toJson()).value(), kOffJson);
    put(VoiceState::fileName, kOffJson);
    EXPECT_EQ(VoiceState::read(), VoiceState::off());
}

TEST_F(VoiceStateTest, ReadsPhasesAndRefusesIncompleteFiles) {
    struct Case {
        std::string json;
        bool reads;
        bool running;
        bool stoppedByUser;
    };
    // Fills the remaining fields with valid values, so that phase and reason alone decide the
    // outcome of each case.
    auto with = [](const std::string& phase, const std::string& reason) {
        VoiceState s("x", "", 1, "c", 2, 3, 4);
        s.phase = phase;
        s.reason = reason;
        return base::to_json_ordered(s.toJson()).value();
    };
    std::string noMic = kOffJson;
    // The 16 characters include the leading comma, so what remains is well-formed JSON and the
    // refusal is due to the missing key, not to syntax.
    noMic.replace(noMic.find(",\"micOpen\":false"), 16, "");
    std::string wrongType = kOffJson;
    wrongType.replace(wrongType.find("\"micOpen\":false"), 15, "\"micOpen\":0");
    std::string integers = kOffJson;
    integers.replace(integers.find("\"heartbeat\":0.0"), 15, "\"heartbeat\":5");
    // An invalid phase counts as stopped by the user when the reason is the manual-end text; the
    // same phase with the timeout text does not.
    const Case cases[] = {
        {with("invalid", "手动结束"), true, false, true},
        {with("invalid", "超时"), true, false, false},
        {with("running", ""), true, true, false},
        {noMic, false, false, false},
        {wrongType, false, false, false},
        {integers, true, false, false},  // a whole number is a number
        {"{}", false, false, false},
        {"not json", false, false, false},
    };
    for (const auto& c : cases) {
        put(VoiceState::fileName, c.json);
        auto s = VoiceState::read();
        ASSERT_EQ(s.has_value(), c.reads) << c.json;
        if (!s) continue;
        EXPECT_EQ(s->running(), c.running) << c.json;
        EXPECT_EQ(s->stoppedByUser(), c.stoppedByUser) << c.json;
    }
}

TEST_F(VoiceStateTest, HostWithoutBundleLeavesTheKeyOutAndReadsBackFresh) {
    VoiceHost::write(std::nullopt, "来自备忘录");
    EXPECT_EQ(os::files::read_file(temp_.container() / VoiceHost::fileName).value(),
              R"({"note":"来自备忘录","at":1700000000.0})");
    // The bound is inclusive: a record stamped 1700000000 is returned for that same second and
    // refused for one second later.
    auto host = VoiceHost::read(1700000000.0);  // written exactly then: returned
    ASSERT_TRUE(host);
    EXPECT_EQ(*host, (VoiceHost{std::nullopt, "来自备忘录", 1700000000.0}));
    EXPECT_FALSE(VoiceHost::read(1700000001.0));

    VoiceHost::write(std::string("org.example.notes"), "");
    EXPECT_EQ(VoiceHost::read(0)->bundle, "org.example.notes");
    // A null bundle reads the same as an absent one, whereas the note is required, as the record
    // without it shows below.
    put(VoiceHost::fileName, R"({"bundle":null,"note":"n","at":5})");
    EXPECT_EQ(VoiceHost::read(0), (VoiceHost{std::nullopt, "n", 5}));
    put(VoiceHost::fileName, R"({"bundle":"b","at":5})");
    EXPECT_FALSE(VoiceHost::read(0));
}

// With no container the write must pass quietly, and both reads give nothing rather than an error.
TEST_F(VoiceStateTest, NothingWithoutAContainer) {
    temp_.set_env("TAVIK_GROUP_CONTAINER", "");
    VoiceHost::write(std::nullopt, "x");
    EXPECT_FALSE(VoiceHost::read(0));
    EXPECT_FALSE(VoiceState::read());
}

}  // namespace
}  // namespace tavik::platform
