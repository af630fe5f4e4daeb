// The recorder on a scripted input and virtual time: what the quiet period and the cutoff keep,
// the clip limit, levels-only use, start failures, write failures, a format change mid-way, a
// broken stream, and the resampler's state across buffers.
#include "app/dictation/audio_recorder.h"

#include "app/dictation/clip_converter.h"
#include "cloud/audio/m4a_clip_file.h"
#include "os/audio/fake_audio_input.h"
#include "os/dispatch/manual_executor.h"
#include "os/log/log.h"
#include "platform/trace/trace_log.h"
#include "testing/audio/signals.h"
#include "testing/temp_container.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <thread>

namespace tavik::app {
namespace {

namespace fs = std::filesystem;
using os::audio::CaptureBuffer;
using os::audio::FakeAudioInput;

constexpr double kRate = 48000;
// Nanoseconds in a millisecond: the recorder's host clock and the buffers' start times count
// nanoseconds, the executor counts milliseconds.
constexpr std::int64_t kMs = 1'000'000;

std::vector<float> tone(std::size_t n, double rate = kRate, double amplitude = 0.2) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * 440 * i / rate));
    return out;
}

// What the clip file was given, shared with the test; can refuse writes from a given call on.
struct ClipLog {
    // Counted in the samples handed to the clip, so after resampling to 16 kHz and not at the
    // input's rate.
    std::int64_t framesWritten = 0;
    // Counts only while failFromWrite is set, because the increment in write sits behind that
    // check; otherwise it stays 0.
    int writes = 0;
    // Zero-based number of the first write to refuse; negative refuses none.
    int failFromWrite = -1;
    std::vector<fs::path> files;
};

// Wraps a real M4A clip file, so durations, encoded audio and deletion are genuine while the test
// can count frames and inject failures. The log is shared because the recorder owns the clip and
// may destroy it before the test looks.
class LoggedClip final : public RecorderClipFile {
public:
    LoggedClip(std::unique_ptr<cloud::M4AClipFile> file, std::shared_ptr<ClipLog> log)
        : file_(std::move(file)), log_(std::move(log)) {
        // Recorded on construction, so an empty list proves that no clip was made, which a look at
        // the directory alone could not tell from one already deleted.
        log_->files.push_back(file_->url());
    }
    base::Result<void, cloud::AudioError> write(std::span<const float> samples) override {
        // With failFromWrite = 2, calls 0 and 1 pass, call 2 is refused and leaves writes at 3. A
        // refused write adds no frames and does not reach the file.
        if (log_->failFromWrite >= 0 && log_->writes++ >= log_->failFromWrite)
            return base::failure(cloud::AudioError{-28, "No space left on device"});
        log_->framesWritten += static_cast<std::int64_t>(samples.size());
        return file_->write(samples);
    }
    std::optional<cloud::VoiceSegment> finish() override { return file_->finish(); }
    void discard() override { file_->discard(); }
    std::int64_t frames() const override { return file_->frames(); }

private:
    std::unique_ptr<cloud::M4AClipFile> file_;
    std::shared_ptr<ClipLog> log_;
};

// Runs the recorder on virtual time. executor_ is both the main executor and the source of the
// host clock, so advance() moves the recorder's time, and levels and bands reach the vectors only
// when run_pending() is called. Clip writes do not wait for it and can be checked right after a
// delivery.
class AudioRecorderTest : public tavik::testing::TempContainerTest {
protected:
    void SetUp() override {
        fs::create_directories(temp_.runtime_dir());
        fs::permissions(temp_.runtime_dir(), fs::perms::owner_all);
        input_ = FakeAudioInput::withMicrophone();
        recorder_ = makeRecorder();
        recorder_->setOnLevel([this](float level) { levels_.push_back(level); });
        recorder_->setOnBands([this](std::vector<float> bands) { bands_.push_back(std::move(bands)); });
    }
    // Lets pending trace lines be written before the fixture and its temporary directory go away.
    void TearDown() override { platform::TraceLog::waitUntilWritten(); }

