// Sound conversion: one SoundConvert record turns a sound file (WAVE, Ogg Vorbis, Opus) into 16-bit-style PCM.
//
// A caller zeroes a SoundConvert record (or gives it static storage) and opens it over a StreamData standing on
// a file or a memory image; the stream stays the caller's and must outlive the record's open time (Close does
// not close it). After an Open that returned 0, any mix of GetFormat, GetTotalBytes, GetLoopArea, Read and Seek
// may follow, then Close; the record may then be opened again. One record is used by one thread at a time; the
// record has no lock. The decoders are tried in a fixed order (WAVE, Ogg Vorbis, Opus), each unless its bit of
// the skip mask is set. StartSoundConversionSystem and EndSoundConversionSystem are called by the library's
// start-up and shutdown.
#pragma once

#include <cstdint>

#include "Library/Main/DxFile.h"
#include "Library/Main/DxUseCLibOgg.h"
#include "Library/Main/Windows/DxSoundConvertWin.h"
#include "Platform/Win32/WinTypes.h"

namespace RaZod {

// The decoder a record uses once open.
enum SoundConvertMethod : int {
    SoundConvertMethod_Wave = 0,
    SoundConvertMethod_OggVorbis = 1,
    SoundConvertMethod_OggOpus = 2,
    SoundConvertMethod_Acm = 3,
    SoundConvertMethod_Mp3Graph = 4,
    SoundConvertMethod_MediaFoundation = 5,
};

// Bits of the skip mask: a set bit keeps that decoder from trying the stream.
constexpr int SoundConvertSkip_Wave = 0x01;
constexpr int SoundConvertSkip_OggVorbis = 0x02;
constexpr int SoundConvertSkip_OggOpus = 0x04;
constexpr int SoundConvertSkip_AcmWave = 0x08;
constexpr int SoundConvertSkip_AcmMp3 = 0x10;
constexpr int SoundConvertSkip_Mp3Graph = 0x20;
constexpr int SoundConvertSkip_MediaFoundation = 0x40;

// Seeks that land within this many bytes of the output position are dropped.
constexpr std::int64_t SoundConvertSeekTolerance = 15;

struct SoundConvertWaveState {
    float* FloatBuffer;            // IEEE float sources only
    std::int64_t FloatBufferSize;  // one second of source bytes, at most the data size
    std::int64_t LoopStart;        // samples, -1 when none
    std::int64_t LoopEnd;
    Win32::WAVEFORMATEX SourceFormat;  // the first 18 bytes of the "fmt " chunk (zeros behind a shorter one)
};

// The state of exactly one decoder, as large as the largest of them.
union SoundConvertMethodState {
    SoundConvertWaveState Wave;
    SoundConvertVorbisState Vorbis;
    SoundConvertOpusState Opus;
    SoundConvertAcmState Acm;
    SoundConvertMfState Mf;
    PCMCaptureBuffer Mp3Graph;  // the whole PCM image the graph decoded
};

struct SoundConvert {
    int InitializeFlag;  // 1 between a successful open and the close
    int EndFlag;         // 1 once the decoder reported the end; cleared by every seek that moves
    int Method;          // SoundConvertMethod
    StreamData Stream;   // the caller's stream
    std::int64_t FormatHeaderPosition;  // where the "fmt " chunk's contents lie in the stream (WAVE)
    std::int64_t FormatHeaderSize;
    std::int64_t DataPosition;  // stream offset of the first audio byte
    std::int64_t DataSize;      // source bytes for WAVE, output bytes for Ogg Vorbis and Opus
    Win32::WAVEFORMATEX OutFormat;  // always PCM once open
    SoundConvertMethodState MethodState;
    unsigned char* WorkBuffer;
    std::int64_t WorkBufferSize;
    std::int64_t ValidBytes;   // decoded bytes in the work buffer not yet handed out
    std::int64_t ReadOffset;   // offset in the work buffer of the next byte to hand out
    std::int64_t OutputPosition;           // output bytes from the start of the sound
    std::int64_t LoopStartOutputPosition;  // set by SoundConvert_SetLoopStart
    int VorbisSampleWidth;    // 1 or 2
    int VorbisDecoderOption;  // 0 for ordinary loads, 1 for the sound of movies
};

// 0, or -1 when no decoder accepts the stream, memory runs out, or the record is already open. A refused
// stream leaves the record closed, holding no memory, with the stream back at offset 0.
int SoundConvert_Open(SoundConvert* convert, const StreamData* stream, int skipMask, int vorbisSampleWidth,
                      int vorbisDecoderOption);
// -1 when the record is not open; otherwise releases the work buffer and the decoder, 0.
int SoundConvert_Close(SoundConvert* convert);
// Copies up to byteCount output bytes; the count copied. 0 when the record is not open, the end was reached
// (until a seek) or byteCount is 0.
std::int64_t SoundConvert_Read(SoundConvert* convert, void* destination, std::int64_t byteCount);
// Moves the output to a sample; a target within SoundConvertSeekTolerance bytes of the output position changes
// nothing. 0, or -1 for a closed record, a negative sample or one whose byte position does not fit in 64 bits.
int SoundConvert_Seek(SoundConvert* convert, std::int64_t sample);
int SoundConvert_SetLoopStart(SoundConvert* convert, std::int64_t sample);
int SoundConvert_GetFormat(SoundConvert* convert, Win32::WAVEFORMATEX* format);
std::int64_t SoundConvert_GetTotalBytes(SoundConvert* convert);
int SoundConvert_IsEnd(SoundConvert* convert);
// Both outputs (either may be null) are set to -1 first; WAVE and Ogg Vorbis fill them (sample indices) from
// the file and return 0; -1 when the method has no loop area or either value is negative.
int SoundConvert_GetLoopArea(SoundConvert* convert, std::int64_t* loopStart, std::int64_t* loopEnd);
// Decodes the whole sound from its start into one new block (release it with DXFREE); the byte count is what
// was decoded. 0, or -1 when the record is not open or the block cannot be allocated.
int SoundConvert_ConvertAll(SoundConvert* convert, Win32::WAVEFORMATEX* format, void** buffer,
                            std::int64_t* byteCount);

// For the decoders: sets the record's output format to PCM of these channels, rate and bits per sample; -1
// (nothing set) for zero channels or rate, or when a second of output does not fit in 32 bits.
int SoundConvert_SetPcmOutFormat(SoundConvert* convert, int channels, std::int64_t samplesPerSecond,
                                 int bitsPerSample);

// The once-flag of the conversion system: a second start, or an end without start, returns -1.
int StartSoundConversionSystem();
int EndSoundConversionSystem();

}  // namespace RaZod
