// The system decoders of the sound conversion: ACM WAVE and MP3 through the audio compression manager.
#include "Library/Main/Windows/DxSoundConvertWin.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

#include "Library/Main/DxSoundConvert.h"
#include "Library/Main/VeVovori.h"
#include "Platform/Win32/kernel/Modules.h"

namespace RaZod {

namespace {

using namespace Win32;

// This holds the msacm32 entry points. SoundConvertPlatform_Start stores it only when every lookup
// succeeded, so a non-null Module means all pointers are set.
struct AcmFunctions {
    HMODULE Module;
    MMRESULT (*FormatSuggest)(HACMDRIVER, WAVEFORMATEX*, WAVEFORMATEX*, DWORD, DWORD);
    MMRESULT (*StreamOpen)(HACMSTREAM*, HACMDRIVER, WAVEFORMATEX*, WAVEFORMATEX*, void*, DWORD_PTR, DWORD_PTR, DWORD);
    MMRESULT (*StreamClose)(HACMSTREAM, DWORD);
    MMRESULT (*Metrics)(HACMOBJ, UINT, void*);
    MMRESULT (*StreamPrepareHeader)(HACMSTREAM, ACMSTREAMHEADER*, DWORD);
    MMRESULT (*StreamConvert)(HACMSTREAM, ACMSTREAMHEADER*, DWORD);
    MMRESULT (*StreamUnprepareHeader)(HACMSTREAM, ACMSTREAMHEADER*, DWORD);
    MMRESULT (*StreamSize)(HACMSTREAM, DWORD, DWORD*, DWORD);
};
// This table is shared by every conversion. AcmLoaded tests its Module.
AcmFunctions s_acm = {};

// Reads a little-endian 32-bit value: bytes 10 00 00 00 give 16.
std::uint32_t Le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::int64_t Tell(SoundConvert* c) { return c->Stream.Functions.Tell(c->Stream.Stream); }
void SeekTo(SoundConvert* c, std::int64_t offset, int origin = 0) {
    c->Stream.Functions.Seek(c->Stream.Stream, offset, origin);
}
// Reads in pieces of at most 0x40000000 bytes so each count fits the 32-bit read call. A reported
// count above the request is treated as 0. The first short read ends the loop, and the return
// value is the number of bytes actually read.
std::int64_t ReadBytes(SoundConvert* c, void* destination, std::int64_t bytes) {
    auto* out = static_cast<unsigned char*>(destination);
    std::int64_t done = 0;
    while (done < bytes) {
        const auto piece = static_cast<std::uint32_t>(std::min<std::int64_t>(bytes - done, 0x40000000));
        std::uint32_t got = c->Stream.Functions.Read(out + done, 1, piece, c->Stream.Stream);
        if (got > piece) got = 0;
        done += got;
        if (got < piece) break;
    }
    return done;
}
// Leaves the stream where it was. A negative size reads as 0.
std::int64_t MeasureStream(SoundConvert* c) {
    const std::int64_t position = Tell(c);
    SeekTo(c, 0, 2);
    const std::int64_t size = Tell(c);
    SeekTo(c, position);
    return size < 0 ? 0 : size;
}

// ---- ACM ----

bool AcmLoaded() { return s_acm.Module != nullptr; }

int OpenAcmStream(SoundConvert* c, HACMSTREAM* stream) {
    *stream = nullptr;
    // The output stays null when the open fails, so CloseAcmStream can later be called on it
    // either way.
    return s_acm.StreamOpen(stream, nullptr, c->MethodState.Acm.SourceFormat, &c->OutFormat, nullptr, 0, 0,
                            ACM_STREAMOPENF_NONREALTIME) == MMSYSERR_NOERROR
               ? 0
               : -1;
}

// Accepts a null stream and leaves the pointer null, so it can be called on a stream that was
// never opened or is already closed.
void CloseAcmStream(HACMSTREAM* stream) {
    if (*stream != nullptr) s_acm.StreamClose(*stream, 0);
    *stream = nullptr;
}

// One conversion; -1 when the header cannot be prepared or the conversion fails.
int AcmConvert(HACMSTREAM stream, unsigned char* source, std::int64_t sourceBytes, unsigned char* destination,
               std::int64_t destinationBytes, std::int64_t* used, std::int64_t* produced) {
    *used = 0;
    *produced = 0;
    // The header is prepared per call on the stack and unprepared before any return after
    // preparation, whether or not the conversion succeeded.
    ACMSTREAMHEADER header{};
    header.cbStruct = sizeof header;
    header.pbSrc = source;
    header.cbSrcLength = static_cast<DWORD>(sourceBytes);
    header.pbDst = destination;
    header.cbDstLength = static_cast<DWORD>(std::min<std::int64_t>(destinationBytes, 0x7FFFFFFF));
    if (s_acm.StreamPrepareHeader(stream, &header, 0) != MMSYSERR_NOERROR) return -1;
    // With block alignment, ACM converts only whole source blocks. cbSrcLengthUsed then tells how
    // far the offset may advance, and the rest is offered again on the next call.
    const MMRESULT result = s_acm.StreamConvert(stream, &header, ACM_STREAMCONVERTF_BLOCKALIGN);
    s_acm.StreamUnprepareHeader(stream, &header, 0);
    if (result != MMSYSERR_NOERROR) return -1;
    *used = std::min<std::int64_t>(header.cbSrcLengthUsed, sourceBytes);
    *produced = std::min<std::int64_t>(header.cbDstLengthUsed, destinationBytes);
    return 0;
}

// The source bytes of one piece: 2048, or one whole block when a block is larger.
std::int64_t AcmPiece(const SoundConvertAcmState& st) {
    return std::max<std::int64_t>(SoundConvertAcmPieceBytes, st.SourceFormat->nBlockAlign);
}

// Everything after the source format is known: output format, source image, both streams, buffers.
int AcmFinishOpen(SoundConvert* c, std::int64_t workNumerator, std::int64_t workDenominator) {
    SoundConvertAcmState& st = c->MethodState.Acm;
    c->OutFormat = WAVEFORMATEX{};
    c->OutFormat.wFormatTag = WAVE_FORMAT_PCM;
    // Asks ACM for a PCM format for the source. Suggestions that are not PCM, or that have a zero
    // block align or byte rate, are refused, because the work-buffer size is computed from both.
    if (s_acm.FormatSuggest(nullptr, st.SourceFormat, &c->OutFormat, sizeof(WAVEFORMATEX),
                            ACM_FORMATSUGGESTF_WFORMATTAG) != MMSYSERR_NOERROR)
        return -1;
    if (c->OutFormat.wFormatTag != WAVE_FORMAT_PCM || c->OutFormat.nBlockAlign == 0 ||
        c->OutFormat.nAvgBytesPerSec == 0)
        return -1;
    // The whole source in memory: refused when it cannot be held.
    st.SourceSize = c->DataSize;
    if (st.SourceSize <= 0 || static_cast<std::uint64_t>(st.SourceSize) > std::numeric_limits<std::size_t>::max() / 2)
        return -1;
    st.SourceImage = static_cast<unsigned char*>(DXALLOC(static_cast<std::size_t>(st.SourceSize)));
    if (st.SourceImage == nullptr) return -1;
    // The data chunk is read whole into SourceImage, and the stream is put back at the data start
    // afterwards.
    SeekTo(c, c->DataPosition);
    if (ReadBytes(c, st.SourceImage, st.SourceSize) != st.SourceSize) return -1;
    SeekTo(c, c->DataPosition);
    st.MainOffset = 0;
    // The pre-decode stream is opened once a loop start asks for it: most sounds never need a second decoder.
    if (OpenAcmStream(c, &st.MainStream) != 0) return -1;
    // The work buffer is sized as byte rate times numerator over denominator, rounded down to
    // whole blocks, with at least one block. At 176400 bytes/s with 4-byte blocks, WAVE's 1/1
    // gives 176400 and MP3's 4/3 gives 235200.
    const std::int64_t workBufferSize = c->OutFormat.nAvgBytesPerSec * workNumerator / workDenominator;
    c->WorkBufferSize = std::max<std::int64_t>(workBufferSize - workBufferSize % c->OutFormat.nBlockAlign,
                                               c->OutFormat.nBlockAlign);
    st.PreBuffer = static_cast<unsigned char*>(DXALLOC(static_cast<std::size_t>(c->WorkBufferSize)));
    if (st.PreBuffer == nullptr) return -1;
    // Method is set only here, so a failure anywhere above leaves the -1 set by
    // SoundConvertPlatform_Open.
    c->Method = SoundConvertMethod_Acm;
    return 0;
}

// Frees and nulls every resource. This works on a half-finished open because both openers reset
// the state first.
void AcmRelease(SoundConvertAcmState& st) {
    CloseAcmStream(&st.MainStream);
    CloseAcmStream(&st.PreStream);
    if (st.SourceFormat != nullptr) DXFREE(st.SourceFormat);
    if (st.SourceImage != nullptr) DXFREE(st.SourceImage);
    if (st.PreBuffer != nullptr) DXFREE(st.PreBuffer);
    st.SourceFormat = nullptr;
    st.SourceImage = nullptr;
    st.PreBuffer = nullptr;
}

int AcmRefuse(SoundConvert* c) {
    AcmRelease(c->MethodState.Acm);
    return -1;
}

// The main conversion of one decode step.
int AcmDecodeMain(SoundConvert* c) {
    SoundConvertAcmState& st = c->MethodState.Acm;
    // A piece of bytes the codec skips (no frame in it) gives nothing: go on while the source is used up.
    while (st.MainOffset < st.SourceSize) {
        const std::int64_t piece = std::min(st.SourceSize - st.MainOffset, AcmPiece(st));
        std::int64_t used = 0;
        std::int64_t produced = 0;
        if (AcmConvert(st.MainStream, st.SourceImage + st.MainOffset, piece, c->WorkBuffer, c->WorkBufferSize, &used,
                       &produced) != 0)
            break;
        st.MainOffset += used;
        if (produced > 0) {
            c->ValidBytes = produced;
            return 0;
        }
        // A piece that consumed nothing would repeat forever, so decoding ends here.
        if (used == 0) break;
    }
    // MainOffset is marked as used up, so later calls return -1 without converting.
    st.MainOffset = st.SourceSize;
    return -1;
}

// Chunk walk of the ACM WAVE open: stands on the contents of `id`; false at the end of the stream.
bool FindWaveChunk(SoundConvert* c, const char* id, std::int64_t streamSize, std::uint32_t* size) {
    // Each chunk header is a 4-byte id and a little-endian size. A non-matching chunk is skipped
    // together with its pad byte, so size 5 skips 6 bytes. The walk stops when the next header
    // would start at or past the stream end.
    for (;;) {
        unsigned char header[8];
        if (ReadBytes(c, header, 8) != 8) return false;
        *size = Le32(header + 4);
        if (std::memcmp(header, id, 4) == 0) return true;
        const std::int64_t next = Tell(c) + *size + (*size & 1);
        if (next >= streamSize) return false;
        SeekTo(c, next);
    }
}

// ---- MP3 frame scan ----

struct Mp3Scan {
    // AudioEnd starts as the end of the audio bytes and is cut to the end of the last frame.
    std::int64_t AudioEnd;
    std::int64_t FirstFrame;  // -1 until found
    MpegAudioFrameHeader First;
    // HighestRate comes from the first pass. In the second pass it picks the first frame.
    int HighestRate;
    std::int64_t TotalSamples;
};

// One pass over the frames from `start`; -1 refuses the stream.
int ScanMp3Frames(SoundConvert* c, std::int64_t start, bool secondPass, Mp3Scan* scan) {
    // The first pass only gathers the highest sample rate. The second pass takes the first frame
    // at that rate, skips frames before it, and refuses any later change of channels or rate.
    // TotalSamples is reset here because both passes start fresh.
    SeekTo(c, start);
    scan->TotalSamples = 0;
    for (;;) {
        unsigned char b[4];
        // Sync: 0xFF, then a byte whose top three bits are set.
        bool synced = false;
        // The search steps byte by byte until AudioEnd, then checks the second sync byte. On a
        // miss it goes on from the byte after the 0xFF, so the candidate's second byte is not
        // itself tested as a new 0xFF.
        while (Tell(c) < scan->AudioEnd && ReadBytes(c, b, 1) == 1) {
            if (b[0] != 0xFF) continue;
            if (ReadBytes(c, b + 1, 1) != 1) break;
            if ((b[1] & 0xE0) != 0xE0) continue;
            synced = true;
            break;
        }
        // Running out of stream without a full header ends the pass normally, with 0.
        if (!synced || ReadBytes(c, b + 2, 2) != 2) return 0;
        const std::int64_t headerPosition = Tell(c) - 4;
        MpegAudioFrameHeader h{};
        if (ParseMpegAudioFrameHeader(b, &h) != 0 || h.FrameLength <= 0) return -1;
        if (!secondPass) {
            scan->HighestRate = std::max(scan->HighestRate, h.SampleRate);
        } else if (scan->FirstFrame < 0) {
            if (h.SampleRate == scan->HighestRate) {
                scan->FirstFrame = headerPosition;
                scan->First = h;
                scan->TotalSamples += h.SamplesPerFrame;
            }
        } else {
            if (h.Channels != scan->First.Channels || h.SampleRate != scan->First.SampleRate) return -1;
            scan->TotalSamples += h.SamplesPerFrame;
        }
        const std::int64_t frameEnd = headerPosition + h.FrameLength;
        // Each frame's length leads straight to the next header. A frame that reaches AudioEnd is
        // the last one, and AudioEnd is cut to its end.
        if (frameEnd < scan->AudioEnd) {
            SeekTo(c, frameEnd);
            continue;
        }
        scan->AudioEnd = std::min(frameEnd, scan->AudioEnd);
        return 0;
    }
}

}  // namespace

int ParseMpegAudioFrameHeader(const unsigned char* b, MpegAudioFrameHeader* h) {
    static const int kBitrates[2][3][16] = {
        // MPEG-1: Layer I, II, III
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, -1},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, -1},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1}},
        // MPEG-2 and 2.5 (low sampling frequencies): Layer I, then II and III
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, -1},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1}}};
    static const int kRates[4][3] = {
        {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    // Returns -2 when the sync bits are missing and -1 for reserved or free-format fields. Version
    // 3 is MPEG-1, 2 is MPEG-2, 0 is MPEG-2.5. Layer 3 is Layer I, 2 is II, 1 is III, so 3 - Layer
    // picks the bitrate row.
    if (b[0] != 0xFF || b[1] < 0xE0) return -2;
    MpegAudioFrameHeader r{};
    r.Version = (b[1] >> 3) & 3;
    r.Layer = (b[1] >> 1) & 3;
    if (r.Version == 1 || r.Layer == 0) return -1;
    const int bitrateIndex = b[2] >> 4;
    const int rateIndex = (b[2] >> 2) & 3;
    if (bitrateIndex == 15 || bitrateIndex == 0 || rateIndex == 3) return -1;
    const int lowRate = r.Version == 3 ? 0 : 1;
    r.Bitrate = kBitrates[lowRate][3 - r.Layer][bitrateIndex];
    r.SampleRate = kRates[r.Version][rateIndex];
    r.Padding = (b[2] >> 1) & 1;
    r.Channels = (b[3] >> 6) == 3 ? 1 : 2;
    // For example, header FF FB 90 00 gives MPEG-1 Layer III, bitrate index 9 (128 kbps), 44100
    // Hz, no padding and two channels. It takes the 1152-sample branch: 144000*128/44100 = 417
    // bytes per frame.
    if (r.Layer == 3) {
        r.SamplesPerFrame = 384;
        r.FrameLength = (12000 * r.Bitrate / r.SampleRate + r.Padding) * 4;
    } else if (r.Layer == 2 || r.Version == 3) {
        r.SamplesPerFrame = 1152;
        r.FrameLength = 144000 * r.Bitrate / r.SampleRate + r.Padding;
    } else {
        r.SamplesPerFrame = 576;
        r.FrameLength = 72000 * r.Bitrate / r.SampleRate + r.Padding;
    }
    *h = r;
    return 0;
}

int SoundConvertPlatform_Start() {
    if (AcmLoaded()) return 0;
    AcmFunctions f{};
    f.Module = LoadLibraryA("msacm32.dll");
    if (f.Module == nullptr) return -1;
    // Each lookup runs even after an earlier failure, because the `&& all` comes second. Any
    // missing entry frees the library and leaves s_acm empty.
    const auto look = [&f](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(GetProcAddress(f.Module, name));
        return slot != nullptr;
    };
    bool all = look(f.FormatSuggest, "acmFormatSuggest");
    all = look(f.StreamOpen, "acmStreamOpen") && all;
    all = look(f.StreamClose, "acmStreamClose") && all;
    all = look(f.Metrics, "acmMetrics") && all;
    all = look(f.StreamPrepareHeader, "acmStreamPrepareHeader") && all;
    all = look(f.StreamConvert, "acmStreamConvert") && all;
    all = look(f.StreamUnprepareHeader, "acmStreamUnprepareHeader") && all;
    all = look(f.StreamSize, "acmStreamSize") && all;
    if (!all) {
        FreeLibrary(f.Module);
        return -1;
    }
    s_acm = f;
    return 0;
}

int SoundConvertPlatform_End() {
    if (s_acm.Module != nullptr) FreeLibrary(s_acm.Module);
    s_acm = AcmFunctions{};
    return 0;
}

int SoundConvertAcm_OpenWave(SoundConvert* c) {
    SoundConvertAcmState& st = c->MethodState.Acm;
    st = SoundConvertAcmState{};
    // -1 means the sample count is unknown, so SoundConvertAcm_TotalBytes asks ACM to estimate the
    // size instead.
    st.TotalSamples = -1;
    if (!AcmLoaded()) return -1;
    const std::int64_t streamSize = MeasureStream(c);
    unsigned char head[12];
    if (ReadBytes(c, head, 12) != 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return -1;
    unsigned char chunk[8];
    if (ReadBytes(c, chunk, 8) != 8) return -1;
    // One "bext" chunk may come before the format chunk and is skipped with a relative seek. Any
    // other chunk there refuses the file.
    if (std::memcmp(chunk, "bext", 4) == 0) {
        SeekTo(c, Le32(chunk + 4), 1);
        if (ReadBytes(c, chunk, 8) != 8) return -1;
    }
    if (std::memcmp(chunk, "fmt ", 4) != 0) return -1;
    const std::uint32_t fmtSize = Le32(chunk + 4);
    c->FormatHeaderPosition = Tell(c);
    c->FormatHeaderSize = fmtSize;
    // At its full size, but never more than the stream holds, and never less than the common header.
    if (fmtSize > streamSize - c->FormatHeaderPosition) return -1;
    // At least a full WAVEFORMATEX is allocated and zeroed, so fields a short chunk lacks read as
    // 0.
    const std::size_t allocated = std::max<std::size_t>(fmtSize, sizeof(WAVEFORMATEX));
    st.SourceFormat = static_cast<WAVEFORMATEX*>(DXALLOC(allocated));
    if (st.SourceFormat == nullptr) return -1;
    std::memset(st.SourceFormat, 0, allocated);
    if (ReadBytes(c, st.SourceFormat, fmtSize) != fmtSize) return AcmRefuse(c);
    WAVEFORMATEX& source = *st.SourceFormat;
    // The decoders read cbSize bytes behind the header: never past what the chunk brought.
    if (source.cbSize > allocated - sizeof(WAVEFORMATEX)) source.cbSize = static_cast<WORD>(allocated - sizeof(WAVEFORMATEX));
    if (source.wFormatTag == WAVE_FORMAT_PCM && fmtSize == 16) {
        if (source.nChannels == 0) return AcmRefuse(c);
        // A 16-byte PCM header has no usable bit depth field, so it is derived: block align 4 over
        // 2 channels gives 16 bits.
        source.wBitsPerSample = static_cast<WORD>(source.nBlockAlign / source.nChannels * 8);
        source.cbSize = 0;
    }
    // Skips the pad byte after an odd-sized format chunk.
    SeekTo(c, c->FormatHeaderPosition + fmtSize + (fmtSize & 1));
    std::uint32_t dataSize = 0;
    if (!FindWaveChunk(c, "data", streamSize, &dataSize)) return AcmRefuse(c);
    c->DataPosition = Tell(c);
    // The declared size, cut to what the stream holds.
    c->DataSize = std::min<std::int64_t>(dataSize, std::max<std::int64_t>(streamSize - c->DataPosition, 0));
    // One second of output.
    if (AcmFinishOpen(c, 1, 1) != 0) return AcmRefuse(c);
    return 0;
}

int SoundConvertAcm_OpenMp3(SoundConvert* c) {
    SoundConvertAcmState& st = c->MethodState.Acm;
    st = SoundConvertAcmState{};
    st.TotalSamples = 0;
    if (!AcmLoaded()) return -1;
    SeekTo(c, 0, 2);
    const std::int64_t streamSize = std::max<std::int64_t>(Tell(c), 0);
    SeekTo(c, 0);

    std::int64_t tagEnd = 0;
    unsigned char id3[10];
    if (ReadBytes(c, id3, 10) == 10 && std::memcmp(id3, "ID3", 3) == 0) {
        // The ID3v2 size has 7 bits per byte: bytes 00 00 02 01 give 2<<7 | 1 = 257, so audio
        // starts at 267. A version 4 tag with the footer flag adds 10 more.
        const std::int64_t size = static_cast<std::int64_t>(id3[6] & 0x7F) << 21 | (id3[7] & 0x7F) << 14 |
                                  (id3[8] & 0x7F) << 7 | (id3[9] & 0x7F);
        tagEnd = size + 10;
        if (id3[3] == 4 && (id3[5] & 0x10)) tagEnd += 10;
    }
    Mp3Scan scan{};
    scan.AudioEnd = streamSize;
    // A 128-byte ID3v1 tag starting with "TAG" at the end is kept out of the audio range.
    if (streamSize > 128) {
        unsigned char tag[3];
        SeekTo(c, streamSize - 128);
        if (ReadBytes(c, tag, 3) == 3 && std::memcmp(tag, "TAG", 3) == 0) scan.AudioEnd = streamSize - 128;
    }
    if (tagEnd >= scan.AudioEnd) return -1;
    scan.FirstFrame = -1;
    if (ScanMp3Frames(c, tagEnd, false, &scan) != 0 || scan.HighestRate == 0) return -1;
    if (ScanMp3Frames(c, tagEnd, true, &scan) != 0 || scan.FirstFrame < 0) return -1;
    st.TotalSamples = scan.TotalSamples;
    const MpegAudioFrameHeader& first = scan.First;

    DWORD formatSize = 32;
    // The format is allocated at the larger of ACM's largest format size and MPEGLAYER3WAVEFORMAT,
    // whose extra 12 bytes cbSize announces.
    s_acm.Metrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &formatSize);
    formatSize = std::max<DWORD>(formatSize, sizeof(MPEGLAYER3WAVEFORMAT));
    auto* mp3 = static_cast<MPEGLAYER3WAVEFORMAT*>(DXALLOC(formatSize));
    if (mp3 == nullptr) return -1;
    std::memset(mp3, 0, formatSize);
    st.SourceFormat = &mp3->wfx;
    mp3->wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    mp3->wfx.nChannels = static_cast<WORD>(first.Channels);
    mp3->wfx.nSamplesPerSec = static_cast<DWORD>(first.SampleRate);
    // The byte rate is kbps*1000/8, so 128 kbps gives 16000.
    mp3->wfx.nAvgBytesPerSec = static_cast<DWORD>(first.Bitrate * 1000 / 8);
    mp3->wfx.nBlockAlign = 1;
    mp3->wfx.wBitsPerSample = 0;
    mp3->wfx.cbSize = 12;
    mp3->wID = MPEGLAYER3_ID_MPEG;
    mp3->fdwFlags = static_cast<DWORD>(first.Padding);
    mp3->nBlockSize = static_cast<WORD>(first.FrameLength);
    mp3->nFramesPerBlock = 1;
    mp3->nCodecDelay = 700;

    // Decoding covers the first frame at the chosen rate up to AudioEnd. Any earlier frames are
    // left out.
    c->DataPosition = scan.FirstFrame;
    c->DataSize = scan.AudioEnd - scan.FirstFrame;
    // Average output bytes x 4 / 3.
    if (AcmFinishOpen(c, 4, 3) != 0) return AcmRefuse(c);
    return 0;
}

int SoundConvertAcm_Decode(SoundConvert* c) {
    SoundConvertAcmState& st = c->MethodState.Acm;
    // A second stream decodes ahead toward the loop start, one piece per call, into PreBuffer,
    // whose output is discarded. That stream is then ready when a seek jumps back to the loop.
    const std::int64_t loopStart = c->LoopStartOutputPosition;
    if (loopStart != st.PrePosition) {
        // When the loop start moved behind the pre-decode position, the pre-decode stream starts
        // over from the beginning.
        if (st.PrePosition > loopStart) {
            CloseAcmStream(&st.PreStream);
            st.PreOffset = 0;
            st.PrePosition = 0;
        }
        if (loopStart - st.PrePosition > SoundConvertAcmPreDecodeMargin && st.PreOffset < st.SourceSize) {
            // A closed pre-decode stream stands at the start, as a new one does.
            if (st.PreStream == nullptr && OpenAcmStream(c, &st.PreStream) != 0) return -1;
            const std::int64_t piece = std::min(st.SourceSize - st.PreOffset, AcmPiece(st));
            // The room is capped at the distance left to the loop start, so one step does not run
            // far past it.
            const std::int64_t room = std::min(c->WorkBufferSize, loopStart - st.PrePosition);
            std::int64_t used = 0;
            std::int64_t produced = 0;
            if (AcmConvert(st.PreStream, st.SourceImage + st.PreOffset, piece, st.PreBuffer, room, &used,
                           &produced) != 0)
                return -1;
            st.PreOffset += used;
            st.PrePosition += produced;
        }
    }
    // The main stream decodes one step on every call, whatever the pre-decode stream did.
    return AcmDecodeMain(c);
}

int SoundConvertAcm_Seek(SoundConvert* c, std::int64_t sample) {
    SoundConvertAcmState& st = c->MethodState.Acm;
    const std::int64_t target = sample * c->OutFormat.nBlockAlign;  // the front checked that it fits
    // Going backwards: a target before the pre-decode position restarts the main stream from the
    // data start. Otherwise the pre-decode stream is taken over.
    if (target < c->OutputPosition) {
        if (target < st.PrePosition) {
            CloseAcmStream(&st.MainStream);
            if (OpenAcmStream(c, &st.MainStream) != 0) return -1;
            SeekTo(c, c->DataPosition);
            st.MainOffset = 0;
            c->OutputPosition = 0;
        } else {
            // The pre-decode stream already stands near the target: it becomes the main stream (one not opened
            // yet stands at the start), and the next loop start opens a new one.
            if (st.PreStream == nullptr && OpenAcmStream(c, &st.PreStream) != 0) return -1;
            std::swap(st.MainStream, st.PreStream);
            st.MainOffset = st.PreOffset;
            c->OutputPosition = st.PrePosition;
            CloseAcmStream(&st.PreStream);
            st.PreOffset = 0;
            st.PrePosition = 0;
        }
        c->ValidBytes = 0;
        c->ReadOffset = 0;
    }
    // If the target lies inside the buffered bytes, only the read offset moves. With
    // OutputPosition 1000, ValidBytes 400 and target 1200, it skips 200 and leaves 200 valid.
    if (target <= c->OutputPosition + c->ValidBytes) {
        const std::int64_t skip = target - c->OutputPosition;
        c->ReadOffset += skip;
        c->ValidBytes -= skip;
        c->OutputPosition = target;
        return 0;
    }
    // Otherwise whole buffers are discarded until the target is reached. Running out of data sets
    // EndFlag and still returns 0.
    while (c->OutputPosition + c->ValidBytes < target) {
        c->OutputPosition += c->ValidBytes;
        c->ValidBytes = 0;
        c->ReadOffset = 0;
        if (SoundConvertAcm_Decode(c) != 0 || c->ValidBytes <= 0) {
            c->EndFlag = 1;
            c->ValidBytes = 0;
            return 0;
        }
    }
    // The buffer here is freshly decoded, so ReadOffset is set rather than added to.
    const std::int64_t skip = target - c->OutputPosition;
    c->ReadOffset = skip;
    c->ValidBytes -= skip;
    c->OutputPosition = target;
    return 0;
}

std::int64_t SoundConvertAcm_TotalBytes(SoundConvert* c) {
    SoundConvertAcmState& st = c->MethodState.Acm;
    // If the sample count is known, the size is exact. Otherwise ACM estimates the output for the
    // whole data chunk, and the result is 0 when there is no stream or the data size does not fit
    // 32 bits.
    if (st.TotalSamples >= 0) return st.TotalSamples * c->OutFormat.nBlockAlign;
    DWORD bytes = 0;
    if (st.MainStream == nullptr || c->DataSize > 0xFFFFFFFF ||
        s_acm.StreamSize(st.MainStream, static_cast<DWORD>(c->DataSize), &bytes, ACM_STREAMSIZEF_SOURCE) !=
            MMSYSERR_NOERROR)
        return 0;
    return bytes;
}

int SoundConvertAcm_Close(SoundConvert* c) {
    AcmRelease(c->MethodState.Acm);
    return 0;
}

// ---- MP3 through a graph: the decoded image handed out ----

int SoundConvertMp3Graph_Decode(SoundConvert* c) {
    PCMCaptureBuffer& image = c->MethodState.Mp3Graph;
    // Returns -1 once the whole decoded image has been handed out.
    if (image.block == nullptr || image.readPosition >= image.written) return -1;
    const std::int64_t take = std::min<std::int64_t>(image.written - image.readPosition, c->WorkBufferSize);
    std::memcpy(c->WorkBuffer, static_cast<const unsigned char*>(image.block) + image.readPosition,
                static_cast<std::size_t>(take));
    image.readPosition += static_cast<std::uint32_t>(take);
    c->ValidBytes = take;
    return 0;
}

int SoundConvertMp3Graph_Seek(SoundConvert* c, std::int64_t sample) {
    PCMCaptureBuffer& image = c->MethodState.Mp3Graph;
    // A target past the image is clamped to its end.
    const std::int64_t position = std::min<std::int64_t>(sample * c->OutFormat.nBlockAlign, image.written);
    image.readPosition = static_cast<std::uint32_t>(position);
    c->OutputPosition = position;
    c->ValidBytes = 0;
    c->ReadOffset = 0;
    return 0;
}

int SoundConvertMp3Graph_Close(SoundConvert* c) {
    PCMCaptureBuffer& image = c->MethodState.Mp3Graph;
    if (image.block != nullptr) DXFREE(image.block);
    image = PCMCaptureBuffer{};
    return 0;
}

int SoundConvertPlatform_Open(SoundConvert* c, int skipMask) {
    struct Trial {
        int SkipBit;
        int (*Open)(SoundConvert*);
    };
    static constexpr Trial kTrials[] = {
        {SoundConvertSkip_AcmWave, SoundConvertAcm_OpenWave},
        {SoundConvertSkip_AcmMp3, SoundConvertAcm_OpenMp3},
        {SoundConvertSkip_Mp3Graph, ConvertMP3ToPCMWithDirectShow},
        {SoundConvertSkip_MediaFoundation, SoundConvertMf_Open},
    };
    // Each method is tried in order unless its bit is in skipMask. Method is reset before each
    // trial, and the stream is rewound after a failed one, so the next trial starts at offset 0.
    for (const Trial& trial : kTrials) {
        if (skipMask & trial.SkipBit) continue;
        c->Method = -1;
        if (trial.Open(c) == 0) return 0;
        SeekTo(c, 0);
    }
    return -1;
}

int SoundConvertPlatform_Decode(SoundConvert* c) {
    // An unknown method makes decode and seek return -1, total bytes 0, and close 0.
    switch (c->Method) {
        case SoundConvertMethod_Acm: return SoundConvertAcm_Decode(c);
        case SoundConvertMethod_Mp3Graph: return SoundConvertMp3Graph_Decode(c);
        case SoundConvertMethod_MediaFoundation: return SoundConvertMf_Decode(c);
        default: return -1;
    }
}

int SoundConvertPlatform_Seek(SoundConvert* c, std::int64_t sample) {
    switch (c->Method) {
        case SoundConvertMethod_Acm: return SoundConvertAcm_Seek(c, sample);
        case SoundConvertMethod_Mp3Graph: return SoundConvertMp3Graph_Seek(c, sample);
        case SoundConvertMethod_MediaFoundation: return SoundConvertMf_Seek(c, sample);
        default: return -1;
    }
}

std::int64_t SoundConvertPlatform_TotalBytes(SoundConvert* c) {
    switch (c->Method) {
        case SoundConvertMethod_Acm: return SoundConvertAcm_TotalBytes(c);
        case SoundConvertMethod_Mp3Graph: return c->MethodState.Mp3Graph.written;
        case SoundConvertMethod_MediaFoundation: return SoundConvertMf_TotalBytes(c);
        default: return 0;
    }
}

int SoundConvertPlatform_Close(SoundConvert* c) {
    switch (c->Method) {
        case SoundConvertMethod_Acm: return SoundConvertAcm_Close(c);
        case SoundConvertMethod_Mp3Graph: return SoundConvertMp3Graph_Close(c);
        case SoundConvertMethod_MediaFoundation: return SoundConvertMf_Close(c);
        default: return 0;
    }
}

}  // namespace RaZod
