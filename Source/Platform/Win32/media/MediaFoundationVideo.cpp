// The media reader's video side: finding the first video stream, decoding it and handing out IYUV frames.
#include "Platform/Win32/media/MediaFoundationVideo.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libswscale/swscale.h>
}

#include "Platform/Win32/media/FfmpegLibrary.h"

namespace Win32 {

using Ffmpeg::Av;

namespace {

// Times handed out are in 100-ns units, so av_rescale_q maps stream ticks to and from this base:
// with a time_base of 1/90000, a pts of 90000 becomes 10,000,000 (one second).
constexpr AVRational kUnits{1, 10000000};
// Frames larger than this are refused: a damaged header must not make the reader allocate gigabytes.
constexpr UINT32 kMaxSide = 16384;

// Copies `rows` rows of `width` bytes between pitches.
void CopyPlane(std::uint8_t* to, int toPitch, const std::uint8_t* from, int fromPitch, int width, int rows) {
    // The source pitch can exceed the width, and the destination is unpadded, so rows are copied
    // one by one rather than as a single block.
    for (int y = 0; y < rows; ++y)
        std::memcpy(to + static_cast<std::ptrdiff_t>(y) * toPitch, from + static_cast<std::ptrdiff_t>(y) * fromPitch,
                    static_cast<std::size_t>(width));
}

}  // namespace

// Gives the stream's length in 100-ns units only when the container estimated its duration from
// timestamps; otherwise returns 0 so Duration falls back. It reads packets, so it moves the read
// position and rewinds to byte 0 before returning. Example: time_base 1/1000, start 0, last dts
// 9960, duration 40 and no delay give an end of 10000, which is 100,000,000 units.
LONGLONG MeasureStreamFromTheEnd(AVFormatContext* format, int index) {
    if (format->duration_estimation_method != AVFMT_DURATION_FROM_PTS) return 0;
    const AVStream* s = format->streams[index];
    const std::int64_t size = Av().avio_size(format->pb);
    AVPacket* packet = Av().av_packet_alloc();
    // An unknown or empty size (avio_size not above 0) leaves nothing to seek into, so the length
    // stays unmeasured.
    if (packet == nullptr || size <= 0) {
        Av().av_packet_free(&packet);
        return 0;
    }
    const std::int64_t start = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
    std::int64_t firstDelay = 0;
    // Looks at most 64 packets from the current position for the stream's first packet; its pts
    // minus dts is later added to every decode time so that the end is a presentation time.
    for (int i = 0; i < 64 && Av().av_read_frame(format, packet) >= 0; ++i) {
        // The first picture's presentation delay over its decoding time (pictures decoded ahead of showing).
        const bool found = packet->stream_index == index;
        if (found && packet->pts != AV_NOPTS_VALUE && packet->dts != AV_NOPTS_VALUE) firstDelay = packet->pts - packet->dts;
        Av().av_packet_unref(packet);
        if (found) break;
    }
    std::int64_t end = AV_NOPTS_VALUE;
    // Scans only the last 512 KiB; a 300 KiB file is scanned from byte 0.
    const std::int64_t from = std::max<std::int64_t>(0, size - 512 * 1024);
    if (Av().avformat_seek_file(format, -1, from, from, from, AVSEEK_FLAG_BYTE) >= 0) {
        while (Av().av_read_frame(format, packet) >= 0) {
            const std::int64_t at = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
            if (packet->stream_index == index && at != AV_NOPTS_VALUE) {
                const std::int64_t step = packet->duration > 0 ? packet->duration : 0;
                // Keeps the latest dts (or pts) plus packet duration plus delay seen for the
                // stream.
                end = std::max(end == AV_NOPTS_VALUE ? at : end, at + step + firstDelay);
            }
            Av().av_packet_unref(packet);
        }
    }
    Av().av_packet_free(&packet);
    // The rewind's result is not checked; decoding is expected to start from the beginning.
    Av().av_seek_frame(format, -1, 0, AVSEEK_FLAG_BYTE | AVSEEK_FLAG_BACKWARD);
    return end != AV_NOPTS_VALUE && end > start ? Av().av_rescale_q(end - start, s->time_base, kUnits) : 0;
}

VideoTrack::~VideoTrack() {
    // A track found nothing without the media libraries, so it holds nothing of theirs.
    if (Ffmpeg::Library() == nullptr) return;
    Av().avcodec_free_context(&m_codec);
    Av().av_frame_free(&m_frame);
    Av().av_frame_free(&m_scaled);
    Av().sws_freeContext(m_scaler);
}

// Picks the format's best video stream, refusing attached pictures and sizes outside 1 to 16384.
// The rate and aspect fields keep their earlier values when the stream gives none. The rate comes
// from avg_frame_rate, or r_frame_rate when that is unset, and is reduced: 60000/2002 becomes
// 30000/1001.
bool VideoTrack::Find(AVFormatContext* format) {
    m_format = format;
    const int index = Av().av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) return false;
    const AVStream* s = format->streams[index];
    if (s->disposition & AV_DISPOSITION_ATTACHED_PIC) return false;
    const AVCodecParameters* p = s->codecpar;
    if (p->width <= 0 || p->height <= 0 || static_cast<UINT32>(p->width) > kMaxSide ||
        static_cast<UINT32>(p->height) > kMaxSide)
        return false;
    Width = static_cast<UINT32>(p->width);
    Height = static_cast<UINT32>(p->height);
    AVRational rate = s->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = s->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) {
        Av().av_reduce(&rate.num, &rate.den, rate.num, rate.den, 0x7FFFFFFF);
        RateNumerator = static_cast<UINT32>(rate.num);
        RateDenominator = static_cast<UINT32>(rate.den);
    }
    if (p->sample_aspect_ratio.num > 0 && p->sample_aspect_ratio.den > 0) {
        AspectNumerator = static_cast<UINT32>(p->sample_aspect_ratio.num);
        AspectDenominator = static_cast<UINT32>(p->sample_aspect_ratio.den);
    }
    m_startTime = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
    m_stream = index;
    m_measured = MeasureStreamFromTheEnd(format, index);
    return true;
}

