// MP3 through libmp3lame, compressed WAVE and .m4a through libavcodec and libavformat.
#include "tools/sound/CompressedWriter.h"
#include "Source/Platform/CompilerWarnings.h"

#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

namespace SoundTools {

namespace {

// Little-endian writers for the RIFF fields: the low byte goes first, so Put16 of 0x0102 appends
// 0x02 then 0x01, and bits above 16 are dropped.
void Put16(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Appends exactly four characters of a chunk id and writes no terminator, so id must have at least
// four readable bytes.
void PutId(Bytes& b, const char* id) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(id[i]));
}

// Clamps to [-1, 1] and scales by 32767, so -32768 is never produced. For example, 0.5 gives
// 16383.5, which lrint rounds to 16384 under the default round-to-nearest-even mode.
std::int16_t ToPcm16(float v) {
    const float s = std::clamp(v, -1.0f, 1.0f) * 32767.0f;
    return static_cast<std::int16_t>(std::lrint(s));
}

// Encodes the sound with an audio encoder into a list of packets; false when the encoder refuses.
bool EncodeWithAvcodec(const Pcm& pcm, AVCodecID id, AVCodecContext** context, std::vector<Bytes>* packets,
                       int bitrate = 0) {
    const AVCodec* codec = avcodec_find_encoder(id);
    if (codec == nullptr) return false;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    *context = ctx;
    ctx->sample_rate = pcm.Rate;
    av_channel_layout_default(&ctx->ch_layout, pcm.Channels);
    // The encoder's first listed sample format is used, with S16 as the fallback when it lists
    // none. The copy loop below writes only planar 32-bit float or 16-bit integer samples.
    ctx->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    if (bitrate > 0) ctx->bit_rate = bitrate;
    // Both ADPCM encoders get a fixed block of 505 sample frames, which WriteCompressedWave later
    // reports as the samples per block.
    if (id == AV_CODEC_ID_ADPCM_IMA_WAV || id == AV_CODEC_ID_ADPCM_MS) ctx->frame_size = 505;
    if (avcodec_open2(ctx, codec, nullptr) < 0) return false;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    // Codecs that report no frame size, such as the mu-law and A-law coders, are fed in chunks of
    // 1024 frames.
    const int frameSize = ctx->frame_size > 0 ? ctx->frame_size : 1024;
    const std::size_t total = pcm.Frames();
    bool ok = true;
    // Moves every finished packet out of the encoder. The receive call returns nonzero once the
    // encoder needs more input or has reached the end of the stream, which ends the loop.
    auto drain = [&]() {
        while (avcodec_receive_packet(ctx, packet) == 0) {
            packets->emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet);
        }
    };
    for (std::size_t at = 0; at < total && ok; at += frameSize) {
        const int n = static_cast<int>(std::min<std::size_t>(frameSize, total - at));
        // Codecs without variable frame size always get a full frame, so the last chunk is padded
        // with silence. For example, 2000 frames with frameSize 1024 give a frame of 1024 and then
        // one of 976 real samples plus 48 zeros.
        frame->nb_samples = (ctx->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) ? n : frameSize;
        frame->format = ctx->sample_fmt;
        av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
        frame->sample_rate = pcm.Rate;
        if (av_frame_get_buffer(frame, 0) < 0) {
            ok = false;
            break;
        }
        const bool planar = av_sample_fmt_is_planar(ctx->sample_fmt);
        for (int i = 0; i < frame->nb_samples; ++i) {
            for (int ch = 0; ch < pcm.Channels; ++ch) {
                // Pcm samples are interleaved by channel at (frame * Channels + channel). They are
                // spread into one plane per channel for planar formats, or kept interleaved in
                // plane 0 otherwise.
                const float v = i < n ? pcm.Samples[(at + i) * pcm.Channels + ch] : 0.0f;
                if (ctx->sample_fmt == AV_SAMPLE_FMT_FLTP) {
                    reinterpret_cast<float*>(frame->extended_data[ch])[i] = v;
                } else if (planar) {
                    reinterpret_cast<std::int16_t*>(frame->extended_data[ch])[i] = ToPcm16(v);
                } else {
                    reinterpret_cast<std::int16_t*>(frame->extended_data[0])[i * pcm.Channels + ch] = ToPcm16(v);
                }
            }
        }
        // Timestamps count sample frames from zero, matching the 1/rate time base WriteM4a uses.
        frame->pts = static_cast<std::int64_t>(at);
        // A refused frame marks failure, but the packets already made are still drained, and the
        // loop stops at its next check.
        if (avcodec_send_frame(ctx, frame) < 0) ok = false;
        av_frame_unref(frame);
        drain();
    }
    // A null frame puts the encoder into draining mode, so buffered samples come out as final
    // packets. This happens even after a failure.
    avcodec_send_frame(ctx, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    return ok;
}

}  // namespace

