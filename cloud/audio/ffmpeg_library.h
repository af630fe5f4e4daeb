// FFmpeg, loaded on first use. Linking it would map about seventy libraries (its codecs' and
// demuxers' dependencies) into every start of the tray application, which records nothing until
// the first dictation. A source includes this after its FFmpeg headers: every FFmpeg call it makes
// then goes through a table filled by dlopen, once `loadFFmpeg` has succeeded.
#pragma once

#include "base/result.h"
#include "cloud/audio/audio_error.h"

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

// X(library, function): every FFmpeg function our sources call.
#define TAVIK_FFMPEG_FUNCTIONS(X)                                                                                     \
    X(avutil, av_channel_layout_copy)                                                                                 \
    X(avutil, av_dict_free)                                                                                           \
    X(avutil, av_dict_set_int)                                                                                        \
    X(avutil, av_frame_alloc)                                                                                         \
    X(avutil, av_frame_free)                                                                                          \
    X(avutil, av_frame_get_buffer)                                                                                    \
    X(avutil, av_frame_make_writable)                                                                                 \
    X(avutil, av_free)                                                                                                \
    X(avutil, av_freep)                                                                                               \
    X(avutil, av_log_set_level)                                                                                       \
    X(avutil, av_malloc)                                                                                              \
    X(avutil, av_opt_set)                                                                                             \
    X(avcodec, av_packet_alloc)                                                                                       \
    X(avcodec, av_packet_free)                                                                                        \
    X(avcodec, av_packet_rescale_ts)                                                                                  \
    X(avcodec, av_packet_unref)                                                                                       \
    X(avcodec, avcodec_alloc_context3)                                                                                \
    X(avcodec, avcodec_find_encoder_by_name)                                                                          \
    X(avcodec, avcodec_free_context)                                                                                  \
    X(avcodec, avcodec_open2)                                                                                         \
    X(avcodec, avcodec_parameters_from_context)                                                                       \
    X(avcodec, avcodec_receive_packet)                                                                                \
    X(avcodec, avcodec_send_frame)                                                                                    \
    X(avformat, av_interleaved_write_frame)                                                                           \
    X(avformat, av_write_trailer)                                                                                     \
    X(avformat, avformat_alloc_output_context2)                                                                       \
    X(avformat, avformat_free_context)                                                                                \
    X(avformat, avformat_new_stream)                                                                                  \
    X(avformat, avformat_write_header)                                                                                \
    X(avformat, avio_alloc_context)                                                                                   \
    X(avformat, avio_context_free)                                                                                    \
    X(avformat, avio_flush)                                                                                           \
    X(swresample, swr_alloc_set_opts2)                                                                                \
    X(swresample, swr_convert)                                                                                        \
    X(swresample, swr_free)                                                                                           \
    X(swresample, swr_init)

namespace tavik::cloud {

struct FFmpegLibrary {
#define TAVIK_FFMPEG_MEMBER(library, name) decltype(&::name) name = nullptr;
    TAVIK_FFMPEG_FUNCTIONS(TAVIK_FFMPEG_MEMBER)
#undef TAVIK_FFMPEG_MEMBER
};

// The files the libraries are opened from: their sonames unless a test names others.
struct FFmpegLibraryNames {
    std::string avutil;
    std::string swresample;
    std::string avcodec;
    std::string avformat;
    static FFmpegLibraryNames installed();  // the sonames of the headers built against
};

// Opens the libraries by these names and finds every function; on failure the error names the
// library and carries the loader's message, and what this call opened is closed again.
base::Result<FFmpegLibrary, AudioError> openFFmpeg(const FFmpegLibraryNames& names);

// The process's table, opened from the installed libraries by the first call that succeeds and
// kept from then (thread-safe). A failure is not kept: the next call tries again, so a library
// installed or mended meanwhile is found without a restart.
base::Result<void, AudioError> loadFFmpeg();

// The kept table. Every FFmpeg call goes through it, so whoever makes the first one (an encoder,
// a resampler) has called `loadFFmpeg` and given up on its failure; a call without a table is a
// fault of ours and ends the process.
const FFmpegLibrary& ffmpeg();

}  // namespace tavik::cloud

#ifndef TAVIK_FFMPEG_LIBRARY_IMPLEMENTATION
#define av_channel_layout_copy (::tavik::cloud::ffmpeg().av_channel_layout_copy)
#define av_dict_free (::tavik::cloud::ffmpeg().av_dict_free)
#define av_dict_set_int (::tavik::cloud::ffmpeg().av_dict_set_int)
#define av_frame_alloc (::tavik::cloud::ffmpeg().av_frame_alloc)
#define av_frame_free (::tavik::cloud::ffmpeg().av_frame_free)
#define av_frame_get_buffer (::tavik::cloud::ffmpeg().av_frame_get_buffer)
#define av_frame_make_writable (::tavik::cloud::ffmpeg().av_frame_make_writable)
#define av_free (::tavik::cloud::ffmpeg().av_free)
#define av_freep (::tavik::cloud::ffmpeg().av_freep)
#define av_log_set_level (::tavik::cloud::ffmpeg().av_log_set_level)
#define av_malloc (::tavik::cloud::ffmpeg().av_malloc)
#define av_opt_set (::tavik::cloud::ffmpeg().av_opt_set)
#define av_packet_alloc (::tavik::cloud::ffmpeg().av_packet_alloc)
#define av_packet_free (::tavik::cloud::ffmpeg().av_packet_free)
#define av_packet_rescale_ts (::tavik::cloud::ffmpeg().av_packet_rescale_ts)
#define av_packet_unref (::tavik::cloud::ffmpeg().av_packet_unref)
#define avcodec_alloc_context3 (::tavik::cloud::ffmpeg().avcodec_alloc_context3)
#define avcodec_find_encoder_by_name (::tavik::cloud::ffmpeg().avcodec_find_encoder_by_name)
#define avcodec_free_context (::tavik::cloud::ffmpeg().avcodec_free_context)
#define avcodec_open2 (::tavik::cloud::ffmpeg().avcodec_open2)
#define avcodec_parameters_from_context (::tavik::cloud::ffmpeg().avcodec_parameters_from_context)
#define avcodec_receive_packet (::tavik::cloud::ffmpeg().avcodec_receive_packet)
#define avcodec_send_frame (::tavik::cloud::ffmpeg().avcodec_send_frame)
#define av_interleaved_write_frame (::tavik::cloud::ffmpeg().av_interleaved_write_frame)
#define av_write_trailer (::tavik::cloud::ffmpeg().av_write_trailer)
#define avformat_alloc_output_context2 (::tavik::cloud::ffmpeg().avformat_alloc_output_context2)
#define avformat_free_context (::tavik::cloud::ffmpeg().avformat_free_context)
#define avformat_new_stream (::tavik::cloud::ffmpeg().avformat_new_stream)
#define avformat_write_header (::tavik::cloud::ffmpeg().avformat_write_header)
#define avio_alloc_context (::tavik::cloud::ffmpeg().avio_alloc_context)
#define avio_context_free (::tavik::cloud::ffmpeg().avio_context_free)
#define avio_flush (::tavik::cloud::ffmpeg().avio_flush)
#define swr_alloc_set_opts2 (::tavik::cloud::ffmpeg().swr_alloc_set_opts2)
#define swr_convert (::tavik::cloud::ffmpeg().swr_convert)
#define swr_free (::tavik::cloud::ffmpeg().swr_free)
#define swr_init (::tavik::cloud::ffmpeg().swr_init)
#endif
