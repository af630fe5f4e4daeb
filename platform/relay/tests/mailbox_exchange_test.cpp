// Commands, results and captures between processes: validation, ownership by removal, the newest
// capture, sweeping, refused ids and writers' temporaries.
#include "relay_fixture.h"

#include "os/files/files.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <set>

namespace tavik::platform {
namespace {

namespace fs = std::filesystem;
using Command = GroupMailbox::Command;
using Capture = GroupMailbox::Capture;

// Sorted, so tests can compare against exact lists whatever order the file system returns. The
// error_code overloads make a directory that doesn't exist yet give an empty list instead of an
// exception.
std::vector<std::string> names(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        out.push_back(it->path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Runs the mailbox on a fixed clock and plants files behind its back, in states its own write
// calls would not leave.
class MailboxExchangeTest : public RelayTest {
protected:
    // The clock stands at start until a test moves it, so expiries can be checked to the
    // millisecond. The tests that fork switch this off.
    void SetUp() override {
        RelayTest::SetUp();
        setNow(start);
    }
    // Makes the directory first, since the mailbox may not have written there yet. The stream is a
    // temporary, so the bytes are flushed and the file closed before the next statement reads it.
    void writeRaw(const std::string& dir, const std::string& name, const std::string& bytes) {
        fs::create_directories(root() / dir);
        std::ofstream(root() / dir / name) << bytes;
    }
    // Takes the file name separately from the command's own requestId, so that the two can
    // disagree.
    void writeCommandAs(const std::string& fileId, Command c) {
        writeRaw("commands", fileId + ".json", base::to_json_ordered(c.toJson()).value());
    }
};

TEST_F(MailboxExchangeTest, CommandsAreValidatedAndTracedWithTheirReasons) {
    signIn("user-1", "session-1");
    // Each rejected row breaks a single rule, so its trace can have one cause. The traces carry
    // the first eight characters of the requestId inside the file, not of the file name: row two
    // is stored as abcdefgh-2 but reported as zyxwvuts. Expiry is inclusive: expiresAt == now is
    // still taken, one millisecond earlier is not.
    const struct {
        std::string fileId, requestId, account, session;
        double expiresAt;
        std::optional<std::string> trace;  // none: taken
    } cases[] = {
        {"abcdefgh-1", "abcdefgh-1", "user-1", "session-1", start, std::nullopt},  // at the expiry: valid
        {"abcdefgh-2", "zyxwvuts-2", "user-1", "session-1", start + 9, "丢弃 ocr zyxwvuts：request_id 与文件名不符"},
        {"abcdefgh-3", "abcdefgh-3", "user-2", "session-1", start + 9, "丢弃 ocr abcdefgh：账号不符"},
        {"abcdefgh-4", "abcdefgh-4", "user-1", "session-2", start + 9, "丢弃 ocr abcdefgh：会话不符"},
        {"abcdefgh-5", "abcdefgh-5", "user-1", "session-1", start - 0.001, "丢弃 ocr abcdefgh：已过期"},
    };
    std::vector<std::string> expectedTrace;
    for (const auto& c : cases) {
        writeCommandAs(c.fileId, Command{c.requestId, c.account, c.session, "ocr", c.expiresAt, {}, {}});
        const auto taken = GroupMailbox::receive({"ocr"});
        EXPECT_EQ(taken.size(), c.trace ? 0u : 1u) << c.fileId;
        if (c.trace) expectedTrace.push_back(*c.trace);
        // A rejected command is deleted just like a taken one, so it can't be reported again on
        // the next receive.
        EXPECT_TRUE(names(root() / "commands").empty()) << c.fileId;
    }
    EXPECT_EQ(traced(), expectedTrace);
}

TEST_F(MailboxExchangeTest, ReceiveTakesItsKindsEarliestFirstAndDropsUndecodableFiles) {
    // The later expiry (start + 30) is enqueued before the earlier one (start + 10), so insertion
    // order can't produce the expected result.
    ASSERT_TRUE(GroupMailbox::enqueue(Command::make("ocr", "late", 30, "s", std::nullopt)));
    ASSERT_TRUE(GroupMailbox::enqueue(Command::make("ocr", "early", 10)));
    ASSERT_TRUE(GroupMailbox::enqueue(Command::make("tidy", "other-kind", 5)));
    writeRaw("commands", "broken.json", "{\"requestId\":");
    EXPECT_TRUE(GroupMailbox::commandPending("late"));

    EXPECT_TRUE(GroupMailbox::receive({}).empty());  // an empty set holds nothing
    const auto taken = GroupMailbox::receive({"ocr"});
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].requestId, "early");
    EXPECT_EQ(taken[1].requestId, "late");
    EXPECT_EQ(taken[1].scene, "s");
    // Nobody is signed in here, so the command carries the fallback account, and receive compares
    // it with the same fallback.
    EXPECT_EQ(taken[1].accountId, "local-device");
    EXPECT_EQ(taken[1].expiresAt, start + 30);
    EXPECT_FALSE(GroupMailbox::commandPending("late"));
    // The truncated file is gone although its kind could never be read, while the intact "tidy"
    // command stays for a receiver that asks for that kind.
    EXPECT_EQ(names(root() / "commands"), std::vector<std::string>{"other-kind.json"});

    // The file leaves out absent optional keys.
    auto bytes = os::files::read_file(root() / "commands" / "other-kind.json").value();
    // Compared byte for byte, which fixes the key order too. The lifetime of 5 seconds has become
    // an absolute time, start + 5, written as a floating-point number.
    EXPECT_EQ(bytes, R"({"requestId":"other-kind","accountId":"local-device","sessionId":"local-session","kind":"tidy","expiresAt":1700000005.0})");
}

TEST_F(MailboxExchangeTest, ResultsStayReadableUntilTheyExpire) {
    std::vector<SegmentSnapshot> segments{{"c-0", "c", "早", std::nullopt, SegmentSnapshot::Side::other, std::nullopt}};
    GroupMailbox::writeResult(GroupMailbox::Result::make("req-12345678", true, "m", "t", std::nullopt, 0.5, segments));
    auto first = GroupMailbox::readResult("req-12345678");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->segments, segments);
    EXPECT_EQ(first->expiresAt, start + 60);
    // Reading a result does not consume it, unlike receive and takeCapture: the second read
    // returns the same value.
    EXPECT_EQ(GroupMailbox::readResult("req-12345678"), first);

