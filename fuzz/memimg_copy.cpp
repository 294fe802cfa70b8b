// Fuzz target: decoded image pixels of any content copied into memory images of every kind, whole (the
// run-length and premultiplied caches are written) and in part, with views over the result.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Library/Main/RoDizOdu.h"

using namespace RaZod;

namespace {

// Header: source layout, target pixel type, target flags (alpha, palette, draw buffers, transparency), width,
// height, transparent colour byte, partial-copy x and y. The rest is pixel data.
constexpr std::size_t HeaderSize = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < HeaderSize) return 0;
    const std::uint8_t* h = data;
    data += HeaderSize;
    size -= HeaderSize;

    BASEIMAGE source{};
    switch (h[0] % 4) {
        case 0: SetPixelFormatARGB8(&source.format); break;
        case 1: SetPixelFormatXRGB8(&source.format); break;
        case 2: SetPixelFormatR5G6B5(&source.format); break;
        default: SetPixelFormatPal8(&source.format, 0); break;
    }
    source.width = 1 + h[3] % 80;
    source.height = 1 + h[4] % 20;
    source.pitch = source.width * source.format.bytesPerPixel;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(source.pitch) * source.height);
    std::memcpy(pixels.data(), data, size < pixels.size() ? size : pixels.size());
    source.pixels = pixels.data();

    MEMIMG image{};
    const int type = h[1] % 4;
    const std::uint32_t trans = h[5] * 0x010101u;
    if (SetupMemImg(&image, source.width, source.height, -1, trans, type, h[2] & 2, h[2] & 1, h[2] & 4, nullptr) != 0)
        return 0;
    CopyBaseImageToMemImg(&source, nullptr, &image, 0, 0, source.width, source.height, 0, 0, h[2] & 8);
    const int x = h[6] % source.width, y = h[7] % source.height;
    CopyBaseImageToMemImg(&source, nullptr, &image, 0, 0, source.width - x, source.height - y, x, y, 0);

    MEMIMG view{};
    MakeMemImgSubImage(&view, &image, x, y, source.width - x, source.height - y);
    const Win32::RECT fill{x - 3, y - 3, x + 5, y + 5};
    FillMemImgRect(&view, &fill, 0x12345678);
    CopyMemImgRect(&image, &view, nullptr, 0, 0);
    ReleaseMemImg(&image);
    ReleaseMemImg(&view);
    return 0;
}
