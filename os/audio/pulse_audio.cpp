// PulseAudio backend. Everything that touches the context or a stream holds the main loop's lock;
// callbacks run on the main loop's thread with the lock already held and never block.
#include "os/audio/pulse_audio.h"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>
#include <pulse/thread-mainloop.h>

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tavik::os::audio {
namespace {

class MainloopLock {
public:
    explicit MainloopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~MainloopLock() { pa_threaded_mainloop_unlock(loop_); }
    MainloopLock(const MainloopLock&) = delete;
    MainloopLock& operator=(const MainloopLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

// A server that accepts but never answers must not hang the caller (the permission poll runs on
// the main thread): every wait on the server ends after this long.
constexpr pa_usec_t kServerTimeout = 3 * PA_USEC_PER_SEC;

// With the lock held: waits on the loop until `done` holds or the server timeout passes.
template <class Done>
bool waitUntil(pa_threaded_mainloop* loop, pa_context* context, Done done) {
    if (done()) return true;
    struct Alarm {
        pa_threaded_mainloop* loop;
        bool expired = false;
    } alarm{loop};
    pa_time_event* timer = pa_context_rttime_new(
        context, pa_rtclock_now() + kServerTimeout,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
            auto* a = static_cast<Alarm*>(data);
            a->expired = true;
            pa_threaded_mainloop_signal(a->loop, 0);
        },
        &alarm);
    while (!done() && !alarm.expired) pa_threaded_mainloop_wait(loop);
    if (timer != nullptr) pa_threaded_mainloop_get_api(loop)->time_free(timer);
    return done();
}

// The process's one context. Lives for the whole process.
class PulseContext {
public:
    static PulseContext& shared() {
        static PulseContext* context = new PulseContext();
        return *context;
    }

    pa_threaded_mainloop* loop() { return loop_; }

    // With the lock held: a ready context, connecting afresh when there is none or it failed.
    base::Result<pa_context*, AudioError> ready() {
        if (loop_ == nullptr) return base::failure(AudioError{"PulseAudio main loop unavailable"});
        if (context_ != nullptr) {
            const auto state = pa_context_get_state(context_);
            if (state == PA_CONTEXT_READY) return context_;
            if (PA_CONTEXT_IS_GOOD(state)) return waitReady();
            pa_context_unref(context_);
            context_ = nullptr;
        }
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "TavikKey");
        context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "TavikKey", props);
        pa_proplist_free(props);
        if (context_ == nullptr) return base::failure(AudioError{"PulseAudio context unavailable"});
        pa_context_set_state_callback(context_, &PulseContext::signal, this);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            AudioError error{pa_strerror(pa_context_errno(context_))};
            pa_context_unref(context_);
            context_ = nullptr;
            return base::failure(error);
        }
        return waitReady();
    }

    std::string lastError() const {
        return context_ != nullptr ? pa_strerror(pa_context_errno(context_)) : "no context";
    }

    // With the lock held: waits for an operation to finish; false when it was cancelled.
    bool wait(pa_operation* op) {
        if (op == nullptr) return false;
        if (!waitUntil(loop_, context_, [&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; })) {
            pa_operation_cancel(op);
            pa_context_disconnect(context_);  // the next use connects afresh
        }
        const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
        pa_operation_unref(op);
        return done;
    }

    // With the lock held: the server's default source and every source, in server order.
    base::Result<std::pair<std::string, std::vector<SourceInfo>>, AudioError> sources() {
        auto context = ready();
        if (!context) return base::failure(context.error());
        struct Query {
            PulseContext* self;
            std::string defaultSource;
            std::vector<SourceInfo> sources;
        } query{this, {}, {}};
        auto* serverOp = pa_context_get_server_info(
            *context,
            [](pa_context*, const pa_server_info* info, void* data) {
                auto* q = static_cast<Query*>(data);
                if (info != nullptr && info->default_source_name != nullptr) q->defaultSource = info->default_source_name;
                pa_threaded_mainloop_signal(q->self->loop_, 0);
            },
            &query);
        if (!wait(serverOp)) return base::failure(AudioError{lastError()});
        auto* listOp = pa_context_get_source_info_list(
            *context,
            [](pa_context*, const pa_source_info* info, int eol, void* data) {
                auto* q = static_cast<Query*>(data);
                if (eol == 0 && info != nullptr) {
                    q->sources.push_back({info->name != nullptr ? info->name : "",
                                          info->description != nullptr ? info->description : "",
                                          info->monitor_of_sink != PA_INVALID_INDEX,
                                          static_cast<double>(info->sample_spec.rate), info->sample_spec.channels});
                }
                if (eol != 0) pa_threaded_mainloop_signal(q->self->loop_, 0);
            },
            &query);
        if (!wait(listOp)) return base::failure(AudioError{lastError()});
        return std::make_pair(std::move(query.defaultSource), std::move(query.sources));
    }

private:
    PulseContext() {
        loop_ = pa_threaded_mainloop_new();
        if (loop_ == nullptr) return;
        pa_threaded_mainloop_set_name(loop_, "tavik-pulse");
        if (pa_threaded_mainloop_start(loop_) < 0) {
            pa_threaded_mainloop_free(loop_);
            loop_ = nullptr;
        }
    }

    base::Result<pa_context*, AudioError> waitReady() {
        const bool settled = waitUntil(loop_, context_, [&] {
            const auto state = pa_context_get_state(context_);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        });
        if (pa_context_get_state(context_) == PA_CONTEXT_READY) return context_;
        AudioError error{settled ? lastError() : std::string(pa_strerror(PA_ERR_TIMEOUT))};
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
        return base::failure(error);
    }

    static void signal(pa_context*, void* self) {
        pa_threaded_mainloop_signal(static_cast<PulseContext*>(self)->loop_, 0);
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

// With the lock held: waits until the stream is ready or has failed.
bool waitStreamReady(PulseContext& pulse, pa_stream* stream) {
    waitUntil(pulse.loop(), pa_stream_get_context(stream), [&] {
        const auto state = pa_stream_get_state(stream);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    return pa_stream_get_state(stream) == PA_STREAM_READY;
}

// With the lock held: disconnects and drops a stream whose callbacks may no longer run.
void dropStream(pa_stream*& stream) {
    if (stream == nullptr) return;
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
}

std::int64_t nowNs() { return static_cast<std::int64_t>(hostTimeNow()); }

// One capture. The read callback regroups and stamps on the main loop's thread and queues the
// buffers; the capture thread hands them to the owner. The owner may let go of the stream from its
// own buffer or end callback (the last hold on it ends there): the thread's queue and handlers are
// then its own, and it is left to end as that callback returns, since it cannot be joined from
// within.
class PulseInputStream final : public InputStream {
public:
    PulseInputStream(PulseContext& pulse, double rate, AudioInput::BufferHandler onBuffer, AudioInput::EndHandler onEnd)
        : pulse_(pulse), rate_(rate), tap_(std::make_shared<Tap>(std::move(onBuffer), std::move(onEnd))) {}

    ~PulseInputStream() override { stop(); }

    base::Result<void, AudioError> connect(pa_context* context, const std::string& device) {
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(rate_), 1};
        pa_channel_map map;
        pa_channel_map_init_mono(&map);
        stream_ = pa_stream_new(context, "Tavik dictation", &spec, &map);
        if (stream_ == nullptr) return base::failure(AudioError{pa_strerror(pa_context_errno(context))});
        pa_stream_set_state_callback(stream_, &PulseInputStream::stateChanged, this);
        pa_stream_set_read_callback(stream_, &PulseInputStream::readable, this);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(-1);
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = static_cast<std::uint32_t>(-1);
        // The server turns the fragment into microseconds and back, which loses a frame: 2048
        // frames would come as 2047, and every buffer would wait for the next fragment (42.7 ms
        // at 48 kHz). One frame more comes back as a whole buffer.
        attr.fragsize = (kCaptureFrames + 1) * sizeof(float);
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                          PA_STREAM_AUTO_TIMING_UPDATE);
        worker_ = std::thread([tap = tap_] { tap->run(); });
        if (pa_stream_connect_record(stream_, device.c_str(), &attr, flags) < 0 || !waitStreamReady(pulse_, stream_)) {
            AudioError error{pa_strerror(pa_context_errno(context))};
            release();
            return base::failure(error);
        }
        return {};
    }

    void stop() override {
        {
            MainloopLock lock(pulse_.loop());
            release();
        }
        {
            std::lock_guard guard(tap_->mutex);
            tap_->stopping = true;
        }
        tap_->wake.notify_all();
        if (!worker_.joinable()) return;
        if (worker_.get_id() == std::this_thread::get_id()) {
            worker_.detach();  // stopped from its own callback: it ends as that returns
        } else {
            worker_.join();
        }
    }

private:
    // What the capture thread works on, kept by the thread as long as it runs.
    struct Tap {
        Tap(AudioInput::BufferHandler buffer, AudioInput::EndHandler end)
            : onBuffer(std::move(buffer)), onEnd(std::move(end)) {}

        void run() {
            pthread_setname_np(pthread_self(), "tavik-audio-tap");
            std::unique_lock guard(mutex);
            for (;;) {
                wake.wait(guard, [&] { return !queue.empty() || stopping || (broken && !endReported); });
                if (!queue.empty()) {
                    auto buffer = std::move(queue.front());
                    queue.pop_front();
                    guard.unlock();
                    onBuffer(buffer);
                    guard.lock();
                    continue;
                }
                if (stopping) return;
                if (broken && !endReported) {
                    endReported = true;
                    auto error = *broken;
                    guard.unlock();
                    if (onEnd) onEnd(error);
                    guard.lock();
                }
            }
        }

        AudioInput::BufferHandler onBuffer;
        AudioInput::EndHandler onEnd;
        std::mutex mutex;
        std::condition_variable wake;
        // Guarded by mutex:
        std::deque<CaptureBuffer> queue;
        std::optional<AudioError> broken;
        bool endReported = false;
        bool stopping = false;
    };

    // With the lock held.
    void release() { dropStream(stream_); }

    static void stateChanged(pa_stream* stream, void* data) {
        auto* self = static_cast<PulseInputStream*>(data);
        const auto state = pa_stream_get_state(stream);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
            std::string error = pa_strerror(pa_context_errno(pa_stream_get_context(stream)));
            {
                std::lock_guard guard(self->tap_->mutex);
                if (!self->tap_->broken) self->tap_->broken = AudioError{error};
            }
            self->tap_->wake.notify_all();
        }
        pa_threaded_mainloop_signal(self->pulse_.loop(), 0);
    }

    static void readable(pa_stream* stream, std::size_t, void* data) {
        auto* self = static_cast<PulseInputStream*>(data);
        const std::int64_t now = nowNs();
        pa_usec_t latency = 0;
        int negative = 0;
        const bool timed = pa_stream_get_latency(stream, &latency, &negative) == 0;
        std::vector<CaptureBuffer> ready;
        while (pa_stream_readable_size(stream) > 0) {
            const void* bytes = nullptr;
            std::size_t length = 0;
            if (pa_stream_peek(stream, &bytes, &length) < 0 || length == 0) break;
            if (!self->anchored_) {
                // The first sample about to be read was captured `latency` ago.
                const auto lat = static_cast<std::int64_t>(latency) * 1000;
                self->t0_ = timed ? (negative ? now + lat : now - lat) : now;
                self->anchored_ = true;
            }
            const std::size_t count = length / sizeof(float);
            if (bytes == nullptr) {
                self->pending_.insert(self->pending_.end(), count, 0.0f);  // a hole
            } else {
                const auto* samples = static_cast<const float*>(bytes);
                self->pending_.insert(self->pending_.end(), samples, samples + count);
            }
            pa_stream_drop(stream);
            while (self->pending_.size() >= kCaptureFrames) {
                CaptureBuffer buffer;
                buffer.samples.assign(self->pending_.begin(), self->pending_.begin() + kCaptureFrames);
                self->pending_.erase(self->pending_.begin(), self->pending_.begin() + kCaptureFrames);
                buffer.sampleRate = self->rate_;
                buffer.hostTimeNs =
                    self->t0_ + static_cast<std::int64_t>(static_cast<double>(self->delivered_) * kCaptureFrames * 1e9 /
                                                          self->rate_);
                ++self->delivered_;
                ready.push_back(std::move(buffer));
            }
        }
        if (ready.empty()) return;
        {
            std::lock_guard guard(self->tap_->mutex);
            for (auto& b : ready) self->tap_->queue.push_back(std::move(b));
        }
        self->tap_->wake.notify_one();
    }

    PulseContext& pulse_;
    double rate_;
    pa_stream* stream_ = nullptr;
    // Main loop thread only:
    std::vector<float> pending_;
    bool anchored_ = false;
    std::int64_t t0_ = 0;
    std::int64_t delivered_ = 0;
    std::shared_ptr<Tap> tap_;
    std::thread worker_;
};

class PulseAudioInput final : public AudioInput {
public:
    base::Result<std::vector<Microphone>, AudioError> microphones() override {
        auto& pulse = PulseContext::shared();
        if (pulse.loop() == nullptr) return base::failure(AudioError{"PulseAudio main loop unavailable"});
        MainloopLock lock(pulse.loop());
        auto listed = pulse.sources();
        if (!listed) return base::failure(listed.error());
        std::vector<Microphone> out;
        for (const auto& s : listed->second)
            if (!s.monitor) out.push_back({s.id, s.name});
        return out;
    }

    base::Result<std::optional<InputDevice>, AudioError> device(const std::optional<std::string>& id) override {
        auto& pulse = PulseContext::shared();
        if (pulse.loop() == nullptr) return base::failure(AudioError{"PulseAudio main loop unavailable"});
        MainloopLock lock(pulse.loop());
        auto listed = pulse.sources();
        if (!listed) return base::failure(listed.error());
        return chooseInputDevice(listed->second, listed->first, id);
    }

    base::Result<std::unique_ptr<InputStream>, AudioError> open(const InputDevice& device, BufferHandler onBuffer,
                                                                EndHandler onEnd) override {
        auto& pulse = PulseContext::shared();
        if (pulse.loop() == nullptr) return base::failure(AudioError{"PulseAudio main loop unavailable"});
        if (!(device.sampleRate >= 1) || device.sampleRate > PA_RATE_MAX)
            return base::failure(AudioError{"unusable sample rate"});
        auto stream = std::make_unique<PulseInputStream>(pulse, device.sampleRate, std::move(onBuffer), std::move(onEnd));
        {
            MainloopLock lock(pulse.loop());
            auto context = pulse.ready();
            if (!context) return base::failure(context.error());
            if (auto connected = stream->connect(*context, device.id); !connected)
                return base::failure(connected.error());  // the stream's destructor joins its thread
        }
        return std::unique_ptr<InputStream>(std::move(stream));
    }
};

// One prepared sound: a playback stream kept corked while silent.
class PulseSound final : public PreparedSound {
public:
    PulseSound(PulseContext& pulse, Pcm16Sound sound) : pulse_(pulse), sound_(std::move(sound)) {}
    ~PulseSound() override {
        MainloopLock lock(pulse_.loop());
        release();
    }

    // With the lock held.
    base::Result<void, AudioError> connect() {
        auto context = pulse_.ready();
        if (!context) return base::failure(context.error());
        pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<std::uint32_t>(sound_.sampleRate), 1};
        stream_ = pa_stream_new(*context, "Tavik chime", &spec, nullptr);
        if (stream_ == nullptr) return base::failure(AudioError{pa_strerror(pa_context_errno(*context))});
        pa_stream_set_state_callback(
            stream_, [](pa_stream*, void* data) { pa_threaded_mainloop_signal(static_cast<PulseSound*>(data)->pulse_.loop(), 0); },
            this);
        if (pa_stream_connect_playback(stream_, nullptr, nullptr, PA_STREAM_START_CORKED, nullptr, nullptr) < 0 ||
            !waitStreamReady(pulse_, stream_)) {
            AudioError error{pa_strerror(pa_context_errno(*context))};
            release();
            return base::failure(error);
        }
        return {};
    }

    bool play() override {
        MainloopLock lock(pulse_.loop());
        if (stream_ == nullptr || pa_stream_get_state(stream_) != PA_STREAM_READY) {
            release();
            if (!connect()) return false;  // the server went away and is not back
        }
        forgetPlayOut();
        auto drop = [](pa_operation* op) { if (op) pa_operation_unref(op); };
        drop(pa_stream_flush(stream_, nullptr, nullptr));
        if (pa_stream_write(stream_, sound_.samples.data(), sound_.samples.size() * sizeof(std::int16_t), nullptr, 0,
                            PA_SEEK_RELATIVE) < 0)
            return false;
        drop(pa_stream_cork(stream_, 0, nullptr, nullptr));
        drop(pa_stream_trigger(stream_, nullptr, nullptr));
        drain_ = pa_stream_drain(stream_, &PulseSound::drained, this);
        return true;
    }

private:
    // Corked again once played out, so that an idle chime keeps no output device awake. Played out
    // is when the server reports the stream drained: a sink that starts late (a headset waking up,
    // a suspended device) takes the samples late, and a clock started at play() would cork them
    // unheard. Not on the server's underflow notice either: emptying the queue for a replay makes
    // the server report an underflow that can reach us after the replay started.
    //
    // With the lock held: the earlier play's drain and cork are dropped, so that neither can cork
    // this play (a cancelled operation's callback never runs).
    void forgetPlayOut() {
        cancelDrain();
        if (corkTimer_ != nullptr) pa_context_rttime_restart(pa_stream_get_context(stream_), corkTimer_, PA_USEC_INVALID);
    }

    void cancelDrain() {
        if (drain_ == nullptr) return;
        pa_operation_cancel(drain_);
        pa_operation_unref(drain_);
        drain_ = nullptr;
    }

    // On the main loop's thread. The server has taken the last sample from the stream; the device
    // may still hold the tail in its buffer, which a cork would take back, so the cork waits. A
    // failed drain corks too: the stream is gone, or the sink slept past the request's timeout and
    // the chime would come too late to mean anything.
    static void drained(pa_stream* stream, int, void* userdata) {
        auto* self = static_cast<PulseSound*>(userdata);
        if (self->drain_ != nullptr) pa_operation_unref(self->drain_);
        self->drain_ = nullptr;
        const pa_usec_t at = pa_rtclock_now() + kDeviceBufferMargin;
        pa_context* context = pa_stream_get_context(stream);
        if (self->corkTimer_ != nullptr) {
            pa_context_rttime_restart(context, self->corkTimer_, at);
            return;
        }
        self->corkTimer_ = pa_context_rttime_new(
            context, at,
            [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
                auto* sound = static_cast<PulseSound*>(data);
                if (sound->stream_ == nullptr || pa_stream_get_state(sound->stream_) != PA_STREAM_READY) return;
                if (pa_operation* op = pa_stream_cork(sound->stream_, 1, nullptr, nullptr)) pa_operation_unref(op);
            },
            self);
    }

    void release() {
        cancelDrain();
        if (corkTimer_ != nullptr) pa_threaded_mainloop_get_api(pulse_.loop())->time_free(corkTimer_);
        corkTimer_ = nullptr;
        dropStream(stream_);
    }

    // The longest a server holds mixed sound in a device's buffer by default.
    static constexpr pa_usec_t kDeviceBufferMargin = 2 * PA_USEC_PER_SEC;

    PulseContext& pulse_;
    Pcm16Sound sound_;
    pa_stream* stream_ = nullptr;
    pa_operation* drain_ = nullptr;
    pa_time_event* corkTimer_ = nullptr;
};

class PulseAudioOutput final : public AudioOutput {
public:
    base::Result<std::unique_ptr<PreparedSound>, AudioError> prepare(const Pcm16Sound& sound) override {
        auto& pulse = PulseContext::shared();
        if (pulse.loop() == nullptr) return base::failure(AudioError{"PulseAudio main loop unavailable"});
        if (sound.sampleRate <= 0 || static_cast<std::uint32_t>(sound.sampleRate) > PA_RATE_MAX || sound.samples.empty())
            return base::failure(AudioError{"unusable sound"});
        auto prepared = std::make_unique<PulseSound>(pulse, sound);
        MainloopLock lock(pulse.loop());
        if (auto connected = prepared->connect(); !connected) return base::failure(connected.error());
        return std::unique_ptr<PreparedSound>(std::move(prepared));
    }
};

}  // namespace

AudioInput& systemAudioInput() {
    static PulseAudioInput* input = new PulseAudioInput();
    return *input;
}

MicrophoneStatus microphoneStatus() { return microphoneStatus(systemAudioInput()); }

AudioOutput& systemAudioOutput() {
    static PulseAudioOutput* output = new PulseAudioOutput();
    return *output;
}

}  // namespace tavik::os::audio