// Opens the decoder on first use only; later calls return at once once a codec context exists.
bool VideoTrack::OpenDecoder() {
    if (m_codec != nullptr) return true;
    if (m_stream < 0) return false;
    const AVCodecParameters* p = m_format->streams[m_stream]->codecpar;
    const AVCodec* codec = Av().avcodec_find_decoder(p->codec_id);
    if (codec == nullptr) return false;
    m_codec = Av().avcodec_alloc_context3(codec);
    m_frame = Av().av_frame_alloc();
    m_scaled = Av().av_frame_alloc();
    if (m_codec == nullptr || m_frame == nullptr || m_scaled == nullptr) return false;
    // Decoding runs on the calling thread only.
    m_codec->thread_count = 1;
    if (Av().avcodec_parameters_to_context(m_codec, p) < 0 || Av().avcodec_open2(m_codec, codec, nullptr) < 0) {
        Av().avcodec_free_context(&m_codec);
        return false;
    }
    return true;
}

// Prefers the length measured from the end, then the stream's own duration, then the container's
// (in AV_TIME_BASE units), else 0.
LONGLONG VideoTrack::Duration() const {
    if (m_stream < 0) return 0;
    if (m_measured > 0) return m_measured;
    const AVStream* s = m_format->streams[m_stream];
    if (s->duration != AV_NOPTS_VALUE && s->duration > 0) return Av().av_rescale_q(s->duration, s->time_base, kUnits);
    if (m_format->duration != AV_NOPTS_VALUE && m_format->duration > 0)
        return Av().av_rescale_q(m_format->duration, AVRational{1, AV_TIME_BASE}, kUnits);
    return 0;
}

