// Colour helpers that both hardware back ends share.
#pragma once

#include <cstdint>

namespace RaZod {

// The colour with the same hue and saturation at full brightness: black and every grey give white; otherwise the
// largest channel becomes 255, the smallest 255 - S with S = (max - min) x 255 / max, and each channel between
// them keeps its place: 255 - S x (255 - (c - min) x 255 / (max - min)) / 255 (integer steps, inputs clamped to
// 0..255). Fills the maximum-brightness volume textures.
void Graphics_D3D11_ColorToMaxBrightness(int red, int green, int blue, std::uint8_t* outRed, std::uint8_t* outGreen,
                                         std::uint8_t* outBlue);

}  // namespace RaZod
