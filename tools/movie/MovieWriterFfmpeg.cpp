// The test movie writer's other containers: MP4 and AVI (MPEG-4 video, AAC) and MPEG (MPEG-1 video, MP2) through FFmpeg's encoders and muxers.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

#include "tools/movie/MovieWriter.h"

namespace MovieTools {

namespace {

// Holds one stream's encoder. The stream belongs to the output context and is freed with it. The
// destructor frees only the codec context, even when OpenEncoder stopped half way.
struct Encoder {
    AVCodecContext* Context = nullptr;
    AVStream* Stream = nullptr;
    ~Encoder() { avcodec_free_context(&Context); }
};

// Sends `frame` (null: flush) and writes every packet the encoder gives back.
bool Drain(AVFormatContext* out, Encoder& e, AVFrame* frame, AVPacket* packet) {
    // A null frame puts the encoder into draining. Receiving then yields the delayed packets until
    // AVERROR_EOF.
    if (avcodec_send_frame(e.Context, frame) < 0) return false;
    for (;;) {
        const int got = avcodec_receive_packet(e.Context, packet);
        // EAGAIN means the encoder wants more input, and EOF comes after a flush. Neither is an
        // error: all packets so far have been written.
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
        if (got < 0) return false;
        // Every picture lasts one frame (so the last one counts in the container's duration), and the sound's
        // priming samples start at 0 (so no muxer shifts the pictures to make room for them).
        if (e.Context->codec_type == AVMEDIA_TYPE_VIDEO && packet->duration == 0) packet->duration = 1;
        if (e.Context->codec_type == AVMEDIA_TYPE_AUDIO) {
            // The shift is in the codec's 1/22050 time base, before rescaling, so a first packet
            // stamped -initial_padding lands on 0.
            if (packet->pts != AV_NOPTS_VALUE) packet->pts += e.Context->initial_padding;
            if (packet->dts != AV_NOPTS_VALUE) packet->dts += e.Context->initial_padding;
        }
        // avformat_write_header may replace the stream time base that OpenEncoder set, so packets
        // are rescaled to the stream's current base.
        av_packet_rescale_ts(packet, e.Context->time_base, e.Stream->time_base);
        packet->stream_index = e.Stream->index;
        if (av_interleaved_write_frame(out, packet) < 0) return false;
    }
}

// The order matters. setUp fills the context, the global-header flag must be set before
// avcodec_open2, and the parameters are copied only after opening so that extradata and frame size
// are included.
bool OpenEncoder(AVFormatContext* out, Encoder& e, AVCodecID id, void (*setUp)(AVCodecContext*, const MovieWriteOptions&),
                 const MovieWriteOptions& o) {
    const AVCodec* codec = avcodec_find_encoder(id);
    if (codec == nullptr) return false;
    e.Context = avcodec_alloc_context3(codec);
    e.Stream = avformat_new_stream(out, nullptr);
    if (e.Context == nullptr || e.Stream == nullptr) return false;
    setUp(e.Context, o);
    // Containers with this flag keep the codec headers in their own header rather than in the
    // packets.
    if (out->oformat->flags & AVFMT_GLOBALHEADER) e.Context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(e.Context, codec, nullptr) < 0) return false;
    e.Stream->time_base = e.Context->time_base;
    return avcodec_parameters_from_context(e.Stream->codecpar, e.Context) >= 0;
}

void SetUpVideo(AVCodecContext* c, const MovieWriteOptions& o) {
    c->width = o.width;
    c->height = o.height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, o.fps};
    c->framerate = AVRational{o.fps, 1};
    // A key frame comes every 12 pictures unless all are keys. With no B-frames, packets leave in
    // display order.
    c->gop_size = o.allKeyFrames ? 1 : 12;
    c->max_b_frames = 0;
    // This sets a fixed quantiser of 3 instead of a bit rate.
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = FF_QP2LAMBDA * 3;
}

void SetUpAudio(AVCodecContext* c, const MovieWriteOptions&) {
    c->sample_rate = 22050;
    av_channel_layout_default(&c->ch_layout, 1);
    // The encoder's first listed sample format is used.
    c->sample_fmt = c->codec->sample_fmts != nullptr ? c->codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    c->bit_rate = 64000;
    c->time_base = AVRational{1, 22050};
}