    setNow(start + 60);
    EXPECT_TRUE(GroupMailbox::readResult("req-12345678"));
    // The last valid moment is start + 60 itself. One millisecond later the read fails, deletes
    // the file and leaves a trace.
    setNow(start + 60.001);
    EXPECT_FALSE(GroupMailbox::readResult("req-12345678"));
    EXPECT_TRUE(names(root() / "results").empty());
    EXPECT_EQ(traced(), std::vector<std::string>{"丢弃回复 req-1234：已过期"});

    // Valid JSON that doesn't decode as a result: ok is a number and other keys are absent. The
    // failed read removes it.
    writeRaw("results", "bad.json", R"({"requestId":"bad","ok":1})");
    EXPECT_FALSE(GroupMailbox::readResult("bad"));
    EXPECT_TRUE(names(root() / "results").empty());
}

TEST_F(MailboxExchangeTest, TheNewestCaptureIsTakenAndEveryDecodableOneConsumed) {
    GroupMailbox::writeCapture(Capture::make("one", start - 2, {}));
    GroupMailbox::writeCapture(Capture::make("two", start - 1, {}));
    EXPECT_EQ(names(root() / "captures"), std::vector<std::string>{"two.json"});

    // Written directly because writeCapture clears earlier captures, as "one" just showed, and
    // several must lie side by side here. "b" has the same time as "two", and "two" is expected to
    // win; "stale" is 61 seconds old.
    for (auto [id, at] : {std::pair{"a", start - 3}, std::pair{"b", start - 1}, std::pair{"c", start - 2},
                          std::pair{"stale", start - 61}})
        writeRaw("captures", std::string(id) + ".json", base::to_json_ordered(Capture::make(id, at, {}).toJson()).value());
    writeRaw("captures", "broken.json", "not json");
    EXPECT_EQ(GroupMailbox::freshCaptureId(), "two");
    // Asking for the fresh id removes nothing: two, a, b, c, stale and broken are still there.
    EXPECT_EQ(names(root() / "captures").size(), 6u);
    auto taken = GroupMailbox::takeCapture();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->captureId, "two");
    // Taking one capture also clears the older and stale ones, so a later call can't return an
    // outdated screen.
    EXPECT_EQ(names(root() / "captures"), std::vector<std::string>{"broken.json"});  // left for sweep
    EXPECT_EQ(GroupMailbox::takeCapture(), std::nullopt);
}

