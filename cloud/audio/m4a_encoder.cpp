// FFmpeg glue: the native AAC encoder (fast coder, 24 kbit/s) into the ipod (M4A) muxer over a
// custom AVIO context. The muxer seeks back to patch box sizes, so the sink must be seekable.
#include "cloud/audio/m4a_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}
#include "cloud/audio/ffmpeg_library.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace tavik::cloud {

// Turns mono float samples of any count into AAC packets and muxes them into an M4A byte stream.
// Samples collect in pending until a full encoder frame exists; encodeFrame sends it to the codec,
// drainPackets moves finished packets to the muxer, and the muxer reaches the ByteSink through the
// three AVIO callbacks. The callbacks share position, the cursor that the sink itself does not
// keep. create writes the header, so finish must follow the last write to flush the codec and add
// the trailer; destroying the encoder without it writes nothing more.
struct M4AEncoder::State {
    ByteSink* sink = nullptr;
    // Byte cursor of the muxer: reads and writes advance it, seekTo sets it.
    std::int64_t position = 0;
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    std::vector<float> pending;  // fewer than one encoder frame
    // Timestamp of the next frame, counted in samples because the codec time base is 1/rate: with
    // frames of 1024 samples it runs 0, 1024, 2048.
    std::int64_t nextPts = 0;
    bool closed = false;

    ~State() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        if (io) {
            // The buffer is freed through io because libavformat may have replaced the one passed
            // in at creation, and avio_context_free does not free it.
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        if (format) avformat_free_context(format);
    }
};

namespace {

#if LIBAVFORMAT_VERSION_MAJOR >= 61
using WriteBuffer = const std::uint8_t*;
#else
using WriteBuffer = std::uint8_t*;
#endif

int writePacket(void* opaque, WriteBuffer buffer, int size) {
    auto& s = *static_cast<M4AEncoder::State*>(opaque);
    if (size < 0) return AVERROR(EINVAL);
    if (s.sink->writeAt(s.position, std::span<const std::uint8_t>(buffer, std::size_t(size))) != 0) return AVERROR(EIO);
    s.position += size;
    return size;
}

int readPacket(void* opaque, std::uint8_t* buffer, int size) {
    auto& s = *static_cast<M4AEncoder::State*>(opaque);
    const std::int64_t n = s.sink->readAt(s.position, std::span<std::uint8_t>(buffer, std::size_t(std::max(size, 0))));
    // An AVIO read callback signals the end with AVERROR_EOF rather than with 0.
    if (n <= 0) return AVERROR_EOF;
    s.position += n;
    return int(n);
}

std::int64_t seekTo(void* opaque, std::int64_t offset, int whence) {
    auto& s = *static_cast<M4AEncoder::State*>(opaque);
    // AVSEEK_SIZE is a question about the length, so the cursor stays where it is.
    if (whence & AVSEEK_SIZE) return s.sink->size();
    // AVSEEK_FORCE is only a hint bit; left in, it would keep whence from matching any case below.
    whence &= ~AVSEEK_FORCE;
    std::int64_t target;
    switch (whence) {
        case SEEK_SET: target = offset; break;
        case SEEK_CUR: target = s.position + offset; break;
        case SEEK_END: target = s.sink->size() + offset; break;
        default: return AVERROR(EINVAL);
    }
    if (target < 0) return AVERROR(EINVAL);
    s.position = target;
    return target;
}

base::Result<void, AudioError> drainPackets(M4AEncoder::State& s) {
    for (;;) {
        int rc = avcodec_receive_packet(s.codec, s.packet);
        // Both are normal ends: EAGAIN means the codec wants more input, EOF that it is fully
        // drained after the null frame.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
        if (rc < 0) return base::failure(AudioError::step("编码", rc));
        // Packets carry codec ticks, while the muxer expects the stream's time base, which
        // avformat_write_header is free to change.
        av_packet_rescale_ts(s.packet, s.codec->time_base, s.stream->time_base);
        s.packet->stream_index = s.stream->index;
        rc = av_interleaved_write_frame(s.format, s.packet);
        av_packet_unref(s.packet);
        if (rc < 0) return base::failure(AudioError::step("编码", rc));
    }
}

// Sends one frame and drains at once, so the codec is ready for the next. count must not exceed
// the codec's frame_size, for which the buffer was allocated, and only the last frame of a stream
// may be shorter.
base::Result<void, AudioError> encodeFrame(M4AEncoder::State& s, const float* samples, int count) {
    // The codec may still hold a reference to the previous frame's buffer; this gives us a fresh
    // one in that case, so the copy below cannot overwrite samples in use.
    int rc = av_frame_make_writable(s.frame);
    if (rc < 0) return base::failure(AudioError::step("编码", rc));
    std::memcpy(s.frame->data[0], samples, sizeof(float) * std::size_t(count));
    s.frame->nb_samples = count;
    s.frame->pts = s.nextPts;
    s.nextPts += count;
    rc = avcodec_send_frame(s.codec, s.frame);
    if (rc < 0) return base::failure(AudioError::step("编码", rc));
    return drainPackets(s);
}

}  // namespace

