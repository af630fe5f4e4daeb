// The segment writer against a scripted segmenter; segments are decoded back with FFmpeg.
#include "cloud/audio/voice_segment_writer.h"

#include "cloud/audio/tests/m4a_probe.h"
#include "os/log/log.h"
#include "platform/trace/trace_log.h"
#include "testing/temp_container.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <numbers>

namespace tavik::cloud {
namespace {

// Runs the writer with cuts known in advance and checks where segments begin and end, how a
// dictation is settled and what a failure leaves behind. The harness connects a scripted segmenter
// and a collecting callback, and feed delivers the audio in buffers as a recorder would. Calling
// finish waits for the writer's queue, so results are read after it. Boundary tests encode real
// M4A clips and decode them, while failure tests swap in clips that only count samples. The log is
// shared because the writer owns the segmenter and a test still needs the recorded pushes.
struct SegmenterLog {
    std::mutex mutex;
    std::vector<std::vector<float>> pushes;
};

// Answers a cut at `frame` once the frames pushed so far reach `when`.
class ScriptedSegmenter final : public VoiceSegmenterPort {
public:
    // Both numbers count level frames, not samples. Cuts must be listed by rising `when`, since
    // only the next one is ever looked at.
    struct Cut { std::uint64_t when; std::uint64_t frame; };
    ScriptedSegmenter(std::shared_ptr<SegmenterLog> log, std::vector<Cut> cuts, bool worth)
        : log_(std::move(log)), cuts_(std::move(cuts)), worth_(worth) {}

    std::optional<std::uint64_t> push(std::span<const float> levels) override {
        {
            std::lock_guard lock(log_->mutex);
            log_->pushes.emplace_back(levels.begin(), levels.end());
        }
        pushed_ += levels.size();
        // When one push passes several cuts, all are used up and the last one is the answer.
        std::optional<std::uint64_t> out;
        while (next_ < cuts_.size() && cuts_[next_].when <= pushed_) out = cuts_[next_++].frame;
        return out;
    }
    bool tailWorthSending() override { return worth_; }

private:
    std::shared_ptr<SegmenterLog> log_;
    std::vector<Cut> cuts_;
    bool worth_;
    std::uint64_t pushed_ = 0;
    std::size_t next_ = 0;
};

struct Harness {
    explicit Harness(std::vector<ScriptedSegmenter::Cut> cuts, bool worth = true, double rate = 16'000,
                     SegmentClipFactory makeClip = {}) {
        auto w = VoiceSegmentWriter::create(
            rate, std::make_unique<ScriptedSegmenter>(log, std::move(cuts), worth),
            [this](VoiceSegment s) {
                // The writer calls back from its queue while the test runs on its own thread,
                // hence the lock.
                std::lock_guard lock(mutex);
                segments.push_back(std::move(s));
            },
            VoiceSegmentFraming::core(), std::move(makeClip));
        // An empty factory reaches the writer unchanged and makes it use its in-memory M4A clips.
        EXPECT_TRUE(w.ok());
        writer = std::move(w).value();
    }
    void feed(const std::vector<float>& pcm, std::size_t buffer) {
        for (std::size_t at = 0; at < pcm.size(); at += buffer)
            writer->append(std::span(pcm).subspan(at, std::min(buffer, pcm.size() - at)));
    }

