// Decoded audio frames to interleaved 16-bit PCM, and the MPEG audio frame length of a header.
#include "Platform/Win32/sound/AudioDecodeFrames.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include "Platform/Win32/media/FfmpegLibrary.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Win32 {

using Ffmpeg::Av;

namespace {

std::int16_t FromFloat(double v) {
    if (!(v == v)) return 0;
    const double scaled = v * 32768.0;
    if (scaled >= 32767.0) return 32767;
    if (scaled <= -32768.0) return -32768;
    return static_cast<std::int16_t>(std::lrint(scaled));
}

std::int16_t SampleAt(const AVFrame* frame, int channel, int index) {
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const bool planar = Av().av_sample_fmt_is_planar(format) != 0;
    const int frameChannels = frame->ch_layout.nb_channels;
    const int bytes = Av().av_get_bytes_per_sample(format);
    const std::uint8_t* base =
        planar ? frame->extended_data[channel] + static_cast<std::size_t>(index) * bytes
               : frame->extended_data[0] + (static_cast<std::size_t>(index) * frameChannels + channel) * bytes;
    switch (Av().av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_U8: return static_cast<std::int16_t>((base[0] - 128) << 8);
        case AV_SAMPLE_FMT_S16: {
            std::int16_t v;
            std::memcpy(&v, base, 2);
            return v;
        }
        case AV_SAMPLE_FMT_S32: {
            std::int32_t v;
            std::memcpy(&v, base, 4);
            return static_cast<std::int16_t>(v >> 16);
        }
        case AV_SAMPLE_FMT_FLT: {
            float v;
            std::memcpy(&v, base, 4);
            return FromFloat(v);
        }
        case AV_SAMPLE_FMT_DBL: {
            double v;
            std::memcpy(&v, base, 8);
            return FromFloat(v);
        }
        default: return 0;
    }
}

// A float sample as 16 bits: scaled by 32768, clamped (NaN ends at the lower bound), truncated.
inline std::int16_t FloatToPcm16(float x) {
    return static_cast<std::int16_t>(std::min(32767.0f, std::max(-32768.0f, x * 32768.0f)));
}

#if defined(__SSE2__)
// Four samples as FloatToPcm16 makes them, as 32-bit lanes. maxps gives its second operand when either is NaN and
// minps its first when the first is smaller: the same choices as std::max(-32768, x) and std::min(32767, x), so NaN
// ends at -32768 here too; the clamped values fit 16 bits, and cvttps2dq truncates as the cast does.
inline __m128i FloatsToPcm16Lanes(__m128 x) {
    const __m128 scaled = _mm_mul_ps(x, _mm_set1_ps(32768.0f));
    const __m128 clamped = _mm_min_ps(_mm_max_ps(scaled, _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f));
    return _mm_cvttps_epi32(clamped);
}

// Eight samples from `in` as eight 16-bit values (the packs cannot saturate: every lane is in range).
inline __m128i EightFloatsToPcm16(const float* in) {
    return _mm_packs_epi32(FloatsToPcm16Lanes(_mm_loadu_ps(in)), FloatsToPcm16Lanes(_mm_loadu_ps(in + 4)));
}
#endif

// Mono or stereo planar float, the decoders' usual output: written whole, frame by frame, in one pass; eight frames
// at a time where the CPU has SSE2, the rest with fixed-size stores (plain moves, no calls).
void InterleaveFloatPlanes(const float* left, const float* right, int channels, int n, std::uint8_t* p) {
    int i = 0;
#if defined(__SSE2__)
    if (channels == 2) {
        for (; i + 8 <= n; i += 8) {
            const __m128i l = EightFloatsToPcm16(left + i), r = EightFloatsToPcm16(right + i);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + static_cast<std::size_t>(i) * 4), _mm_unpacklo_epi16(l, r));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + static_cast<std::size_t>(i) * 4 + 16),
                             _mm_unpackhi_epi16(l, r));
        }
    } else {
        for (; i + 8 <= n; i += 8)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + static_cast<std::size_t>(i) * 2), EightFloatsToPcm16(left + i));
    }
