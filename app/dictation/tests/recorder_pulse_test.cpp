// The recorder and the chimes against a private PulseAudio: speech played into the virtual
// microphone comes back in the clip, and the chimes reach the speaker's monitor sample for
// sample, a replay starting over. Every wait is for an event under a deadline.
#include "app/dictation/audio_recorder.h"
#include "app/dictation/voice_chime_player.h"
#include "cloud/audio/tests/m4a_probe.h"
#include "os/audio/pulse_audio.h"
#include "os/dispatch/manual_executor.h"
#include "testing/audio/pulse_server.h"
#include "testing/temp_container.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>

namespace tavik::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tavik::testing::PulseServer;

// A half-open range of sample indices. The default 0 to 0 is empty, and activeSpan returns that
// when no sample is loud enough.
struct Span {
    std::size_t first = 0;
    std::size_t last = 0;  // one past
};

// From the first to the last sample louder than −40 dBFS.
Span activeSpan(const std::vector<float>& x) {
    Span span;
    bool found = false;
    for (std::size_t i = 0; i < x.size(); ++i) {
        // The limit is the amplitude of −40 dB: 10^(−40/20) = 0.01. The start is set once while
        // the end keeps moving, so pauses between words stay inside the span.
        if (std::abs(x[i]) > 0.01f) {
            if (!found) span.first = i;
            found = true;
            span.last = i + 1;
        }
    }
    return span;
}

// Averages the squares and takes 10·log10, which equals 20·log10 of the RMS: a constant 0.5 gives
// 0.25, about −6.02 dB. The span must not be empty, because its length is the divisor.
double rmsDb(const std::vector<float>& x, Span span) {
    double sum = 0;
    for (std::size_t i = span.first; i < span.last; ++i) sum += double(x[i]) * x[i];
    return 10 * std::log10(sum / double(span.last - span.first));
}

// Reads headerless 32-bit floats in the machine's own byte order, which is what the sox command in
// the speech test writes. A file that can't be opened gives an empty vector, and the caller's size
// check then fails.
std::vector<float> readFloats(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<float> out;
    float v;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v)) out.push_back(v);
    return out;
}

class RecorderPulseTest : public tavik::testing::TempContainerTest {
protected:
    // The runtime directory is created and limited to its owner before the server is constructed.
    // A failed assertion here keeps the test body from running, so the tests can count on a
    // running server.
    void SetUp() override {
        fs::create_directories(temp_.runtime_dir());
        fs::permissions(temp_.runtime_dir(), fs::perms::owner_all);
        server_.emplace();
        ASSERT_TRUE(server_->running()) << server_->error();
    }
    // Ends the server here, ahead of the members' destructors, which would otherwise take down the
    // executor first.
    void TearDown() override { server_.reset(); }

    std::optional<PulseServer> server_;
    os::dispatch::ManualExecutor executor_;
    // Refers to executor_, so it has to be declared after it: members are destroyed in reverse,
    // and the installation goes before the executor does.
    os::dispatch::ScopedMainExecutor scoped_{executor_};
};

