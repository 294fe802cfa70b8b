// Sound conversion front: decoder choice, the byte pump over the work buffer, seeks, totals, and the WAVE reader.
#include "Library/Main/DxSoundConvert.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "Library/Main/VeVovori.h"

namespace RaZod {

namespace {

// Start and end pairing: StartSoundConversionSystem refuses with -1 while this is 1,
// EndSoundConversionSystem while it is 0.
int s_conversionSystemStarted = 0;

// Used only to keep DataPosition plus the declared data size from overflowing when looking for a
// sampler chunk behind the data.
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
// Largest piece handed to one stream read (its count is 32-bit).
constexpr std::int64_t kReadPiece = 0x40000000;

// Assembled byte by byte, so the value is the same whatever the host's byte order or the pointer's
// alignment.
std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
// Low 32-bit word first, then the high word shifted up by 32.
std::uint64_t Le64(const unsigned char* p) {
    return static_cast<std::uint64_t>(Le32(p)) | static_cast<std::uint64_t>(Le32(p + 4)) << 32;
}

// A negative result counts as an error: FindChunk stops on it, and StreamSize turns a negative
// length into 0.
std::int64_t StreamTell(SoundConvert* c) { return c->Stream.Functions.Tell(c->Stream.Stream); }
// Origins as used in this file: 0 is absolute, 1 is relative to the current position (WholeFrames)
// and 2 is from the end (StreamSize).
int StreamSeek(SoundConvert* c, std::int64_t offset, int origin) {
    return c->Stream.Functions.Seek(c->Stream.Stream, offset, origin);
}

// Reads up to `bytes` bytes; the count the stream gave (an error counts as nothing).
std::int64_t StreamRead(SoundConvert* c, void* destination, std::int64_t bytes) {
    // Reads in pieces of at most kReadPiece bytes; for example 0x50000000 bytes go as 0x40000000
    // and then 0x10000000.
    auto* out = static_cast<unsigned char*>(destination);
    std::int64_t done = 0;
    while (done < bytes) {
        const auto piece = static_cast<std::uint32_t>(std::min(bytes - done, kReadPiece));
        std::uint32_t got = c->Stream.Functions.Read(out + done, 1, piece, c->Stream.Stream);
        // A count larger than asked for is treated as 0, which ends the loop at the next check
        // because 0 is below the piece.
        if (got > piece) got = 0;
        done += got;
        // A short piece means the stream has run dry, so no further read is tried.
        if (got < piece) break;
    }
    return done;
}

// The stream's length; the position is kept.
std::int64_t StreamSize(SoundConvert* c) {
    // Measured by seeking to the end and reading the position there, then returning to where the
    // stream stood.
    const std::int64_t position = StreamTell(c);
    StreamSeek(c, 0, 2);
    const std::int64_t size = StreamTell(c);
    StreamSeek(c, position, 0);
    return size < 0 ? 0 : size;
}

// Walks the chunks from the current position for `id` (every chunk: 4-byte id, 32-bit little-endian size,
// contents padded to an even length). Stops at the end of the stream, or once the walk reaches `limit` when it
// is 0 or more. When found the stream stands on the chunk's contents.
bool FindChunk(SoundConvert* c, const char* id, std::int64_t limit, std::int64_t streamSize, std::uint32_t* size) {
    for (;;) {
        const std::int64_t position = StreamTell(c);
        // A negative tell also ends the walk, so a broken stream gives "not found" instead of
        // looping.
        if (position < 0 || (limit >= 0 && position >= limit)) return false;
        unsigned char header[8];
        // On a match the stream already stands just past the 8-byte header, on the chunk's
        // contents.
        if (StreamRead(c, header, 8) != 8) return false;
        const std::uint32_t chunkSize = Le32(header + 4);
        if (std::memcmp(header, id, 4) == 0) {
            *size = chunkSize;
            return true;
        }
        // The start of the next chunk: a chunk at 12 with size 17 gives 12 + 8 + 17 + 1 (padding)
        // = 38.
        const std::int64_t next = position + 8 + chunkSize + (chunkSize & 1);
        // The walk also stops when the next chunk would begin at or past the end of the stream, so
        // a declared size that runs off the stream ends the search.
        if (next >= streamSize) return false;
        StreamSeek(c, next, 0);
    }
}

// ---- WAVE (method 0) ----

constexpr unsigned kWaveFormatExtensible = 0xFFFE;

bool WaveIsFloat(const SoundConvert* c) {
    return c->MethodState.Wave.SourceFormat.wFormatTag == Win32::WAVE_FORMAT_IEEE_FLOAT;
}

// Accepts RIFF or RF64 WAVE with PCM (8, 16, 24 or 32 bits) or 32-bit float data. It fills
// OutFormat, DataPosition, DataSize, WorkBufferSize and the loop, and returns 0 with the stream at
// the data's start.
int WaveOpen(SoundConvert* c) {
    SoundConvertWaveState& st = c->MethodState.Wave;
    st = SoundConvertWaveState{};
    // -1 marks "no loop"; SoundConvert_GetLoopArea reports failure while either end is negative.
    st.LoopStart = -1;
    st.LoopEnd = -1;
    // Measured once here; every chunk walk and clip below uses this length.
    const std::int64_t streamSize = StreamSize(c);

    unsigned char head[12];
    // The 12-byte header holds the tag, a 32-bit size that is never read, and the WAVE form type.
    if (StreamRead(c, head, 12) != 12) return -1;
    const bool rf64 = std::memcmp(head, "RF64", 4) == 0;
    if (!rf64 && std::memcmp(head, "RIFF", 4) != 0) return -1;
    if (std::memcmp(head + 8, "WAVE", 4) != 0) return -1;
    // Position of the first chunk after the header, from which the second sampler search starts.
    const std::int64_t chunkListStart = StreamTell(c);

    std::uint32_t size = 0;
    std::uint64_t ds64DataSize = 0;
    if (rf64) {
        // For RF64 the 64-bit value at bytes 8..15 of the ds64 contents replaces the data chunk's
        // own 32-bit size.
        if (!FindChunk(c, "ds64", -1, streamSize, &size)) return -1;
        const std::int64_t contents = StreamTell(c);
        unsigned char ds64[16];
        if (size < 16 || StreamRead(c, ds64, 16) != 16) return -1;
        ds64DataSize = Le64(ds64 + 8);
        // Skips the rest of ds64, padding included, so the fmt search starts behind it.
        StreamSeek(c, contents + size + (size & 1), 0);
    }

    if (!FindChunk(c, "fmt ", -1, streamSize, &size)) return -1;
    c->FormatHeaderPosition = StreamTell(c);
    c->FormatHeaderSize = size;
    c->OutFormat = Win32::WAVEFORMATEX{};
    // Only the first 18 bytes matter (40 for the extensible form); nothing is allocated at the size the chunk
    // declares.
    unsigned char fmt[40] = {};
    // fmtBytes counts what was actually read; a chunk shorter than 40 bytes leaves zeros in the
    // rest of fmt.
    const std::int64_t fmtBytes = StreamRead(c, fmt, std::min<std::int64_t>(size, sizeof fmt));
    Win32::WAVEFORMATEX& source = st.SourceFormat;
    source.wFormatTag = Le16(fmt);
    source.nChannels = Le16(fmt + 2);
    source.nSamplesPerSec = Le32(fmt + 4);
    source.nAvgBytesPerSec = Le32(fmt + 8);
    source.nBlockAlign = Le16(fmt + 12);
    source.wBitsPerSample = Le16(fmt + 14);
    source.cbSize = Le16(fmt + 16);
    // The extensible form (24-bit and float files of common tools) names PCM or float in its sub-format; such a
    // file is read as that plain form with the container's bits per sample.
    if (source.wFormatTag == kWaveFormatExtensible) {
        // The 14 bytes behind the sub-format tag must equal this table.
        static const unsigned char baseGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                       0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        const unsigned sub = Le16(fmt + 24);
        // Rejected unless all 40 bytes were read, the extra size covers the extension, the table
        // matches, and the sub-format is PCM or float.
        if (fmtBytes < 40 || source.cbSize < 22 || std::memcmp(fmt + 26, baseGuidTail, sizeof baseGuidTail) != 0 ||
            (sub != Win32::WAVE_FORMAT_PCM && sub != Win32::WAVE_FORMAT_IEEE_FLOAT))
            return -1;
        source.wFormatTag = static_cast<Win32::WORD>(sub);
        // The tag is replaced but wBitsPerSample keeps the container's bits, which the checks
        // below use.
        source.cbSize = 0;
    }

    const int channels = source.nChannels;
    const std::int64_t rate = source.nSamplesPerSec;
    const int blockAlign = source.nBlockAlign;
    // This also keeps the division by channels below from dividing by zero.
    if (channels == 0 || rate == 0) return -1;
    if (source.wFormatTag == Win32::WAVE_FORMAT_PCM) {
        // A chunk without the extra-size field: the bits follow from the block align.
        const int bits = fmtBytes < 18 ? blockAlign / channels * 8 : source.wBitsPerSample;
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return -1;
        // This and the float check below keep blockAlign at least 1, which the modulo and
        // divisions on it later rely on. A larger block align, a padded frame, passes into
        // OutFormat unchanged.
        if (blockAlign < channels * (bits / 8)) return -1;
        // The rate is at most 0xFFFFFFFF and the block align at most 0xFFFF, so the product cannot
        // overflow int64. It only has to fit nAvgBytesPerSec.
        const std::int64_t average = rate * blockAlign;
        if (average > 0xFFFFFFFF) return -1;
        c->OutFormat.wFormatTag = Win32::WAVE_FORMAT_PCM;
        c->OutFormat.nChannels = static_cast<Win32::WORD>(channels);
        c->OutFormat.nSamplesPerSec = static_cast<Win32::DWORD>(rate);
        c->OutFormat.nAvgBytesPerSec = static_cast<Win32::DWORD>(average);
        c->OutFormat.nBlockAlign = static_cast<Win32::WORD>(blockAlign);
        c->OutFormat.wBitsPerSample = static_cast<Win32::WORD>(bits);
        c->OutFormat.cbSize = 0;
    } else if (source.wFormatTag == Win32::WAVE_FORMAT_IEEE_FLOAT) {
        // Float output becomes 16-bit PCM with the same channels and rate: 2 channels at 48000 Hz
        // give an output block align of 4 and 192000 bytes per second.
        if (source.wBitsPerSample != 32 || blockAlign < channels * 4) return -1;
        if (rate * blockAlign > 0xFFFFFFFF) return -1;
        if (SoundConvert_SetPcmOutFormat(c, channels, rate, 16) != 0) return -1;
    } else {
        return -1;
    }

    // The data chunk is only looked for behind the fmt chunk.
    StreamSeek(c, c->FormatHeaderPosition + size + (size & 1), 0);
    if (!FindChunk(c, "data", -1, streamSize, &size)) return -1;
    c->DataPosition = StreamTell(c);
    // The payload as declared, then cut to what the stream holds and to whole frames.
    const std::uint64_t declared = rf64 ? ds64DataSize : size;
    const std::int64_t available = std::max<std::int64_t>(streamSize - c->DataPosition, 0);
    const std::int64_t usable =
        declared < static_cast<std::uint64_t>(available) ? static_cast<std::int64_t>(declared) : available;
    // The data is cut to what the stream holds and to whole frames: declared 1000, 998 bytes
    // present and block align 4 give usable 998 and DataSize 996.
    c->DataSize = usable - usable % blockAlign;

    // One second of output, or less for a shorter sound.
    const std::int64_t outBlockAlign = c->OutFormat.nBlockAlign;
    // Frames times the output frame size, which differs from DataSize only for float input.
    const std::int64_t outputBytes = c->DataSize / blockAlign * outBlockAlign;
    // For 16-bit stereo at 44100 Hz this is 176400 bytes, or 10000 for a 10000-byte sound. Empty
    // data still gets one output frame.
    c->WorkBufferSize =
        std::max<std::int64_t>(std::min<std::int64_t>(c->OutFormat.nAvgBytesPerSec, outputBytes), outBlockAlign);

    // Sampler loop: first among the chunks behind the audio data, then among those in front of it.
    bool found = false;
    // The search behind the data is skipped when its end, with padding, would overflow int64.
    if (declared < static_cast<std::uint64_t>(kInt64Max - c->DataPosition - 1)) {
        const std::int64_t behind = c->DataPosition + static_cast<std::int64_t>(declared + (declared & 1));
        if (behind < streamSize) {
            StreamSeek(c, behind, 0);
            found = FindChunk(c, "smpl", -1, streamSize, &size);
        }
    }
    if (!found) {
        StreamSeek(c, chunkListStart, 0);
        // The limit stops this walk once a chunk would start at or past the data's contents.
        found = FindChunk(c, "smpl", c->DataPosition, streamSize, &size);
    }
    if (found) {
        // The 36-byte header and one 24-byte loop record; the first loop's start and end at bytes 44 and 48.
        unsigned char smpl[52];
        // 60 bytes are required, the 36-byte header plus one 24-byte loop record, clipped to what
        // the stream still holds; only the first 52 are read.
        const std::int64_t held = std::min<std::int64_t>(size, streamSize - StreamTell(c));
        if (held >= 60 && StreamRead(c, smpl, sizeof smpl) == static_cast<std::int64_t>(sizeof smpl)) {
            // Values are stored as read, unsigned 32-bit, so a found loop never has a negative
            // end.
            st.LoopStart = Le32(smpl + 44);
            st.LoopEnd = Le32(smpl + 48);
        }
    }

    if (WaveIsFloat(c)) {
        // A staging area for raw float frames: one second of source bytes or the whole data,
        // whichever is smaller, but at least one frame.
        st.FloatBufferSize =
            std::max<std::int64_t>(std::min<std::int64_t>(rate * blockAlign, c->DataSize), blockAlign);
        st.FloatBuffer = static_cast<float*>(DXALLOC(static_cast<std::size_t>(st.FloatBufferSize)));
        if (st.FloatBuffer == nullptr) return -1;
    }
    // WaveDecode measures its position from DataPosition, so the stream must stand there.
    StreamSeek(c, c->DataPosition, 0);
    // Method is set only on success; SoundConvert_Open sets it to -1 before each try.
    c->Method = SoundConvertMethod_Wave;
    return 0;
}

// A stream read that ended inside a frame gives the partial frame back to the stream for the next step.
std::int64_t WholeFrames(SoundConvert* c, std::int64_t got, std::int64_t blockAlign) {
    // With 1030 bytes read and block align 4, 2 bytes are sought back and 1028 are kept.
    const std::int64_t partial = got % blockAlign;
    if (partial != 0) StreamSeek(c, -partial, 1);
    return got - partial;
}

std::int16_t FloatToPcm16(float value) {
    // 0.5 gives 16384; 1.0 gives 32768 and is clamped to 32767; -1.0 gives -32768.
    const float scaled = value * 32768.0f;
    // A NaN is the only value that differs from itself.
    if (scaled != scaled) return 0;  // NaN
    if (scaled >= 32767.0f) return 32767;
    if (scaled <= -32768.0f) return -32768;
    return static_cast<std::int16_t>(scaled);  // truncated toward zero
}

int WaveDecode(SoundConvert* c) {
    SoundConvertWaveState& st = c->MethodState.Wave;
    // The position comes from the stream itself, so no separate counter has to follow seeks.
    const std::int64_t position = StreamTell(c) - c->DataPosition;
    // At or past the data's end the decode fails, which SoundConvert_Read turns into EndFlag.
    if (position < 0 || position >= c->DataSize) return -1;
    const std::int64_t remaining = c->DataSize - position;
    const std::int64_t sourceBlockAlign = st.SourceFormat.nBlockAlign;
    if (!WaveIsFloat(c)) {
        // Integer PCM passes through unchanged: the source bytes are the output bytes.
        const std::int64_t got = StreamRead(c, c->WorkBuffer, std::min(remaining, c->WorkBufferSize));
        const std::int64_t whole = WholeFrames(c, got, sourceBlockAlign);
        // A read that held less than one frame counts as the end.
        if (whole <= 0) return -1;
        c->ValidBytes = whole;
        return 0;
    }
    // A full staging area always fits the work buffer: stereo float at 48000 Hz reads 384000
    // bytes, or 48000 frames, which become 192000 output bytes, exactly WorkBufferSize.
    const std::int64_t got = StreamRead(c, st.FloatBuffer, std::min(remaining, st.FloatBufferSize));
    const std::int64_t frames = WholeFrames(c, got, sourceBlockAlign) / sourceBlockAlign;
    if (frames <= 0) return -1;
    const int channels = st.SourceFormat.nChannels;
    const auto* in = reinterpret_cast<const unsigned char*>(st.FloatBuffer);
    unsigned char* out = c->WorkBuffer;
    for (std::int64_t f = 0; f < frames; ++f) {
        // The source frame stride is its block align, so padding bytes behind the channels' floats
        // are skipped.
        const unsigned char* frame = in + f * sourceBlockAlign;
        for (int ch = 0; ch < channels; ++ch) {
            const std::uint32_t bits = Le32(frame + 4 * ch);
            float value;
            // Copying the bits gives the float without an aliasing or alignment problem on the
            // staging bytes.
            std::memcpy(&value, &bits, sizeof value);
            const auto sample = static_cast<std::uint16_t>(FloatToPcm16(value));
            *out++ = static_cast<unsigned char>(sample);
            *out++ = static_cast<unsigned char>(sample >> 8);
        }
    }
    c->ValidBytes = frames * c->OutFormat.nBlockAlign;
    return 0;
}

// Frame 1000 with block align 4 and DataSize 2000 would be offset 4000; it is clamped to 2000, so
// the next decode reports the end.
int WaveSeek(SoundConvert* c, std::int64_t sample) {
    const std::int64_t sourceBlockAlign = c->MethodState.Wave.SourceFormat.nBlockAlign;
    std::int64_t offset = 0;
    if (__builtin_mul_overflow(sample, sourceBlockAlign, &offset) || offset > c->DataSize) offset = c->DataSize;
    StreamSeek(c, c->DataPosition + offset, 0);
    c->OutputPosition = sample * c->OutFormat.nBlockAlign;  // the front checked that it fits
    // Drops the decoded bytes so the next read decodes from the new place.
    c->ValidBytes = 0;
    c->ReadOffset = 0;
    return 0;
}

// For float input, DataSize 800 with a source frame of 8 and an output frame of 4 gives 400.
std::int64_t WaveTotalBytes(SoundConvert* c) {
    if (!WaveIsFloat(c)) return c->DataSize;
    return c->DataSize / c->MethodState.Wave.SourceFormat.nBlockAlign * c->OutFormat.nBlockAlign;
}

int WaveClose(SoundConvert* c) {
    SoundConvertWaveState& st = c->MethodState.Wave;
    // Only the float staging area belongs to the WAVE state; the front frees the work buffer.
    if (st.FloatBuffer != nullptr) DXFREE(st.FloatBuffer);
    st.FloatBuffer = nullptr;
    return 0;
}

// ---- the decoders in trial order ----

struct Decoder {
    // A bit that, set in the skip mask, leaves this decoder out of the trial.
    int SkipBit;
    int (*Open)(SoundConvert*);
};
// Tried in this order; the platform decoder is asked only after all of these fail or are skipped.
constexpr Decoder kDecoders[] = {
    {SoundConvertSkip_Wave, WaveOpen},
    {SoundConvertSkip_OggVorbis, SoundConvertVorbis_Open},
    {SoundConvertSkip_OggOpus, SoundConvertOpus_Open},
};

// Any method other than the three listed goes to the platform decoder, the one Open falls back to.
// A decoder fills WorkBuffer, sets ValidBytes and returns nonzero at the end.
int MethodDecode(SoundConvert* c) {
    switch (c->Method) {
        case SoundConvertMethod_Wave: return WaveDecode(c);
        case SoundConvertMethod_OggVorbis: return SoundConvertVorbis_Decode(c);
        case SoundConvertMethod_OggOpus: return SoundConvertOpus_Decode(c);
        default: return SoundConvertPlatform_Decode(c);
    }
}

int MethodSeek(SoundConvert* c, std::int64_t sample) {
    switch (c->Method) {
        case SoundConvertMethod_Wave: return WaveSeek(c, sample);
        case SoundConvertMethod_OggVorbis: return SoundConvertVorbis_Seek(c, sample);
        case SoundConvertMethod_OggOpus: return SoundConvertOpus_Seek(c, sample);
        default: return SoundConvertPlatform_Seek(c, sample);
    }
}

void MethodClose(SoundConvert* c) {
    switch (c->Method) {
        case SoundConvertMethod_Wave: WaveClose(c); break;
        case SoundConvertMethod_OggVorbis: SoundConvertVorbis_Close(c); break;
        case SoundConvertMethod_OggOpus: SoundConvertOpus_Close(c); break;
        default: SoundConvertPlatform_Close(c); break;
    }
}

}  // namespace

// 2 channels, 44100 Hz and 16 bits give block align 4 and 176400 bytes per second.
int SoundConvert_SetPcmOutFormat(SoundConvert* convert, int channels, std::int64_t samplesPerSecond,
                                 int bitsPerSample) {
    if (channels <= 0 || samplesPerSecond <= 0 || bitsPerSample <= 0) return -1;
    const std::int64_t blockAlign = static_cast<std::int64_t>(channels) * (bitsPerSample / 8);
    // Bits below 8 make the block align 0 and are refused. Both bounds keep the product in the
    // next line within int64.
    if (blockAlign <= 0 || blockAlign > 0xFFFF || samplesPerSecond > 0xFFFFFFFF) return -1;
    if (samplesPerSecond * blockAlign > 0xFFFFFFFF) return -1;
    Win32::WAVEFORMATEX& f = convert->OutFormat;
    f.wFormatTag = Win32::WAVE_FORMAT_PCM;
    f.nChannels = static_cast<Win32::WORD>(channels);
    f.nSamplesPerSec = static_cast<Win32::DWORD>(samplesPerSecond);
    f.nBlockAlign = static_cast<Win32::WORD>(blockAlign);
    f.nAvgBytesPerSec = static_cast<Win32::DWORD>(samplesPerSecond * blockAlign);
    f.wBitsPerSample = static_cast<Win32::WORD>(bitsPerSample);
    f.cbSize = 0;
    return 0;
}

int SoundConvert_Open(SoundConvert* convert, const StreamData* stream, int skipMask, int vorbisSampleWidth,
                      int vorbisDecoderOption) {
    // A record still open (InitializeFlag set) is refused, so a reused record must be closed
    // first.
    if (convert == nullptr || stream == nullptr || convert->InitializeFlag) return -1;
    convert->VorbisSampleWidth = vorbisSampleWidth;
    convert->VorbisDecoderOption = vorbisDecoderOption;
    // The stream record is copied, so the caller's own record is not changed by later updates.
    convert->Stream = *stream;
    convert->LoopStartOutputPosition = 0;
    convert->EndFlag = 0;
    convert->WorkBuffer = nullptr;
    convert->WorkBufferSize = 0;
    StreamSeek(convert, 0, 0);

    bool accepted = false;
    for (const Decoder& decoder : kDecoders) {
        if (skipMask & decoder.SkipBit) continue;
        // Cleared before each try, so a failed decoder leaves no method behind.
        convert->Method = -1;
        if (decoder.Open(convert) == 0) {
            accepted = true;
            break;
        }
        // Every decoder begins at the stream's start, whatever the failed one read.
        StreamSeek(convert, 0, 0);
    }
    // The platform decoder receives the whole skip mask itself.
    if (!accepted && SoundConvertPlatform_Open(convert, skipMask) == 0) accepted = true;
    if (!accepted) return -1;

    convert->InitializeFlag = 0;
    convert->EndFlag = 0;
    // Sized by whichever decoder accepted the stream. On failure the decoder is closed and
    // InitializeFlag stays 0.
    convert->WorkBuffer = static_cast<unsigned char*>(DXALLOC(static_cast<std::size_t>(convert->WorkBufferSize)));
    if (convert->WorkBuffer == nullptr) {
        MethodClose(convert);
        return -1;
    }
    convert->ValidBytes = 0;
    convert->ReadOffset = 0;
    convert->OutputPosition = 0;
    convert->InitializeFlag = 1;
    return 0;
}

int SoundConvert_Close(SoundConvert* convert) {
    // Refused when not open, so a second close does nothing and returns -1.
    if (convert == nullptr || !convert->InitializeFlag) return -1;
    if (convert->WorkBuffer != nullptr) DXFREE(convert->WorkBuffer);
    convert->WorkBuffer = nullptr;
    MethodClose(convert);
    convert->InitializeFlag = 0;
    return 0;
}

std::int64_t SoundConvert_Read(SoundConvert* convert, void* destination, std::int64_t byteCount) {
    // After the end, nothing more comes out until a seek clears EndFlag.
    if (convert == nullptr || !convert->InitializeFlag || convert->EndFlag || byteCount <= 0) return 0;
    auto* out = static_cast<unsigned char*>(destination);
    std::int64_t copied = 0;
    while (copied < byteCount) {
        // The work buffer is refilled only when drained, and reading starts again at its
        // beginning.
        if (convert->ValidBytes <= 0) {
            convert->ReadOffset = 0;
            convert->ValidBytes = 0;
            // A failed or empty decode sets EndFlag and returns what was copied so far.
            if (MethodDecode(convert) != 0 || convert->ValidBytes <= 0) {
                convert->ValidBytes = 0;
                convert->EndFlag = 1;
                break;
            }
            // The cap keeps a decoder that reports too many bytes from making the copy run past
            // the work buffer.
            convert->ValidBytes = std::min(convert->ValidBytes, convert->WorkBufferSize);
        }
        // A 10000-byte request with a 4096-byte buffer copies 4096, then 4096, then 1808 of the
        // third fill; the remaining 2288 go to the next call.
        const std::int64_t take = std::min(convert->ValidBytes, byteCount - copied);
        std::memcpy(out + copied, convert->WorkBuffer + convert->ReadOffset, static_cast<std::size_t>(take));
        copied += take;
        convert->ReadOffset += take;
        // OutputPosition counts every byte handed out and is what Seek compares against.
        convert->OutputPosition += take;
        convert->ValidBytes -= take;
    }
    return copied;
}

int SoundConvert_Seek(SoundConvert* convert, std::int64_t sample) {
    if (convert == nullptr || !convert->InitializeFlag || sample < 0) return -1;
    // The target is in output bytes, frames times the output frame size.
    std::int64_t target = 0;
    if (__builtin_mul_overflow(sample, static_cast<std::int64_t>(convert->OutFormat.nBlockAlign), &target))
        return -1;
    const std::int64_t distance = target - convert->OutputPosition;
    // Within the tolerance on either side nothing moves, and EndFlag is left as it was.
    if (distance > -(SoundConvertSeekTolerance + 1) && distance < SoundConvertSeekTolerance + 1) return 0;
    const int result = MethodSeek(convert, sample);
    // Cleared after every method seek, whether it succeeded or not.
    convert->EndFlag = 0;
    return result;
}

// Only stored here, in output bytes at the current frame size; an open record is not required.
int SoundConvert_SetLoopStart(SoundConvert* convert, std::int64_t sample) {
    if (convert == nullptr || sample < 0) return -1;
    std::int64_t position = 0;
    if (__builtin_mul_overflow(sample, static_cast<std::int64_t>(convert->OutFormat.nBlockAlign), &position))
        return -1;
    convert->LoopStartOutputPosition = position;
    return 0;
}

int SoundConvert_GetFormat(SoundConvert* convert, Win32::WAVEFORMATEX* format) {
    if (convert == nullptr || format == nullptr || !convert->InitializeFlag) return -1;
    *format = convert->OutFormat;
    return 0;
}

std::int64_t SoundConvert_GetTotalBytes(SoundConvert* convert) {
    if (convert == nullptr || !convert->InitializeFlag) return 0;
    switch (convert->Method) {
        case SoundConvertMethod_Wave: return WaveTotalBytes(convert);
        case SoundConvertMethod_OggVorbis: return SoundConvertVorbis_TotalBytes(convert);
        case SoundConvertMethod_OggOpus: return SoundConvertOpus_TotalBytes(convert);
        default: return SoundConvertPlatform_TotalBytes(convert);
    }
}

int SoundConvert_IsEnd(SoundConvert* convert) { return convert != nullptr && convert->EndFlag ? 1 : 0; }

// Both outputs are set to -1 first, so they hold -1 on every failing path.
int SoundConvert_GetLoopArea(SoundConvert* convert, std::int64_t* loopStart, std::int64_t* loopEnd) {
    if (loopStart != nullptr) *loopStart = -1;
    if (loopEnd != nullptr) *loopEnd = -1;
    if (convert == nullptr || !convert->InitializeFlag) return -1;
    switch (convert->Method) {
        case SoundConvertMethod_Wave: {
            const SoundConvertWaveState& st = convert->MethodState.Wave;
            if (loopStart != nullptr) *loopStart = st.LoopStart;
            if (loopEnd != nullptr) *loopEnd = st.LoopEnd;
            return st.LoopStart < 0 || st.LoopEnd < 0 ? -1 : 0;
        }
        case SoundConvertMethod_OggVorbis: return SoundConvertVorbis_GetLoopArea(convert, loopStart, loopEnd);
        // Opus and the platform decoder report no loop.
        default: return -1;
    }
}

int SoundConvert_ConvertAll(SoundConvert* convert, Win32::WAVEFORMATEX* format, void** buffer,
                            std::int64_t* byteCount) {
    if (convert == nullptr || !convert->InitializeFlag) return -1;
    // The total as the method reports it; a negative total becomes an empty block.
    const std::int64_t size = std::max<std::int64_t>(SoundConvert_GetTotalBytes(convert), 0);
    if (static_cast<std::uint64_t>(size) > std::numeric_limits<std::size_t>::max()) return -1;
    auto* block = static_cast<unsigned char*>(DXALLOC(static_cast<std::size_t>(size)));
    if (block == nullptr) return -1;
    // From the very start: a record that handed bytes out goes back even when the seek tolerance would drop
    // the seek; one that stands at the start is left as it is.
    if (convert->OutputPosition != 0 || convert->ValidBytes != 0) MethodSeek(convert, 0);
    convert->EndFlag = 0;
    std::int64_t decoded;
    // Integer WAVE data is read straight into the block: size equals DataSize, so the read ends at
    // the data's end. It is then trimmed to whole frames.
    if (convert->Method == SoundConvertMethod_Wave && !WaveIsFloat(convert)) {
        decoded = StreamRead(convert, block, size);
        decoded -= decoded % convert->OutFormat.nBlockAlign;
        convert->OutputPosition = decoded;
    } else {
        // Every other method goes through the work buffer; decoded may fall short of size.
        decoded = SoundConvert_Read(convert, block, size);
    }
    if (format != nullptr) *format = convert->OutFormat;
    if (buffer != nullptr) {
        *buffer = block;
    } else {
        DXFREE(block);
    }
    if (byteCount != nullptr) *byteCount = decoded;
    return 0;
}

// The flag is set only after the platform's start succeeds.
int StartSoundConversionSystem() {
    if (s_conversionSystemStarted) return -1;
    if (SoundConvertPlatform_Start() != 0) return -1;
    s_conversionSystemStarted = 1;
    return 0;
}

// The platform's end is called only while the system is started.
int EndSoundConversionSystem() {
    if (!s_conversionSystemStarted) return -1;
    SoundConvertPlatform_End();
    s_conversionSystemStarted = 0;
    return 0;
}

}  // namespace RaZod
