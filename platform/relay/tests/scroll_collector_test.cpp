// The scroll collector's joins, gaps and budget, and the collect status file.
#include "platform/relay/scroll_collector.h"

#include "relay_fixture.h"

#include <fstream>

namespace tavik::platform {
namespace {

using Kind = ScrollCollector::Outcome::Kind;
using Outcome = ScrollCollector::Outcome;
using Side = SegmentSnapshot::Side;
using Comparison = ScrollCollector::Comparison;

// Identifiers count from s-0. Author and side stay empty, so these screens can be matched by their
// text alone.
std::vector<SegmentSnapshot> screen(std::initializer_list<std::string> texts) {
    std::vector<SegmentSnapshot> out;
    for (const auto& t : texts) out.push_back({"s-" + std::to_string(out.size()), "s", t, std::nullopt, std::nullopt, std::nullopt});
    return out;
}

std::vector<std::string> texts(const ScrollCollector& c) {
    std::vector<std::string> out;
    // Gaps appear as a visible marker, so a comparison also checks where they sit.
    for (const auto& e : c.entries) out.push_back(e.isGap ? "<gap>" : e.text);
    return out;
}

// Messages whose keys are long enough to align on their own.
const std::string A = "第一条消息说了些什么", B = "第二条消息回答了一句", C = "第三条消息又问了一下",
                  D = "第四条消息最后说再见", Z = "第零条消息在最上面的";

TEST(ScrollCollectorTest, StartsAndIgnoresBlankOrRepeatedScreens) {
    ScrollCollector c;
    // A screen with nothing but blanks does not start the transcript, so the next screen still
    // counts as the first.
    EXPECT_EQ(c.add(screen({" ", "\n"})), (Outcome{Kind::unchanged, 0}));
    EXPECT_EQ(c.add(screen({"一二三四", " 一二三四五 ", "一二三四五六"})), (Outcome{Kind::started, 0}));
    // Outer blanks are trimmed before counting: 4 + 5 + 6 = 15.
    EXPECT_EQ(c.characters, 15);
    EXPECT_EQ(texts(c), (std::vector<std::string>{"一二三四", "一二三四五", "一二三四五六"}));
    EXPECT_EQ(c.add(screen({"一二三四", "一二三四五", "一二三四五六"})), (Outcome{Kind::unchanged, 0}));
    // Up is the direction before any join has set one. It decides on which side an unrelated
    // screen is placed.
    EXPECT_EQ(c.direction, ScrollCollector::Direction::up);
}

TEST(ScrollCollectorTest, JoinsBelowAndAbove) {
    ScrollCollector c;
    c.add(screen({A, B, C}));
    // B and C align with the end of the transcript, so only D is added and the direction turns
    // down.
    EXPECT_EQ(c.add(screen({B, C, D})), (Outcome{Kind::joined, 1}));
    EXPECT_EQ(c.direction, ScrollCollector::Direction::down);
    // Here the overlap is at the start, so Z goes in front and the direction turns back up.
    EXPECT_EQ(c.add(screen({Z, A, B})), (Outcome{Kind::joined, 1}));
    EXPECT_EQ(c.direction, ScrollCollector::Direction::up);
    EXPECT_EQ(texts(c), (std::vector<std::string>{Z, A, B, C, D}));
    // Five messages of 10 characters each: shared messages are counted once.
    EXPECT_EQ(c.characters, 50);
}

TEST(ScrollCollectorTest, AFullerTextReplacesTheHalfOneAtTheEdge) {
    // The half text has 11 characters and the whole one 17, so replacing one by the other adds 6.
    const std::string half = "这句话被屏幕切掉了一半", whole = "这句话被屏幕切掉了一半，现在看全了";
    ScrollCollector c;
    c.add(screen({A, B, half}));
    const auto before = c.characters;
    // B matches exactly and anchors the alignment, which lets the cut message at the edge be taken
    // for the fuller one. Only D counts as new, although the character count grows by 6 + 10.
    EXPECT_EQ(c.add(screen({B, whole, D})), (Outcome{Kind::joined, 1}));
    EXPECT_EQ(texts(c), (std::vector<std::string>{A, B, whole, D}));
    EXPECT_EQ(c.characters, before + 6 + 10);

    ScrollCollector alone;  // the half sentence alone is one partial pair: no alignment
    alone.add(screen({A, B, half}));
    EXPECT_EQ(alone.add(screen({whole})), (Outcome{Kind::gap, 1}));
    // The direction is still up, so the unmatched screen is placed above the old text with the gap
    // between them.
    EXPECT_EQ(texts(alone), (std::vector<std::string>{whole, "<gap>", A, B, half}));
}

TEST(ScrollCollectorTest, ASingleSharedMessageNeedsEightCharacters) {
    const struct {
        // The two shared messages have 7 and 8 characters, one on each side of the limit. A and D
        // differ, so the shared message is the only possible match.
        std::string shared;
        Kind kind;
    } cases[] = {{"七个字的消息啊", Kind::gap}, {"八个字的消息啊呀", Kind::joined}};
    for (const auto& c : cases) {
        ScrollCollector collector;
        collector.add(screen({A, c.shared}));
        EXPECT_EQ(collector.add(screen({c.shared, D})).kind, c.kind) << c.shared;
    }
}

TEST(ScrollCollectorTest, NoOverlapLeavesAGapThatSnapshotsMark) {
    ScrollCollector c;
    c.add(screen({A, B}));
    c.add(screen({B, C}));  // direction down
    // The earlier join set the direction to down, so both new messages follow the gap at the end.
    EXPECT_EQ(c.add(screen({"完全不相干的一条新消息", "另一条也毫不相干的"})), (Outcome{Kind::gap, 2}));
    const auto snaps = c.snapshots("col");
    // The transcript has six entries, but the gap does not become a snapshot. It takes no number
    // either: the message after it is col-3 and carries the mark, and the one after that does not.
    ASSERT_EQ(snaps.size(), 5u);
    EXPECT_EQ(snaps[3].segmentId, "col-3");
    EXPECT_EQ(snaps[3].missingBefore, true);
    EXPECT_EQ(snaps[4].missingBefore, std::nullopt);
    EXPECT_EQ(snaps[2].missingBefore, std::nullopt);

    ScrollCollector marks;
    // Entries are set directly to put a gap first. A gap with no message before it leaves no mark
    // on the first snapshot, while the later gap marks M3.
    marks.entries = {ScrollCollector::Entry::gap(), ScrollCollector::Entry::message("M1", Side::other, "小王"),
                     ScrollCollector::Entry::message("M2", Side::me, std::nullopt), ScrollCollector::Entry::gap(),
                     ScrollCollector::Entry::message("M3", std::nullopt, std::nullopt)};
    const auto s = marks.snapshots("c");
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0], (SegmentSnapshot{"c-0", "c", "M1", "小王", Side::other, std::nullopt}));
    EXPECT_EQ(s[1].missingBefore, std::nullopt);
    EXPECT_EQ(s[2].segmentId, "c-2");
    EXPECT_EQ(s[2].missingBefore, true);
}