    // An empty function leaves its Environment field unset. A recorder made by a later call has no
    // level or bands handler until the test sets one.
    std::shared_ptr<AudioRecorder> makeRecorder(std::function<std::optional<fs::path>()> directory = {},
                                                std::function<base::Result<void, std::string>()> loadEncoder = {}) {
        AudioRecorder::Environment env;
        env.loadEncoder = std::move(loadEncoder);
        // A plain pointer: input_ has to outlive the recorder, which the order of the members
        // ensures, and a test that replaces input_ has to make a new recorder as well.
        env.input = input_.get();
        env.standard = standard_;
        env.hostClock = [this] { return static_cast<std::uint64_t>(executor_.monotonic_ms()) * kMs; };
        env.clipDirectory = std::move(directory);
        // Captures the shared log and not the fixture, so the log lives as long as the function
        // and the clips it opens.
        env.openClip = [log = clipLog_](const fs::path& dir, double rate)
            -> base::Result<std::unique_ptr<RecorderClipFile>, cloud::AudioError> {
            auto file = cloud::M4AClipFile::create(dir, rate);
            if (!file) return base::failure(file.error());
            return std::unique_ptr<RecorderClipFile>(std::make_unique<LoggedClip>(std::move(file).value(), log));
        };
        return AudioRecorder::create(std::move(env));
    }

    std::int64_t nowNs() { return executor_.monotonic_ms() * kMs; }
    // One buffer that began at `beganNs`, delivered now.
    void deliver(std::int64_t beganNs, std::size_t frames = 2048, double rate = kRate) {
        // A failed ASSERT returns only from this helper; the calling test records the failure and
        // carries on.
        ASSERT_TRUE(input_->deliver(CaptureBuffer{tone(frames, rate), rate, beganNs}));
    }
    std::vector<fs::path> clipFiles() {
        std::vector<fs::path> out;
        std::error_code ec;
        // With an error code, a directory that does not exist yet yields an empty list instead of
        // an exception, so tests may ask before any clip was made.
        for (const auto& entry : fs::directory_iterator(temp_.runtime_dir() / "tavik", ec)) out.push_back(entry.path());
        return out;
    }

    os::dispatch::ManualExecutor executor_;
    // Declared after executor_, which it refers to, and so destroyed before it.
    os::dispatch::ScopedMainExecutor scoped_{executor_};
    std::shared_ptr<os::defaults::MemoryDefaults> standard_ = std::make_shared<os::defaults::MemoryDefaults>();
    std::shared_ptr<ClipLog> clipLog_ = std::make_shared<ClipLog>();
    std::unique_ptr<FakeAudioInput> input_;
    std::shared_ptr<AudioRecorder> recorder_;
    std::vector<float> levels_;
    std::vector<std::vector<float>> bands_;
};

TEST_F(AudioRecorderTest, QuietPeriodKeepsNothingNotEvenALevel) {
    // A quiet period of 0.31 s ends at 310 ms, so the delivery at 300 ms has to vanish entirely.
    ASSERT_TRUE(recorder_->start(true, nullptr, 0.31));
    executor_.advance(300);
    deliver(nowNs() - 40 * kMs);
    executor_.run_pending();
    EXPECT_TRUE(levels_.empty());
    EXPECT_EQ(clipLog_->framesWritten, 0);

    executor_.advance(10);  // now == quietUntil: kept
    // This buffer began at 270 ms, within the quiet period, and is still kept: the time of
    // delivery decides, not the time of capture. The cutoff works the other way round.
    deliver(nowNs() - 40 * kMs);
    executor_.run_pending();
    EXPECT_EQ(levels_.size(), 1u);
    EXPECT_EQ(bands_.size(), 1u);
    EXPECT_GT(clipLog_->framesWritten, 0);
    recorder_->discard();
}

