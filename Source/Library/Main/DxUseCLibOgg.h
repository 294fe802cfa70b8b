// Ogg Vorbis and Ogg Opus decoding for the sound conversion, through vorbisfile and opusfile.
//
// Only the sound conversion (DxSoundConvert) calls these: it hands a SoundConvert record whose stream stands at
// offset 0 to an Open, which accepts (0: output format, data size, work-buffer size and method set) or refuses
// (-1: nothing left to release). Between an accepting Open and Close the record's method state holds the
// decoder. The decoders read the record's stream through callbacks that never close it (it is the caller's).
// Decode fills the work buffer (0, with at least one valid byte) or reports the end (-1).
#pragma once

#include <cstddef>
#include <cstdint>

#ifndef OV_EXCLUDE_STATIC_CALLBACKS
#define OV_EXCLUDE_STATIC_CALLBACKS
#endif
#include <vorbis/vorbisfile.h>

struct OggOpusFile;

namespace RaZod {

struct SoundConvert;

struct SoundConvertVorbisState {
    int OpenedFlag;        // 1 while File must be cleared at close
    OggVorbis_File File;
    int SampleWidth;       // bytes per output sample: 1 (unsigned) or 2 (signed)
    std::int64_t LoopStart;  // samples, -1 when the file has no loop
    std::int64_t LoopEnd;
};

struct SoundConvertOpusState {
    int OpenedFlag;
    OggOpusFile* File;
    int BlockAlign;  // channels x 2
};

// Work-buffer size of both decoders: at most this many output bytes per decode step.
constexpr std::int64_t SoundConvertOggWorkBufferSize = 4096;
// Consecutive holes in a Vorbis stream that a decode step skips before it ends the sound.
constexpr int SoundConvertVorbisHoleSkipLimit = 64;

int SoundConvertVorbis_Open(SoundConvert* convert);
int SoundConvertVorbis_Decode(SoundConvert* convert);
int SoundConvertVorbis_Seek(SoundConvert* convert, std::int64_t sample);
std::int64_t SoundConvertVorbis_TotalBytes(SoundConvert* convert);
// Both outputs (either may be null) receive the stored loop start and end; -1 when either is negative.
int SoundConvertVorbis_GetLoopArea(SoundConvert* convert, std::int64_t* loopStart, std::int64_t* loopEnd);
int SoundConvertVorbis_Close(SoundConvert* convert);

int SoundConvertOpus_Open(SoundConvert* convert);
int SoundConvertOpus_Decode(SoundConvert* convert);
int SoundConvertOpus_Seek(SoundConvert* convert, std::int64_t sample);
std::int64_t SoundConvertOpus_TotalBytes(SoundConvert* convert);
int SoundConvertOpus_Close(SoundConvert* convert);

// The loop area that a Vorbis file's two tag values give (-1 for an absent value), with the stream's total
// samples for a start without a length. A start and length whose end does not fit in 64 bits give no loop.
void SoundConvertVorbis_LoopFromTags(std::int64_t tagStart, std::int64_t tagLength, std::int64_t totalSamples,
                                     std::int64_t* loopStart, std::int64_t* loopEnd);
// The value of a loop tag: white space skipped, an optional sign, decimal digits up to the first other byte
// (none give 0); held at the ends of the 64-bit range.
std::int64_t SoundConvertVorbis_ParseTagValue(const char* text, std::size_t length);

}  // namespace RaZod
