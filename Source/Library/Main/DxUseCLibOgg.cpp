// Ogg Vorbis and Ogg Opus decoders of the sound conversion: stream callbacks, loop tags, decode, seek and totals.
#include "Library/Main/DxUseCLibOgg.h"

#include <opusfile.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "Library/Main/DxSoundConvert.h"

namespace RaZod {

namespace {

// Limits that SoundConvertVorbis_ParseTagValue saturates at.
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();

// The source is the record's &convert->Stream, as given to ov_test_callbacks, ov_open_callbacks
// and op_open_callbacks.
StreamData* AsStream(void* source) { return static_cast<StreamData*>(source); }

// ---- stream callbacks: the record's stream, never closed here ----

std::size_t SoundConvertStream_VorbisRead(void* buffer, std::size_t size, std::size_t count, void* source) {
    StreamData* s = AsStream(source);
    if (s == nullptr) return 0;  // a byte count cannot say -1
    const std::size_t limit = std::numeric_limits<std::uint32_t>::max();
    // Size and count are clamped to 32 bits because the stream's Read takes 32-bit counts.
    const auto got = s->Functions.Read(buffer, static_cast<std::uint32_t>(std::min(size, limit)),
                                       static_cast<std::uint32_t>(std::min(count, limit)), s->Stream);
    // A count above the one asked for is treated as a failed read and answered as 0 bytes.
    return got > count ? 0 : got;
}

// Shared by both libraries; any nonzero answer from the stream becomes -1.
int SoundConvertStream_Seek(void* source, std::int64_t offset, int origin) {
    StreamData* s = AsStream(source);
    if (s == nullptr) return -1;
    return s->Functions.Seek(s->Stream, offset, origin) == 0 ? 0 : -1;
}

long SoundConvertStream_VorbisTell(void* source) {
    StreamData* s = AsStream(source);
    if (s == nullptr) return -1;
    return static_cast<long>(s->Functions.Tell(s->Stream));
}

// Reads in 1-byte units, so the count returned is in bytes; an answer above the count asked for
// becomes the error -1.
int SoundConvertStream_OpusRead(void* source, unsigned char* buffer, int bytes) {
    StreamData* s = AsStream(source);
    if (s == nullptr) return -1;
    if (bytes <= 0) return 0;
    const auto got = s->Functions.Read(buffer, 1, static_cast<std::uint32_t>(bytes), s->Stream);
    return got > static_cast<std::uint32_t>(bytes) ? -1 : static_cast<int>(got);
}

opus_int64 SoundConvertStream_OpusTell(void* source) {
    StreamData* s = AsStream(source);
    if (s == nullptr) return -1;
    return s->Functions.Tell(s->Stream);
}

int SoundConvertStream_Close(void*) { return 0; }

// a x b, or 0 when the product does not fit (a lying total is no total).
std::int64_t ProductOrZero(std::int64_t a, std::int64_t b) {
    // Example: 44100 frames with a block align of 4 give 176400; a negative library error total
    // gives 0.
    std::int64_t product = 0;
    if (a <= 0 || b <= 0 || __builtin_mul_overflow(a, b, &product)) return 0;
    return product;
}

// Compares only within the given length, so the comment text needs no terminator.
bool StartsWith(const char* text, std::size_t length, const char* tag) {
    const std::size_t tagLength = std::strlen(tag);
    return length >= tagLength && std::memcmp(text, tag, tagLength) == 0;
}

}  // namespace

// Skips spaces and \t..\r, takes one optional sign, then reads digits up to the first non-digit;
// no digits give 0. Example: "  -12x" gives -12. Overflow saturates: with value
// 922337203685477580, a digit 7 reaches the maximum exactly, while a digit 8 answers the maximum.
std::int64_t SoundConvertVorbis_ParseTagValue(const char* text, std::size_t length) {
    std::size_t i = 0;
    while (i < length && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        if (negative) {
            if (value < (kInt64Min + digit) / 10) return kInt64Min;
            value = value * 10 - digit;
        } else {
            if (value > (kInt64Max - digit) / 10) return kInt64Max;
            value = value * 10 + digit;
        }
    }
    return value;
}

// A missing tag is negative. Length only: loop 0..length. Start only: start..total. Both:
// start..start+length, for example 1000 and 500 give 1000..1500. Neither: -1 and -1.
void SoundConvertVorbis_LoopFromTags(std::int64_t tagStart, std::int64_t tagLength, std::int64_t totalSamples,
                                     std::int64_t* loopStart, std::int64_t* loopEnd) {
    std::int64_t start = -1, end = -1;
    if (tagStart < 0) {
        if (tagLength > 0) {
            start = 0;
            end = tagLength;
        }
    } else if (tagLength <= 0) {
        start = tagStart;
        end = totalSamples;
    } else if (!__builtin_add_overflow(tagStart, tagLength, &end)) {
        start = tagStart;
    } else {
        // The sum that overflowed was left in end, so end is reset; start stays -1.
        end = -1;
    }
    *loopStart = start;
    *loopEnd = end;
}

// ---- Ogg Vorbis (method 1) ----

int SoundConvertVorbis_Open(SoundConvert* convert) {
    SoundConvertVorbisState& st = convert->MethodState.Vorbis;
    // The flag and file are cleared first, so Close after a failed open finds nothing to clear.
    st.OpenedFlag = 0;
    std::memset(&st.File, 0, sizeof st.File);
    const int width = convert->VorbisSampleWidth;
    // Width is bytes per sample: 1 for 8-bit output, 2 for 16-bit.
    if (width != 1 && width != 2) return -1;

    ov_callbacks callbacks;
    callbacks.read_func = SoundConvertStream_VorbisRead;
    callbacks.seek_func = SoundConvertStream_Seek;
    callbacks.close_func = SoundConvertStream_Close;
    callbacks.tell_func = SoundConvertStream_VorbisTell;
    if (convert->VorbisDecoderOption == 1) {
        // Movie sound tracks: test the stream first, then open it.
        if (ov_test_callbacks(&convert->Stream, &st.File, nullptr, 0, callbacks) != 0) return -1;
        if (ov_test_open(&st.File) != 0) {
            // The test succeeded and holds library state, so it is cleared before failing.
            ov_clear(&st.File);
            return -1;
        }
    } else if (ov_open_callbacks(&convert->Stream, &st.File, nullptr, 0, callbacks) != 0) {
        return -1;
    }
    // Set before the format checks, so the Close on failure below runs ov_clear.
    st.OpenedFlag = 1;

    vorbis_info* info = ov_info(&st.File, -1);
    vorbis_comment* comment = ov_comment(&st.File, -1);
    if (info == nullptr || SoundConvert_SetPcmOutFormat(convert, info->channels, info->rate, width * 8) != 0) {
        SoundConvertVorbis_Close(convert);
        return -1;
    }
    // A negative total (a library error) counts as 0, and a start-only loop then ends at 0.
    const std::int64_t totalSamples = std::max<std::int64_t>(ov_pcm_total(&st.File, -1), 0);

    // Loop tags, byte-exact and case-sensitive; a later tag of a kind replaces an earlier one.
    std::int64_t tagStart = -1, tagLength = -1;
    if (comment != nullptr) {
        for (int i = 0; i < comment->comments; ++i) {
            const char* text = comment->user_comments[i];
            if (text == nullptr) continue;
            // A negative comment length counts as 0.
            const auto length = static_cast<std::size_t>(std::max(comment->comment_lengths[i], 0));
            if (StartsWith(text, length, "LOOPSTART=")) {
                // StartsWith guarantees at least 10 bytes, the tag's length, so length - 10 cannot
                // wrap; the same holds for 11 below.
                tagStart = SoundConvertVorbis_ParseTagValue(text + 10, length - 10);
            } else if (StartsWith(text, length, "LOOPLENGTH=")) {
                tagLength = SoundConvertVorbis_ParseTagValue(text + 11, length - 11);
            }
        }
    }
    SoundConvertVorbis_LoopFromTags(tagStart, tagLength, totalSamples, &st.LoopStart, &st.LoopEnd);

    st.SampleWidth = width;
    convert->WorkBufferSize = SoundConvertOggWorkBufferSize;
    // Must follow SoundConvert_SetPcmOutFormat, since the total uses the block align that call
    // sets.
    convert->DataSize = SoundConvertVorbis_TotalBytes(convert);
    convert->Method = SoundConvertMethod_OggVorbis;
    return 0;
}

int SoundConvertVorbis_Decode(SoundConvert* convert) {
    SoundConvertVorbisState& st = convert->MethodState.Vorbis;
    // The request is clamped to 1 << 30 so it fits the int that ov_read takes.
    const int length = static_cast<int>(std::min<std::int64_t>(convert->WorkBufferSize, 1 << 30));
    for (int holes = 0;;) {
        int link = 0;
        // Little-endian output; 16-bit samples are signed and 8-bit samples unsigned.
        const long got = ov_read(&st.File, reinterpret_cast<char*>(convert->WorkBuffer), length, 0, st.SampleWidth,
                                 st.SampleWidth == 2 ? 1 : 0, &link);
        // A hole (lost pages) is stepped over; any other failure ends the sound.
        if (got == OV_HOLE && ++holes <= SoundConvertVorbisHoleSkipLimit) continue;
        if (got <= 0) return -1;
        // Clamped to the request, so ValidBytes never exceeds the work buffer.
        convert->ValidBytes = std::min<std::int64_t>(got, length);
        return 0;
    }
}

int SoundConvertVorbis_Seek(SoundConvert* convert, std::int64_t sample) {
    // The method always answers 0. Buffered bytes are discarded, and the byte position is sample ×
    // block align: sample 1000 of 16-bit stereo (4 bytes) gives 4000.
    ov_pcm_seek(&convert->MethodState.Vorbis.File, sample);
    convert->ValidBytes = 0;
    convert->ReadOffset = 0;
    convert->OutputPosition = sample * convert->OutFormat.nBlockAlign;
    return 0;
}

std::int64_t SoundConvertVorbis_TotalBytes(SoundConvert* convert) {
    SoundConvertVorbisState& st = convert->MethodState.Vorbis;
    // ov_pcm_total counts frames, so the product is in bytes; an error total gives 0.
    return ProductOrZero(ov_pcm_total(&st.File, -1), convert->OutFormat.nBlockAlign);
}

int SoundConvertVorbis_GetLoopArea(SoundConvert* convert, std::int64_t* loopStart, std::int64_t* loopEnd) {
    const SoundConvertVorbisState& st = convert->MethodState.Vorbis;
    if (loopStart != nullptr) *loopStart = st.LoopStart;
    if (loopEnd != nullptr) *loopEnd = st.LoopEnd;
    // -1 when either end is unset; the out pointers may each be null.
    return st.LoopStart < 0 || st.LoopEnd < 0 ? -1 : 0;
}

int SoundConvertVorbis_Close(SoundConvert* convert) {
    SoundConvertVorbisState& st = convert->MethodState.Vorbis;
    // A second call finds the flag cleared and does nothing.
    if (st.OpenedFlag == 1) {
        ov_clear(&st.File);
        st.OpenedFlag = 0;
    }
    return 0;
}

// ---- Ogg Opus (method 2) ----

int SoundConvertOpus_Open(SoundConvert* convert) {
    SoundConvertOpusState& st = convert->MethodState.Opus;
    // Cleared first, so a failed open leaves nothing for Close to free.
    st.OpenedFlag = 0;
    st.File = nullptr;
    OpusFileCallbacks callbacks;
    callbacks.read = SoundConvertStream_OpusRead;
    callbacks.seek = SoundConvertStream_Seek;
    callbacks.tell = SoundConvertStream_OpusTell;
    callbacks.close = SoundConvertStream_Close;
    int error = 0;
    // Only a null result is checked; the error code is not.
    st.File = op_open_callbacks(&convert->Stream, &callbacks, nullptr, 0, &error);
    if (st.File == nullptr) return -1;
    st.OpenedFlag = 1;
    const OpusHead* head = op_head(st.File, -1);
    // Output is fixed at 48000 Hz and 16 bits, whatever the stream's header says, because op_read
    // always decodes at that rate.
    if (head == nullptr || SoundConvert_SetPcmOutFormat(convert, head->channel_count, 48000, 16) != 0) {
        SoundConvertOpus_Close(convert);
        return -1;
    }
    // Kept for Decode and TotalBytes.
    st.BlockAlign = convert->OutFormat.nBlockAlign;
    convert->WorkBufferSize = SoundConvertOggWorkBufferSize;
    convert->DataSize = SoundConvertOpus_TotalBytes(convert);
    convert->Method = SoundConvertMethod_OggOpus;
    return 0;
}

int SoundConvertOpus_Decode(SoundConvert* convert) {
    SoundConvertOpusState& st = convert->MethodState.Opus;
    // As many 16-bit values as the buffer holds frames: room to spare, never past the buffer's end.
    const int values = static_cast<int>(std::min<std::int64_t>(convert->WorkBufferSize / st.BlockAlign, 1 << 29));
    const int got = op_read(st.File, reinterpret_cast<opus_int16*>(convert->WorkBuffer), values, nullptr);
    if (got <= 0) return -1;
    // op_read counts samples per channel, so the bytes are got × BlockAlign.
    convert->ValidBytes = std::min<std::int64_t>(static_cast<std::int64_t>(got) * st.BlockAlign,
                                                 convert->WorkBufferSize);
    return 0;
}

int SoundConvertOpus_Seek(SoundConvert* convert, std::int64_t sample) {
    op_pcm_seek(convert->MethodState.Opus.File, sample);
    convert->ValidBytes = 0;
    convert->ReadOffset = 0;
    // Same reset as the Vorbis seek: buffered bytes are discarded and the position is given in
    // bytes.
    convert->OutputPosition = sample * convert->OutFormat.nBlockAlign;
    return 0;
}

std::int64_t SoundConvertOpus_TotalBytes(SoundConvert* convert) {
    SoundConvertOpusState& st = convert->MethodState.Opus;
    // op_pcm_total counts samples per channel; an error total gives 0.
    return ProductOrZero(op_pcm_total(st.File, -1), st.BlockAlign);
}

int SoundConvertOpus_Close(SoundConvert* convert) {
    SoundConvertOpusState& st = convert->MethodState.Opus;
    // The flag is cleared after op_free, so a repeated call frees nothing.
    if (st.OpenedFlag) {
        op_free(st.File);
        st.File = nullptr;
        st.OpenedFlag = 0;
    }
    return 0;
}

}  // namespace RaZod