// Synthesises speech, keeps a 16 kHz copy as the reference, plays the original into the
// microphone's feed while the recorder runs, then decodes the clip and compares length, loudness
// and waveform with the reference.
TEST_F(RecorderPulseTest, SpeechPlayedIntoTheMicrophoneReachesTheClip) {
    const auto wav = temp_.root() / "speech.wav";
    const auto reference = temp_.root() / "speech16k.raw";
    ASSERT_EQ(server_->run({"espeak-ng", "-w", wav.string(),
                            "Hello, this is a test of the virtual microphone. The quick brown fox jumps over the lazy dog."}),
              0);
    // The same speech at 16 kHz, resampled by sox.
    ASSERT_EQ(server_->run({"sox", wav.string(), "-t", "raw", "-e", "floating-point", "-b", "32", "-c", "1", "-r",
                            "16000", reference.string()}),
              0);
    const auto expected = readFloats(reference);
    // More than one second at 16 kHz, so an empty or truncated reference can't reach the
    // comparisons below.
    ASSERT_GT(expected.size(), 16000u);

    auto standard = std::make_shared<os::defaults::MemoryDefaults>();
    // The stored choice names a microphone that is not in the list checked below, so the recording
    // has to succeed with a preference that matches no device.
    ASSERT_TRUE(standard->set(AudioRecorder::microphoneKey, std::string("unplugged-mic")));
    AudioRecorder::Environment env;
    env.input = &os::audio::systemAudioInput();
    env.standard = standard;
    auto recorder = AudioRecorder::create(std::move(env));
    EXPECT_EQ(recorder->microphones(), (std::vector<os::audio::Microphone>{{"vmic", "VirtualMic"}}));
    int levels = 0;
    recorder->setOnLevel([&](float) { ++levels; });

    ASSERT_TRUE(recorder->start(true, nullptr, 0));
    // Feed the microphone only once capture delivers.
    ASSERT_TRUE(executor_.run_until([&] { return levels > 0; }, 10s));
    ASSERT_EQ(server_->run({"paplay", "-d", "micfeed", wav.string()}), 0);
    const int after = levels;
    // paplay has exited by now, but its last samples may still be on their way through the server.
    // Waiting for 12 more level reports keeps the cutoff from clipping the last word.
    ASSERT_TRUE(executor_.run_until([&] { return levels >= after + 12; }, 10s));  // half a second of tail
    recorder->setCutoff(recorder->hostTime());
    const auto stopped = recorder->stop();
    ASSERT_TRUE(stopped.recording());

    const auto decoded = cloud::testing::decodeM4A(stopped.recording()->whole.audio);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->sampleRate, 16000);
    const auto& got = decoded->samples;
    // Each signal's active part is found on its own, because the clip begins with however much
    // silence passed before paplay started. Positions can't be compared directly, only lengths.
    const Span want = activeSpan(expected);
    const Span have = activeSpan(got);
    const auto wantLength = double(want.last - want.first);
    const auto haveLength = double(have.last - have.first);
    // 0.020 × 16000 allows 320 samples, 20 ms, of difference.
    EXPECT_NEAR(haveLength, wantLength, 0.020 * 16000) << "active length, samples";
    EXPECT_NEAR(rmsDb(got, have), rmsDb(expected, want), 0.5);

    double best = 0;
    // The two loudness thresholds may be crossed some samples apart, so the clip is tried at
    // shifts of up to 200 samples, 12.5 ms, either way and the best match counts. Shifts that
    // would begin before the clip are skipped, and the compared length is cut to what the clip
    // still holds.
    for (int lag = -200; lag <= 200; ++lag) {
        const auto start = std::int64_t(have.first) + lag;
        if (start < 0) continue;
        best = std::max(best, tavik::testing::correlation(got, std::size_t(start), expected, want.first,
                                                          std::min<std::size_t>(want.last - want.first,
                                                                                got.size() - std::size_t(start))));
    }
    EXPECT_GT(best, 0.9);
    std::printf("speech: active %.3f s vs %.3f s, RMS %.2f vs %.2f dBFS, correlation %.4f\n", haveLength / 16000,
                wantLength / 16000, rmsDb(got, have), rmsDb(expected, want), best);
}

// Samples captured from the speaker's monitor.
struct MonitorCapture {
    // Guards samples, which the stream's callback appends to while the test reads them. Code that
    // touches the vector outside waitUntil has to take this lock itself.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<float> samples;

    // Runs the predicate on the samples with the mutex held, so a predicate must not lock it
    // again. The condition is checked before sleeping, so samples that arrived earlier count.
    // False means the deadline passed.
    template <class Pred>
    bool waitUntil(Pred pred, std::chrono::milliseconds deadline = 10s) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, deadline, [&] { return pred(samples); });
    }
};

// Compares with exact zero, which works because the idle monitor is expected to deliver pure
// digital silence. A start at or past the end finds nothing.
std::optional<std::size_t> firstNonZero(const std::vector<float>& x, std::size_t from = 0) {
    for (std::size_t i = from; i < x.size(); ++i)
        if (x[i] != 0.0f) return i;
    return std::nullopt;
}

