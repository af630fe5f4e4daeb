// The recorder. Lock discipline: the capture thread takes `lock_` twice per buffer (the marks,
// then the whole write, waiting there while a starting recording's writer is still being made);
// start, stop, discard and the owner's cutoff take it only around the marks and the writer
// pointer. Making, finishing and discarding the clip run outside it.
#include "app/dictation/audio_recorder.h"

#include "app/dictation/audio_analysis.h"
#include "app/dictation/clip_converter.h"
#include "cloud/audio/clip_directory.h"
#include "cloud/audio/ffmpeg_library.h"
#include "cloud/audio/m4a_clip_file.h"
#include "cloud/jobs/core_voice_segmenter.h"
#include "os/dispatch/executor.h"
#include "platform/trace/trace_log.h"

#include <cmath>

namespace tavik::app {
namespace {

// Adapts the cloud clip file to the interface the recorder writes through, so that
// Environment::openClip can supply a different file.
class M4AClip final : public RecorderClipFile {
public:
    explicit M4AClip(std::unique_ptr<cloud::M4AClipFile> file) : file_(std::move(file)) {}
    base::Result<void, cloud::AudioError> write(std::span<const float> samples) override { return file_->write(samples); }
    std::optional<cloud::VoiceSegment> finish() override { return file_->finish(); }
    void discard() override { file_->discard(); }
    std::int64_t frames() const override { return file_->frames(); }

private:
    std::unique_ptr<cloud::M4AClipFile> file_;
};

}  // namespace

// The clip side of one recording. write() runs with the recorder's lock held.
class AudioRecorder::Writer {
public:
    Writer(std::unique_ptr<RecorderClipFile> whole, std::unique_ptr<ClipConverter> converter, std::int64_t maxFrames,
           std::unique_ptr<cloud::VoiceSegmentWriter> segments)
        : whole(std::move(whole)), converter(std::move(converter)), maxFrames(maxFrames), segments(std::move(segments)) {}

    // Converts one buffer to the clip rate and hands the result to the whole clip, then to the
    // segments.
    void write(const os::audio::CaptureBuffer& buffer) {
        // A failure is sticky: later buffers are dropped and stop discards the clip. The limit is
        // tested before the buffer is written, so the last one accepted may run past maxFrames by
        // its own length.
        if (failed || whole->frames() >= maxFrames) return;
        // The input rate can change during a recording. The converter is then rebuilt for the new
        // rate, while the clip goes on in the same file.
        if (buffer.sampleRate != converter->inputRate()) {
            auto replaced = ClipConverter::create(buffer.sampleRate);
            if (!replaced) {
                failed = true;
                return;
            }
            converter = std::move(replaced);
        }
        auto output = converter->convert(buffer.samples);
        if (!output) return;  // a conversion error costs only this buffer
        if (output->empty()) return;
        if (auto written = whole->write(*output); !written) {
            platform::TraceLog::note("Mac 录音写 m4a 出错：" + written.error().message);
            failed = true;
            return;
        }
        // The segments get samples only after the whole clip has accepted them, so they hold
        // nothing that the whole clip refused.
        if (segments) segments->append(*output);
    }

    void discard() {
        whole->discard();
        if (segments) segments->discard();
    }