TEST(ScrollCollectorTest, TheBudgetStopsAdmission) {
    ScrollCollector c(10);
    EXPECT_EQ(c.add(screen({"六个字的话", "五个字的"})).kind, Kind::started);  // 5 + 4 fits
    ScrollCollector tight(10);
    // The first message takes 6 of 10 and the second would bring the total to 11. It is refused
    // whole, not shortened, and the collector becomes full.
    EXPECT_EQ(tight.add(screen({"一二三四五六", "一二三四五"})), (Outcome{Kind::started, 0}));
    EXPECT_TRUE(tight.isFull);
    EXPECT_EQ(tight.characters, 6);
    EXPECT_EQ(tight.add(screen({"别的"})), (Outcome{Kind::full, 0}));
    // A blank screen is recognised before the budget is looked at, so it reports unchanged even
    // when the collector is full.
    EXPECT_EQ(tight.add(screen({" "})), (Outcome{Kind::unchanged, 0}));

    // Above the transcript, the messages nearest to it come first.
    ScrollCollector above(20 + 2 * 5);
    // A and B use 20, which leaves room for exactly two messages of 5.
    above.add(screen({A, B}));
    // Admission goes upwards from the overlap: the fourth message, then the third, reach 30, and
    // the second would make 35. The transcript therefore stays continuous with A and B, at the
    // cost of the oldest text.
    EXPECT_EQ(above.add(screen({"甲甲甲甲甲", "乙乙乙乙乙", "丙丙丙丙丙", "丁丁丁丁丁", A, B})), (Outcome{Kind::joined, 2}));
    EXPECT_EQ(texts(above), (std::vector<std::string>{"丙丙丙丙丙", "丁丁丁丁丁", A, B}));
    EXPECT_TRUE(above.isFull);
}

TEST(ScrollCollectorTest, KeysCompareWithinTheirTolerance) {
    using K = ScrollCollector;
    const auto key = [](const char* s) { return K::collectKey(s); };
    const struct {
        const char* a;
        const char* b;
        bool edge;
        Comparison result;
    } cases[] = {
        {"abcdefghijkl", "abcdefghijkl", false, Comparison::equal},
        {"abcdefXghijkl", "abcdefghijkl", false, Comparison::near},     // 13 vs 12, one insertion
        {"abcdefghi", "abcdXfghij", false, Comparison::conflict},       // 9 vs 10, one place differs
        {"abcdefghi", "abcdefghij", false, Comparison::conflict},
        {"abcdefghi", "abcdefghij", true, Comparison::shorter},
        {"abcdefghij", "bcdefghij", true, Comparison::longer},
        {"a b\nc", "abc", false, Comparison::equal},
    };
    // The result describes the first key. One inserted character is tolerated at 12 and 13
    // characters but not at 9 and 10. With edge set, a key that is the start or the end of the
    // other counts as cut off: abcdefghi is shorter than abcdefghij, and abcdefghij is longer than
    // bcdefghij.
    for (const auto& c : cases) EXPECT_EQ(K::compareKeys(key(c.a), key(c.b), c.edge), c.result) << c.a << " " << c.b;
    // Two substitutions and one insertion make 3. Under a limit of 2 the answer is empty, not a
    // capped number.
    EXPECT_EQ(K::editDistance(key("kitten"), key("sitting"), 3), 3u);
    EXPECT_EQ(K::editDistance(key("kitten"), key("sitting"), 2), std::nullopt);
    // The lengths differ by 3, so the distance cannot be within 2.
    EXPECT_EQ(K::editDistance(key("a"), key("abcd"), 2), std::nullopt);
    // Keys hold whole visible characters: the emoji with its skin tone is one, the letter with its
    // combining accent is another, and the blank is dropped.
    EXPECT_EQ(K::collectKey("👍🏽 e\u0301").size(), 2u);
}