// Fills `frame` with the tone from sample `start` on.
void FillTone(AVFrame* frame, std::int64_t start) {
    // With one channel, planar and packed layouts both keep every sample in data[0], so one index
    // serves FLTP and FLT.
    for (int i = 0; i < frame->nb_samples; ++i) {
        // The phase comes from the absolute sample index, so consecutive tone frames join without
        // a jump.
        const double value = 0.12 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(start + i) / 22050.0);
        if (frame->format == AV_SAMPLE_FMT_FLTP || frame->format == AV_SAMPLE_FMT_FLT)
            reinterpret_cast<float*>(frame->data[0])[i] = static_cast<float>(value);
        else
            reinterpret_cast<std::int16_t*>(frame->data[0])[i] = static_cast<std::int16_t>(value * 32767.0);
    }
}

}  // namespace

bool WriteFfmpegMovieFile(const std::string& path, const MovieWriteOptions& o, MovieContainer container) {
    // The width and height must be at least 2, because the 4:2:0 chroma planes are half size.
    if (o.width < 2 || o.height < 2 || o.frames < 1 || o.fps < 1) return false;
    av_log_set_level(AV_LOG_ERROR);
    const char* format = container == MovieContainer::Mp4 ? "mp4" : container == MovieContainer::Avi ? "avi" : "mpeg";
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, format, path.c_str()) < 0 || out == nullptr) return false;
    bool ok = true;
    {
        // The inner scope destroys the encoders, freeing their contexts, before the output context
        // is freed below.
        Encoder video, audio;
        const AVCodecID videoCodec = container == MovieContainer::Mpeg ? AV_CODEC_ID_MPEG1VIDEO : AV_CODEC_ID_MPEG4;
        const AVCodecID audioCodec = container == MovieContainer::Mpeg ? AV_CODEC_ID_MP2 : AV_CODEC_ID_AAC;
        // Streams must exist before the file is opened and the header written. The short-circuit
        // skips every later step after a failure.
        ok = OpenEncoder(out, video, videoCodec, SetUpVideo, o) &&
             (!o.sound || OpenEncoder(out, audio, audioCodec, SetUpAudio, o)) &&
             avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
        AVFrame* picture = av_frame_alloc();
        AVFrame* tone = av_frame_alloc();
        AVPacket* packet = av_packet_alloc();
        ok = ok && picture != nullptr && tone != nullptr && packet != nullptr &&
             avformat_write_header(out, nullptr) >= 0;
        if (ok) {
            picture->format = AV_PIX_FMT_YUV420P;
            picture->width = o.width;
            picture->height = o.height;
            ok = av_frame_get_buffer(picture, 0) >= 0;
        }
        if (ok && o.sound) {
            tone->format = audio.Context->sample_fmt;
            tone->sample_rate = 22050;
            av_channel_layout_copy(&tone->ch_layout, &audio.Context->ch_layout);
            // A frame_size of 0 means the encoder takes frames of any length. Then 1024 samples
            // are sent at a time.
            tone->nb_samples = audio.Context->frame_size > 0 ? audio.Context->frame_size : 1024;
            ok = av_frame_get_buffer(tone, 0) >= 0;
        }
        // For example, 30 frames at 30 fps give 22050 samples, one second.
        const std::int64_t totalSamples = static_cast<std::int64_t>(o.frames) * 22050 / o.fps;
        std::int64_t samples = 0;
        for (int f = 0; ok && f < o.frames; ++f) {
            ok = av_frame_make_writable(picture) >= 0;
            if (!ok) break;
            DrawMovieFrame(o, f, o.width, o.height, picture->data[0], picture->linesize[0], picture->data[1], picture->data[2],
                           picture->linesize[1]);
            picture->pts = f;
            ok = Drain(out, video, picture, packet);
            // The tone up to the end of this frame.
            const std::int64_t until = std::min(totalSamples, static_cast<std::int64_t>(f + 1) * 22050 / o.fps);
            while (ok && o.sound && samples < until) {
                ok = av_frame_make_writable(tone) >= 0;
                if (!ok) break;
                FillTone(tone, samples);
                tone->pts = samples;
                samples += tone->nb_samples;
                ok = Drain(out, audio, tone, packet);
            }
        }
        // Flushing both encoders before the trailer writes their delayed packets.
        ok = ok && Drain(out, video, nullptr, packet) && (!o.sound || Drain(out, audio, nullptr, packet));
        ok = ok && av_write_trailer(out) >= 0;
        av_frame_free(&picture);
        av_frame_free(&tone);
        av_packet_free(&packet);
    }
    // pb is set only when avio_open succeeded, and closep clears it.
    if (out->pb != nullptr) avio_closep(&out->pb);
    avformat_free_context(out);
    return ok;
}

}  // namespace MovieTools
