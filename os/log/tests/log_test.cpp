/*
 * Checks that a capture takes entries away from the log and from outer captures, and that an
 * uncaptured line reaches stderr unaltered when the environment asks for it. The second test needs
 * no CapturedLog alive, since one would swallow its lines.
 */
#include "os/log/log.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tavik::os::log {
namespace {

TEST(Log, CaptureRecordsEntriesAndNestsFromTheInnermost) {
    CapturedLog outer;
    write(Level::notice, "app.tavik.keyboard", "trace", "开始录音");
    {
        CapturedLog inner;
        write(Level::error, "app.tavik.keyboard", "cloud", "失败");
        EXPECT_EQ(inner.entries(), (std::vector<Entry>{{Level::error, "app.tavik.keyboard", "cloud", "失败"}}));
    }
    // Nested captures do not pass entries outwards, so the error is absent here.
    EXPECT_EQ(outer.entries(), (std::vector<Entry>{{Level::notice, "app.tavik.keyboard", "trace", "开始录音"}}));
}

TEST(Log, StderrCopyCarriesTheLineAndPercentSignsStayLiteral) {
    ::setenv("TAVIK_LOG_STDERR", "1", 1);
    ::testing::internal::CaptureStderr();
    write(Level::fault, "sub", "cat", "100% %s %n");
    std::string err = ::testing::internal::GetCapturedStderr();
    ::unsetenv("TAVIK_LOG_STDERR");
    EXPECT_EQ(err, "fault: sub [cat] 100% %s %n\n");
    ::testing::internal::CaptureStderr();
    write(Level::info, "sub", "cat", "quiet");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace tavik::os::log