class CollectStatusTest : public RelayTest {
protected:
    void SetUp() override {
        RelayTest::SetUp();
        setNow(start);
    }
    // Writes a heartbeat 1 or 6 seconds old, on either side of the five-second limit. It is
    // relative to the current virtual time, so it must be called again after setNow moves the
    // clock.
    void alive(bool on) {
        const double now = GroupMailbox::now();
        GroupMailbox::writeJSON(BroadcastStatus{start, on ? now - 1 : now - 6, now + 2400, false, 1, 1, 1, 1, 1, {}, 0, 0},
                                GroupMailbox::broadcastStatusName);
    }
};

TEST_F(CollectStatusTest, CurrentOnlyWhileAliveForThisSession) {
    signIn("u1", "s1");
    alive(true);
    // A live broadcast alone gives no collect status, because none has been written yet.
    EXPECT_EQ(CollectStatus::current(), std::nullopt);
    // The account and session are not passed in: they come from the signed-in user, so signIn has
    // to come before this call. The update time comes from the virtual clock.
    auto status = CollectStatus::make("col-1", CollectStatus::State::collecting, 3, 40, std::nullopt, start - 10);
    EXPECT_EQ(status.updatedAt, start);
    CollectStatus::write(status);
    EXPECT_EQ(CollectStatus::current(), status);
    setNow(start + 4000);  // whatever its age
    alive(true);
    EXPECT_EQ(CollectStatus::current(), status);

    // The status file is untouched here; the stale heartbeat alone hides it.
    alive(false);
    EXPECT_EQ(CollectStatus::current(), std::nullopt);
    alive(true);
    // The session and the user are each changed alone, which shows that both must match the
    // record.
    signIn("u1", "s2");
    EXPECT_EQ(CollectStatus::current(), std::nullopt);
    signIn("u2", "s1");
    EXPECT_EQ(CollectStatus::current(), std::nullopt);
    signIn("u1", "s1");
    // An idle record is not reported even though the account matches and the broadcast is alive.
    CollectStatus::write(CollectStatus::make("col-1", CollectStatus::State::idle, 0, 0, std::nullopt, start));
    EXPECT_EQ(CollectStatus::current(), std::nullopt);

    auto stopped = CollectStatus::make("col-2", CollectStatus::State::stopped, 1, 2, CollectStatus::StopReason::timeLimit, 1);
    // Times are written as floating-point numbers, hence 1.0. The update time is start + 4000,
    // where the clock was last set.
    EXPECT_EQ(base::to_json_ordered(stopped.toJson()).value(),
              R"({"collectId":"col-2","accountId":"u1","sessionId":"s1","state":"stopped","count":1,"characters":2,"reason":"timeLimit","startedAt":1.0,"updatedAt":1700004000.0})");
    for (const char* bad : {R"({"collectId":"c","accountId":"u1","sessionId":"s1","state":"paused","count":1,"characters":2,"startedAt":1,"updatedAt":1})",
                            R"({"collectId":"c","accountId":"u1","sessionId":"s1","state":"stopped","count":1,"characters":2,"reason":"bored","startedAt":1,"updatedAt":1})",
                            R"({"collectId":"c","accountId":"u1","sessionId":"s1","state":"stopped","count":1.5,"characters":2,"startedAt":1,"updatedAt":1})"}) {
        // The broadcast is alive and u1 with s1 is signed in, so only the unknown state, the
        // unknown reason or the fractional count can cause the rejection.
        std::ofstream(root() / "collect-status.json", std::ios::trunc) << bad;
        EXPECT_EQ(CollectStatus::current(), std::nullopt) << bad;
    }
    std::ofstream(root() / "collect-status.json", std::ios::trunc)
        << R"({"collectId":"c","accountId":"u1","sessionId":"s1","state":"stopped","count":1,"characters":2,"reason":null,"startedAt":1,"updatedAt":1})";
    // The same kind of record with valid values is accepted, and a null reason reads as none.
    ASSERT_TRUE(CollectStatus::current());
    EXPECT_EQ(CollectStatus::current()->reason, std::nullopt);
}

}  // namespace
}  // namespace tavik::platform