// A frame's time is its best-effort pts relative to the stream start, clamped at 0; when it has
// none, the previous time plus one frame period is used. At 30000/1001 the period is 10,000,000 ×
// 1001 / 30000 ≈ 333,667 units.
bool VideoTrack::TakeFrame(FrameBytes* bytes, LONGLONG* time) {
    const AVStream* s = m_format->streams[m_stream];
    const std::int64_t pts = m_frame->best_effort_timestamp;
    LONGLONG at = m_nextTime;
    if (pts != AV_NOPTS_VALUE) at = Av().av_rescale_q(pts - m_startTime, s->time_base, kUnits);
    if (at < 0) at = 0;
    LONGLONG step = 0;
    if (RateNumerator > 0) step = Av().av_rescale(10000000, RateDenominator, RateNumerator);
    m_nextTime = at + step;
    *time = at;

    const int w = static_cast<int>(Width), h = static_cast<int>(Height);
    // Chroma planes round up: a 5×3 picture has 3×2 chroma planes and needs 15 + 2 × 6 = 27 bytes.
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    bytes->resize(static_cast<std::size_t>(w) * h + 2 * static_cast<std::size_t>(cw) * ch);
    std::uint8_t* y = bytes->data();
    std::uint8_t* u = y + static_cast<std::size_t>(w) * h;
    std::uint8_t* v = u + static_cast<std::size_t>(cw) * ch;
    const AVFrame* f = m_frame;
    // sws_scale returns the height of the slice it wrote, so a result above 0 counts as a frame.
    if (f->format != AV_PIX_FMT_YUV420P && f->format != AV_PIX_FMT_YUVJ420P) {
        // Another layout or a frame of another size: libswscale makes the I420 picture of the stream's size.
        if (f->width <= 0 || f->height <= 0) return false;
        m_scaler = Av().sws_getCachedContext(m_scaler, f->width, f->height, static_cast<AVPixelFormat>(f->format), w, h,
                                             AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (m_scaler == nullptr) return false;
        std::uint8_t* planes[4] = {y, u, v, nullptr};
        const int pitches[4] = {w, cw, cw, 0};
        return Av().sws_scale(m_scaler, f->data, f->linesize, 0, f->height, planes, pitches) > 0;
    }
    // Same layout but a changed picture size: the frame is rescaled to the size Find recorded, so
    // every buffer keeps one length.
    if (f->width != w || f->height != h) {
        m_scaler = Av().sws_getCachedContext(m_scaler, f->width, f->height, static_cast<AVPixelFormat>(f->format), w, h,
                                             AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (m_scaler == nullptr || f->width <= 0 || f->height <= 0) return false;
        std::uint8_t* planes[4] = {y, u, v, nullptr};
        const int pitches[4] = {w, cw, cw, 0};
        return Av().sws_scale(m_scaler, f->data, f->linesize, 0, f->height, planes, pitches) > 0;
    }
    // Matching layout and size: the planes are copied directly, dropping each row's padding.
    CopyPlane(y, w, f->data[0], f->linesize[0], w, h);
    CopyPlane(u, cw, f->data[1], f->linesize[1], cw, ch);
    CopyPlane(v, cw, f->data[2], f->linesize[2], cw, ch);
    return true;
}

// Returns 1 with a frame in `bytes`, 0 once the stream has ended and -1 on failure. It first
// drains frames the decoder already holds; frames TakeFrame rejects are dropped. Only when none is
// ready does it read another packet. At end of input it sends a null packet and keeps receiving
// until the decoder reports AVERROR_EOF, or anything else while draining.
int VideoTrack::Next(AVPacket* packet, FrameBytes* bytes, LONGLONG* time) {
    if (!OpenDecoder()) return -1;
    for (;;) {
        if (m_ended) return 0;
        const int got = Av().avcodec_receive_frame(m_codec, m_frame);
        if (got == 0) {
            const bool taken = TakeFrame(bytes, time);
            Av().av_frame_unref(m_frame);
            if (taken) return 1;
            continue;
        }
        if (got == AVERROR_EOF || m_draining) {
            m_ended = true;
            return 0;
        }
        const int read = Av().av_read_frame(m_format, packet);
        // A read error once the input reports end of file is treated as the end of the stream.
        if (read == AVERROR_EOF || (read < 0 && Av().avio_feof(m_format->pb))) {
            m_draining = true;
            Av().avcodec_send_packet(m_codec, nullptr);
            continue;
        }
        if (read < 0) return -1;
        // A damaged packet is the decoder's to skip; the next one goes on.
        if (packet->stream_index == m_stream) Av().avcodec_send_packet(m_codec, packet);
        Av().av_packet_unref(packet);
    }
}

// Seeks backward to the keyframe at or before `time` (2 s at time_base 1/90000 and start 0 is tick
// 180000); if that fails, it seeks to byte 0. It then flushes the decoder and clears the end state
// so that Next decodes again.
bool VideoTrack::Seek(LONGLONG time) {
    if (m_stream < 0) return false;
    const AVStream* s = m_format->streams[m_stream];
    const std::int64_t ts = Av().av_rescale_q(time, kUnits, s->time_base) + m_startTime;
    if (Av().av_seek_frame(m_format, m_stream, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
        Av().av_seek_frame(m_format, -1, 0, AVSEEK_FLAG_BYTE | AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    if (m_codec != nullptr) Av().avcodec_flush_buffers(m_codec);
    m_nextTime = time;
    m_draining = false;
    m_ended = false;
    return true;
}

}  // namespace Win32