TEST_F(AudioRecorderTest, CutoffKeepsWhatBeganBeforeIt) {
    ASSERT_TRUE(recorder_->start(true, nullptr, 0));
    executor_.advance(1000);
    // Start times as a real stream would have them, about 42.7 ms apart. The tenth begins at 384
    // ms, far ahead of the cutoff at 1000 ms.
    for (int k = 0; k < 10; ++k) deliver(k * 2048 * 1'000'000'000ll / 48000);
    const auto cutoff = recorder_->hostTime();
    recorder_->setCutoff(cutoff);
    executor_.advance(50);
    deliver(static_cast<std::int64_t>(cutoff) - 1);  // began before, delivered after: kept
    // Read before the two late buffers arrive, so the later comparison shows that neither of them
    // added a frame.
    const auto kept = clipLog_->framesWritten;
    deliver(static_cast<std::int64_t>(cutoff));      // began at the cutoff: dropped
    deliver(static_cast<std::int64_t>(cutoff) + 40 * kMs);
    executor_.run_pending();
    // Ten buffers and the one that straddles the cutoff. Dropped buffers give no level either.
    EXPECT_EQ(levels_.size(), 11u);
    EXPECT_EQ(clipLog_->framesWritten, kept);

    const auto stopped = recorder_->stop();
    ASSERT_TRUE(stopped.recording());
    EXPECT_FALSE(stopped.recording()->whole.audio.empty());
    // 11 buffers at 48 kHz = 469 ms, less what the resampler still holds.
    EXPECT_GE(stopped.recording()->whole.durationMs, 450u);
    EXPECT_LE(stopped.recording()->whole.durationMs, 470u);
    // Without a segment handler the recording is not split.
    EXPECT_EQ(stopped.recording()->split, cloud::VoiceSegmentWriter::Split{cloud::VoiceSegmentWriter::Split::none{}});
    EXPECT_FALSE(input_->running());
    // The encoded audio is returned in memory, so stop leaves no file behind.
    EXPECT_TRUE(clipFiles().empty());
}

TEST_F(AudioRecorderTest, ClipStopsGrowingAtTheLimitPlusOneBuffer) {
    recorder_->setMaxSeconds(1);
    ASSERT_TRUE(recorder_->start(true, nullptr, 0));
    const auto signal = tone(10 * 48000);
    input_->deliverSignal(signal, kRate, nowNs());
    // A maximum of 1 second lets the clip grow to 6 seconds, which is 96000 frames at the clip's
    // 16 kHz.
    const std::int64_t limit = 6 * 16000;
    EXPECT_GE(clipLog_->framesWritten, limit);
    // The buffer that crosses the limit is still written whole: 2048 × 16000 / 48000 = 682 frames,
    // with 32 more allowed for what the resampler releases unevenly.
    EXPECT_LE(clipLog_->framesWritten, limit + 2048 * 16000 / 48000 + 32);
    executor_.run_pending();
    // 480000 frames in buffers of 2048 make 234 full ones and a short one, so 235 levels.
    EXPECT_EQ(levels_.size(), (10u * 48000 + 2047) / 2048);  // levels keep flowing
    const auto stopped = recorder_->stop();
    ASSERT_TRUE(stopped.recording());
    EXPECT_GE(stopped.recording()->whole.durationMs, 6000u);
}

TEST_F(AudioRecorderTest, LevelsOnlyGivesLevelsAndBandsButNoClip) {
    ASSERT_TRUE(recorder_->start(false, nullptr, 0));
    for (int k = 0; k < 3; ++k) deliver(nowNs());
    executor_.run_pending();
    EXPECT_EQ(levels_.size(), 3u);
    ASSERT_EQ(bands_.size(), 3u);
    EXPECT_GT(bands_[0][1], 0.0f);  // 440 Hz sits in the second band
    // A capture for levels only has no clip to return, so stopping it is neither a recording nor a
    // failure.
    EXPECT_EQ(recorder_->stop(), RecorderStop{RecorderStop::nothing{}});
    EXPECT_TRUE(clipLog_->files.empty());
    EXPECT_TRUE(clipFiles().empty());

    // Without a bands handler only levels arrive.
    recorder_->setOnBands(nullptr);
    ASSERT_TRUE(recorder_->start(false, nullptr, 0));
    deliver(nowNs());
    executor_.run_pending();
    EXPECT_EQ(levels_.size(), 4u);
    EXPECT_EQ(bands_.size(), 3u);
    recorder_->discard();
}

TEST_F(AudioRecorderTest, StartFailures) {
    // No usable input: nothing opened, no file.
    input_->setSources({{"mic", "Mic", false, 48000, 0}}, "mic");
    auto result = recorder_->start(true, nullptr, 0);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), RecorderFailure{RecorderFailure::noInput{}});
    // The flag marks a monitor, which records what the machine plays. It is not accepted as a
    // microphone even when it is the default and the only source.
    input_->setSources({{"spk.monitor", "Monitor", true}}, "spk.monitor");
    EXPECT_EQ(recorder_->start(true, nullptr, 0).error(), RecorderFailure{RecorderFailure::noInput{}});
    EXPECT_EQ(input_->opens(), 0);
    EXPECT_TRUE(clipLog_->files.empty());

    // Capture that does not start makes no clip at all.
    input_ = FakeAudioInput::withMicrophone();
    // The previous recorder points at the input just replaced, so a new one has to follow at once.
    recorder_ = makeRecorder();
    input_->setOpenFailure(os::audio::AudioError{"Access denied"});
    result = recorder_->start(true, nullptr, 0);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), RecorderFailure{RecorderFailure::engine{"Access denied"}});
    // The clip is made only after capture has started, so a failed open has no file to clean up.
    EXPECT_TRUE(clipLog_->files.empty());
    EXPECT_TRUE(clipFiles().empty());

    input_->setOpenFailure(std::nullopt);
    input_->setServerDown(true);
    EXPECT_TRUE(std::holds_alternative<RecorderFailure::engine>(recorder_->start(true, nullptr, 0).error().value));

    // No private directory for the clip.
    input_->setServerDown(false);
    recorder_ = makeRecorder([] { return std::optional<fs::path>(); });
    result = recorder_->start(true, nullptr, 0);
    ASSERT_FALSE(result);
    EXPECT_TRUE(std::holds_alternative<RecorderFailure::encoder>(result.error().value));
    // Capture was already running when the clip failed for want of a directory, so the start has
    // to stop it again before it returns the error.
    EXPECT_FALSE(input_->running());
}