#endif
    if (channels == 2) {
        for (; i < n; ++i) {
            const std::int16_t pair[2] = {FloatToPcm16(left[i]), FloatToPcm16(right[i])};
            std::memcpy(p + static_cast<std::size_t>(i) * 4, pair, 4);
        }
    } else {
        for (; i < n; ++i) {
            const std::int16_t sample = FloatToPcm16(left[i]);
            std::memcpy(p + static_cast<std::size_t>(i) * 2, &sample, 2);
        }
    }
}

}  // namespace

std::size_t FramePcm16Bytes(const AVFrame* frame, int channels) {
    if (frame->nb_samples <= 0 || frame->ch_layout.nb_channels <= 0 || channels <= 0) return 0;
    return static_cast<std::size_t>(frame->nb_samples) * static_cast<std::size_t>(channels) * 2;
}

void WriteFrameAsPcm16(const AVFrame* frame, int channels, std::uint8_t* p) {
    const int frameChannels = frame->ch_layout.nb_channels;
    if (frame->nb_samples <= 0 || frameChannels <= 0 || channels <= 0) return;
    const auto format = static_cast<AVSampleFormat>(frame->format);
    // The decoders' usual output, planar float or 16-bit, has its own loop.
    if ((format == AV_SAMPLE_FMT_FLTP || format == AV_SAMPLE_FMT_S16P) && frameChannels >= channels) {
        const int n = frame->nb_samples;
        if (format == AV_SAMPLE_FMT_FLTP && channels <= 2) {
            InterleaveFloatPlanes(reinterpret_cast<const float*>(frame->extended_data[0]),
                                  reinterpret_cast<const float*>(frame->extended_data[channels - 1]), channels, n, p);
            return;
        }
        for (int ch = 0; ch < channels; ++ch) {
            if (format == AV_SAMPLE_FMT_FLTP) {
                const auto* in = reinterpret_cast<const float*>(frame->extended_data[ch]);
                for (int i = 0; i < n; ++i) {
                    const std::int16_t sample = FloatToPcm16(in[i]);
                    std::memcpy(p + (static_cast<std::size_t>(i) * channels + ch) * 2, &sample, 2);
                }
            } else {
                const std::uint8_t* in = frame->extended_data[ch];
                for (int i = 0; i < n; ++i)
                    std::memcpy(p + (static_cast<std::size_t>(i) * channels + ch) * 2, in + i * 2, 2);
            }
        }
        return;
    }
    for (int i = 0; i < frame->nb_samples; ++i) {
        for (int ch = 0; ch < channels; ++ch) {
            const auto v = static_cast<std::uint16_t>(ch < frameChannels ? SampleAt(frame, ch, i) : 0);
            *p++ = static_cast<std::uint8_t>(v);
            *p++ = static_cast<std::uint8_t>(v >> 8);
        }
    }
}

void AppendFrameAsPcm16(const AVFrame* frame, int channels, std::vector<std::uint8_t>* out) {
    const std::size_t bytes = FramePcm16Bytes(frame, channels);
    if (bytes == 0) return;
    const std::size_t start = out->size();
    out->resize(start + bytes);
    WriteFrameAsPcm16(frame, channels, out->data() + start);
}

int MpegFrameLength(const std::uint8_t* h, int* samples) {
    static const int kBitrates[2][3][15] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    static const int kRates[3] = {44100, 48000, 32000};
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return 0;
    const int version = (h[1] >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const int layer = (h[1] >> 1) & 3;    // 1 III, 2 II, 3 I
    const int bitrateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return 0;
    const int lsf = version == 3 ? 0 : 1;
    const int rate = kRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    const int bitrate = kBitrates[lsf][3 - layer][bitrateIndex];
    const int padding = (h[2] >> 1) & 1;
    if (layer == 3) {
        *samples = 384;
        return (12000 * bitrate / rate + padding) * 4;
    }
    if (layer == 2 || !lsf) {
        *samples = 1152;
        return 144000 * bitrate / rate + padding;
    }
    *samples = 576;
    return 72000 * bitrate / rate + padding;
}

}  // namespace Win32
