// The image codecs over outside libraries (JPEG through libjpeg, PNG through libpng, TIFF through libtiff),
// the JPEG and PNG writers, the library's Mersenne Twister state, and the two DirectShow helpers of the MP3
// conversion.
//
// The readers follow the ImageReader contract of DxBaseImage.h and sit in BuiltinImageReaders; callers reach
// them through the loading front. The writers need the file layer (any time: it loads the system table on
// first need) and a base image whose pixels ReadBaseImagePixelRGBA can read. A writer builds the new file
// under a temporary name in the same folder and moves it into place only once it is complete, so a failed
// save leaves an existing file as it was. Everything here may run on any thread; nothing keeps state between
// calls except MTState, which only SeedMersenneTwister writes.
#pragma once

#include <cstdint>

#include "Library/Main/DxBaseImage.h"
#include "Platform/Win32/media/DirectShow.h"

namespace RaZod {

// ---- readers ----

int ReadImageJPEG(StreamData* stream, BASEIMAGE* image, int formatOnly);
// The libpng reader: interlaced files and every other PNG the library's own decoder leaves.
int ReadImagePNG(StreamData* stream, BASEIMAGE* image, int formatOnly);
int ReadImageTIFF(StreamData* stream, BASEIMAGE* image, int formatOnly);

// ---- writers: the wide name, or else the narrow one (the library's narrow char-code format); 0 or -1 ----

// Baseline JPEG of the image's red, green and blue; `option` is unused.
int WriteImageJPEG(const char16_t* wideFileName, const char* narrowFileName, BASEIMAGE* image, int quality,
                   int option);
// 8-bit RGB, or RGB and alpha when the image's format has an alpha channel; compressionLevel 0..9 (zlib).
int WriteImagePNG(const char16_t* wideFileName, const char* narrowFileName, BASEIMAGE* image,
                  int compressionLevel);

// ---- random numbers ----

struct MersenneTwisterState {
    std::uint32_t state[624];
    std::uint32_t copy;
    std::uint32_t output[624];  // the tempered state words
    int index;                  // next word of `output` to hand out
    int seeded;
};
extern MersenneTwisterState MTState;

// Seeds the generator (MT19937, the 1998 reference seeding), regenerates the state and tempers the block.
void SeedMersenneTwister(std::uint32_t seed);

// ---- DirectShow helpers of the MP3 conversion ----

// The decoded PCM of one conversion: a block from the tracked allocator (null when there is none), its size,
// the bytes filled and the position the conversion has handed out so far.
struct PCMCaptureBuffer {
    void* block;
    std::uint32_t capacity;
    std::uint32_t written;
    std::uint32_t readPosition;
};

// The sample grabber's callback: appends the sample's bytes to the PCMCaptureBuffer that `user` points at,
// growing the block as needed; when the block cannot grow it is released and every later sample dropped.
// Always 0.
Win32::HRESULT AppendGrabbedSample(Win32::IMediaSample* sample, Win32::REFERENCE_TIME* startTime,
                                   Win32::REFERENCE_TIME* stopTime, Win32::BOOL typeChanged, void* user);
// The filter's first pin of the direction (0 input, 1 output), holding one reference; null when none has it.
Win32::IPin* FindFilterPinByDirection(Win32::IBaseFilter* filter, Win32::PIN_DIRECTION direction);

}  // namespace RaZod
