// FFmpeg decode-back for tests and the benchmark.
#include "cloud/audio/tests/m4a_probe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>

namespace tavik::cloud::testing {
namespace {

// Feeds the bytes to FFmpeg through custom I/O callbacks and gathers the decoded floats. Reader
// borrows the vector and holds the position that readPacket and seekTo share, so it must outlive
// the demuxer. decodeM4A opens the container, picks an audio stream, decodes packet by packet,
// flushes the decoder and cuts the result to the stream's duration. If opening the container,
// stream or decoder fails, the result stays empty, and both outcomes run through the same cleanup.
struct Reader {
    const std::vector<std::uint8_t>* bytes;
    std::int64_t pos = 0;
};

int readPacket(void* opaque, std::uint8_t* buf, int size) {
    auto& r = *static_cast<Reader*>(opaque);
    const std::int64_t left = std::int64_t(r.bytes->size()) - r.pos;
    // The end must be reported as AVERROR_EOF, not as 0 bytes. With 10,000 bytes and requests of
    // 4,096, the reads return 4,096, 4,096 and 1,808 before it.
    if (left <= 0) return AVERROR_EOF;
    const int n = int(std::min<std::int64_t>(left, size));
    std::memcpy(buf, r.bytes->data() + r.pos, std::size_t(n));
    r.pos += n;
    return n;
}

std::int64_t seekTo(void* opaque, std::int64_t offset, int whence) {
    auto& r = *static_cast<Reader*>(opaque);
    // This request asks for the total size and must leave the position alone. The force flag may
    // be combined with a normal mode, so it is cleared before the comparisons below.
    if (whence & AVSEEK_SIZE) return std::int64_t(r.bytes->size());
    whence &= ~AVSEEK_FORCE;
    if (whence == SEEK_SET) r.pos = offset;
    else if (whence == SEEK_CUR) r.pos += offset;
    else if (whence == SEEK_END) r.pos = std::int64_t(r.bytes->size()) + offset;
    else return -1;
    return r.pos;
}

}  // namespace

std::optional<DecodedAudio> decodeM4A(const std::vector<std::uint8_t>& bytes) {
    Reader reader{&bytes};
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(4096));
    AVIOContext* io = avio_alloc_context(buffer, 4096, 0, &reader, readPacket, nullptr, seekTo);
    AVFormatContext* fmt = avformat_alloc_context();
    fmt->pb = io;
    fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    std::optional<DecodedAudio> out;
    AVCodecContext* dec = nullptr;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (avformat_open_input(&fmt, nullptr, nullptr, nullptr) == 0 && avformat_find_stream_info(fmt, nullptr) >= 0) {
        int index = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (index >= 0) {
            AVStream* st = fmt->streams[index];
            const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
            dec = avcodec_alloc_context3(codec);
            avcodec_parameters_to_context(dec, st->codecpar);
            if (avcodec_open2(dec, codec, nullptr) == 0) {
                DecodedAudio a;
                a.streams = int(fmt->nb_streams);
                a.codec = codec->name;
                a.channels = st->codecpar->ch_layout.nb_channels;
                a.sampleRate = st->codecpar->sample_rate;
                // Converts from the stream's own time base to samples: 1,500 ticks of 1/1000 s at
                // 16 kHz become 24,000.
                a.durationSamples = av_rescale_q(st->duration, st->time_base, AVRational{1, a.sampleRate});
                // A packet may yield no frame or several, so frames are taken until the decoder
                // has none ready. Plane 0 is read as floats, which for mono is the whole signal.
                auto drain = [&] {
                    while (avcodec_receive_frame(dec, frame) == 0) {
                        const float* p = reinterpret_cast<const float*>(frame->extended_data[0]);
                        a.samples.insert(a.samples.end(), p, p + frame->nb_samples);
                        av_frame_unref(frame);
                    }
                };
                while (av_read_frame(fmt, pkt) >= 0) {
                    if (pkt->stream_index == index) {
                        avcodec_send_packet(dec, pkt);
                        drain();
                    }
                    av_packet_unref(pkt);
                }
                // A null packet tells the decoder that the input is over, so that it releases the
                // frames it still holds.
                avcodec_send_packet(dec, nullptr);
                drain();
                // Cuts the unused end of the last frame, for example from 1,024 samples to 500.
                // Missing samples are not filled in, so the callers' size checks still notice
                // them.
                if (std::int64_t(a.samples.size()) > a.durationSamples) a.samples.resize(std::size_t(a.durationSamples));
                out = std::move(a);
            }
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    // The demuxer is closed before its I/O context goes. With the custom I/O flag set, closing
    // leaves that context to be freed here.
    avformat_close_input(&fmt);
    if (io) {
        // The buffer is freed through the context because FFmpeg may have replaced the one
        // allocated above.
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
    return out;
}

}  // namespace tavik::cloud::testing
