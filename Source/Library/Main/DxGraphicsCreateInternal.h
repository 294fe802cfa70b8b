// Shared between graph creation and graph transfers: the stored load source of a graph and the steps that
// the creation routines and the restore after a device loss both use.
#pragma once

#include <cstddef>

#include "Library/Main/DxGraphics.h"

namespace RaZod {

// What a graph was loaded from, in one block from the tracked allocator (a file name or the images in memory
// follow the record). Shared by the pieces of a divided graph and by derived graphs: reference-counted.
struct GraphLoadSource {
    enum Kinds { FromFile = 1, FromMemory = 2, FromImages = 3 };
    int RefCount;
    int Kind;
    char16_t* FileName;  // full path
    const void* Memory;
    std::size_t MemorySize;
    const void* AlphaMemory;  // null for none
    std::size_t AlphaMemorySize;
    BASEIMAGE Image;  // FromImages: copies that own their pixels
    BASEIMAGE AlphaImage;
    int HasAlphaImage;
    ImageLoadSettings Settings;
    int MirrorX;
    int NoSeparateAlpha;
    int TransferTransColor;
};

// Decodes a file or memory source again; 0 with *hasAlpha set, or -1.
int DecodeGraphLoadSource(const GraphLoadSource* source, BASEIMAGE* image, BASEIMAGE* alpha, int* hasAlpha);
int FillGraphColorInContext(int handle, int red, int green, int blue, int alpha, int asyncContext);

}  // namespace RaZod