// An encoder whose libraries do not load fails the start before the microphone opens, and a
// failure is not remembered: each start, and each press's preparation, loads again.
TEST_F(AudioRecorderTest, AnEncoderThatDoesNotLoadFailsTheStartAndIsTriedAgain) {
    int loads = 0;
    std::optional<std::string> loadError = "FFmpeg 的 libavcodec.so.60 载入不了：invalid ELF header";
    recorder_ = makeRecorder({}, [&]() -> base::Result<void, std::string> {
        ++loads;
        if (loadError) return base::failure(*loadError);
        return {};
    });

    // Preparing tries to load the encoder as well, but the failure surfaces only at the start,
    // which loads again: two loads by then.
    recorder_->prepare();
    EXPECT_EQ(loads, 1);
    auto result = recorder_->start(true, nullptr, 0);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), RecorderFailure{RecorderFailure::encoder{*loadError}});
    EXPECT_EQ(result.error().description(), "录音文件建不了：" + *loadError);
    EXPECT_EQ(loads, 2);
    // The encoder is checked first, so a start that cannot record does not open the microphone
    // even briefly.
    EXPECT_EQ(input_->opens(), 0);
    EXPECT_TRUE(clipLog_->files.empty());

    // The meter records nothing and needs no encoder.
    ASSERT_TRUE(recorder_->start(false, nullptr, 0));
    EXPECT_EQ(loads, 2);
    recorder_->discard();

    EXPECT_FALSE(recorder_->start(true, nullptr, 0));
    EXPECT_EQ(loads, 3);

    // Mended meanwhile: the next press records.
    loadError.reset();
    ASSERT_TRUE(recorder_->start(true, nullptr, 0));
    EXPECT_EQ(loads, 4);
    for (int k = 0; k < 10; ++k) deliver(nowNs());
    executor_.run_pending();
    const auto stopped = recorder_->stop();
    ASSERT_TRUE(stopped.recording());
    EXPECT_FALSE(stopped.recording()->whole.audio.empty());
}

TEST_F(AudioRecorderTest, StoredMicrophoneOrTheDefault) {
    input_->setSources({{"spk.monitor", "Monitor", true}, {"usb", "USB", false}, {"builtin", "Built-in", false}},
                       "builtin");
    struct Row {
        std::optional<std::string> stored;
        std::string opened;
    };
    // The rows depend on their order, as a stored value stays for the next row: the first needs an
    // empty store, and the last falls back because no source has the stored id.
    for (const Row& row : std::vector<Row>{{std::nullopt, "builtin"}, {"usb", "usb"}, {"unplugged", "builtin"}}) {
        if (row.stored) {
            ASSERT_TRUE(standard_->set(AudioRecorder::microphoneKey, *row.stored));
        }
        // From the second row on, the previous capture has not been stopped, so a start has to
        // cope with one still running and open the newly chosen source.
        ASSERT_TRUE(recorder_->start(false, nullptr, 0));
        EXPECT_EQ(input_->lastOpened()->id, row.opened) << row.stored.value_or("none");
    }
    // A monitor as the default input gives way to the first microphone.
    input_->setSources({{"spk.monitor", "Monitor", true}, {"usb", "USB", false}}, "spk.monitor");
    // The store still names the unplugged microphone, so the choice falls through twice: from the
    // stored one to the default, and from the default, a monitor, to the first real microphone.
    ASSERT_TRUE(recorder_->start(false, nullptr, 0));
    EXPECT_EQ(input_->lastOpened()->id, "usb");
    recorder_->discard();
    EXPECT_EQ(recorder_->microphones(), (std::vector<os::audio::Microphone>{{"usb", "USB"}}));
}

