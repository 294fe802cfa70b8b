// The audio compression manager stand-in: ACM streams over our standard ADPCM decoders and libavcodec's other
// decoders, whole blocks at a time.
#include "Platform/Win32/sound/AudioCompression.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

#include "Platform/Win32/sound/AdpcmDecode.h"
#include "Platform/Win32/sound/AudioDecodeFrames.h"
#include "Platform/Win32/kernel/Modules.h"
#include "Platform/Win32/media/FfmpegLibrary.h"

namespace Win32 {

using Ffmpeg::Av;

// Source copies only the fixed WAVEFORMATEX part of the caller's format, so anything from the
// extension, such as the MS ADPCM pairs, must be read at open.
struct AcmStreamRecord {
    WAVEFORMATEX Source;
    int Channels = 0;
    AVCodecContext* Codec = nullptr;
    AVPacket* Packet = nullptr;
    AVFrame* Frame = nullptr;
    std::vector<std::uint8_t> Pending;  // PCM decoded but not yet handed out
    // Bytes of Pending before this offset were already handed out; FlushPending resets both once
    // all are gone.
    std::size_t PendingOffset = 0;
    std::vector<std::pair<int, int>> MsCoefficients;  // MS ADPCM: the format's pairs, or the standard ones
};

namespace {

// Bounds SourceUsable accepts for channels and sample rate.
constexpr int kMaxChannels = 8;
constexpr DWORD kMaxRate = 384000;

// IMA and MS ADPCM are decoded here by their standard algorithms; the rest by libavcodec.
bool IsAdpcm(WORD tag) { return tag == WAVE_FORMAT_IMA_ADPCM || tag == WAVE_FORMAT_ADPCM; }

// Only the libavcodec formats map to a codec; the two ADPCM tags give AV_CODEC_ID_NONE and take
// their own path.
AVCodecID CodecOf(WORD tag) {
    switch (tag) {
        case WAVE_FORMAT_MPEGLAYER3: return AV_CODEC_ID_MP3;
        case WAVE_FORMAT_MULAW: return AV_CODEC_ID_PCM_MULAW;
        case WAVE_FORMAT_ALAW: return AV_CODEC_ID_PCM_ALAW;
        case WAVE_FORMAT_GSM610: return AV_CODEC_ID_GSM_MS;
        default: return AV_CODEC_ID_NONE;
    }
}

// Mu-law and A-law code one byte per sample, so one frame is as many bytes as channels.
bool IsSampleCoded(WORD tag) { return tag == WAVE_FORMAT_MULAW || tag == WAVE_FORMAT_ALAW; }

// Samples per channel in one block of a block-coded source; 0 when the block cannot hold any.
std::int64_t SamplesPerBlock(const WAVEFORMATEX& f) {
    const std::int64_t block = f.nBlockAlign;
    const std::int64_t ch = f.nChannels;
    switch (f.wFormatTag) {
        // E.g. IMA mono with 256-byte blocks: (256 - 4) * 2 / 1 + 1 = 505; stereo with 512-byte
        // blocks: (512 - 8) * 2 / 2 + 1 = 505. The data after the headers must be whole 4-byte
        // groups per channel.
        case WAVE_FORMAT_IMA_ADPCM: return block > 4 * ch && (block - 4 * ch) % (4 * ch) == 0 ? (block - 4 * ch) * 2 / ch + 1 : 0;
        // E.g. MS ADPCM mono with 256-byte blocks: (256 - 7) * 2 + 2 = 500; stereo with 512-byte
        // blocks: (512 - 14) * 2 / 2 + 2 = 500.
        case WAVE_FORMAT_ADPCM: return block > 7 * ch ? (block - 7 * ch) * 2 / ch + 2 : 0;
        // GSM 6.10 is taken only as mono 65-byte blocks of 320 samples.
        case WAVE_FORMAT_GSM610: return block == 65 && ch == 1 ? 320 : 0;
        default: return 0;
    }
}

// Whether the source format is one we can open.
bool SourceUsable(const WAVEFORMATEX* f) {
    if (f == nullptr || (!IsAdpcm(f->wFormatTag) && CodecOf(f->wFormatTag) == AV_CODEC_ID_NONE)) return false;
    if (f->nChannels == 0 || f->nChannels > kMaxChannels || f->nSamplesPerSec == 0 || f->nSamplesPerSec > kMaxRate)
        return false;
    // MPEG has no fixed block, so only the channel count is checked.
    if (f->wFormatTag == WAVE_FORMAT_MPEGLAYER3) return f->nChannels <= 2;
    if (IsSampleCoded(f->wFormatTag)) return f->nBlockAlign == f->nChannels;
    // The block codecs need a block align that holds at least one whole block.
    return SamplesPerBlock(*f) > 0;
}

// E.g. stereo 44100 Hz gives a 4-byte block align and 176400 bytes per second.
void SuggestPcm(const WAVEFORMATEX& source, WAVEFORMATEX* out) {
    out->wFormatTag = WAVE_FORMAT_PCM;
    out->nChannels = source.nChannels;
    out->nSamplesPerSec = source.nSamplesPerSec;
    out->wBitsPerSample = 16;
    out->nBlockAlign = static_cast<WORD>(source.nChannels * 2);
    out->nAvgBytesPerSec = source.nSamplesPerSec * out->nBlockAlign;
    out->cbSize = 0;
}

void FreeStream(AcmStreamRecord* s) {
    if (s == nullptr) return;
    // Only a compressed stream holds decoder parts, made through the media libraries.
    if (s->Codec != nullptr || s->Packet != nullptr || s->Frame != nullptr) {
        Av().avcodec_free_context(&s->Codec);
        Av().av_packet_free(&s->Packet);
        Av().av_frame_free(&s->Frame);
    }
    delete s;
}

// Moves pending PCM into the destination; the bytes moved.
DWORD FlushPending(AcmStreamRecord* s, BYTE* destination, DWORD room) {
    // E.g. 3000 bytes pending at offset 0 and 1024 bytes of room: 1024 move and the offset becomes
    // 1024; the next call continues from there.
    const std::size_t left = s->Pending.size() - s->PendingOffset;
    const auto take = static_cast<DWORD>(std::min<std::size_t>(left, room));
    if (take > 0) std::memcpy(destination, s->Pending.data() + s->PendingOffset, take);
    s->PendingOffset += take;
    if (s->PendingOffset == s->Pending.size()) {
        s->Pending.clear();
        s->PendingOffset = 0;
    }
    return take;
}

// The coefficient pairs of an MS ADPCM format: its own when its extension holds them whole (samples per block,
// pair count, the pairs), else the standard seven.
std::vector<std::pair<int, int>> MsAdpcmCoefficients(const WAVEFORMATEX* f) {
    // The extension follows the fixed header: a word of samples per block at 0, the pair count at
    // 2, then 4-byte pairs from 4. Seven pairs need a cbSize of at least 32.
    const auto* extension = reinterpret_cast<const BYTE*>(f) + sizeof(WAVEFORMATEX);
    auto word = [&](std::size_t at) { return static_cast<int>(extension[at] | extension[at + 1] << 8); };
    if (f->cbSize >= 4) {
        const std::size_t count = static_cast<std::size_t>(word(2));
        if (count > 0 && f->cbSize >= 4 + 4 * count) {
            std::vector<std::pair<int, int>> pairs;
            for (std::size_t i = 0; i < count; ++i)
                pairs.emplace_back(static_cast<std::int16_t>(word(4 + 4 * i)), static_cast<std::int16_t>(word(6 + 4 * i)));
            return pairs;
        }
    }
    return StandardMsAdpcmCoefficients();
}

// Decodes one unit of source bytes; a unit the decoder rejects adds nothing. While nothing is pending, each decoded
// frame that fits in the `room` bytes at `destination` goes straight there; the rest goes to the pending PCM, in
// order. Returns the bytes written to the destination.
DWORD DecodeUnit(AcmStreamRecord* s, const BYTE* data, int size, BYTE* destination, DWORD room) {
    const WAVEFORMATEX& f = s->Source;
    // The ADPCM paths always write to Pending and return 0; the caller's FlushPending then moves
    // the PCM out.
    if (f.wFormatTag == WAVE_FORMAT_IMA_ADPCM) {
        DecodeImaAdpcmBlock(data, static_cast<std::size_t>(size), s->Channels, static_cast<int>(SamplesPerBlock(f)),
                            &s->Pending);
        return 0;
    }
    if (f.wFormatTag == WAVE_FORMAT_ADPCM) {
        DecodeMsAdpcmBlock(data, static_cast<std::size_t>(size), s->Channels, static_cast<int>(SamplesPerBlock(f)),
                           s->MsCoefficients, &s->Pending);
        return 0;
    }
    // The unit is copied into a packet buffer the library owns, and the packet is released once
    // sent.
    if (Av().av_new_packet(s->Packet, size) < 0) return 0;
    std::memcpy(s->Packet->data, data, static_cast<std::size_t>(size));
    const int sent = Av().avcodec_send_packet(s->Codec, s->Packet);
    Av().av_packet_unref(s->Packet);
    if (sent < 0) return 0;
    DWORD written = 0;
    // All frames the packet yields are taken. Once anything is pending, later frames go to Pending
    // too, so the PCM stays in order.
    while (Av().avcodec_receive_frame(s->Codec, s->Frame) == 0) {
        const std::size_t bytes = FramePcm16Bytes(s->Frame, s->Channels);
        if (s->Pending.empty() && bytes <= room - written) {
            WriteFrameAsPcm16(s->Frame, s->Channels, destination + written);
            written += static_cast<DWORD>(bytes);
        } else {
            AppendFrameAsPcm16(s->Frame, s->Channels, &s->Pending);
        }
        Av().av_frame_unref(s->Frame);
    }
    return written;
}

// The next unit at `data`: its size and the PCM bytes it gives. 0 when the unit does not begin here (MPEG: no
// frame header; the caller skips a byte), -1 when no unit can begin here at all.
int NextUnit(const AcmStreamRecord* s, const BYTE* data, DWORD left, DWORD room, DWORD* size, DWORD* pcmBytes) {
    const WAVEFORMATEX& f = s->Source;
    const DWORD frameBytes = static_cast<DWORD>(s->Channels) * 2;
    if (f.wFormatTag == WAVE_FORMAT_MPEGLAYER3) {
        // A frame header needs 4 bytes; with fewer left, no unit can begin.
        if (left < 4) return -1;
        int samples = 0;
        const int length = MpegFrameLength(data, &samples);
        if (length <= 0) return 0;
        *size = static_cast<DWORD>(length);
        *pcmBytes = static_cast<DWORD>(samples) * frameBytes;
        return 1;
    }
    if (IsSampleCoded(f.wFormatTag)) {
        // As many whole sample frames as fit in both, up to 64 KiB at a time.
        const DWORD frames = std::min({left / f.nBlockAlign, room / frameBytes, DWORD{65536}});
        *size = frames * f.nBlockAlign;
        *pcmBytes = frames * frameBytes;
        return frames > 0 ? 1 : -1;
    }
    *size = f.nBlockAlign;
    *pcmBytes = static_cast<DWORD>(SamplesPerBlock(f)) * frameBytes;
    return 1;
}

}  // namespace

MMRESULT acmFormatSuggest(HACMDRIVER, WAVEFORMATEX* source, WAVEFORMATEX* destination, DWORD destinationSize,
                          DWORD flags) {
    if (source == nullptr || destination == nullptr || destinationSize < sizeof(WAVEFORMATEX))
        return MMSYSERR_INVALPARAM;
    // With this flag the caller fixes the tag, and only PCM can be given.
    if ((flags & ACM_FORMATSUGGESTF_WFORMATTAG) && destination->wFormatTag != WAVE_FORMAT_PCM)
        return ACMERR_NOTPOSSIBLE;
    if (!SourceUsable(source)) return ACMERR_NOTPOSSIBLE;
    SuggestPcm(*source, destination);
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamOpen(HACMSTREAM* stream, HACMDRIVER, WAVEFORMATEX* source, WAVEFORMATEX* destination, void*,
                       DWORD_PTR, DWORD_PTR, DWORD) {
    if (stream == nullptr || source == nullptr || destination == nullptr) return MMSYSERR_INVALPARAM;
    *stream = nullptr;
    if (!SourceUsable(source)) return ACMERR_NOTPOSSIBLE;
    WAVEFORMATEX pcm{};
    SuggestPcm(*source, &pcm);
    // The destination must match the suggested PCM in tag, channels, rate, sample size and block
    // align; the bytes per second are not compared.
    if (destination->wFormatTag != WAVE_FORMAT_PCM || destination->nChannels != pcm.nChannels ||
        destination->nSamplesPerSec != pcm.nSamplesPerSec || destination->wBitsPerSample != 16 ||
        destination->nBlockAlign != pcm.nBlockAlign)
        return ACMERR_NOTPOSSIBLE;
    // ADPCM streams are decoded here and so open even without the media library.
    if (IsAdpcm(source->wFormatTag)) {
        auto* s = new (std::nothrow) AcmStreamRecord;
        if (s == nullptr) return MMSYSERR_NOMEM;
        s->Source = *source;
        s->Channels = source->nChannels;
        if (source->wFormatTag == WAVE_FORMAT_ADPCM) s->MsCoefficients = MsAdpcmCoefficients(source);
        *stream = s;
        return MMSYSERR_NOERROR;
    }
    if (Ffmpeg::Library() == nullptr) return ACMERR_NOTPOSSIBLE;
    const AVCodec* codec = Av().avcodec_find_decoder(CodecOf(source->wFormatTag));
    if (codec == nullptr) return ACMERR_NOTPOSSIBLE;
    Av().av_log_set_level(AV_LOG_QUIET);
    auto* s = new (std::nothrow) AcmStreamRecord;
    if (s == nullptr) return MMSYSERR_NOMEM;
    s->Source = *source;
    s->Channels = source->nChannels;
    s->Codec = Av().avcodec_alloc_context3(codec);
    s->Packet = Av().av_packet_alloc();
    s->Frame = Av().av_frame_alloc();
    if (s->Codec == nullptr || s->Packet == nullptr || s->Frame == nullptr) {
        FreeStream(s);
        return MMSYSERR_NOMEM;
    }
    s->Codec->sample_rate = static_cast<int>(source->nSamplesPerSec);
    Av().av_channel_layout_default(&s->Codec->ch_layout, s->Channels);
    s->Codec->block_align = source->nBlockAlign;
    // MPEG leaves the sample size to the decoder.
    s->Codec->bits_per_coded_sample = source->wFormatTag == WAVE_FORMAT_MPEGLAYER3 ? 0 : source->wBitsPerSample;
    if (Av().avcodec_open2(s->Codec, codec, nullptr) < 0) {
        FreeStream(s);
        return ACMERR_NOTPOSSIBLE;
    }
    *stream = s;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamClose(HACMSTREAM stream, DWORD) {
    if (stream == nullptr) return MMSYSERR_INVALHANDLE;
    FreeStream(stream);
    return MMSYSERR_NOERROR;
}

MMRESULT acmMetrics(HACMOBJ, UINT metric, void* value) {
    if (value == nullptr) return MMSYSERR_INVALPARAM;
    if (metric != ACM_METRIC_MAX_SIZE_FORMAT) return MMSYSERR_NOTSUPPORTED;
    // The metric is written as a DWORD: 30 + 20 = 50 bytes.
    const DWORD largest = sizeof(MPEGLAYER3WAVEFORMAT) + 20;  // room for the ADPCM coefficient tables' cousins
    std::memcpy(value, &largest, sizeof largest);
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD) {
    if (stream == nullptr) return MMSYSERR_INVALHANDLE;
    if (header == nullptr || header->cbStruct < sizeof(ACMSTREAMHEADER) || header->pbSrc == nullptr ||
        header->pbDst == nullptr)
        return MMSYSERR_INVALPARAM;
    // Preparing only checks the header and marks it; convert and unprepare refuse an unmarked
    // header.
    header->fdwStatus |= ACMSTREAMHEADER_STATUSF_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD) {
    if (stream == nullptr) return MMSYSERR_INVALHANDLE;
    if (header == nullptr) return MMSYSERR_INVALPARAM;
    if (!(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
    header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD) {
    if (stream == nullptr) return MMSYSERR_INVALHANDLE;
    if (header == nullptr) return MMSYSERR_INVALPARAM;
    if (!(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
    AcmStreamRecord* s = stream;
    DWORD used = 0;
    // PCM left from the previous call is handed out first; the loop decodes more only once all of
    // it is out.
    DWORD produced = FlushPending(s, header->pbDst, header->cbDstLength);
    while (s->Pending.empty() && produced < header->cbDstLength && used < header->cbSrcLength) {
        DWORD size = 0;
        DWORD pcmBytes = 0;
        const DWORD left = header->cbSrcLength - used;
        const DWORD room = header->cbDstLength - produced;
        const int unit = NextUnit(s, header->pbSrc + used, left, room, &size, &pcmBytes);
        if (unit < 0) break;
        if (unit == 0) {  // not a frame header: skip the byte
            ++used;
            continue;
        }
        // A unit whose whole PCM does not fit is left unused for a later call with more room; e.g.
        // an IMA mono block of 505 samples needs 1010 bytes, so with 1000 bytes of room nothing is
        // used.
        if (size > left || pcmBytes > room) break;
        produced += DecodeUnit(s, header->pbSrc + used, static_cast<int>(size), header->pbDst + produced, room);
        used += size;
        // PCM that went to Pending is moved out now; whatever stays pending ends the loop.
        produced += FlushPending(s, header->pbDst + produced, header->cbDstLength - produced);
    }
    header->cbSrcLengthUsed = used;
    header->cbDstLengthUsed = produced;
    header->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamSize(HACMSTREAM stream, DWORD input, DWORD* output, DWORD flags) {
    if (stream == nullptr) return MMSYSERR_INVALHANDLE;
    if (output == nullptr) return MMSYSERR_INVALPARAM;
    if (flags != ACM_STREAMSIZEF_SOURCE) return MMSYSERR_NOTSUPPORTED;
    const WAVEFORMATEX& f = stream->Source;
    const std::uint64_t frameBytes = static_cast<std::uint64_t>(stream->Channels) * 2;
    std::uint64_t bytes = 0;
    if (f.wFormatTag == WAVE_FORMAT_MPEGLAYER3) {
        if (f.nAvgBytesPerSec == 0) return ACMERR_NOTPOSSIBLE;
        // An estimate from the average byte rate: e.g. 16000 bytes at 16000 bytes per second and
        // 44100 Hz stereo give 44100 frames, 176400 bytes. The division truncates before
        // multiplying by the frame size.
        bytes = static_cast<std::uint64_t>(input) * f.nSamplesPerSec / f.nAvgBytesPerSec * frameBytes;
    } else if (IsSampleCoded(f.wFormatTag)) {
        bytes = static_cast<std::uint64_t>(input / f.nBlockAlign) * frameBytes;
    } else {
        // E.g. 1024 bytes of IMA mono in 256-byte blocks: 4 blocks of 505 samples, 4040 bytes; a
        // partial block counts for nothing.
        bytes = static_cast<std::uint64_t>(input / f.nBlockAlign) * static_cast<std::uint64_t>(SamplesPerBlock(f)) *
                frameBytes;
    }
    // A size too large for a DWORD is refused instead of cut.
    if (bytes > 0xFFFFFFFFu) return ACMERR_NOTPOSSIBLE;
    *output = static_cast<DWORD>(bytes);
    return MMSYSERR_NOERROR;
}

// The functions are listed under the module's name, so callers can load the module and look them
// up by name.
static ModuleExports s_msacm32{"msacm32.dll",
                               {WIN32_EXPORT(acmFormatSuggest), WIN32_EXPORT(acmStreamOpen),
                                WIN32_EXPORT(acmStreamClose), WIN32_EXPORT(acmMetrics),
                                WIN32_EXPORT(acmStreamPrepareHeader), WIN32_EXPORT(acmStreamConvert),
                                WIN32_EXPORT(acmStreamUnprepareHeader), WIN32_EXPORT(acmStreamSize)}};

}  // namespace Win32
