// The trace file: exact line format, the 200-line window, line feeds in messages, per-process
// files, and a rewrite that a killed process never leaves half done.
#include "platform/trace/trace_log.h"

#include "os/dispatch/manual_executor.h"
#include "os/files/files.h"
#include "os/log/log.h"
#include "testing/temp_container.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <thread>

namespace tavik::platform {
namespace {

namespace fs = std::filesystem;

// Gives every test a temporary container, UTC, a manual clock and the main app's bundle
// identifier, so notes land in trace-0.log with predictable stamps. TraceLog keeps its tag and
// clock in process-wide state, so both are set before a test and undone after it.
class TraceLogTest : public tavik::testing::TempContainerTest {
protected:
    // tzset() has to follow the change of TZ because localtime_r(), which stamp() uses, is not
    // required to read the variable again.
    void SetUp() override {
        temp_.set_env("TZ", "UTC");
        tzset();
        TraceLog::resetProcessForTesting();
        TraceLog::setBundleIdentifier("app.tavik.keyboard");
        TraceLog::setClockForTesting(&clock_);
    }
    // The drain comes first because a queued append looks up the tag and the container only when
    // it runs. The clock is detached before clock_ is destroyed, since TraceLog holds just a raw
    // pointer to it.
    void TearDown() override {
        TraceLog::waitUntilWritten();
        TraceLog::setClockForTesting(nullptr);
        TraceLog::resetProcessForTesting();
        tzset();
    }
    std::string fileText(const char* name) { return os::files::read_file(temp_.container() / name).value_or("<none>"); }

