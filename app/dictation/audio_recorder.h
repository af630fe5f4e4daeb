// Captures the microphone for one dictation at a time: reports a loudness level and four band
// levels to the main executor for every kept buffer and, when recording, converts the input to
// 16 kHz mono and writes it into an M4A clip (and into the segment writer when segments are
// wanted). Two host-time marks bound what is kept: input arriving before `quietUntil` (the start
// chime) and input that began at or after `cutoff` (the stop chime, speech after release) never
// reach the clip, the segments or the meter.
#pragma once

#include "app/dictation/recorder_interface.h"
#include "cloud/audio/audio_error.h"
#include "cloud/audio/voice_segment_writer.h"
#include "os/audio/audio_input.h"
#include "os/defaults/defaults.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

namespace tavik::app {

class ClipConverter;

// The whole-clip file of one recording: an M4AClipFile in the app.
class RecorderClipFile {
public:
    virtual ~RecorderClipFile() = default;
    [[nodiscard]] virtual base::Result<void, cloud::AudioError> write(std::span<const float> samples) = 0;
    virtual std::optional<cloud::VoiceSegment> finish() = 0;  // deletes the file in every case
    virtual void discard() = 0;                               // deletes the file
    virtual std::int64_t frames() const = 0;
};

class AudioRecorder final : public RecorderInterface, public std::enable_shared_from_this<AudioRecorder> {
public:
    using Failure = RecorderFailure;
    using Clip = RecorderClip;
    using Recording = RecorderRecording;

    static constexpr double clipSampleRate = 16000;
    static constexpr double headroomSeconds = 5;
    static constexpr const char* microphoneKey = "mac.microphone";
    static constexpr std::uint64_t noCutoff = std::numeric_limits<std::uint64_t>::max();

    // Everything the recorder reaches outside itself; tests replace the parts they script.
    struct Environment {
        os::audio::AudioInput* input = nullptr;                  // required; outlives the recorder
        std::shared_ptr<os::defaults::Defaults> standard;        // "mac.microphone"; none = default input
        std::function<std::uint64_t()> hostClock = os::audio::hostTimeNow;
        std::function<std::optional<std::filesystem::path>()> clipDirectory;  // default: voiceClipDirectory
        std::function<base::Result<std::unique_ptr<RecorderClipFile>, cloud::AudioError>(
            const std::filesystem::path& directory, double sampleRate)>
            openClip;                                            // default: M4AClipFile
        std::function<std::unique_ptr<cloud::VoiceSegmenterPort>()> segmenter;  // default: the core's
        // Loads the encoder's libraries unless they are loaded; the error says which and why.
        std::function<base::Result<void, std::string>()> loadEncoder;  // default: loadFFmpeg
    };
    // How long a prepared device is used without asking the server again.
    static constexpr std::uint64_t preparedForNs = 1'000'000'000;

    static std::shared_ptr<AudioRecorder> create(Environment environment);
    ~AudioRecorder() override;

    void setOnLevel(LevelHandler handler) override;
    void setOnBands(BandsHandler handler) override;
    void setMaxSeconds(double seconds) override;
    void prepare() override;
    base::Result<void, RecorderFailure> start(bool record, SegmentHandler onSegment, double quietSeconds) override;
    std::uint64_t hostTime() override;
    void setCutoff(std::uint64_t hostTime) override;
    RecorderStop stop() override;
    void discard() override;
    std::vector<os::audio::Microphone> microphones() override;

    // Ticks of a span of seconds: 0 for 0 or less (and for NaN), else the nanoseconds truncated.
    static std::uint64_t hostTicks(double seconds);

    // The tap: one captured buffer, on the capture thread. Public for the benchmark.
    void process(const os::audio::CaptureBuffer& buffer);

private:
    class Writer;
    explicit AudioRecorder(Environment environment);
    base::Result<std::unique_ptr<Writer>, RecorderFailure> makeWriter(double inputRate, std::int64_t maxFrames,
                                                                     SegmentHandler onSegment);
    void streamEnded(const os::audio::AudioError& error);
    std::optional<std::string> storedMicrophone() const;
    base::Result<std::unique_ptr<os::audio::InputStream>, os::audio::AudioError> openStream(
        const os::audio::InputDevice& device);
    // Ends a writer that was pending: the tap goes on without one.
    void settleWriter(std::unique_ptr<Writer> writer);

    struct Prepared {
        os::audio::InputDevice device;
        std::optional<std::string> stored;  // the stored microphone it was found for
        std::uint64_t at = 0;               // host time
    };

    Environment env_;
    LevelHandler onLevel_;
    BandsHandler onBands_;
    std::atomic<bool> bandsWanted_{false};
    double maxSeconds_ = 300.0;
    std::unique_ptr<os::audio::InputStream> engine_;  // audio queue only
    std::optional<Prepared> prepared_;                // audio queue only
    std::mutex lock_;
    std::condition_variable writerSettled_;
    // Guarded by lock_:
    std::unique_ptr<Writer> writer_;
    // A recording's stream runs before its writer exists; kept buffers wait for it.
    bool writerPending_ = false;
    std::uint64_t quietUntil_ = 0;
    std::uint64_t cutoff_ = noCutoff;
};

}  // namespace tavik::app