    std::shared_ptr<SegmenterLog> log = std::make_shared<SegmenterLog>();
    std::mutex mutex;
    std::vector<VoiceSegment> segments;
    // Declared last so that it is destroyed first: its destructor still runs queued work, which
    // may call back into the mutex and the segment list.
    std::unique_ptr<VoiceSegmentWriter> writer;
};

// A rising sweep: any shift of a segment's audio by a few samples shows as lost correlation.
std::vector<float> sweep(std::size_t n, double rate) {
    std::vector<float> s(n);
    const double seconds = double(n) / rate;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        // The frequency is the derivative of the bracket, 200 + 1000 · t / seconds, so it climbs
        // from 200 Hz to 1200 Hz over the whole length.
        const double phase = 2 * std::numbers::pi * (200 * t + 500 * t * t / seconds);
        s[i] = float(0.3 * std::sin(phase));
    }
    return s;
}

double correlation(std::span<const float> a, std::span<const float> b) {
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        ab += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    return ab / std::sqrt(aa * bb);
}

TEST(VoiceSegmentWriter, FramingIsTheCoresSegmenterFraming) {
    EXPECT_EQ(VoiceSegmentFraming::core(), (VoiceSegmentFraming{20, 100}));
}

// A 20 ms frame at 16 kHz is 320 samples, and 100 look-back frames are 32,000 samples or 2 s. At
// 48 kHz the frame grows to 960 samples.
TEST(VoiceSegmentWriter, SizesFollowTheSampleRate) {
    Harness h16({}, true, 16'000);
    EXPECT_EQ(h16.writer->frameSamples(), 320);
    EXPECT_EQ(h16.writer->keepSamples(), 32'000);
    Harness h48({}, true, 48'000);
    EXPECT_EQ(h48.writer->frameSamples(), 960);
}

TEST(VoiceSegmentWriter, MeasuresWholeFramesAndCarriesTheRest) {
    Harness h({});
    // This gives five frames in a single push. The next 100 samples are too few for a frame and
    // wait; with the 220 after them they make exactly 320, the second push.
    h.writer->append(std::vector<float>(1600, 0.5f));
    h.writer->append(std::vector<float>(100, 0.0f));
    h.writer->append(std::vector<float>(220, 0.0f));
    h.writer->append(std::vector<float>(319, 0.0f));  // shorter than a frame: no push
    h.writer->finish();
    std::lock_guard lock(h.log->mutex);
    ASSERT_EQ(h.log->pushes.size(), 2u);
    ASSERT_EQ(h.log->pushes[0].size(), 5u);
    for (float v : h.log->pushes[0]) EXPECT_NEAR(v, -6.0206, 1e-4);  // 20·log10(0.5)
    ASSERT_EQ(h.log->pushes[1].size(), 1u);
    EXPECT_EQ(h.log->pushes[1][0], -180.0f);  // digital silence
}

TEST(VoiceSegmentWriter, SegmentsMeetWithoutGapOrOverlap) {
    const double rate = 16'000;
    const auto pcm = sweep(160'000, rate);  // 10 s
    // Cuts at 3 s and 7 s, each reported a second after the fact (inside the 2 s look-back).
    Harness h({{200, 150}, {400, 350}, {410, 350}});
    h.feed(pcm, 1600);
    auto split = h.writer->finish();
    auto* tail = std::get_if<VoiceSegmentWriter::Split::tail>(&split.value);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(tail->segments, 2);  // the repeated cut at the same position is ignored
    ASSERT_TRUE(tail->segment.has_value());
    // The callback has received the first two segments, and the last one comes only from finish.
    // No lock is needed here because finish returned after the queue had done its work.
    std::vector<VoiceSegment> all = h.segments;
    all.push_back(*tail->segment);
    ASSERT_EQ(all.size(), 3u);

    // Cut frames turn into samples at 320 each: 150 is 48,000 and 350 is 112,000. Each segment
    // must begin on the very sample where the one before it stopped.
    const std::vector<std::size_t> starts = {0, 48'000, 112'000, 160'000};
    const std::vector<std::uint64_t> durations = {3000, 4000, 3000};
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(all[i].durationMs, durations[i]);
        auto decoded = testing::decodeM4A(all[i].audio);
        ASSERT_TRUE(decoded.has_value());
        const std::size_t length = starts[i + 1] - starts[i];
        ASSERT_EQ(decoded->samples.size(), length);
        EXPECT_GT(correlation(decoded->samples, std::span(pcm).subspan(starts[i], length)), 0.9);
    }
}

TEST(VoiceSegmentWriter, CutsItCannotHonourAreIgnored) {
    const auto pcm = sweep(96'000, 16'000);  // 6 s
    // Frame 0 is not after the segment's start; frame 10 lies in audio already encoded.
    Harness h({{5, 0}, {290, 10}});
    // By the time 290 frames are in, the writer has encoded up to 91,200 − 32,000 = 59,200
    // samples. Frame 10 is sample 3,200, which can no longer become a boundary.
    h.feed(pcm, 1600);
    EXPECT_EQ(h.writer->finish(), VoiceSegmentWriter::Split{VoiceSegmentWriter::Split::none{}});
    EXPECT_TRUE(h.segments.empty());
}

TEST(VoiceSegmentWriter, HowADictationEnds) {
    const auto pcm = sweep(64'000, 16'000);  // 4 s
    {  // the segmenter never cut: the whole clip is used even when the tail is worth sending
        Harness h({}, true);
        h.feed(pcm, 1600);
        EXPECT_EQ(h.writer->finish(), VoiceSegmentWriter::Split{VoiceSegmentWriter::Split::none{}});
    }
    {  // a tail not worth sending is dropped, the count stays
        Harness h({{100, 50}}, false);
        h.feed(pcm, 1600);
        // This differs from `none`: one segment was handed out and counts, and there is simply no
        // tail to add to it. Its cut at frame 50 is sample 16,000, hence 1000 ms.
        EXPECT_EQ(h.writer->finish(), (VoiceSegmentWriter::Split{VoiceSegmentWriter::Split::tail{std::nullopt, 1}}));
        EXPECT_EQ(h.segments.size(), 1u);
        EXPECT_EQ(h.segments[0].durationMs, 1000u);
    }
    {  // discarded
        Harness h({{100, 50}}, true);
        h.feed(pcm, 1600);
        // Only queues the reset. The finish that follows is queued behind it, so it finds the clip
        // already gone.
        h.writer->discard();
        EXPECT_EQ(h.writer->finish(), VoiceSegmentWriter::Split{VoiceSegmentWriter::Split::none{}});
    }
    {  // after the end, appends still reach the segmenter but nothing is encoded
        Harness h({{100, 50}}, true);
        h.feed(pcm, 1600);
        h.writer->finish();
        const std::size_t pushes = h.log->pushes.size();
        // 640 samples are two frames but reach the segmenter in one push, so the count rises by
        // one.
        h.writer->append(std::vector<float>(640, 0.1f));
        EXPECT_EQ(h.writer->finish(), VoiceSegmentWriter::Split{VoiceSegmentWriter::Split::none{}});
        EXPECT_EQ(h.log->pushes.size(), pushes + 1);
    }
}

// A clip that counts samples and fails where the test says.
struct ClipScript {
    std::int64_t failWritesAfterSamples = -1;  // total samples over all clips
    bool finishYieldsNothing = false;
    int failCreationNumber = -1;               // 1-based
    std::int64_t written = 0;
    int created = 0;
};

class ScriptedClip final : public SegmentClip {
public:
    ScriptedClip(ClipScript& script, double rate) : script_(script), rate_(rate) {}
    base::Result<void, AudioError> write(std::span<const float> samples) override {
        // Reaching the limit exactly is allowed. A refused write adds nothing to either count, and
        // the total lives in the script so that it carries over from clip to clip.
        if (script_.failWritesAfterSamples >= 0 && script_.written + std::int64_t(samples.size()) > script_.failWritesAfterSamples)
            return base::failure(AudioError::step("编码", -5));
        script_.written += std::int64_t(samples.size());
        frames_ += std::int64_t(samples.size());
        return {};
    }
    std::optional<VoiceSegment> finish() override {
        if (script_.finishYieldsNothing || frames_ == 0) return std::nullopt;
        return VoiceSegment{{1, 2, 3}, durationMsOf(frames_, rate_)};
    }

private:
    // All clips of one writer share this script, so it has to outlive the writer.
    ClipScript& script_;
    double rate_;
    std::int64_t frames_ = 0;
};

SegmentClipFactory scriptedClips(ClipScript& script) {
    return [&script](double rate) -> base::Result<std::unique_ptr<SegmentClip>, AudioError> {
        // Failed attempts are counted too. Number 1 is the clip made when the writer is created,
        // so number 2 is the one needed at the first accepted cut.
        if (++script.created == script.failCreationNumber) return base::failure(AudioError::step("建内存 m4a", -12));
        return std::unique_ptr<SegmentClip>(std::make_unique<ScriptedClip>(script, rate));
    };
}

// The trace file goes into the test's own container.
class VoiceSegmentWriterFailures : public tavik::testing::TempContainerTest {
protected:
    // Runs before the base fixture's destructor, so pending trace lines are written while the
    // container is still in place.
    ~VoiceSegmentWriterFailures() override { platform::TraceLog::waitUntilWritten(); }
};

TEST_F(VoiceSegmentWriterFailures, EveryFailureEndsSegmentationWithItsTraceLine) {
    const auto pcm = std::vector<float>(128'000, 0.1f);  // 8 s
    struct Case {
        const char* name;
        ClipScript script;
        std::size_t handedOut;
        std::string note;
    };
    std::vector<Case> cases;
    {
        Case c{"encoding fails after the first segment", {}, 1, "分段编码出错，这次只用整段：编码没成（-5）"};
        // The first segment takes 16,000 samples. Encoding then trails the input by 32,000, so the
        // write that would pass 40,000 comes at 73,600 samples, or frame 230, before the second
        // cut at frame 300.
        c.script.failWritesAfterSamples = 40'000;
        cases.push_back(c);
    }
    {
        Case c{"the finished clip yields nothing", {}, 0, "分段收尾没成，这次只用整段"};
        // The first cut already fails to produce a segment, so none reaches the callback.
        c.script.finishYieldsNothing = true;
        cases.push_back(c);
    }
    {
        Case c{"the next clip cannot be made", {}, 0, "下一段编码器开不了，这次只用整段：建内存 m4a没成（-12）"};
        // The first segment has been finished by then, yet it is not handed out either, because
        // the writer opens the next clip before it calls back.
        c.script.failCreationNumber = 2;
        cases.push_back(c);
    }
    // Taken by reference because the clips count into the case's own script.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        os::log::CapturedLog captured;
        Harness h({{100, 50}, {300, 250}}, true, 16'000, scriptedClips(c.script));
        h.feed(pcm, 1600);
        EXPECT_EQ(h.writer->finish(), VoiceSegmentWriter::Split{VoiceSegmentWriter::Split::none{}});
        EXPECT_EQ(h.segments.size(), c.handedOut);
        std::vector<std::string> messages;
        for (const auto& e : captured.entries()) messages.push_back(e.message);
        // Exactly one line is expected: once segmentation has ended, later audio and the second
        // cut pass without another note.
        EXPECT_EQ(messages, std::vector<std::string>{c.note});
    }
}

}  // namespace
}  // namespace tavik::cloud