M4AEncoder::M4AEncoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
M4AEncoder::~M4AEncoder() = default;

base::Result<std::unique_ptr<M4AEncoder>, AudioError> M4AEncoder::create(double sampleRate, ByteSink& sink) {
    // Only whole rates that fit an int pass, since the rate becomes the denominator of the time
    // bases: 16000 is accepted, 44100.5 and NaN are not.
    if (!std::isfinite(sampleRate) || sampleRate < 1 || sampleRate > INT_MAX || std::floor(sampleRate) != sampleRate)
        return base::failure(AudioError::step("PCM 格式", kParameterError));
    TAVIK_TRY(loadFFmpeg());
    const int rate = int(sampleRate);
    // FFmpeg's own chatter (coder statistics, muxer hints) is no concern of the user's log.
    static const bool quiet = (av_log_set_level(AV_LOG_ERROR), true);
    (void)quiet;
    auto s = std::make_unique<State>();
    // Borrowed, not owned: the sink has to outlive every call that makes the muxer read, write or
    // seek.
    s->sink = &sink;

    int rc = avformat_alloc_output_context2(&s->format, nullptr, "ipod", nullptr);
    if (rc < 0 || s->format == nullptr) return base::failure(AudioError::step("建内存 m4a", rc < 0 ? rc : kParameterError));
    constexpr int kIoBuffer = 4096;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBuffer));
    if (buffer == nullptr) return base::failure(AudioError::step("建内存 m4a", AVERROR(ENOMEM)));
    // The callbacks get the State's heap address, which stays the same when the unique_ptr is
    // moved into the encoder at the end.
    s->io = avio_alloc_context(buffer, kIoBuffer, 1, s.get(), readPacket, writePacket, seekTo);
    if (s->io == nullptr) {
        // Until the context exists nothing else owns the buffer; afterwards State's destructor
        // frees it.
        av_free(buffer);
        return base::failure(AudioError::step("建内存 m4a", AVERROR(ENOMEM)));
    }
    s->format->pb = s->io;
    // Marks pb as supplied by the caller, so libavformat leaves closing it to us.
    s->format->flags |= AVFMT_FLAG_CUSTOM_IO;

    const AVCodec* aac = avcodec_find_encoder_by_name("aac");
    if (aac == nullptr) return base::failure(AudioError::step("接编码器", AVERROR_ENCODER_NOT_FOUND));
    s->codec = avcodec_alloc_context3(aac);
    s->stream = avformat_new_stream(s->format, nullptr);
    if (s->codec == nullptr || s->stream == nullptr) return base::failure(AudioError::step("接编码器", AVERROR(ENOMEM)));

    s->codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    s->codec->sample_rate = rate;
    s->codec->time_base = AVRational{1, rate};
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    rc = av_channel_layout_copy(&s->codec->ch_layout, &mono);
    if (rc < 0) return base::failure(AudioError::step("设 PCM 格式", rc));
    // M4A keeps the AAC configuration in the file header instead of in the packets; the flag has
    // to be set before avcodec_open2 to take effect.
    if (s->format->oformat->flags & AVFMT_GLOBALHEADER) s->codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    s->codec->bit_rate = bitRate;
    s->codec->profile = FF_PROFILE_AAC_LOW;
    s->codec->thread_count = 1;
    // The fast coder encodes several times quicker than the default two-loop search; speech at
    // this rate stays clear with it.
    rc = av_opt_set(s->codec->priv_data, "aac_coder", "fast", 0);
    if (rc < 0) return base::failure(AudioError::step("设码率", rc));

    rc = avcodec_open2(s->codec, aac, nullptr);
    if (rc < 0) return base::failure(AudioError::step("重建编码器", rc));
    // Copied after opening, because only then does the codec hold its final parameters and the
    // configuration bytes for the header.
    rc = avcodec_parameters_from_context(s->stream->codecpar, s->codec);
    if (rc < 0) return base::failure(AudioError::step("重建编码器", rc));
    s->stream->time_base = AVRational{1, rate};

    AVDictionary* options = nullptr;
    // A movie timescale equal to the sample rate makes the edit list exact to the sample.
    av_dict_set_int(&options, "movie_timescale", rate, 0);
    rc = avformat_write_header(s->format, &options);
    av_dict_free(&options);
    if (rc < 0) return base::failure(AudioError::step("建内存 m4a", rc));

    s->frame = av_frame_alloc();
    s->packet = av_packet_alloc();
    if (s->frame == nullptr || s->packet == nullptr) return base::failure(AudioError::step("接编码器", AVERROR(ENOMEM)));
    s->frame->format = AV_SAMPLE_FMT_FLTP;
    s->frame->sample_rate = rate;
    // frame_size is known only once the codec is open, and av_frame_get_buffer sizes the samples
    // from it.
    s->frame->nb_samples = s->codec->frame_size;
    rc = av_channel_layout_copy(&s->frame->ch_layout, &mono);
    if (rc >= 0) rc = av_frame_get_buffer(s->frame, 0);
    if (rc < 0) return base::failure(AudioError::step("接编码器", rc));
    s->pending.reserve(std::size_t(s->codec->frame_size));
    return std::unique_ptr<M4AEncoder>(new M4AEncoder(std::move(s)));
}