Bytes EncodeMp3Frames(const Pcm& pcm, int kbps) {
    Bytes out;
    lame_global_flags* lame = lame_init();
    if (lame == nullptr) return out;
    lame_set_in_samplerate(lame, pcm.Rate);
    lame_set_out_samplerate(lame, pcm.Rate);
    lame_set_num_channels(lame, pcm.Channels);
    // A single channel is encoded as mono; any other count is encoded as two channels of joint
    // stereo.
    lame_set_mode(lame, pcm.Channels == 1 ? MONO : JOINT_STEREO);
    lame_set_brate(lame, kbps);
    // No VBR info frame is written, so the output holds only audio frames.
    lame_set_bWriteVbrTag(lame, 0);
    lame_set_quality(lame, 5);
    if (lame_init_params(lame) < 0) {
        lame_close(lame);
        return out;
    }
    const std::size_t frames = pcm.Frames();
    // LAME's float interface takes separate left and right arrays in 16-bit sample range, hence
    // the scaling by 32767. Values are not clamped here, unlike in ToPcm16.
    std::vector<float> left(frames), right(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        left[i] = pcm.Samples[i * pcm.Channels] * 32767.0f;
        // For mono sound, the left samples are copied into the right array as well.
        right[i] = pcm.Channels > 1 ? pcm.Samples[i * pcm.Channels + 1] * 32767.0f : left[i];
    }
    // The output buffer is 1.25 times the frame count plus fixed room. For 44100 frames that is
    // 55125 + 7200 + 16384 = 78709 bytes.
    std::vector<unsigned char> buffer(frames * 5 / 4 + 7200 + 16384);
    const int n = lame_encode_buffer_float(lame, left.data(), right.data(), static_cast<int>(frames), buffer.data(),
                                           static_cast<int>(buffer.size()));
    if (n >= 0) out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    // The flush writes into the same buffer, after the first call's bytes have already been copied
    // into out.
    const int tail = lame_encode_flush_nogap(lame, buffer.data(), static_cast<int>(buffer.size()));
    // If either call fails, the result is empty rather than a run of partial frames.
    if (n < 0 || tail < 0) out.clear();
    else out.insert(out.end(), buffer.begin(), buffer.begin() + tail);
    lame_close(lame);
    return out;
}

Bytes Id3v2Tag(int version, bool footer, std::uint32_t bodyBytes) {
    Bytes tag;
    // Writes the ten header bytes: three id letters, the major version, revision 0, a flags byte,
    // then the size.
    auto header = [&](const char* id) {
        // GCC 12 reports a false overflow (-Wstringop-overflow) inside the inlined standard library code here.
        RAZOD_GCC_STDLIB_FALSE_POSITIVE_BEGIN("-Wstringop-overflow")
        tag.insert(tag.end(), id, id + 3);
        RAZOD_GCC_STDLIB_FALSE_POSITIVE_END
        tag.push_back(static_cast<std::uint8_t>(version));
        tag.push_back(0);
        // Flag 0x10 marks that a footer is present.
        tag.push_back(footer ? 0x10 : 0x00);
        // The size is stored syncsafe, seven bits per byte with the high bits first, so a
        // bodyBytes of 1000 gives 0, 0, 7, 104. Sizes of 2^28 and above lose their top bits.
        for (int shift = 21; shift >= 0; shift -= 7) tag.push_back(static_cast<std::uint8_t>((bodyBytes >> shift) & 0x7F));
    };
    header("ID3");
    tag.insert(tag.end(), bodyBytes, 0);
    // The footer repeats the header with the id reversed and comes after the zero-filled body.
    if (footer) header("3DI");
    return tag;
}

