// Ogg Vorbis and Ogg Opus decoding for the sound conversion (vorbisfile, opusfile), and the Ogg Theora movie
// decoder with its decode thread (libogg, libtheora).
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

#include "Library/Main/DxFile.h"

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

// ---- Ogg Theora movies ----
//
// Movie_Theora_Open reads the whole stream once to index it (pages, key frames, the packet of every frame),
// then starts a decode thread that keeps up to `slotCount` decoded pictures ahead of the current frame. All
// other calls belong to the one thread that opened the decoder: it moves the current frame (AdvanceFrames,
// SeekFrame, SeekTime) and takes the picture of the current frame (DecodeToSurface, GetRgbImage), waiting for
// the decode thread only when that picture is not decoded yet. After a damaged part of the stream the thread
// reports the end and the last picture taken stays. Close stops the thread and frees everything; the stream
// stays the caller's.

struct BASEIMAGE;
struct TheoraDecoder;

struct TheoraMovieInfo {
    double FramesPerSecond;
    int TotalFrames;
    int Width;   // the picture size
    int Height;
};

// The decoder, or null (no "OggS", no Theora stream, fewer than three headers, a frame rate of 0, no frame,
// a picture too large, or memory).
TheoraDecoder* Movie_Theora_Open(const StreamDataFunctions* functions, StreamValue stream, int slotCount,
                                 int surfaceOption, int planeGraphOption, int asyncContext);
int Movie_Theora_Close(TheoraDecoder* decoder);
int Movie_Theora_GetInfo(TheoraDecoder* decoder, TheoraMovieInfo* info);
int Movie_Theora_GetCurrentFrame(TheoraDecoder* decoder);
// Moves the current frame n frames on (n <= 0: nothing), wrapping once past the last frame.
int Movie_Theora_AdvanceFrames(TheoraDecoder* decoder, int n);
int Movie_Theora_SeekFrame(TheoraDecoder* decoder, int frame);
int Movie_Theora_SeekTime(TheoraDecoder* decoder, std::int64_t microseconds);
// Makes the wanted outputs show the current frame: 1 when something was converted, 0 when there was nothing
// to do or no picture (the stream ended or is damaged).
int Movie_Theora_DecodeToSurface(TheoraDecoder* decoder, int wantRgb, int wantPlanes, int wantSurface,
                                 int asyncContext);
// The X8R8G8B8 image of the current frame (coded size), converted first when it is not up to date.
BASEIMAGE* Movie_Theora_GetRgbImage(TheoraDecoder* decoder);
int Movie_Theora_GetYGraph(TheoraDecoder* decoder);
int Movie_Theora_GetUvGraph(TheoraDecoder* decoder);
// No back end offers a YUV device surface here: always null.
void* Movie_Theora_GetYuvSurface(TheoraDecoder* decoder);
int Movie_Theora_SetSurfaceLost(TheoraDecoder* decoder);

// One decoded picture: a luma plane and an interleaved chroma plane (U in even bytes, V in odd bytes).
struct TheoraPlanes {
    const std::uint8_t* Y;
    int YWidth, YHeight, YStride;
    const std::uint8_t* UV;
    int UVWidth, UVHeight, UVStride;  // UVWidth: chroma samples per row
};
// BT.601 limited range into the X8R8G8B8 image (as much as fits): 4:2:0 by 2 x 2 blocks over the image
// layer's fixed-point tables, other layouts pixel by pixel in floating point. 0, or -1 for missing planes.
int Movie_Theora_ConvertToXrgb(const TheoraPlanes& planes, BASEIMAGE* out);
// Theora and Media Foundation pictures are studio range (as Movie_Theora_ConvertToXrgb reads them), while the YUV
// filter that turns plane graphs into colour reads full-range samples. Their plane graphs therefore get the planes
// spread through these 256-byte tables (luma 16..235 onto 0..255, chroma 16..240 onto 0..255 around 128), so a
// movie shows the same colours converted by the filter as converted to XRGB.
const std::uint8_t* Movie_Theora_FullRangeLuma();
const std::uint8_t* Movie_Theora_FullRangeChroma();

// The plane graphs of the movie decoders: a graph of `channels` 8-bit channels (32-bit colour, no alpha),
// registered so that `graph` reads -1 once the graph layer deletes it; nothing when `graph` is not -1. 0 or -1.
int Movie_MakePlaneGraph(int& graph, int channels, int width, int height, int asyncContext);
// Transfers a plane of 1 or 2 bytes per pixel into its graph.
void Movie_TransferPlane(int graph, int channels, int width, int height, int pitch, std::uint8_t* pixels,
                         int asyncContext);

struct MoviePlaneSpread;  // Windows/Movie/DxMovieWin.h
// Transfers studio-range Y and interleaved UV planes into their plane graphs, spread to full range through
// `spread`'s buffers (grown as needed). 0, or -1 when a buffer cannot be had (nothing transferred).
int Movie_TransferStudioPlanes(MoviePlaneSpread* spread, int yGraph, int uvGraph, const std::uint8_t* y, int yWidth,
                               int yHeight, int yPitch, const std::uint8_t* uv, int uvWidth, int uvHeight, int uvPitch,
                               int asyncContext);
void Movie_FreePlaneSpread(MoviePlaneSpread* spread);

// Test seam: the slot buffer allocation of the decode thread (null: the library allocator). A hook that
// returns null stands for an allocation that failed.
using TheoraSlotAllocFunction = void* (*)(void* block, std::size_t bytes);
void Movie_Theora_SetSlotAllocFunction(TheoraSlotAllocFunction function);

}  // namespace RaZod