TEST_F(RecorderPulseTest, ChimesArriveExactlyAndAReplayStartsOver) {
    MonitorCapture capture;
    // Opened at 48000 Hz mono, the rate the expected chime is built at, so captured and expected
    // samples can be compared index by index.
    auto stream = os::audio::systemAudioInput().open(
        os::audio::InputDevice{"spk.monitor", "Monitor of VirtualSpeaker", 48000, 1},
        [&](const os::audio::CaptureBuffer& b) {
            std::lock_guard lock(capture.mutex);
            capture.samples.insert(capture.samples.end(), b.samples.begin(), b.samples.end());
            capture.changed.notify_all();
        },
        nullptr);
    ASSERT_TRUE(stream) << stream.error().message;
    // Capture has to be delivering before the first play, or the chime's opening could be missed.
    ASSERT_TRUE(capture.waitUntil([](const auto& s) { return !s.empty(); }));

    VoiceChimePlayer player(os::audio::systemAudioOutput(), std::make_shared<os::defaults::MemoryDefaults>());
    const auto chime = *VoiceChimePlayer::parseWav(VoiceChimePlayer::wav(platform::VoiceChime::start.samples(), 48000));
    std::vector<float> expected;
    // Scales 16-bit samples to floats: 16384 becomes 0.5 and −32768 becomes −1.
    for (auto s : chime.samples) expected.push_back(float(s) / 32768.0f);
    // Zeros at the head of the chime look the same as silence in the capture. Their count is
    // subtracted from the first sounding sample to find where the chime began: with a lead of 1
    // and sound at 5000, the onset is 4999.
    const std::size_t lead = *firstNonZero(expected);
    const std::size_t length = expected.size();

    // One play: the whole chime, sample for sample.
    std::size_t from;
    {
        std::lock_guard lock(capture.mutex);
        from = capture.samples.size();
    }
    ASSERT_EQ(player.play(platform::VoiceChime::start), 0.27);
    std::size_t onset = 0;
    ASSERT_TRUE(capture.waitUntil([&](const auto& s) {
        auto first = firstNonZero(s, from);
        if (!first) return false;
        onset = *first - lead;
        // Waits for a further 4800 samples, 100 ms, past the chime's end, so that the silence
        // check below has something to look at.
        return s.size() >= onset + length + 4800;
    }));
    {
        std::lock_guard lock(capture.mutex);
        const auto& got = capture.samples;
        double worst = 0;
        // At most one 16-bit step of difference is accepted, so a volume change or resampling on
        // the way would fail here.
        for (std::size_t i = 0; i < length; ++i) worst = std::max(worst, double(std::abs(got[onset + i] - expected[i])));
        EXPECT_LE(worst, 1.0 / 32768) << "largest difference";
        EXPECT_GT(tavik::testing::correlation(got, onset, expected, 0, length), 0.9999);
        EXPECT_FALSE(firstNonZero(std::vector<float>(got.begin() + std::ptrdiff_t(onset + length), got.end())));
        // Moves the mark past the first chime, so the searches below see only the replays.
        from = got.size();
    }

    // Played again while it sounds: it starts over from its first sample.
    ASSERT_EQ(player.play(platform::VoiceChime::start), 0.27);
    // The second play must already be heard before the third call, otherwise there would be
    // nothing to cut short.
    ASSERT_TRUE(capture.waitUntil([&](const auto& s) { return firstNonZero(s, from).has_value(); }));
    ASSERT_EQ(player.play(platform::VoiceChime::start), 0.27);
    std::size_t restart = 0;
    ASSERT_TRUE(capture.waitUntil([&](const auto& s) {
        auto first = firstNonZero(s, from);
        if (!first) return false;
        // The restart: the chime's opening samples again, after the first play's onset.
        for (std::size_t q = *first + 1; q + lead + 64 < s.size(); ++q) {
            bool same = true;
            for (std::size_t i = 0; i < 64 && same; ++i) same = std::abs(s[q + lead + i] - expected[lead + i]) <= 1.0f / 32768;
            if (same) {
                restart = q;
                return s.size() >= restart + length + 4800;
            }
        }
        return false;
    }));
    {
        std::lock_guard lock(capture.mutex);
        const auto& got = capture.samples;
        const std::size_t first = *firstNonZero(got, from) - lead;
        // The restart lies after the first onset, so the unsigned difference can't wrap. Being
        // shorter than a chime shows that the new play began before the old one would have ended.
        EXPECT_LT(restart - first, length) << "the first play was cut short";
        EXPECT_GT(tavik::testing::correlation(got, restart, expected, 0, length), 0.9999);
    }
    (*stream)->stop();
}

}  // namespace
}  // namespace tavik::app