    // 2023-11-14 22:13:20.000 UTC
    os::dispatch::ManualExecutor clock_;
};

TEST_F(TraceLogTest, FirstNoteWritesOneLineWithoutFinalLineFeed) {
    os::log::CapturedLog syslog;
    clock_.advance(45);
    TraceLog::note("开始录音");
    // The system-log entry is made before note() returns.
    ASSERT_EQ(syslog.entries().size(), 1u);
    EXPECT_EQ(syslog.entries()[0].subsystem, "app.tavik.keyboard");
    EXPECT_EQ(syslog.entries()[0].category, "trace");
    EXPECT_EQ(syslog.entries()[0].message, "开始录音");
    TraceLog::waitUntilWritten();
    // The 45 ms advance appears as .045, padded to three digits. append() puts line feeds between
    // lines only, so a single line has none.
    EXPECT_EQ(fileText("trace-0.log"), "22:13:20.045 主App 开始录音");
    // The mask leaves only the permission bits. The result must equal the 0600 that append() asks
    // for.
    EXPECT_EQ(fs::status(temp_.container() / "trace-0.log").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(TraceLogTest, KeepsExactlyTheNewest200Lines) {
    // One note more than maxLines: n1 falls out of the window, and n2 to n201 remain.
    for (int i = 1; i <= 201; ++i) TraceLog::note("n" + std::to_string(i));
    TraceLog::waitUntilWritten();
    const auto lines = TraceLog::lines("主App");
    ASSERT_EQ(lines.size(), 200u);
    EXPECT_EQ(lines.front(), "22:13:20.000 主App n2");
    EXPECT_EQ(lines.back(), "22:13:20.000 主App n201");
    const std::string text = fileText("trace-0.log");
    EXPECT_NE(text.back(), '\n');
    // 200 lines joined by separators hold 199 line feeds.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 199);
}

TEST_F(TraceLogTest, LineFeedsEmptyMessagesAndEmptyLines) {
    // The stamp and tag are put before the whole message and the split happens later, so only "a"
    // carries them and "b" stands bare. An empty message still leaves a stamp, a tag and a space,
    // which is not an empty line and is therefore kept.
    TraceLog::note("a\nb");
    TraceLog::note("");
    TraceLog::waitUntilWritten();
    EXPECT_EQ(TraceLog::lines("主App"),
              (std::vector<std::string>{"22:13:20.000 主App a", "b", "22:13:20.000 主App "}));

    // An empty line left by another writer is never returned and disappears at the next rewrite.
    ASSERT_TRUE(os::files::write_atomically(temp_.container() / "trace-0.log", "x\n\ny").ok());
    // The empty line is dropped while reading. The file itself still holds it until the next
    // append rewrites the remaining lines.
    EXPECT_EQ(TraceLog::lines("主App"), (std::vector<std::string>{"x", "y"}));
    TraceLog::note("z");
    TraceLog::waitUntilWritten();
    EXPECT_EQ(fileText("trace-0.log"), "x\ny\n22:13:20.000 主App z");
}

TEST_F(TraceLogTest, UndecodableFileStartsAfresh) {
    // The bytes ff and fe never occur in UTF-8. The check covers the file as a whole, so the
    // readable line "old" is lost with them.
    ASSERT_TRUE(os::files::write_atomically(temp_.container() / "trace-0.log", "old\n\xff\xfe").ok());
    EXPECT_TRUE(TraceLog::lines("主App").empty());
    // append() starts from the empty list that the undecodable file yields, so its rewrite leaves
    // the new line alone in the file.
    TraceLog::note("new");
    TraceLog::waitUntilWritten();
    EXPECT_EQ(fileText("trace-0.log"), "22:13:20.000 主App new");
}

TEST_F(TraceLogTest, IllFormedMessageDoesNotWipeTheTrace) {
    TraceLog::note("before");
    // Written unchanged, this byte would make the next read reject the whole file, and "before"
    // would vanish when "after" is appended.
    TraceLog::note("bad \xff bytes");
    TraceLog::note("after");
    TraceLog::waitUntilWritten();
    // ef bf bd is the UTF-8 form of U+FFFD, the replacement character, which stands in for the
    // single bad byte.
    EXPECT_EQ(TraceLog::lines("主App"), (std::vector<std::string>{"22:13:20.000 主App before",
                                                                  "22:13:20.000 主App bad \xef\xbf\xbd bytes",
                                                                  "22:13:20.000 主App after"}));
}

TEST_F(TraceLogTest, TagsAndFilesPerProcess) {
    // An empty bundle means that setBundleIdentifier() is not called for that case.
    struct Case { std::optional<std::string> bundle; const char* tag; const char* file; };
    const Case cases[] = {
        {"app.tavik.keyboard", "主App", "trace-0.log"},
        {"app.tavik.keyboard.ext", "键盘", "trace-1.log"},
        {"app.tavik.keyboard.broadcast", "直播", "trace-2.log"},
        {"org.example.other", "org.example.other", "trace-9.log"},
        {std::nullopt, "?", "trace-9.log"},
    };
    // With the variable removed, the case without a bundle identifier reaches "?" and does not
    // pick up a value from the environment of the test run.
    temp_.set_env("TAVIK_BUNDLE_ID", std::nullopt);
    for (const auto& c : cases) {
        // process() caches its tag. The last case never calls the setter, so without this reset it
        // would still report the tag of the case before it.
        TraceLog::resetProcessForTesting();
        if (c.bundle) TraceLog::setBundleIdentifier(*c.bundle);
        EXPECT_EQ(TraceLog::process(), c.tag);
        EXPECT_EQ(TraceLog::fileURL(c.tag), temp_.container() / c.file);
    }
    // The keyboard's notes are readable by the main app through the keyboard's tag.
    TraceLog::resetProcessForTesting();
    TraceLog::setBundleIdentifier("app.tavik.keyboard.ext");
    TraceLog::note("键盘启动");
    TraceLog::waitUntilWritten();
    EXPECT_EQ(TraceLog::lines("键盘"), std::vector<std::string>{"22:13:20.000 键盘 键盘启动"});

    TraceLog::resetProcessForTesting();
    // After the reset no identifier is set, so process() falls back to the environment variable.
    temp_.set_env("TAVIK_BUNDLE_ID", "app.tavik.keyboard.broadcast");
    EXPECT_EQ(TraceLog::process(), "直播");
}

TEST_F(TraceLogTest, ClearAndMissingFiles) {
    EXPECT_TRUE(TraceLog::lines("直播").empty());
    TraceLog::clear("直播");  // nothing there: nothing happens
    TraceLog::note("x");
    // clear() does not wait for the queue. Without this drain, the pending append could create the
    // file again after its removal.
    TraceLog::waitUntilWritten();
    TraceLog::clear("主App");
    EXPECT_FALSE(fs::exists(temp_.container() / "trace-0.log"));

    // With this setting fileURL() has no path to give, so the queued task of the next note returns
    // before it reaches append().
    temp_.set_env("TAVIK_GROUP_CONTAINER", "");
    EXPECT_EQ(TraceLog::fileURL("主App"), std::nullopt);
    TraceLog::note("nowhere to go");  // still logged, no file, no crash
    TraceLog::waitUntilWritten();
}

TEST_F(TraceLogTest, StampUsesLocalTimeWithMilliseconds) {
    EXPECT_EQ(TraceLog::stamp(0), "00:00:00.000");
    // One millisecond before a full day of 86,400,000 ms.
    EXPECT_EQ(TraceLog::stamp(86'399'999), "23:59:59.999");
    // One millisecond before the epoch belongs to the previous day: the remainder -1 becomes 999
    // and the second count drops to -1.
    EXPECT_EQ(TraceLog::stamp(-1), "23:59:59.999");
    temp_.set_env("TZ", "Asia/Shanghai");
    tzset();
    // The epoch is 08:00 in Shanghai, which shows that the stamp follows the local zone.
    EXPECT_EQ(TraceLog::stamp(0), "08:00:00.000");
}

// A process killed while it rewrites its trace file leaves the old file or the new one, whole.
TEST_F(TraceLogTest, KilledWriterNeverLeavesHalfAFile) {
    // The path goes straight to append(), so neither the queue nor the process tag plays a part in
    // this test.
    const fs::path file = temp_.container() / "trace-1.log";
    // The padding makes each line over 320 bytes, so a full window is about 65 kB and a rewrite
    // takes long enough for a kill to land inside it.
    const std::string padding(300, 'x');
    // "12:00:00.000 键盘 line-<n>-" and exactly the whole padding.
    const auto whole = [&](std::string_view line) {
        const std::string_view head = "12:00:00.000 键盘 line-";
        if (!line.starts_with(head)) return false;
        line.remove_prefix(head.size());
        std::size_t digits = 0;
        while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
        // The tail must match in full, so a line cut short or two lines run together are both
        // refused.
        return digits > 0 && line.substr(digits) == "-" + padding;
    };
    // The rounds share one file: later children start from what the killed one left, and the wait
    // for the file to exist then ends at once.
    for (int round = 0; round < 5; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The loop has no exit, so the child never runs on into the assertions below. It calls
            // append() directly because a forked child has only the thread that called fork().
            for (int i = 0;; ++i) TraceLog::append(file, "12:00:00.000 键盘 line-" + std::to_string(i) + "-" + padding);
        }
        // Let it get going, then kill it wherever it is.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!fs::exists(file) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The delay grows from 20 to 48 ms over the five rounds, so the kill falls at different
        // points of the writer's work.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + 7 * round));
        kill(child, SIGKILL);
        int status = 0;
        // Reaping the child guarantees that it has stopped writing before the file is read.
        ASSERT_EQ(waitpid(child, &status, 0), child);

        const std::string text = os::files::read_file(file).value();
        ASSERT_FALSE(text.empty());
        EXPECT_NE(text.back(), '\n');
        std::size_t count = 0, start = 0;
        // The bound includes text.size(), so an empty piece after a final line feed would be
        // examined too, and whole() would refuse it.
        while (start <= text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            EXPECT_TRUE(whole(std::string_view(text).substr(start, end - start))) << "round " << round;
            ++count;
            start = end + 1;
        }
        // An early kill can leave fewer than 200 lines, so only the upper limit is fixed.
        EXPECT_LE(count, 200u);
    }
}

}  // namespace
}  // namespace tavik::platform
