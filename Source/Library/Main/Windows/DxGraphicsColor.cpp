// The maximum-brightness colour rule that the Direct3D 9 and 11 volume textures are filled with.
#include "Library/Main/Windows/DxGraphicsColor.h"

#include <algorithm>

namespace RaZod {

// Example: (200, 100, 50) gives high 200, low 50 and S = 150 x 255 / 200 = 191. Red becomes 255,
// green 255 - 191 x 170 / 255 = 128 and blue 255 - 191 = 64.
void Graphics_D3D11_ColorToMaxBrightness(int red, int green, int blue, std::uint8_t* outRed, std::uint8_t* outGreen,
                                         std::uint8_t* outBlue) {
    const int c[3] = {std::clamp(red, 0, 255), std::clamp(green, 0, 255), std::clamp(blue, 0, 255)};
    const int high = std::max({c[0], c[1], c[2]}), low = std::min({c[0], c[1], c[2]});
    int out[3] = {255, 255, 255};
    // Equal channels (black or any grey) would divide by zero below, so they keep the white
    // default.
    if (high != low) {
        const int s = (high - low) * 255 / high;
        for (int i = 0; i < 3; ++i) out[i] = 255 - s * (255 - (c[i] - low) * 255 / (high - low)) / 255;
    }
    *outRed = static_cast<std::uint8_t>(out[0]);
    *outGreen = static_cast<std::uint8_t>(out[1]);
    *outBlue = static_cast<std::uint8_t>(out[2]);
}

}  // namespace RaZod