Bytes Id3v1Tag(const std::string& title) {
    Bytes tag(128, 0);
    std::memcpy(tag.data(), "TAG", 3);
    // Only "TAG" and up to 30 title bytes are filled; longer titles are cut at 30, and every other
    // field stays zero.
    std::memcpy(tag.data() + 3, title.data(), std::min<std::size_t>(title.size(), 30));
    // The final byte is set to 255.
    tag[127] = 255;
    return tag;
}

Bytes WriteCompressedWave(const Pcm& pcm, const CompressedWaveOptions& options) {
    // Silences all libav logging for the whole process, not only for this call.
    av_log_set_level(AV_LOG_QUIET);
    // IMA ADPCM at 4 bits is the default choice. The switch overrides the codec, the WAVE format
    // tag and the bits per sample for the other codecs.
    AVCodecID id = AV_CODEC_ID_ADPCM_IMA_WAV;
    std::uint16_t tag = 0x11;
    int bits = 4;
    switch (options.Codec) {
        case WaveCodec::ImaAdpcm: break;
        case WaveCodec::MsAdpcm: id = AV_CODEC_ID_ADPCM_MS; tag = 0x2; break;
        case WaveCodec::MuLaw: id = AV_CODEC_ID_PCM_MULAW; tag = 7; bits = 8; break;
        case WaveCodec::ALaw: id = AV_CODEC_ID_PCM_ALAW; tag = 6; bits = 8; break;
    }
    AVCodecContext* ctx = nullptr;
    std::vector<Bytes> packets;
    Bytes out;
    // On failure out stays empty, but ctx is still freed below.
    if (EncodeWithAvcodec(pcm, id, &ctx, &packets)) {
        Bytes data;
        for (const Bytes& p : packets) data.insert(data.end(), p.begin(), p.end());
        // When the encoder reports no block_align, one byte per channel per sample is assumed,
        // which matches 8-bit mu-law and A-law data.
        const int blockAlign = ctx->block_align > 0 ? ctx->block_align : pcm.Channels;
        // Only the 4-bit ADPCM codecs pack frame_size samples per block; the 8-bit codecs count
        // one.
        const int samplesPerBlock = ctx->frame_size > 0 && bits == 4 ? ctx->frame_size : 1;
        Bytes fmt;
        Put16(fmt, tag);
        Put16(fmt, static_cast<unsigned>(pcm.Channels));
        Put32(fmt, static_cast<std::uint32_t>(pcm.Rate));
        // Average bytes per second is rate * blockAlign / samplesPerBlock, computed in 64 bits.
        // For example, 8000 Hz mono mu-law with blockAlign 1 gives 8000.
        Put32(fmt, static_cast<std::uint32_t>(static_cast<std::int64_t>(pcm.Rate) * blockAlign / samplesPerBlock));
        Put16(fmt, static_cast<unsigned>(blockAlign));
        Put16(fmt, static_cast<unsigned>(bits));
        // This size field is followed directly by the encoder's extra data.
        Put16(fmt, static_cast<unsigned>(ctx->extradata_size));
        fmt.insert(fmt.end(), ctx->extradata, ctx->extradata + ctx->extradata_size);
        // RIFF chunks need an even length, so the fmt body is padded, and the padded size is what
        // the chunk header records.
        if (fmt.size() & 1) fmt.push_back(0);
        Bytes body;
        PutId(body, "WAVE");
        if (options.Bext) {
            PutId(body, "bext");
            // The bext chunk is 602 zero bytes.
            Put32(body, 602);
            body.insert(body.end(), 602, 0);
        }
        PutId(body, "fmt ");
        Put32(body, static_cast<std::uint32_t>(fmt.size()));
        body.insert(body.end(), fmt.begin(), fmt.end());
        // The fact chunk records the number of sample frames, because the size of the compressed
        // data does not give it directly.
        PutId(body, "fact");
        Put32(body, 4);
        Put32(body, static_cast<std::uint32_t>(pcm.Frames()));
        PutId(body, "data");
        // The data size counts only the encoded bytes; the pad byte added for an odd size follows
        // without being counted.
        Put32(body, static_cast<std::uint32_t>(data.size()));
        body.insert(body.end(), data.begin(), data.end());
        if (data.size() & 1) body.push_back(0);
        PutId(out, "RIFF");
        // The RIFF size counts everything after this field, starting with "WAVE".
        Put32(out, static_cast<std::uint32_t>(body.size()));
        out.insert(out.end(), body.begin(), body.end());
    }
    avcodec_free_context(&ctx);
    return out;
}

