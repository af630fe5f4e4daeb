// Whole dictations without a desktop, in hold and in toggle mode: the shortcut starts and ends
// the recording, the speech-like clip goes to the loopback cloud through the real core, the tidied
// text lands in the focused field, and the history, the usage book and the trace show the round.
#include "testing/dictation/dictation_harness.h"

#include "platform/history/input_history.h"
#include "platform/trace/trace_log.h"
#include "platform/usage/usage_stats.h"
#include "testing/audio/signals.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tavik::testing {
namespace {

using Phase = app::VoiceController::Phase;

bool traced(const std::vector<std::string>& lines, std::string_view what) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(what) != std::string::npos; });
}

void wholeRound(app::RecordMode mode) {
    DictationHarness h(mode);
    // 0.5 s of silence and 2.5 s of voice.
    auto clip = voiceLikeClip(DictationHarness::kInputRate);
    clip.resize(static_cast<std::size_t>(3.0 * DictationHarness::kInputRate));

    std::vector<Phase> phases;
    auto watch = h.controller().phase().subscribe([&](const Phase& p) { phases.push_back(p); });
    h.pressShortcut();
    if (mode == app::RecordMode::toggle) h.releaseShortcut();
    ASSERT_EQ(*h.controller().phase(), Phase::listening());
    ASSERT_TRUE(h.speak(clip));
    if (mode == app::RecordMode::toggle) h.pressShortcut();
    h.releaseShortcut();
    EXPECT_EQ(*h.controller().phase(), Phase::transcribing());
    // The field takes the text through accessibility; the write is checked 20 ms later.
    ASSERT_TRUE(h.waitUntil([&] { return !h.fieldText().empty(); }))
        << ::testing::PrintToString(platform::TraceLog::lines(platform::TraceLog::process()));
    EXPECT_EQ(h.fieldText(), "你好，世界。");
    ASSERT_TRUE(h.waitUntil([&] {
        if (h.main.next_due_ms() && *h.controller().phase() == Phase::transcribing()) h.main.advance_to_next();
        return *h.controller().phase() == Phase::done();
    }));
    h.main.advance(539);
    EXPECT_EQ(*h.controller().phase(), Phase::done());
    h.main.advance(1);
    EXPECT_EQ(*h.controller().phase(), Phase::idle());
    EXPECT_EQ(phases, (std::vector<Phase>{Phase::listening(), Phase::transcribing(), Phase::done(), Phase::idle()}));

    std::vector<std::string> lines;
    ASSERT_TRUE(h.waitUntil([&] {
        lines = platform::TraceLog::lines(platform::TraceLog::process());
        return traced(lines, "Mac 说完到写入（毫秒，从松开算）：");
    }));
    const auto history = platform::InputHistory::load(h.main.wall_ms() + 1000);
    ASSERT_EQ(history.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(history[0].kind, platform::InputHistory::Kind::voice);
    EXPECT_EQ(history[0].result, "你好，世界。");
    EXPECT_EQ(history[0].raw, "你好世界");

    const auto book = platform::UsageStats::load();
    ASSERT_EQ(book.days.size(), 1u);
    const auto& day = book.days.begin()->second;
    EXPECT_EQ(day.count(platform::UsageStats::Kind::voice), 1);
    // The clip as the recorder kept it: from the start (less the chime's quiet lead) to the release.
    ASSERT_EQ(*h.controller().lastText(), "你好，世界。");

    std::vector<FakeCloud::Request> multipart, warm;
    for (const auto& r : h.cloud.requests()) {
        if (r.path != "/functions/v1/ai_transcribe_proxy") continue;
        if (r.method == "GET" && r.query.count("warm")) warm.push_back(r);
        if (r.method == "POST") multipart.push_back(r);
    }
    // Warmed at start-up; the begin's warm-up falls in the core's 30 s window and sends nothing.
    EXPECT_EQ(warm.size(), 1u);
    ASSERT_EQ(multipart.size(), 1u);
    const auto& form = multipart[0].form;
    ASSERT_TRUE(form.count("duration_ms"));
    const auto clipMs = std::stoll(form.at("duration_ms"));
    EXPECT_GT(clipMs, 2000);
    EXPECT_LE(clipMs, 3000);
    EXPECT_EQ(day.voiceSeconds, clipMs / 1000);
    EXPECT_TRUE(form.count("client_pre_ms"));
    EXPECT_EQ(form.count("terms"), 0u) << "no personal terms yet: the field is left out";

    EXPECT_TRUE(traced(lines, "Mac 转写成功：m4a "));
    for (const char* step : {"编码完成", "请求发出", "整理返回", "开始写入", "写入完"}) {
        SCOPED_TRACE(step);
        EXPECT_TRUE(traced(lines, std::string(step) + " "));
    }
}

TEST(HeadlessDictation, HoldMode) { wholeRound(app::RecordMode::hold); }

TEST(HeadlessDictation, ToggleMode) { wholeRound(app::RecordMode::toggle); }

}  // namespace
}  // namespace tavik::testing

namespace tavik::testing {
namespace {

// A press with nothing heard ends silently: back to idle, no request, nothing written.
TEST(HeadlessDictation, SilenceIsATap) {
    DictationHarness h(app::RecordMode::hold);
    h.pressShortcut();
    ASSERT_TRUE(h.waitUntil([&] { return h.input->running(); }));
    h.main.advance(1000);
    h.releaseShortcut();
    ASSERT_TRUE(h.waitUntil([&] { return *h.controller().phase() == Phase::idle(); }, std::chrono::seconds(20)));
    EXPECT_EQ(h.fieldText(), "");
}

}  // namespace
}  // namespace tavik::testing
