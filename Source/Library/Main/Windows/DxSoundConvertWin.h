// The system decoders of the sound conversion: ACM WAVE, MP3 through ACM, and the platform's media reader.
//
// Only the sound conversion (DxSoundConvert) calls the open, decode, seek, total and close functions: it hands
// a SoundConvert record whose stream stands at offset 0 to SoundConvertPlatform_Open, which tries the decoders
// in order (each unless its skip bit is set) and accepts (0: output format, data position and size, work-buffer
// size and method set) or refuses (-1: nothing left to release). SoundConvertPlatform_Start must have run (the
// conversion system's start does it) for the ACM decoders to accept anything; SoundConvertPlatform_End undoes it.
// ParseMpegAudioFrameHeader is open to anyone.
#pragma once

#include <cstdint>

#include "Platform/Win32/AudioCompression.h"
#include "Platform/Win32/WinTypes.h"

namespace RaZod {

struct SoundConvert;

struct SoundConvertAcmState {
    Win32::WAVEFORMATEX* SourceFormat;  // allocated at its full size
    Win32::HACMSTREAM MainStream;
    Win32::HACMSTREAM PreStream;     // decodes toward the loop start; its output is dropped
    unsigned char* SourceImage;      // the whole compressed data
    std::int64_t SourceSize;
    std::int64_t MainOffset;         // source bytes the main stream has converted
    std::int64_t TotalSamples;       // counted for MP3, -1 for ACM WAVE
    std::int64_t PreOffset;
    std::int64_t PrePosition;        // output bytes the pre-decode stream has produced
    unsigned char* PreBuffer;        // work-buffer size
};

class SoundConvertMFByteStream;
struct SoundConvertMfObjects;

struct SoundConvertMfState {
    SoundConvertMfObjects* Objects;  // reader, media types and byte stream
    std::int64_t Duration;           // 100-ns units
    std::int64_t SampleBufferCapacity;
    unsigned char* SampleBuffer;
    std::int64_t SampleReadOffset;
    std::int64_t SampleBytes;
};

// An MPEG audio frame header, as read from its four bytes.
struct MpegAudioFrameHeader {
    int Version;      // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    int Layer;        // 1 Layer III, 2 Layer II, 3 Layer I
    int Bitrate;      // kbit/s
    int SampleRate;
    int Padding;
    int Channels;
    int SamplesPerFrame;
    int FrameLength;  // bytes, header included
};

// 0, -2 without the sync bits, -1 for a reserved or invalid field (free-format frames, bitrate index 0, are
// refused too: their length cannot be known from the header).
int ParseMpegAudioFrameHeader(const unsigned char* bytes, MpegAudioFrameHeader* header);

// Source bytes one ACM conversion takes at most (more when one source block is larger).
constexpr std::int64_t SoundConvertAcmPieceBytes = 2048;
// The pre-decode stream stops this many output bytes before the loop start.
constexpr std::int64_t SoundConvertAcmPreDecodeMargin = 10240;

int SoundConvertPlatform_Open(SoundConvert* convert, int skipMask);
int SoundConvertPlatform_Decode(SoundConvert* convert);
int SoundConvertPlatform_Seek(SoundConvert* convert, std::int64_t sample);
std::int64_t SoundConvertPlatform_TotalBytes(SoundConvert* convert);
int SoundConvertPlatform_Close(SoundConvert* convert);

// Loads "msacm32.dll" and looks its eight functions up; -1 (nothing held) when any is missing.
int SoundConvertPlatform_Start();
int SoundConvertPlatform_End();

int SoundConvertAcm_OpenWave(SoundConvert* convert);
int SoundConvertAcm_OpenMp3(SoundConvert* convert);
int SoundConvertAcm_Decode(SoundConvert* convert);
int SoundConvertAcm_Seek(SoundConvert* convert, std::int64_t sample);
std::int64_t SoundConvertAcm_TotalBytes(SoundConvert* convert);
int SoundConvertAcm_Close(SoundConvert* convert);

int SoundConvertMf_Open(SoundConvert* convert);
int SoundConvertMf_Decode(SoundConvert* convert);
int SoundConvertMf_Seek(SoundConvert* convert, std::int64_t sample);
std::int64_t SoundConvertMf_TotalBytes(SoundConvert* convert);
int SoundConvertMf_Close(SoundConvert* convert);

}  // namespace RaZod
