// The PulseAudio backend against a private server: the microphone list, the device choice, the
// capture buffers and their stamps, a server that goes away mid-capture and one that comes back, a
// stream its owner lets go of from its own handler, and a short sound on a sink that wakes late.
// Every wait is for the server's report under a deadline.
#include "os/audio/pulse_audio.h"
#include "testing/audio/pulse_server.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

namespace tavik::os::audio {
namespace {

using namespace std::chrono_literals;
using tavik::testing::PulseServer;

// Buffers and the end of one capture, as the capture thread reports them.
struct Capture {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<CaptureBuffer> buffers;
    std::vector<std::int64_t> arrivals;
    std::optional<AudioError> ended;

    AudioInput::BufferHandler onBuffer() {
        return [this](const CaptureBuffer& b) {
            std::lock_guard lock(mutex);
            buffers.push_back(b);
            arrivals.push_back(static_cast<std::int64_t>(hostTimeNow()));
            changed.notify_all();
        };
    }
    AudioInput::EndHandler onEnd() {
        return [this](const AudioError& e) {
            std::lock_guard lock(mutex);
            ended = e;
            changed.notify_all();
        };
    }
    template <class Pred>
    bool waitUntil(Pred pred, std::chrono::milliseconds deadline = 10s) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, deadline, pred);
    }
};

TEST(PulseAudioTest, ListsMicrophonesAndChoosesTheDevice) {
    PulseServer server;
    ASSERT_TRUE(server.running()) << server.error();
    auto& input = systemAudioInput();

    auto mics = input.microphones();
    ASSERT_TRUE(mics) << mics.error().message;
    ASSERT_EQ(mics->size(), 1u);
    EXPECT_EQ((*mics)[0], (Microphone{"vmic", "VirtualMic"}));
    EXPECT_EQ(microphoneStatus(input), MicrophoneStatus::authorized);

    for (const std::optional<std::string>& id : {std::optional<std::string>(), std::optional<std::string>("vmic"),
                                                 std::optional<std::string>("unplugged"),
                                                 std::optional<std::string>("spk.monitor")}) {
        auto device = input.device(id);
        ASSERT_TRUE(device) << device.error().message;
        ASSERT_TRUE(device->has_value());
        EXPECT_EQ((*device)->id, "vmic") << id.value_or("none");
        EXPECT_EQ((*device)->sampleRate, 48000);
        EXPECT_EQ((*device)->channels, 1);
    }

    // A default input that is a monitor gives way to the first microphone.
    ASSERT_EQ(server.run({"pactl", "set-default-source", "spk.monitor"}), 0);
    auto device = input.device(std::nullopt);
    ASSERT_TRUE(device && device->has_value());
    EXPECT_EQ((*device)->id, "vmic");
}

TEST(PulseAudioTest, CapturesRegroupedBuffersOnAnAnchoredSampleClock) {
    PulseServer server;
    ASSERT_TRUE(server.running()) << server.error();
    auto& input = systemAudioInput();
    auto device = input.device(std::nullopt);
    ASSERT_TRUE(device && device->has_value());

    Capture capture;
    const auto opened = static_cast<std::int64_t>(hostTimeNow());
    auto stream = input.open(**device, capture.onBuffer(), capture.onEnd());
    ASSERT_TRUE(stream) << stream.error().message;
    ASSERT_TRUE(capture.waitUntil([&] { return capture.buffers.size() >= 24; }));
    (*stream)->stop();

    std::lock_guard lock(capture.mutex);
    const auto& b = capture.buffers;
    const double step = kCaptureFrames * 1e9 / 48000;
    // How long after its stamp each buffer arrived: latency plus delivery jitter.
    double least = 1e18, most = -1e18, sum = 0;
    for (std::size_t k = 0; k < b.size(); ++k) {
        EXPECT_EQ(b[k].samples.size(), static_cast<std::size_t>(kCaptureFrames));
        EXPECT_EQ(b[k].sampleRate, 48000);
        EXPECT_NEAR(static_cast<double>(b[k].hostTimeNs - b[0].hostTimeNs), k * step, 1.0);
        const double delay = static_cast<double>(capture.arrivals[k] - b[k].hostTimeNs);
        least = std::min(least, delay);
        most = std::max(most, delay);
        sum += delay;
    }
    EXPECT_LT(std::abs(static_cast<double>(b[0].hostTimeNs - opened)), 250e6);
    std::printf("arrival after stamp: mean %.1f ms, spread %.1f ms over %zu buffers\n",
                sum / static_cast<double>(b.size()) / 1e6, (most - least) / 1e6, b.size());
}