TEST_F(AudioRecorderTest, APreparedStartAsksTheServerNothingMore) {
    int encoderLoads = 0;
    AudioRecorder::Environment env;
    env.input = input_.get();
    env.standard = standard_;
    env.hostClock = [this] { return static_cast<std::uint64_t>(executor_.monotonic_ms()) * kMs; };
    env.loadEncoder = [&]() -> base::Result<void, std::string> {
        ++encoderLoads;
        return {};
    };
    recorder_ = AudioRecorder::create(std::move(env));

    // A press that is never confirmed: no stream, no file.
    recorder_->prepare();
    // Preparation costs one lookup and one encoder load, and opens nothing.
    EXPECT_EQ(input_->lookups(), 1);
    EXPECT_EQ(encoderLoads, 1);
    EXPECT_EQ(input_->opens(), 0);
    EXPECT_TRUE(clipFiles().empty());

    executor_.advance(300);
    ASSERT_TRUE(recorder_->start(true, nullptr, 0));
    // Still one lookup: the start took the microphone found 300 ms earlier.
    EXPECT_EQ(input_->lookups(), 1);
    EXPECT_EQ(input_->lastOpened()->id, "mic");
    recorder_->discard();

    // Used once, within a second, for the microphone stored when it was found.
    struct Row {
        const char* name;
        std::int64_t afterMs;
        std::optional<std::string> storedMeanwhile;
        int lookups;
    };
    // The limit is inclusive: after exactly 1000 ms the preparation is still used, at 1001 ms it
    // is looked up anew. Choosing another microphone discards it whatever its age.
    for (const Row& row : std::vector<Row>{{"used", 1000, std::nullopt, 0},
                                           {"too old", 1001, std::nullopt, 1},
                                           {"another microphone chosen", 10, "usb", 1}}) {
        SCOPED_TRACE(row.name);
        (void)standard_->remove(AudioRecorder::microphoneKey);
        recorder_->prepare();
        executor_.advance(row.afterMs);
        if (row.storedMeanwhile) {
            ASSERT_TRUE(standard_->set(AudioRecorder::microphoneKey, *row.storedMeanwhile));
        }
        // Taken after prepare(), so the difference counts only what the start itself asks.
        const int before = input_->lookups();
        ASSERT_TRUE(recorder_->start(false, nullptr, 0));
        EXPECT_EQ(input_->lookups() - before, row.lookups);
        recorder_->discard();
    }
    // No prepare() this time: an earlier preparation does not carry over to a later start, which
    // has to look up the microphone itself.
    const int before = input_->lookups();
    ASSERT_TRUE(recorder_->start(false, nullptr, 0));
    EXPECT_EQ(input_->lookups() - before, 1);
    recorder_->discard();
}

TEST_F(AudioRecorderTest, APreparedMicrophoneThatWentAwayGivesWayToTheDefaultOrFails) {
    input_->setSources({{"usb", "USB", false}, {"builtin", "Built-in", false}}, "builtin");
    ASSERT_TRUE(standard_->set(AudioRecorder::microphoneKey, std::string("usb")));
    recorder_->prepare();
    // The stored choice is unchanged and the preparation is fresh, so only the attempt to use the
    // vanished source can reveal that it is gone.
    input_->setSources({{"builtin", "Built-in", false}}, "builtin");  // unplugged before the start
    ASSERT_TRUE(recorder_->start(true, nullptr, 0));
    EXPECT_EQ(input_->lastOpened()->id, "builtin");
    deliver(nowNs());
    EXPECT_TRUE(recorder_->stop().recording());

    // No microphone left at all: the start fails as it would have without the preparation.
    recorder_->prepare();
    input_->setSources({}, "");
    auto result = recorder_->start(true, nullptr, 0);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), RecorderFailure{RecorderFailure::noInput{}});
    EXPECT_FALSE(input_->running());
    EXPECT_TRUE(clipFiles().empty());
}