TEST_F(MailboxExchangeTest, SweepRemovesBrokenAndInvalidFilesAndTracesCapturesOnly) {
    writeRaw("commands", "broken.json", "[");
    writeCommandAs("stale", Command{"stale", "local-device", "local-session", "ocr", start - 1, {}, {}});
    writeCommandAs("fresh", Command{"fresh", "local-device", "local-session", "ocr", start + 1, {}, {}});
    writeRaw("captures", "broken.json", "{}");
    writeRaw("captures", "old.json", base::to_json_ordered(Capture::make("old", start - 61, {}).toJson()).value());
    writeRaw("captures", "locked.json", "{}");
    // A file that can't be opened is not the same as a broken one: sweep must keep it, as it may
    // become readable later. Root ignores permission bits, so for root its "{}" is read and counts
    // as broken, and the expectations below branch on that.
    fs::permissions(root() / "captures" / "locked.json", fs::perms::none);
    const bool canStillRead = os::files::read_file(root() / "captures" / "locked.json").ok();  // root can

    GroupMailbox::sweep();
    EXPECT_EQ(names(root() / "commands"), std::vector<std::string>{"fresh.json"});
    // Directory order is unspecified, so the lines are compared without order; a multiset because
    // root sees the broken-file line twice.
    std::multiset<std::string> lines;
    for (auto& l : traced()) lines.insert(l);
    std::multiset<std::string> expected{"截屏识别 丢掉一屏：文件坏了", "截屏识别 丢掉一屏：已过期"};
    expected.insert(canStillRead ? "截屏识别 丢掉一屏：文件坏了" : "截屏识别 有一屏读不出（文件保护或正在写），先留着");
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(names(root() / "captures"), canStillRead ? std::vector<std::string>{} : std::vector<std::string>{"locked.json"});
}

TEST_F(MailboxExchangeTest, IdsThatAreNotPlainFileNamesTouchNoFile) {
    // These are the files the first two ids would reach if joined to a path:
    // commands/../victim.json is victim.json in the root. They must survive the writes and the
    // deletion below.
    fs::create_directories(root() / "auth" / "outbox");
    std::ofstream(root() / "auth" / "outbox" / "x.json") << "{}";
    std::ofstream(root() / "victim.json") << "{}";
    for (std::string id : {"../auth/outbox/x", "../victim", "", ".hidden", "a/b", "名字"}) {
        EXPECT_EQ(GroupMailbox::enqueue(Command::make("ocr", id, 10)), std::nullopt) << id;
        GroupMailbox::writeResult(GroupMailbox::Result::make(id, true, "", "", {}, 0, {}));
        GroupMailbox::writeCapture(Capture::make(id, start, {}));
        EXPECT_FALSE(GroupMailbox::readResult(id));
        EXPECT_FALSE(GroupMailbox::commandPending(id));
        GroupMailbox::deleteExchange(id);
        GroupMailbox::writeJSON(GroupMailbox::ShortcutMark{1}, id);
        EXPECT_FALSE(GroupMailbox::readJSON<GroupMailbox::ShortcutMark>(id));
    }
    EXPECT_TRUE(fs::exists(root() / "auth" / "outbox" / "x.json"));
    EXPECT_TRUE(fs::exists(root() / "victim.json"));
    EXPECT_TRUE(names(root() / "commands").empty());
    EXPECT_TRUE(names(root() / "results").empty());
    EXPECT_TRUE(names(root() / "captures").empty());
}

