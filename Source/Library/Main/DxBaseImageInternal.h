// What the base-image files share among themselves (and with their tests): the screen colour-code forms for a
// given screen, and the general pixel conversion on its own.
//
// Nothing outside the base-image layer calls these; they exist so that each form can be reached directly.
#pragma once

#include <cstdint>

#include "Library/Main/DxBaseImage.h"

namespace RaZod {

// The colour code for a screen drawn by the hardware (hardware 1) or by software at the given colour depth.
std::uint32_t MakeScreenColorCodeFor(int hardware, int depth, int r, int g, int b);
int SplitScreenColorCodeFor(int hardware, int depth, std::uint32_t code, int* r, int* g, int* b);

// ConvertPixelFormatBlt's pixel-by-pixel conversion alone, with the flags already normalised; 0.
int ConvertPixelFormatGeneral(void* destPixels, int destPitch, const PixelFormat& dest, const void* srcPixels,
                              int srcPitch, const PixelFormat& src, const void* alphaPixels, int alphaPitch,
                              const PixelFormat& alpha, int destX, int destY, const int* srcRect, int transFlag,
                              std::uint32_t transColor, int noColorFlag, int redToAlphaFlag);

}  // namespace RaZod