// The owner of a capture may go while the capture thread is in its handler (the handler then
// holds the owner's last reference): the stream is dropped on its own thread, which ends after the
// handler, and later captures work as before.
TEST(PulseAudioTest, AStreamDroppedFromItsOwnHandlerEndsCleanly) {
    PulseServer server;
    ASSERT_TRUE(server.running()) << server.error();
    auto& input = systemAudioInput();
    auto device = input.device(std::nullopt);
    ASSERT_TRUE(device && device->has_value());

    for (int round = 0; round < 3; ++round) {
        std::mutex mutex;
        std::condition_variable changed;
        std::unique_ptr<InputStream> owned;
        bool dropped = false;
        auto onBuffer = [&](const CaptureBuffer&) {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return owned != nullptr || dropped; });
            if (dropped) return;
            auto last = std::move(owned);
            last.reset();  // the stream's destructor, on the capture thread
            dropped = true;
            changed.notify_all();
        };
        auto stream = input.open(**device, onBuffer, [](const AudioError&) {});
        ASSERT_TRUE(stream) << stream.error().message;
        {
            std::lock_guard lock(mutex);
            owned = std::move(*stream);
        }
        changed.notify_all();
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return dropped; })) << "round " << round;
    }
    Capture capture;
    auto stream = input.open(**device, capture.onBuffer(), capture.onEnd());
    ASSERT_TRUE(stream) << stream.error().message;
    EXPECT_TRUE(capture.waitUntil([&] { return capture.buffers.size() >= 2; }));
    (*stream)->stop();
}

TEST(PulseAudioTest, AServerThatGoesAwayEndsTheCaptureAndANewOneIsFound) {
    auto& input = systemAudioInput();
    Capture capture;
    std::optional<PulseServer> server(std::in_place);
    ASSERT_TRUE(server->running()) << server->error();
    auto device = input.device(std::nullopt);
    ASSERT_TRUE(device && device->has_value());
    auto stream = input.open(**device, capture.onBuffer(), capture.onEnd());
    ASSERT_TRUE(stream) << stream.error().message;
    ASSERT_TRUE(capture.waitUntil([&] { return !capture.buffers.empty(); }));

    server.reset();
    ASSERT_TRUE(capture.waitUntil([&] { return capture.ended.has_value(); }));
    EXPECT_FALSE(capture.ended->message.empty());
    (*stream)->stop();
    EXPECT_EQ(microphoneStatus(), MicrophoneStatus::restricted);

    server.emplace();
    ASSERT_TRUE(server->running()) << server->error();
    EXPECT_EQ(microphoneStatus(input), MicrophoneStatus::authorized);
}

// Asks the server until `holds` answers true or the deadline passes.
template <class Holds>
bool serverReports(Holds holds, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (holds()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(50ms);
    }
}

// True when the server's one playback stream reports the given cork state.
bool soundCorked(PulseServer& server, bool corked) {
    const std::string want = corked ? "Corked: yes" : "Corked: no";
    return server.run({"sh", "-c", "LC_ALL=C pactl list sink-inputs | grep -q '" + want + "'"}) == 0;
}

bool speakerSuspended(PulseServer& server) {
    return server.run({"sh", "-c",
                       "LC_ALL=C pactl list short sinks | awk '$2 == \"spk\" && $NF == \"SUSPENDED\" {f = 1} END {exit !f}'"}) == 0;
}

std::optional<std::size_t> firstSound(const std::vector<float>& x, std::size_t from) {
    for (std::size_t i = from; i < x.size(); ++i)
        if (x[i] != 0.0f) return i;
    return std::nullopt;
}

