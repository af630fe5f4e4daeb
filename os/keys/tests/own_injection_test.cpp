#include "os/keys/fake_key_source.h"
#include "os/keys/own_injection.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavik::os::keys {
namespace {

constexpr std::uint32_t kControl = 37;  // X keycode of left Control
constexpr std::uint32_t kV = 55;        // X keycode of V

TEST(OwnInjection, EachAnnouncedKeyCoversOnePressAndOneRelease) {
    OwnInjection own;
    const std::uint32_t keys[] = {kControl, kV};
    own.expect(keys, 1000);
    // press Control, press V, release V, release Control
    EXPECT_TRUE(own.consume(kControl, 1001));
    EXPECT_TRUE(own.consume(kV, 1002));
    EXPECT_TRUE(own.consume(kV, 1003));
    EXPECT_TRUE(own.consume(kControl, 1004));
    // counted off: the user's next V is theirs
    EXPECT_FALSE(own.consume(kV, 1005));
    // a key never announced is never ours
    EXPECT_FALSE(own.consume(38, 1001));
}

TEST(OwnInjection, ForgetsWhatIsNotTypedWithinTheWindow) {
    OwnInjection own;
    const std::uint32_t keys[] = {kV};
    own.expect(keys, 1000);
    EXPECT_TRUE(own.consume(kV, 1000 + kOwnInjectionWindowMs));
    EXPECT_FALSE(own.consume(kV, 1001 + kOwnInjectionWindowMs));
    // a later announcement starts afresh, with nothing left over
    own.expect(keys, 5000);
    EXPECT_TRUE(own.consume(kV, 5001));
    EXPECT_TRUE(own.consume(kV, 5002));
    EXPECT_FALSE(own.consume(kV, 5003));
    // out-of-range keycodes are ignored
    const std::uint32_t odd[] = {9999};
    own.expect(odd, 6000);
    EXPECT_FALSE(own.consume(9999, 6001));
}

// A chord typed at SlowKeys' pace is held for a delay per key: its keys stay expected for that
// hold and the window after it, and a shorter announcement meanwhile does not cut it.
TEST(OwnInjection, AnnouncedKeysStayExpectedForTheirHold) {
    OwnInjection own;
    const std::uint32_t chord[] = {kControl, kV};
    own.expect(chord, 1000, 1200);
    EXPECT_TRUE(own.consume(kControl, 1000 + 600));
    const std::uint32_t other[] = {38};
    own.expect(other, 1700);
    EXPECT_TRUE(own.consume(kV, 2200 + kOwnInjectionWindowMs - 100));
    EXPECT_TRUE(own.consume(kV, 2200 + kOwnInjectionWindowMs));
    EXPECT_FALSE(own.consume(kControl, 2201 + kOwnInjectionWindowMs));
}

TEST(FakeKeySource, AnnouncedKeysPassWithoutReachingTheHandler) {
    FakeKeySource source;
    std::vector<KeyEvent> seen;
    ASSERT_TRUE(source.start({.event = [&](const KeyEvent& e) {
        seen.push_back(e);
        return true;
    }}).ok());
    const std::uint32_t keys[] = {kV};
    source.expectOwnInjection(keys);
    EXPECT_FALSE(source.send(KeyKind::keyDown, 9, 0x40000));  // macOS V
    EXPECT_FALSE(source.send(KeyKind::keyUp, 9, 0x40000));
    EXPECT_TRUE(source.send(KeyKind::keyDown, 9, 0x40000));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(source.answers()[0].handled);
    EXPECT_TRUE(source.answers()[2].handled);
}

}  // namespace
}  // namespace tavik::os::keys
