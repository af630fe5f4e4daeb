// The diagnostics log (line format, the 500-line window, writers in two processes) and the live
// level file (clamping, freshness, short files, a writer and a reader in two processes).
#include "platform/voice/voice_diagnostics.h"
#include "platform/voice/voice_level.h"

#include "os/dispatch/manual_executor.h"
#include "os/files/files.h"
#include "platform/trace/trace_log.h"
#include "platform/voice/voice_files.h"
#include "testing/relaunch.h"
#include "testing/shared_clock.h"
#include "testing/temp_container.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <set>

namespace tavik::platform {
namespace {

// Fixes both the time zone and the clock, so that the stamps in the log lines can be compared as
// literal text.
class VoiceDiagnosticsTest : public tavik::testing::TempContainerTest {
protected:
    void SetUp() override {
        temp_.set_env("TZ", "UTC");
        // The C library may go on using the zone it has already loaded, so tzset() has to follow
        // the change of TZ.
        tzset();
        VoiceFiles::setClockForTesting(&clock_);
    }
    void TearDown() override {
        TraceLog::waitUntilWritten();
        VoiceFiles::setClockForTesting(nullptr);
        tzset();
    }
    os::dispatch::ManualExecutor clock_;  // 2023-11-14 22:13:20.000 UTC
};

// The seconds since the last speech are rounded to whole numbers with halves going away from zero:
// 2.5 gives 3, 2.4 gives 2 and -2.5 gives -3. NaN, infinity and a value as large as 1e300 get the
// label for no speech yet.
TEST_F(VoiceDiagnosticsTest, LinesCarryTheStampAndTheSpeechLabel) {
    clock_.advance(45);
    VoiceDiagnostics::record("开始录音");
    VoiceDiagnostics::record("识别完成", 2.5);
    VoiceDiagnostics::record("停了", 2.4);
    VoiceDiagnostics::record("两行\n消息", NAN);
    EXPECT_EQ(VoiceDiagnostics::lines(), (std::vector<std::string>{
                                             "11-14 22:13:20.045 | 还没说过 | 开始录音",
                                             "11-14 22:13:20.045 | 距上次说话 3s | 识别完成",
                                             "11-14 22:13:20.045 | 距上次说话 2s | 停了",
                                             "11-14 22:13:20.045 | 还没说过 | 两行",
                                             "消息",
                                         }));
    EXPECT_EQ(VoiceDiagnostics::speechLabel(-2.5), "距上次说话 -3s");
    EXPECT_EQ(VoiceDiagnostics::speechLabel(1e300), "还没说过");
    EXPECT_EQ(VoiceDiagnostics::speechLabel(INFINITY), "还没说过");
    TraceLog::waitUntilWritten();
    EXPECT_EQ(TraceLog::lines(TraceLog::process()).size(), 5u);  // the message's line feed splits it
}

TEST_F(VoiceDiagnosticsTest, KeepsTheNewest500Lines) {
    // 501 records overflow the window by one, so message 0 falls out and 1 becomes the oldest.
    for (int i = 0; i < 501; ++i) VoiceDiagnostics::record(std::to_string(i));
    auto lines = VoiceDiagnostics::lines();
    ASSERT_EQ(lines.size(), 500u);
    EXPECT_TRUE(lines.front().ends_with(" | 1"));
    EXPECT_TRUE(lines.back().ends_with(" | 500"));
    auto text = os::files::read_file(temp_.container() / VoiceDiagnostics::fileName).value();
    EXPECT_NE(text.back(), '\n');
}

TEST_F(VoiceDiagnosticsTest, MissingAndUnreadableFiles) {
    EXPECT_TRUE(VoiceDiagnostics::lines().empty());
    // Clearing a log that does not exist must do no harm.
    VoiceDiagnostics::clear();
    // These two bytes are not valid UTF-8, so the log reads as empty although the file exists.
    ASSERT_TRUE(os::files::write_atomically(temp_.container() / VoiceDiagnostics::fileName, "\xff\xfe"));
    EXPECT_TRUE(VoiceDiagnostics::lines().empty());
    VoiceDiagnostics::record("新的");  // replaces the unreadable log
    EXPECT_EQ(VoiceDiagnostics::lines().size(), 1u);
    VoiceDiagnostics::clear();
    EXPECT_FALSE(std::filesystem::exists(temp_.container() / VoiceDiagnostics::fileName));
}

// Two writer processes, each started afresh (a fork of this one would inherit the trace log's
// queue without its worker, and wait for it for ever once an earlier test had logged).
TEST_F(VoiceDiagnosticsTest, WritersInTwoProcessesLoseNoLine) {
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        // The DISABLED_ prefix keeps the writer out of ordinary test runs. Each child gets its own
        // prefix, p0 or p1, so no two messages are alike.
        children[c] = tavik::testing::spawnTest("VoiceDiagnosticsWriter.DISABLED_WritesItsLines",
                                                {{"TAVIK_TEST_DIAGNOSTICS_WRITER", "p" + std::to_string(c)}});
        ASSERT_GT(children[c], 0);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A failed assertion in a child shows up here as a nonzero exit status.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    auto lines = VoiceDiagnostics::lines();
    std::set<std::string> distinct(lines.begin(), lines.end());
    // 2 × 200 = 400 lines stay below the 500-line window, so a missing line cannot be blamed on
    // trimming. The set also catches a line written twice in place of another.
    EXPECT_EQ(lines.size(), 400u);
    EXPECT_EQ(distinct.size(), 400u);
}

// The writer process of the test above, in the container its parent set up.
TEST(VoiceDiagnosticsWriter, DISABLED_WritesItsLines) {
    const char* writer = std::getenv("TAVIK_TEST_DIAGNOSTICS_WRITER");
    ASSERT_TRUE(writer) << "run only by WritersInTwoProcessesLoseNoLine";
    for (int i = 0; i < 200; ++i) VoiceDiagnostics::record(std::string(writer) + "-" + std::to_string(i));
    // Lets the queued trace lines reach the file before this process ends.
    TraceLog::waitUntilWritten();
}

// Runs the level writer and reader on a clock the test moves by hand, so that freshness is decided
// without sleeping.
class VoiceLevelTest : public tavik::testing::TempContainerTest {
protected:
    void SetUp() override { VoiceFiles::setClockForTesting(&clock_); }
    void TearDown() override { VoiceFiles::setClockForTesting(nullptr); }
    std::filesystem::path file() { return temp_.container() / VoiceLevel::fileName; }
    tavik::testing::SharedClock clock_;
};

TEST_F(VoiceLevelTest, ClampsAndAcceptsOnlyFreshValues) {
    ASSERT_TRUE(os::files::write_atomically(temp_.container() / "voice-level.json", "{}"));
    // Opening the writer has two effects checked below: it removes the voice-level.json file and
    // creates a level file of 16 zero bytes.
    VoiceLevel::Writer writer;
    ASSERT_TRUE(writer.isOpen());
    EXPECT_FALSE(std::filesystem::exists(temp_.container() / "voice-level.json"));
    EXPECT_EQ(os::files::read_file(file()).value(), std::string(16, '\0'));
    VoiceLevel::Reader reader;
    EXPECT_FALSE(reader.read());  // the zero-filled file is not fresh

    struct Case {
        double written;
        int64_t ageMs;
        std::optional<double> read;
    };
    // Each row gives the value written, its age when read and the result. 300 ms is still fresh
    // and 600 ms is not; values outside 0 to 1 are clamped, and NaN becomes 0.
    const Case cases[] = {
        {0.42, 300, 0.42}, {0.42, 600, std::nullopt},
        {1.7, 0, 1.0},     {-0.2, 0, 0.0},            {NAN, 0, 0.0},
    };
    for (const auto& c : cases) {
        writer.write(c.written);
        clock_.advance(c.ageMs);
        EXPECT_EQ(reader.read(), c.read) << c.written << " after " << c.ageMs;
        // The size stays at 16 bytes because each write replaces the record in place instead of
        // appending.
        EXPECT_EQ(std::filesystem::file_size(file()), 16u);
    }
    // Stamped up to a second ahead still counts.
    writer.write(0.5);
    // Moving the clock back after the write leaves the stamp 900 ms in the future.
    clock_.set_wall_ms(clock_.wall_ms() - 900);
    EXPECT_EQ(reader.read(), 0.5);
}

TEST_F(VoiceLevelTest, ShortFilesAndNoContainerGiveNone) {
    VoiceLevel::Reader reader;
    EXPECT_FALSE(reader.read());  // no file yet: tried again next time
    {
        VoiceLevel::Writer writer;
        writer.write(0.3);
    }
    // The same reader, created before the file existed, now finds it, and the value outlives the
    // writer that was closed above.
    EXPECT_EQ(reader.read(), 0.3);
    // Cuts the record in half under a reader that has already read it; half a record must give
    // none rather than the earlier value.
    std::filesystem::resize_file(file(), 8);
    EXPECT_FALSE(reader.read());

    temp_.set_env("TAVIK_GROUP_CONTAINER", "");
    VoiceLevel::Writer orphan;
    EXPECT_FALSE(orphan.isOpen());
    // Writing through a writer that is not open must simply do nothing.
    orphan.write(0.5);
    EXPECT_FALSE(VoiceLevel::Reader().read());
}

TEST_F(VoiceLevelTest, AValueWrittenInOneProcessReadsFreshInAnother) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        VoiceLevel::Writer writer;
        writer.write(0.75);
        // The byte is sent only after the level has been written, so the parent's read() cannot
        // return before the value is in place.
        char ok = 1;
        (void)!write(ready[1], &ok, 1);
        // _exit skips the destructors and exit handlers the child inherited, so the copied fixture
        // does not clean up what the parent still uses.
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    int status = 0;
    waitpid(child, &status, 0);
    close(ready[0]);
    close(ready[1]);
    // 100 ms is well inside the fresh range, so the value must come back unchanged.
    clock_.advance(100);
    EXPECT_EQ(VoiceLevel::Reader().read(), 0.75);
}

}  // namespace
}  // namespace tavik::platform