TEST_F(MailboxExchangeTest, FailedWritesAndMissingContainerReportNothingWritten) {
    // A plain file in the directory's place makes creating the directory fail, even for root. Once
    // it is removed, the same enqueue succeeds and returns the path written.
    std::ofstream(root() / "commands") << "a file where the directory should be";
    EXPECT_EQ(GroupMailbox::enqueue(Command::make("ocr", "r1", 10)), std::nullopt);
    fs::remove(root() / "commands");
    auto url = GroupMailbox::enqueue(Command::make("ocr", "r1", 10));
    EXPECT_EQ(url, root() / "commands" / "r1.json");

    std::ofstream(temp_.root() / "blocker") << "";
    // A path below a regular file can't be created, so no container is found. r1 still exists in
    // the former container, yet it no longer counts as pending.
    temp_.set_env("TAVIK_GROUP_CONTAINER", (temp_.root() / "blocker" / "c").string());
    ASSERT_EQ(GroupMailbox::container(), std::nullopt);
    EXPECT_EQ(GroupMailbox::enqueue(Command::make("ocr", "r2", 10)), std::nullopt);
    EXPECT_TRUE(GroupMailbox::receive({"ocr"}).empty());
    EXPECT_FALSE(GroupMailbox::commandPending("r1"));
    EXPECT_EQ(GroupMailbox::takeCapture(), std::nullopt);
}

TEST_F(MailboxExchangeTest, WritersTemporariesAreLeftAloneUntilOld) {
    GroupMailbox::writeCapture(Capture::make("first", start, {}));
    // Uses the writers' own naming, so the planted halves look like writes in progress. Decoding
    // them would count them as broken and delete them.
    const auto temporary = os::files::temporary_path_for(root() / "captures" / "next.json");
    writeRaw("captures", temporary.filename().string(), "{\"captureId\":");
    writeRaw("commands", os::files::temporary_path_for(root() / "commands" / "c.json").filename().string(), "{");

    GroupMailbox::writeCapture(Capture::make("second", start, {}));
    EXPECT_TRUE(GroupMailbox::receive({"ocr"}).empty());
    GroupMailbox::sweep();
    EXPECT_EQ(GroupMailbox::freshCaptureId(), "second");
    EXPECT_TRUE(fs::exists(temporary));

    // File times come from the real clock while the mailbox's stands at start, so the temporary
    // isn't old by that measure. Moving the clock to the present gives it an age near zero, and it
    // stays; 61 seconds on, it is purged.
    GroupMailbox::purgeExchanges();  // the temporary is fresh on the file system's clock
    setNow(static_cast<double>(std::time(nullptr)));
    GroupMailbox::purgeExchanges();
    EXPECT_TRUE(fs::exists(temporary));
    EXPECT_TRUE(names(root() / "captures").size() == 1u);
    setNow(static_cast<double>(std::time(nullptr)) + 61);
    GroupMailbox::purgeExchanges();
    EXPECT_TRUE(names(root() / "captures").empty());
    EXPECT_TRUE(names(root() / "commands").empty());
    EXPECT_TRUE(fs::is_directory(root() / "captures"));
}

