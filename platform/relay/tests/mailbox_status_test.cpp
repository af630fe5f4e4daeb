// The broadcast status (liveness, skew) and the shortcut mark.
#include "relay_fixture.h"

#include <fstream>

namespace tavik::platform {
namespace {

// Stores status records in a private container, as typed values or as raw JSON, and checks what
// the mailbox concludes when it reads them back. The base fixture installs a virtual clock and
// SetUp puts it at a fixed time, so heartbeat ages are exact and no test waits. Tests reuse one
// file name, so a later write replaces the earlier record.
class MailboxStatusTest : public RelayTest {
protected:
    void SetUp() override {
        RelayTest::SetUp();
        setNow(start);
    }
    BroadcastStatus status(double heartbeatAge, bool finished = false) {
        // The heartbeat lies heartbeatAge seconds before start, so a negative age puts it in the
        // future. The last field is the largest unsigned 64-bit value, which a double cannot hold,
        // so the equality check below passes only if integers survive JSON unrounded.
        return BroadcastStatus{start - 100, start - heartbeatAge, start + 2400, finished, 4321, 1080, 2340,
                               1080, 2340, {1, 6}, 1ull << 40, 18446744073709551615ull};
    }
};

TEST_F(MailboxStatusTest, BroadcastLivenessFollowsTheHeartbeat) {
    EXPECT_EQ(GroupMailbox::broadcastAlive(), std::nullopt);
    // Stopped is not the opposite of alive: with no status file both answers are negative.
    EXPECT_FALSE(GroupMailbox::broadcastStopped());
    const struct {
        double age;
        bool finished, alive, stopped;
    } cases[] = {
        {4.9, false, true, false},
        {5.0, false, false, true},
        {0, true, false, true},
        {-1.0, false, true, false},   // a second ahead: tolerated
        {-1.5, false, false, true},   // further ahead: stale, or a crash would keep it alive
    };
    for (const auto& c : cases) {
        GroupMailbox::writeJSON(status(c.age, c.finished), GroupMailbox::broadcastStatusName);
        EXPECT_EQ(GroupMailbox::broadcastAlive().has_value(), c.alive) << c.age;
        EXPECT_EQ(GroupMailbox::broadcastStopped(), c.stopped) << c.age;
    }
    GroupMailbox::writeJSON(status(1), GroupMailbox::broadcastStatusName);
    EXPECT_EQ(GroupMailbox::broadcastAlive(), status(1));
}

TEST_F(MailboxStatusTest, StatusFilesAreReadStrictly) {
    // The unchanged record is accepted first, so each rejection below comes from its single
    // alteration.
    auto json = status(1).toJson();
    const auto write = [&](const base::OrderedJson& j) {
        std::ofstream(root() / "broadcast-status.json", std::ios::trunc) << base::to_json_ordered(j).value();
    };
    write(json);
    ASSERT_TRUE(GroupMailbox::broadcastAlive());
    auto withoutPeak = json;
    withoutPeak.erase("peakAvailable");
    auto fractionalPid = json;
    fractionalPid["pid"] = 1.5;
    auto hugePid = json;
    // 1 << 40 is 1099511627776, too large for a 32-bit integer.
    hugePid["pid"] = 1ll << 40;
    auto numericFinished = json;
    numericFinished["finished"] = 0;
    auto negativePeak = json;
    negativePeak["peakFootprint"] = -1;
    auto integerHeartbeat = json;
    // The cast gives 1700000000, an age of zero, so the heartbeat is still fresh.
    integerHeartbeat["heartbeat"] = static_cast<std::int64_t>(start);
    for (const auto& bad : {withoutPeak, fractionalPid, hugePid, numericFinished, negativePeak}) {
        write(bad);
        EXPECT_EQ(GroupMailbox::broadcastAlive(), std::nullopt) << bad.dump();
        // An unreadable record counts as absent, not as a stopped broadcast.
        EXPECT_FALSE(GroupMailbox::broadcastStopped());
    }
    write(integerHeartbeat);  // doubles accept integers
    EXPECT_TRUE(GroupMailbox::broadcastAlive());
}

TEST_F(MailboxStatusTest, ShortcutMark) {
    EXPECT_FALSE(GroupMailbox::shortcutUsed());
    EXPECT_EQ(GroupMailbox::shortcutLastRun(), std::nullopt);
    // The clock stores whole milliseconds; 1.5 seconds is exactly 1500 of them, so the equality
    // below needs no tolerance.
    setNow(start + 1.5);
    GroupMailbox::markShortcutUsed();
    EXPECT_TRUE(GroupMailbox::shortcutUsed());
    EXPECT_EQ(GroupMailbox::shortcutLastRun(), start + 1.5);
    std::ofstream(root() / "shortcut-used.json", std::ios::trunc) << R"({"lastRunAt":"soon"})";
    EXPECT_FALSE(GroupMailbox::shortcutUsed());
    EXPECT_EQ(GroupMailbox::shortcutLastRun(), std::nullopt);
}

}  // namespace
}  // namespace tavik::platform