// A sink that starts late (here suspended for longer than the sound plus two seconds, as a
// headset waking up) still plays the whole sound, a replay given meanwhile included; the idle
// stream is corked once the sound has played out.
TEST(PulseAudioTest, ASoundOnASinkThatWakesLatePlaysWholeAndIsCorkedAfter) {
    PulseServer server;
    ASSERT_TRUE(server.running()) << server.error();
    Capture monitor;
    std::vector<float> heard;
    auto stream = systemAudioInput().open(
        InputDevice{"spk.monitor", "Monitor of VirtualSpeaker", 48000, 1},
        [&](const CaptureBuffer& b) {
            std::lock_guard lock(monitor.mutex);
            heard.insert(heard.end(), b.samples.begin(), b.samples.end());
            monitor.changed.notify_all();
        },
        monitor.onEnd());
    ASSERT_TRUE(stream) << stream.error().message;
    ASSERT_TRUE(monitor.waitUntil([&] { return !heard.empty(); }));

    // 0.27 s of a tone that is never zero, so its first and last samples show on the monitor, after
    // 0.1 s of silence: the monitor of a sink that just woke misses the sink's first block (2048
    // samples here), which would otherwise hide the tone's opening.
    const std::size_t lead = 4800;
    Pcm16Sound tone;
    tone.sampleRate = 48000;
    tone.samples.assign(lead, 0);
    for (int i = 0; i < 12960; ++i)
        tone.samples.push_back(static_cast<std::int16_t>(6000 + 4000 * std::sin(2 * M_PI * 660 * i / 48000.0)));
    auto sound = systemAudioOutput().prepare(tone);
    ASSERT_TRUE(sound) << sound.error().message;
    ASSERT_TRUE(serverReports([&] { return soundCorked(server, true); }, 10s));

    ASSERT_EQ(server.run({"pactl", "suspend-sink", "spk", "1"}), 0);
    ASSERT_TRUE(serverReports([&] { return speakerSuspended(server); }, 10s));
    std::size_t from;
    {
        std::lock_guard lock(monitor.mutex);
        from = heard.size();
    }
    ASSERT_TRUE((*sound)->play());
    ASSERT_TRUE(serverReports([&] { return soundCorked(server, false); }, 10s));
    ASSERT_TRUE((*sound)->play());
    // Past the sound's length plus two seconds, the sink still asleep: nothing may cork it.
    EXPECT_FALSE(serverReports([&] { return soundCorked(server, true); }, 3270ms)) << "corked before it was heard";

    ASSERT_EQ(server.run({"pactl", "suspend-sink", "spk", "0"}), 0);
    const std::size_t length = tone.samples.size() - lead;
    std::size_t onset = 0;
    ASSERT_TRUE(monitor.waitUntil([&] {
        auto first = firstSound(heard, from);
        if (!first) return false;
        onset = *first;
        return heard.size() >= onset + length + 4800;
    })) << "the sound never reached the speaker";
    {
        std::lock_guard lock(monitor.mutex);
        double worst = 0;
        for (std::size_t i = 0; i < length; ++i)
            worst = std::max(worst, double(std::abs(heard[onset + i] - float(tone.samples[lead + i]) / 32768.0f)));
        EXPECT_LE(worst, 1.0 / 32768) << "not the whole sound from its first sample";
        EXPECT_FALSE(firstSound(heard, onset + length).has_value()) << "played more than once";
    }
    EXPECT_TRUE(serverReports([&] { return soundCorked(server, true); }, 10s)) << "left uncorked after playing out";
    (*stream)->stop();
}

TEST(PulseAudioTest, AServerThatNeverAnswersIsGivenUpOnInTime) {
    // A socket that takes connections and never speaks.
    char pattern[] = "/tmp/tavik-mute-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/native";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ::setenv("PULSE_SERVER", ("unix:" + path).c_str(), 1);

    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(microphoneStatus(), MicrophoneStatus::restricted);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);

    ::unsetenv("PULSE_SERVER");
    ::close(listener);
    std::filesystem::remove_all(pattern);
}

}  // namespace
}  // namespace tavik::os::audio