TEST_F(AudioRecorderTest, BuffersCapturedWhileTheClipIsMadeReachIt) {
    // The clip is made after capture started; a buffer that arrives meanwhile waits for it.
    std::thread early;
    AudioRecorder::Environment env;
    env.input = input_.get();
    env.standard = standard_;
    env.hostClock = [this] { return static_cast<std::uint64_t>(executor_.monotonic_ms()) * kMs; };
    env.openClip = [&, log = clipLog_](const fs::path& dir, double rate)
        -> base::Result<std::unique_ptr<RecorderClipFile>, cloud::AudioError> {
        // Delivered from a second thread while start() is still inside this function. On this
        // thread the delivery would wait for a clip that the function has yet to return.
        early = std::thread([&] { (void)input_->deliver(CaptureBuffer{tone(2048), kRate, nowNs()}); });
        // The buffer's level is posted before it waits for the clip.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (executor_.pending_count() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        // Made only once the level is posted, or after ten seconds at the latest, so a recorder
        // that posts none fails the checks below instead of hanging the test.
        auto file = cloud::M4AClipFile::create(dir, rate);
        if (!file) return base::failure(file.error());
        return std::unique_ptr<RecorderClipFile>(std::make_unique<LoggedClip>(std::move(file).value(), log));
    };
    recorder_ = AudioRecorder::create(std::move(env));
    ASSERT_TRUE(recorder_->start(true, nullptr, 0));
    // Joining first makes the delivery complete and its changes to the log visible here; the log
    // has no lock of its own.
    early.join();
    // Exactly the one buffer's level is waiting, since nothing has run the executor yet.
    EXPECT_EQ(executor_.pending_count(), 1u);
    EXPECT_GT(clipLog_->framesWritten, 0);
    recorder_->discard();
}

TEST_F(AudioRecorderTest, AWriteFailureIsReportedAndTheFileDeleted) {
    // In place before the failure happens, so that the trace line is caught.
    os::log::CapturedLog syslog;
    clipLog_->failFromWrite = 2;
    ASSERT_TRUE(recorder_->start(true, nullptr, 0));
    for (int k = 0; k < 5; ++k) deliver(nowNs());
    executor_.run_pending();
    EXPECT_EQ(levels_.size(), 5u);  // the meter keeps going
    EXPECT_EQ(clipLog_->writes, 3);  // nothing more is tried after the failure
    // The failed clip stays on disk until the recording ends; stop then deletes it and answers
    // failed, although two writes had succeeded.
    ASSERT_EQ(clipFiles().size(), 1u);
    EXPECT_EQ(recorder_->stop(), RecorderStop{RecorderStop::failed{}});
    EXPECT_TRUE(clipFiles().empty());
    bool traced = false;
    for (const auto& e : syslog.entries()) traced |= e.message == "Mac 录音写 m4a 出错：No space left on device";
    EXPECT_TRUE(traced);
}

TEST_F(AudioRecorderTest, IdleStopAndDiscardDoNothing) {
    EXPECT_EQ(recorder_->stop(), RecorderStop{RecorderStop::nothing{}});
    recorder_->discard();
    EXPECT_EQ(input_->opens(), 0);
    // Started but nothing kept: nothing, not failed.
    ASSERT_TRUE(recorder_->start(true, nullptr, 5));
    deliver(nowNs());
    EXPECT_EQ(recorder_->stop(), RecorderStop{RecorderStop::nothing{}});
    EXPECT_TRUE(clipFiles().empty());
}

TEST_F(AudioRecorderTest, FormatChangeMidRecordingReplacesTheConverter) {
    ASSERT_TRUE(recorder_->start(true, nullptr, 0));
    for (int k = 0; k < 20; ++k) deliver(nowNs());
    // The difference from here shows which converter was used: one left at 48 kHz would turn the
    // next 20 buffers into 20 × 2048 / 3 ≈ 13,653 frames, far outside the tolerance of 100.
    const auto at48 = clipLog_->framesWritten;
    for (int k = 0; k < 20; ++k) deliver(nowNs(), 2048, 44100);
    // 20 buffers at 44.1 kHz make 20 × 2048 × 16000 / 44100 ≈ 14,861 frames.
    EXPECT_NEAR(static_cast<double>(clipLog_->framesWritten - at48), 14861, 100);
    ASSERT_TRUE(recorder_->stop().recording());

    // A format no converter takes ends writing: the recording is failed.
    ASSERT_TRUE(recorder_->start(true, nullptr, 0));
    deliver(nowNs());
    // A rate of 0.5 Hz gets no converter. The normal buffer after it does not revive the
    // recording, and the good one before it does not save it.
    deliver(nowNs(), 2048, 0.5);
    deliver(nowNs());
    EXPECT_EQ(recorder_->stop(), RecorderStop{RecorderStop::failed{}});
    EXPECT_TRUE(clipFiles().empty());
}