    std::unique_ptr<RecorderClipFile> whole;
    std::unique_ptr<ClipConverter> converter;
    std::int64_t maxFrames;
    bool failed = false;
    std::unique_ptr<cloud::VoiceSegmentWriter> segments;
};

// Fills each empty hook with the app's own implementation, so a caller sets only what it wants to
// replace. `input` has no default and must be set.
std::shared_ptr<AudioRecorder> AudioRecorder::create(Environment environment) {
    if (!environment.clipDirectory) environment.clipDirectory = cloud::voiceClipDirectory;
    if (!environment.openClip) {
        environment.openClip = [](const std::filesystem::path& directory, double sampleRate)
            -> base::Result<std::unique_ptr<RecorderClipFile>, cloud::AudioError> {
            auto file = cloud::M4AClipFile::create(directory, sampleRate);
            if (!file) return base::failure(std::move(file).error());
            return std::unique_ptr<RecorderClipFile>(std::make_unique<M4AClip>(std::move(file).value()));
        };
    }
    if (!environment.segmenter)
        environment.segmenter = [] { return std::make_unique<cloud::CoreVoiceSegmenter>(); };
    if (!environment.hostClock) environment.hostClock = os::audio::hostTimeNow;
    if (!environment.loadEncoder) {
        environment.loadEncoder = []() -> base::Result<void, std::string> {
            if (auto loaded = cloud::loadFFmpeg(); !loaded) return base::failure(std::move(loaded).error().message);
            return {};
        };
    }
    // The constructor is private, which rules out make_shared. The recorder has to be owned by a
    // shared_ptr because its callbacks are built from weak_from_this.
    return std::shared_ptr<AudioRecorder>(new AudioRecorder(std::move(environment)));
}

AudioRecorder::AudioRecorder(Environment environment) : env_(std::move(environment)) {}

AudioRecorder::~AudioRecorder() {
    // The capture thread holds the recorder weakly; stopping it first means no buffer arrives
    // while the writer goes.
    if (engine_) engine_->stop();
    engine_.reset();
    // A writer still present here belongs to a recording that was not stopped, so its file is
    // deleted.
    if (writer_) writer_->discard();
}

void AudioRecorder::setOnLevel(LevelHandler handler) { onLevel_ = std::move(handler); }

// The capture thread reads just the atomic flag, to decide whether to compute bands. The handler
// itself is read in the task posted to the main executor and has no lock, so set it from there.
void AudioRecorder::setOnBands(BandsHandler handler) {
    bandsWanted_.store(static_cast<bool>(handler));
    onBands_ = std::move(handler);
}

// The limit is read once in start, so a change applies to the next recording.
void AudioRecorder::setMaxSeconds(double seconds) { maxSeconds_ = seconds; }

// Host time counts nanoseconds: 1.5 seconds give 1,500,000,000.
std::uint64_t AudioRecorder::hostTicks(double seconds) {
    if (!(seconds > 0)) return 0;
    const double ns = seconds * 1e9;
    // The literal rounds to 2^64 as a double. Converting a value that large to 64 bits is
    // undefined, so it is capped instead.
    if (ns >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(ns);
}

std::uint64_t AudioRecorder::hostTime() { return env_.hostClock(); }

// Must follow start, which resets the mark. Buffers already written are not taken back.
void AudioRecorder::setCutoff(std::uint64_t hostTime) {
    std::lock_guard lock(lock_);
    cutoff_ = hostTime;
}

// Opens the clip file, then the converter, then the optional segment writer. It runs without the
// lock because making these can take time, and capture callbacks need the lock meanwhile.
base::Result<std::unique_ptr<AudioRecorder::Writer>, RecorderFailure> AudioRecorder::makeWriter(
    double inputRate, std::int64_t maxFrames, SegmentHandler onSegment) {
    auto directory = env_.clipDirectory();
    if (!directory) return base::failure(RecorderFailure{RecorderFailure::encoder{"没有放录音的私有目录"}});
    auto whole = env_.openClip(*directory, clipSampleRate);
    if (!whole) return base::failure(RecorderFailure{RecorderFailure::encoder{whole.error().message}});
    auto converter = ClipConverter::create(inputRate);
    if (!converter) {
        // The clip file is already open at this point, so it has to be deleted before returning.
        whole.value()->discard();
        return base::failure(RecorderFailure{RecorderFailure::noInput{}});
    }
    std::unique_ptr<cloud::VoiceSegmentWriter> segments;
    // Segments are an extra: if their writer cannot be made, the recording goes on with the whole
    // clip alone.
    if (onSegment) {
        auto made = cloud::VoiceSegmentWriter::create(clipSampleRate, env_.segmenter(), std::move(onSegment));
        if (made) {
            segments = std::move(made).value();
        } else {
            platform::TraceLog::note("Mac 分段编码器开不了，这次只用整段：" + made.error().message);
        }
    }
    return std::make_unique<Writer>(std::move(whole).value(), std::move(converter), maxFrames, std::move(segments));
}

// nullopt, from a missing store or a missing value, stands for the default input.
std::optional<std::string> AudioRecorder::storedMicrophone() const {
    if (!env_.standard) return std::nullopt;
    return env_.standard->string(microphoneKey);
}

namespace {

// The stored microphone when the server still has it, else the default input.
base::Result<os::audio::InputDevice, RecorderFailure> lookUp(os::audio::AudioInput& input,
                                                            const std::optional<std::string>& stored) {
    // The result has two layers: an error means the query failed and is reported as an engine
    // failure, while an empty value means there is no device. The emptiness test comes first
    // because the other two look inside the value.
    auto device = input.device(stored);
    if (!device) return base::failure(RecorderFailure{RecorderFailure::engine{device.error().message}});
    if (!device->has_value() || !((*device)->sampleRate > 0) || (*device)->channels == 0)
        return base::failure(RecorderFailure{RecorderFailure::noInput{}});
    return **device;
}

}  // namespace

// Does the slow parts of start ahead of time: finding the device and loading the encoder. The
// device is kept with the setting it was found for and the time, so that start can tell whether it
// still applies.
void AudioRecorder::prepare() {
    // Cleared first, so a failed lookup does not leave an older device behind.
    prepared_.reset();
    auto stored = storedMicrophone();
    if (auto device = lookUp(*env_.input, stored)) {
        prepared_ = Prepared{std::move(device).value(), std::move(stored), env_.hostClock()};
    }
    // Failures are left to start, which asks again and reports them.
    if (env_.loadEncoder) (void)env_.loadEncoder();
}

// The callbacks hold the recorder weakly. The recorder owns the stream, so strong references in
// them could keep both alive for good, and a callback that comes after the recorder is gone does
// nothing.
base::Result<std::unique_ptr<os::audio::InputStream>, os::audio::AudioError> AudioRecorder::openStream(
    const os::audio::InputDevice& device) {
    std::weak_ptr<AudioRecorder> weak = weak_from_this();
    return env_.input->open(
        device,
        [weak](const os::audio::CaptureBuffer& buffer) {
            if (auto self = weak.lock()) self->process(buffer);
        },
        [weak](const os::audio::AudioError& error) {
            if (auto self = weak.lock()) self->streamEnded(error);
        });
}

// Every path in start that leaves after writerPending_ is set has to come through here, or process
// would wait forever. Null ends the wait with no writer.
void AudioRecorder::settleWriter(std::unique_ptr<Writer> writer) {
    {
        // Pointer and flag change under one lock, so a waiting process cannot see the flag cleared
        // before the writer is in place.
        std::lock_guard lock(lock_);
        writer_ = std::move(writer);
        writerPending_ = false;
    }
    writerSettled_.notify_all();
}

// Capture starts first; the clip writer (file, encoder, resampler) is made while the stream's
// first buffer fills, and the tap holds kept buffers until it exists, so nothing is lost.
base::Result<void, RecorderFailure> AudioRecorder::start(bool record, SegmentHandler onSegment, double quietSeconds) {
    // A recording still running is thrown away, not finished; call stop first to keep it.
    discard();
    {
        // The marks are set before the stream opens, so they already apply to its first buffer.
        std::lock_guard lock(lock_);
        quietUntil_ = env_.hostClock() + hostTicks(quietSeconds);
        cutoff_ = noCutoff;
    }

    const auto stored = storedMicrophone();
    std::optional<os::audio::InputDevice> prepared;
    if (prepared_) {
        const std::uint64_t now = env_.hostClock();
        // The device is reused only if the setting is unchanged and the lookup is at most one
        // second old: prepared at 5.0 s, it serves a start at 5.8 s but not one at 6.2 s. Testing
        // now >= at first keeps the unsigned subtraction from wrapping.
        if (prepared_->stored == stored && now >= prepared_->at && now - prepared_->at <= preparedForNs)
            prepared = prepared_->device;
        // A prepared device is good for one start, used or not.
        prepared_.reset();
    }
    os::audio::InputDevice input;
    if (prepared) {
        input = *prepared;
    } else {
        auto found = lookUp(*env_.input, stored);
        if (!found) return base::failure(std::move(found).error());
        input = std::move(found).value();
    }

    if (record) {
        // Before the microphone opens: without the encoder there is nothing to record into. A
        // failed load is tried again at the next start.
        if (auto loaded = env_.loadEncoder(); !loaded)
            return base::failure(RecorderFailure{RecorderFailure::encoder{std::move(loaded).error()}});
        // Set before the stream opens, because its first buffer can arrive before makeWriter is
        // done. Without the flag that buffer would find no writer and be lost.
        std::lock_guard lock(lock_);
        writerPending_ = true;
    }
    auto stream = openStream(input);
    // Only a prepared device gets a second try, since one looked up just now is already the
    // current answer.
    if (!stream && prepared) {
        // The prepared device went away since: whatever the server offers now.
        auto found = lookUp(*env_.input, stored);
        if (!found) {
            settleWriter(nullptr);
            return base::failure(std::move(found).error());
        }
        input = std::move(found).value();
        stream = openStream(input);
    }
    if (!stream) {
        settleWriter(nullptr);
        return base::failure(RecorderFailure{RecorderFailure::engine{stream.error().message}});
    }
    engine_ = std::move(stream).value();
    // Without recording the stream feeds just the meter, and writer_ stays null.
    if (!record) return {};

    // The default 300 seconds plus 5 of headroom at 16 kHz allow 4,880,000 frames.
    const double frames = (maxSeconds_ + headroomSeconds) * clipSampleRate;
    // The negated test also sends NaN to 0. The upper bound sits just under 2^63, beyond which the
    // conversion would be undefined.
    const std::int64_t maxFrames = !(frames > 0) ? 0
                                   : frames >= 9.2e18 ? std::numeric_limits<std::int64_t>::max()
                                                      : static_cast<std::int64_t>(frames);
    auto writer = makeWriter(input.sampleRate, maxFrames, std::move(onSegment));
    if (!writer) {
        // Release the capture thread before stopping the stream: process may be waiting for the
        // writer, and a stop that waits for running callbacks could then hang.
        settleWriter(nullptr);
        engine_->stop();
        engine_.reset();
        return base::failure(std::move(writer).error());
    }
    settleWriter(std::move(writer).value());
    return {};
}

// Checks the marks, posts the meter values, then writes the clip. The level and band maths runs
// between the two locked parts, so setCutoff does not have to wait for it.
void AudioRecorder::process(const os::audio::CaptureBuffer& buffer) {
    const std::uint64_t now = env_.hostClock();
    // A buffer without a positive host time counts as begun at 0, which is before any cutoff
    // except 0 itself.
    const std::uint64_t begun = buffer.hostTimeNs > 0 ? static_cast<std::uint64_t>(buffer.hostTimeNs) : 0;
    {
        std::lock_guard lock(lock_);
        // The quiet mark is compared with the arrival time and the cutoff with the time the buffer
        // began. With a cutoff at 20.00 s, a buffer begun at 19.99 s is kept whole and one begun
        // at 20.00 s is dropped.
        if (now < quietUntil_ || begun >= cutoff_) return;
    }
    const float level = audio_analysis::level(buffer.samples);
    std::optional<std::vector<float>> bands;
    if (bandsWanted_.load()) bands = audio_analysis::bands(buffer.samples, buffer.sampleRate);
    // Without a main executor the meter is skipped, but the clip is still written.
    if (os::dispatch::has_main_executor()) {
        std::weak_ptr<AudioRecorder> weak = weak_from_this();
        os::dispatch::main_executor().post([weak, level, bands = std::move(bands)]() mutable {
            auto self = weak.lock();
            if (!self) return;
            if (self->onLevel_) self->onLevel_(level);
            // The handler is tested again because it may have been cleared since the bands were
            // computed.
            if (bands && self->onBands_) self->onBands_(std::move(*bands));
        });
    }
    std::unique_lock lock(lock_);
    // Waiting gives up the lock, which settleWriter needs to end the wait. It returns at once when
    // no writer is pending.
    writerSettled_.wait(lock, [this] { return !writerPending_; });
    // Writing under the lock keeps stop and discard from taking the writer halfway through a
    // buffer. It is null when only metering, or once one of them has taken it.
    if (writer_) writer_->write(buffer);
}

// Leaves engine_ and writer_ in place, since stop returns nothing without an engine.
void AudioRecorder::streamEnded(const os::audio::AudioError& error) {
    // Capture is over; stop gives what was recorded up to here.
    platform::TraceLog::note("Mac 录音设备断了：" + error.message);
}

RecorderStop AudioRecorder::stop() {
    if (!engine_) return RecorderStop{RecorderStop::nothing{}};
    // Stopped before the writer is taken, so that buffers delivered up to then still reach the
    // clip.
    engine_->stop();
    std::unique_ptr<Writer> writer;
    {
        std::lock_guard lock(lock_);
        writer = std::move(writer_);
    }
    RecorderStop result{RecorderStop::nothing{}};
    if (writer) {
        cloud::VoiceSegmentWriter::Split split{cloud::VoiceSegmentWriter::Split::none{}};
        // Finished even if the clip failed, in which case the split is dropped with it.
        if (writer->segments) split = writer->segments->finish();
        if (writer->failed) {
            // Never left on disk unfinished.
            writer->whole->discard();
            result = RecorderStop{RecorderStop::failed{}};
        } else {
            // Read before finish closes the clip. It separates the two cases without a clip:
            // frames were written, which is a failure, or none were, which is reported as nothing.
            const bool wroteFrames = writer->whole->frames() > 0;
            if (auto clip = writer->whole->finish()) {
                result = RecorderStop{RecorderStop::recorded{
                    RecorderRecording{RecorderClip{std::move(clip->audio), clip->durationMs}, std::move(split)}}};
            } else if (wroteFrames) {
                result = RecorderStop{RecorderStop::failed{}};
            }
        }
    }
    engine_.reset();
    return result;
}

// Takes the writer before stopping the stream, the reverse of stop, since late buffers are
// unwanted here and find no writer. With nothing running it does nothing.
void AudioRecorder::discard() {
    std::unique_ptr<Writer> writer;
    {
        std::lock_guard lock(lock_);
        writer = std::move(writer_);
    }
    if (writer) writer->discard();
    if (engine_) {
        engine_->stop();
        engine_.reset();
    }
}

// A failed query looks the same to the caller as having no microphones.
std::vector<os::audio::Microphone> AudioRecorder::microphones() {
    auto mics = env_.input->microphones();
    return mics ? std::move(mics).value() : std::vector<os::audio::Microphone>{};
}

}  // namespace tavik::app