// Tops up pending first, then encodes whole frames straight from the input and keeps the rest.
// With a frame of 1024, 1000 pending and 1100 new samples, 24 complete the first frame, 1024 are
// encoded directly and 52 stay pending.
base::Result<void, AudioError> M4AEncoder::write(std::span<const float> samples) {
    State& s = *state_;
    if (s.closed) return base::failure(AudioError::step("编码", kParameterError));
    const std::size_t frameSize = std::size_t(s.codec->frame_size);
    std::size_t at = 0;
    if (!s.pending.empty()) {
        const std::size_t take = std::min(frameSize - s.pending.size(), samples.size());
        s.pending.insert(s.pending.end(), samples.begin(), samples.begin() + std::ptrdiff_t(take));
        at = take;
        if (s.pending.size() < frameSize) return {};
        auto r = encodeFrame(s, s.pending.data(), int(frameSize));
        // Cleared before the result is checked, so pending stays shorter than one frame even after
        // a failure; the subtraction above relies on that.
        s.pending.clear();
        if (!r) return r;
    }
    while (samples.size() - at >= frameSize) {
        TAVIK_TRY(encodeFrame(s, samples.data() + at, int(frameSize)));
        at += frameSize;
    }
    s.pending.insert(s.pending.end(), samples.begin() + std::ptrdiff_t(at), samples.end());
    return {};
}

base::Result<void, AudioError> M4AEncoder::finish() {
    State& s = *state_;
    if (s.closed) return base::failure(AudioError::step("编码", kParameterError));
    // Set before any step that can fail, so neither write nor finish can use a half-drained codec
    // again.
    s.closed = true;
    if (!s.pending.empty()) {
        TAVIK_TRY(encodeFrame(s, s.pending.data(), int(s.pending.size())));
        s.pending.clear();
    }
    // A null frame tells the codec that input has ended, and it then releases the packets it was
    // holding back.
    int rc = avcodec_send_frame(s.codec, nullptr);
    if (rc < 0) return base::failure(AudioError::step("编码", rc));
    TAVIK_TRY(drainPackets(s));
    rc = av_write_trailer(s.format);
    if (rc < 0) return base::failure(AudioError::step("编码", rc));
    avio_flush(s.io);
    // avio_flush returns nothing, so a failed sink write during the flush shows up only here.
    if (s.io->error < 0) return base::failure(AudioError::step("编码", s.io->error));
    return {};
}

}  // namespace tavik::cloud