TEST_F(AudioRecorderTest, ABrokenStreamIsTracedAndStopGivesWhatWasRecorded) {
    os::log::CapturedLog syslog;
    ASSERT_TRUE(recorder_->start(true, nullptr, 0));
    input_->deliverSignal(tone(48000), kRate, nowNs());
    // The device fails after a full second was delivered. That is no write failure, so stop still
    // returns the clip.
    input_->fail(os::audio::AudioError{"Connection terminated"});
    bool traced = false;
    for (const auto& e : syslog.entries()) traced |= e.message == "Mac 录音设备断了：Connection terminated";
    EXPECT_TRUE(traced);
    const auto stopped = recorder_->stop();
    ASSERT_TRUE(stopped.recording());
    // Up to 20 ms of the second may be missing, as the resampler can hold back its last frames.
    EXPECT_GE(stopped.recording()->whole.durationMs, 980u);
}

TEST_F(AudioRecorderTest, SegmentsAreCutAtPausesAlongsideTheWholeClip) {
    const auto signal = tavik::testing::voiceLikeClip(kRate);
    std::mutex mutex;
    std::vector<cloud::VoiceSegment> segments;
    ASSERT_TRUE(recorder_->start(true, [&](cloud::VoiceSegment s) {
        // The handler may run on another thread than the test, so the list is locked here and
        // again when it is read.
        std::lock_guard lock(mutex);
        segments.push_back(std::move(s));
    }, 0));
    input_->deliverSignal(signal, kRate, nowNs());
    const auto stopped = recorder_->stop();
    ASSERT_TRUE(stopped.recording());
    // With a segment handler the split is a tail: the number of segments already handed over, and
    // the remaining audio if there is any.
    const auto* tail = std::get_if<cloud::VoiceSegmentWriter::Split::tail>(&stopped.recording()->split.value);
    ASSERT_TRUE(tail);
    std::lock_guard lock(mutex);
    EXPECT_EQ(tail->segments, static_cast<int>(segments.size()));
    EXPECT_GE(segments.size(), 1u);
    std::uint64_t total = 0;
    for (const auto& s : segments) total += s.durationMs;
    if (tail->segment) total += tail->segment->durationMs;
    // The segments and the tail together cover the whole clip. The 50 ms allow for rounding at
    // each cut.
    EXPECT_NEAR(static_cast<double>(total), static_cast<double>(stopped.recording()->whole.durationMs), 50);
}

TEST(ClipConverterTest, ChunkedConversionEqualsOneShot) {
    // Not a multiple of 2048: 165 full pieces and a last one of 1023 samples, so a short final
    // piece is covered too.
    std::vector<float> signal(338943);
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 440 * i / 48000) + 0.1 * std::sin(2 * M_PI * 3100 * i / 48000));
    auto oneShot = ClipConverter::create(48000);
    auto chunked = ClipConverter::create(48000);
    ASSERT_TRUE(oneShot && chunked);
    const auto whole = *oneShot->convert(signal);
    std::vector<float> pieces;
    for (std::size_t at = 0; at < signal.size(); at += 2048) {
        const auto n = std::min<std::size_t>(2048, signal.size() - at);
        // The same converter takes each piece, as its filter carries samples over from one call to
        // the next. A new one for each piece would leave a break at every seam.
        const auto part = chunked->convert(std::span<const float>(signal).subspan(at, n));
        ASSERT_TRUE(part);
        pieces.insert(pieces.end(), part->begin(), part->end());
    }
    ASSERT_EQ(pieces.size(), whole.size());
    // Exact equality of floats: cutting the input into pieces must not change even the rounding.
    EXPECT_EQ(pieces, whole);
    // 48 kHz to 16 kHz is a ratio of 3, so about 112,981 frames, less the few the filter still
    // holds.
    EXPECT_NEAR(static_cast<double>(whole.size()), 338943.0 / 3, 64);
    EXPECT_FALSE(ClipConverter::create(0));
}

}  // namespace
}  // namespace tavik::app