// Two processes receive while commands arrive: each command is taken exactly once.
TEST_F(MailboxExchangeTest, TwoReceiversAcrossProcessesTakeEachCommandOnce) {
    GroupMailbox::setClockForTesting(nullptr);  // children and parent share the real clock
    constexpr int count = 200;
    int pipes[2][2];
    pid_t children[2];
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(pipe(pipes[k]), 0);
        children[k] = fork();
        ASSERT_GE(children[k], 0);
        if (children[k] == 0) {
            close(pipes[k][0]);
            int got = 0;
            std::string ids;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (std::chrono::steady_clock::now() < deadline) {
                // Each child also listens for an end kind of its own, so neither can swallow the
                // other's signal to stop.
                for (const auto& c : GroupMailbox::receive({"race", "end-" + std::to_string(k)})) {
                    if (c.kind != "race") {
                        (void)!write(pipes[k][1], ids.data(), ids.size());
                        // Leaves without returning into the test body, so the forked copy doesn't
                        // run the parent's assertions or tear-down.
                        _exit(0);
                    }
                    ids += c.requestId + "\n";
                    ++got;
                }
            }
            _exit(1);
        }
        // The parent must drop its write end, or the read loop below would never see end of file.
        // Doing so before the next fork also keeps the second child from inheriting it.
        close(pipes[k][1]);
    }
    for (int i = 0; i < count; ++i) ASSERT_TRUE(GroupMailbox::enqueue(Command::make("race", "cmd-" + std::to_string(i), 600)));
    std::multiset<std::string> seen;
    // The end commands wait until the directory is empty. A child exits at its end command, so
    // race commands later in the same batch would go unreported.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!names(root() / "commands").empty() && std::chrono::steady_clock::now() < deadline) usleep(1000);
    for (int k = 0; k < 2; ++k)
        ASSERT_TRUE(GroupMailbox::enqueue(Command::make("end-" + std::to_string(k), "end-" + std::to_string(k), 600)));
    for (int k = 0; k < 2; ++k) {
        std::string all;
        char buffer[4096];
        for (ssize_t n; (n = read(pipes[k][0], buffer, sizeof buffer)) > 0;) all.append(buffer, n);
        close(pipes[k][0]);
        int status = 0;
        waitpid(children[k], &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        for (std::size_t at = 0, nl; (nl = all.find('\n', at)) != std::string::npos; at = nl + 1)
            seen.insert(all.substr(at, nl - at));
    }
    // Both counts are needed: one command lost and another taken twice would still give 200
    // entries, but only 199 distinct ones.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), static_cast<std::size_t>(count));
}

// A reader racing a writer that keeps replacing the result and the capture never sees a part.
TEST_F(MailboxExchangeTest, ReadersNeverSeeAHalfWrittenFile) {
    GroupMailbox::setClockForTesting(nullptr);
    std::vector<SegmentSnapshot> segments;
    for (int i = 0; i < 100; ++i)
        segments.push_back({"c-" + std::to_string(i), "c", std::string(100, 'x'), std::nullopt, std::nullopt, std::nullopt});
    // Written before the fork, so a complete result exists from the first read on and any miss
    // means that a replacement exposed a gap or a part.
    GroupMailbox::writeResult(GroupMailbox::Result::make("r", true, "", "", {}, 0, segments));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (int i = 0; i < 60; ++i) {
            GroupMailbox::writeResult(GroupMailbox::Result::make("r", true, "", std::to_string(i), {}, 0, segments));
            // Seven ids in rotation, so captures come and go under changing names while the parent
            // looks for the newest.
            GroupMailbox::writeCapture(GroupMailbox::Capture::make("cap-" + std::to_string(i % 7), GroupMailbox::now(), segments));
        }
        _exit(0);
    }
    int misses = 0, reads = 0, status = 0;
    // WNOHANG returns 0 while the child is still writing, so the reads overlap its writes; when it
    // exits, the same call fills in status.
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (!GroupMailbox::readResult("r")) ++misses;
        (void)GroupMailbox::freshCaptureId();
        ++reads;
    }
    EXPECT_GT(reads, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(misses, 0);
    EXPECT_TRUE(GroupMailbox::readResult("r"));
    EXPECT_TRUE(GroupMailbox::freshCaptureId());
    // A damaged capture would leave a trace here, as the sweep test shows.
    GroupMailbox::sweep();
    EXPECT_TRUE(traced().empty());  // nothing broken was ever found
}

}  // namespace
}  // namespace tavik::platform