Bytes WriteM4a(const Pcm& pcm, int bitrate) {
    av_log_set_level(AV_LOG_QUIET);
    Bytes out;
    AVCodecContext* ctx = nullptr;
    std::vector<Bytes> packets;
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    const bool encoded = EncodeWithAvcodec(pcm, AV_CODEC_ID_AAC, &ctx, &packets, bitrate);
    // The "ipod" muxer writes the .m4a layout, and its output goes to a growing memory buffer
    // instead of a file.
    if (encoded && avformat_alloc_output_context2(&format, nullptr, "ipod", nullptr) >= 0 &&
        avio_open_dyn_buf(&io) >= 0) {
        format->pb = io;
        AVStream* stream = avformat_new_stream(format, nullptr);
        avcodec_parameters_from_context(stream->codecpar, ctx);
        // This time base is only a request, since the muxer may replace it when the header is
        // written. That is why the timestamps below are rescaled from 1/rate into the stream's
        // actual base.
        stream->time_base = AVRational{1, pcm.Rate};
        bool ok = avformat_write_header(format, nullptr) >= 0;
        AVPacket* packet = av_packet_alloc();
        // The first packet starts at minus the encoder's initial padding, so the priming samples
        // fall before zero.
        std::int64_t pts = -ctx->initial_padding;
        for (const Bytes& p : packets) {
            if (!ok) break;
            av_new_packet(packet, static_cast<int>(p.size()));
            std::memcpy(packet->data, p.data(), p.size());
            packet->pts = packet->dts = av_rescale_q(pts, AVRational{1, pcm.Rate}, stream->time_base);
            // Every packet is stamped with a duration of one encoder frame, and the running pts
            // advances by the same amount.
            packet->duration = ctx->frame_size;
            packet->stream_index = 0;
            pts += ctx->frame_size;
            ok = av_write_frame(format, packet) >= 0;
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        if (ok) ok = av_write_trailer(format) >= 0;
        std::uint8_t* buffer = nullptr;
        // Closing the dynamic buffer frees io and returns the written bytes, which are kept only
        // when every step succeeded. The buffer must then be released with av_free.
        const int size = avio_close_dyn_buf(io, &buffer);
        if (ok && size > 0) out.assign(buffer, buffer + size);
        av_free(buffer);
        // pb is cleared because io no longer exists once the buffer is closed.
        format->pb = nullptr;
    }
    // The format context may exist even when the dynamic buffer could not be opened, so it is
    // freed here rather than inside the block.
    if (format != nullptr) avformat_free_context(format);
    avcodec_free_context(&ctx);
    return out;
}

}  // namespace SoundTools
