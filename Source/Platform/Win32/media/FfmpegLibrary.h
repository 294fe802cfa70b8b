// FFmpeg's demuxers, decoders and scaler, opened on first need. Linking them would make every start of the program
// load and relocate them with the hundred-odd libraries they pull in (their codecs, hardware-decoding and network
// libraries), a large share of the time before the first frame, for movies and compressed sounds that most
// games play later or never. The libraries are opened the first time a media reader, a movie graph or the audio
// decoder asks for them, and stay open for the rest of the process.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
#include <libswscale/swscale.h>
}

namespace Win32::Ffmpeg {

// The entry points used, each with the library it lives in.
#define RAZOD_FFMPEG_FUNCTIONS(X)                                                                                  \
    X(Util, av_channel_layout_default)                                                                             \
    X(Util, av_frame_alloc)                                                                                        \
    X(Util, av_frame_free)                                                                                         \
    X(Util, av_frame_unref)                                                                                        \
    X(Util, av_free)                                                                                               \
    X(Util, av_freep)                                                                                              \
    X(Util, av_get_bytes_per_sample)                                                                               \
    X(Util, av_get_packed_sample_fmt)                                                                              \
    X(Util, av_log_set_level)                                                                                      \
    X(Util, av_malloc)                                                                                             \
    X(Util, av_reduce)                                                                                             \
    X(Util, av_rescale)                                                                                            \
    X(Util, av_rescale_q)                                                                                          \
    X(Util, av_rescale_rnd)                                                                                        \
    X(Util, av_sample_fmt_is_planar)                                                                               \
    X(Codec, av_new_packet)                                                                                        \
    X(Codec, av_packet_alloc)                                                                                      \
    X(Codec, av_packet_free)                                                                                       \
    X(Codec, av_packet_unref)                                                                                      \
    X(Codec, avcodec_alloc_context3)                                                                               \
    X(Codec, avcodec_find_decoder)                                                                                 \
    X(Codec, avcodec_flush_buffers)                                                                                \
    X(Codec, avcodec_free_context)                                                                                 \
    X(Codec, avcodec_open2)                                                                                        \
    X(Codec, avcodec_parameters_to_context)                                                                        \
    X(Codec, avcodec_receive_frame)                                                                                \
    X(Codec, avcodec_send_packet)                                                                                  \
    X(Format, av_find_best_stream)                                                                                 \
    X(Format, av_read_frame)                                                                                       \
    X(Format, av_seek_frame)                                                                                       \
    X(Format, avformat_alloc_context)                                                                              \
    X(Format, avformat_close_input)                                                                                \
    X(Format, avformat_find_stream_info)                                                                           \
    X(Format, avformat_open_input)                                                                                 \
    X(Format, avformat_seek_file)                                                                                  \
    X(Format, avio_alloc_context)                                                                                  \
    X(Format, avio_context_free)                                                                                   \
    X(Format, avio_feof)                                                                                           \
    X(Format, avio_size)                                                                                           \
    X(Scale, sws_freeContext)                                                                                      \
    X(Scale, sws_getCachedContext)                                                                                 \
    X(Scale, sws_scale)

struct Functions {
#define RAZOD_FFMPEG_ENTRY(library, name) decltype(&::name) name = nullptr;
    RAZOD_FFMPEG_FUNCTIONS(RAZOD_FFMPEG_ENTRY)
#undef RAZOD_FFMPEG_ENTRY
};

// Opens the libraries on the first call (any thread) and returns their entry points; null when a library or one
// of the entry points is missing, in which case every later call returns null too and one line on the standard
// error says which. Callers that get null fail as they would on data they cannot decode.
const Functions* Library();
// The entry points, for code that runs only once Library() returned them: what it frees or uses was made through
// them.
inline const Functions& Av() { return *Library(); }

}  // namespace Win32::Ffmpeg
