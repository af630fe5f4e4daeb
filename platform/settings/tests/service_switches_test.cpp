// Service switches read by the Boolean rule, removal on none, the local switch that can only turn
// the decoder off, and the remembered mode.
#include "platform/settings/remembered_mode.h"
#include "platform/settings/service_switches.h"
#include "platform/settings/tavik_settings.h"

#include "testing/temp_container.h"

#include <gtest/gtest.h>

namespace tavik::platform {
namespace {

using os::defaults::Value;

// Exercises the service switches and the remembered mode against stored values. The switch tests
// go through TavikSettings::store(), which resolves the suite from the container unless a test
// installs a store of its own; TearDown takes such a store out again. Values are recorded or put
// raw, then read back through the switches. The mode test keeps its values in a separate in-memory
// domain.
class ServiceSwitchesTest : public tavik::testing::TempContainerTest {
protected:
    void TearDown() override { TavikSettings::setStoreForTesting(std::nullopt); }
    // Dereferences store(), so it must not be called while an unavailable suite is installed.
    void put(std::string_view key, Value v) { ASSERT_TRUE(TavikSettings::store()->set(key, std::move(v)).ok()); }
};

TEST_F(ServiceSwitchesTest, FreshSuiteHasEverythingOn) {
    EXPECT_TRUE(HostReturnSwitch::enabled());
    EXPECT_TRUE(ShadowDecoderSwitch::local());
    EXPECT_TRUE(ShadowDecoderSwitch::remote());
    EXPECT_TRUE(ShadowDecoderSwitch::enabled());
    // An unavailable suite has to give the same answers as an empty one.
    TavikSettings::setStoreForTesting(std::shared_ptr<os::defaults::Defaults>());
    EXPECT_TRUE(HostReturnSwitch::enabled());
    EXPECT_TRUE(ShadowDecoderSwitch::enabled());
    HostReturnSwitch::record(false);  // unavailable: nothing happens
}

TEST_F(ServiceSwitchesTest, RecordingNoneRemovesTheKey) {
    HostReturnSwitch::record(false);
    EXPECT_FALSE(HostReturnSwitch::enabled());
    HostReturnSwitch::record(std::nullopt);
    EXPECT_TRUE(HostReturnSwitch::enabled());
    // enabled() alone could not tell a removed key from a stored true, so the raw object is
    // checked too.
    EXPECT_EQ(TavikSettings::store()->object(HostReturnSwitch::key), std::nullopt);

    ShadowDecoderSwitch::record(false);
    EXPECT_FALSE(ShadowDecoderSwitch::remote());
    ShadowDecoderSwitch::record(std::nullopt);
    EXPECT_EQ(TavikSettings::store()->object(ShadowDecoderSwitch::remoteKey), std::nullopt);
}

TEST_F(ServiceSwitchesTest, LocalSwitchCanOnlyTurnTheDecoderOff) {
    // The local side is a raw Value so that a row can store a wrong type: the string "off" is no
    // Boolean, reads as true and leaves the decoder on.
    struct Case { std::optional<Value> local; std::optional<bool> remote; bool enabled; };
    const Case cases[] = {
        {Value(false), true, false},
        {Value(true), false, false},
        {Value(std::string("off")), std::nullopt, true},
        {std::nullopt, false, false},
        {Value(true), true, true},
    };
    for (const auto& c : cases) {
        // All rows share one suite, so a row without a local value must remove what an earlier row
        // stored.
        if (c.local) put(ShadowDecoderSwitch::localKey, *c.local);
        else ASSERT_TRUE(TavikSettings::store()->remove(ShadowDecoderSwitch::localKey).ok());
        ShadowDecoderSwitch::record(c.remote);
        EXPECT_EQ(ShadowDecoderSwitch::enabled(), c.enabled);
    }
}

enum class RecordMode { hold, toggle };

TEST_F(ServiceSwitchesTest, RememberedModeRestoresAndSaves) {
    auto domain = std::make_shared<os::defaults::MemoryDefaults>();
    std::vector<std::optional<std::string>> restored;
    auto restore = [&](const std::optional<std::string>& text) {
        restored.push_back(text);
        // An empty optional never equals "toggle", so a missing text restores hold.
        return text == "toggle" ? RecordMode::toggle : RecordMode::hold;
    };
    auto raw = [](const RecordMode& m) { return std::string(m == RecordMode::toggle ? "toggle" : "hold"); };

    ASSERT_TRUE(domain->set("mac.recordMode", std::int64_t{1}).ok());  // not a string: restores from none
    auto first = RememberedMode<RecordMode>::defaults(domain, "mac.recordMode", restore, raw);
    EXPECT_EQ(first.current(), RecordMode::hold);
    // The stored number 1 reaches the callback as none, and the callback has run exactly once.
    EXPECT_EQ(restored, (std::vector<std::optional<std::string>>{std::nullopt}));

    first.userChose(RecordMode::toggle);
    // userChose saves the mode but leaves the current one alone; only the second object, built
    // from the same key, starts in toggle.
    EXPECT_EQ(first.current(), RecordMode::hold);
    auto second = RememberedMode<RecordMode>::defaults(domain, "mac.recordMode", restore, raw);
    EXPECT_EQ(second.current(), RecordMode::toggle);

    // userSwitched does both at once: the current mode changes and "hold" is stored.
    second.userSwitched(RecordMode::hold);
    EXPECT_EQ(second.current(), RecordMode::hold);
    EXPECT_EQ(domain->string("mac.recordMode"), "hold");
}

}  // namespace
}  // namespace tavik::platform
