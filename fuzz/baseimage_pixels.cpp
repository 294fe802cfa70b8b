// Fuzz target: DXT block data as a reader hands it over (decoded, then worked on in place), and pixel data of any
// standard layout converted to every other.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/VeVovori.h"

using namespace RaZod;

namespace {

// Header: mode, then for DXT: compression, width, height, mip count, cube flag; for conversion: source layout,
// destination layout, width, height, transparent flag. The rest is pixel data.
constexpr std::size_t HeaderSize = 6;

// Only the value modulo 12 picks the layout. Higher bits pick variants: for which = 19 (19 % 12 =
// 7, bit 16 set) the 8-bit palette layout gets 1, and for which = 23 (23 % 12 = 11) the default
// case passes 1 + (23 >> 4) % 2 = 2.
void Layout(int which, PixelFormat* f) {
    switch (which % 12) {
        case 0: SetPixelFormatARGB8(f); break;
        case 1: SetPixelFormatXRGB8(f); break;
        case 2: SetPixelFormatRGB8(f); break;
        case 3: SetPixelFormatBGR8(f); break;
        case 4: SetPixelFormatR5G6B5(f); break;
        case 5: SetPixelFormatX1R5G5B5(f); break;
        case 6: SetupPixelFormat(f, 16, 0xF00, 0xF0, 0xF, 0xF000, 0, 0, 0); break;
        case 7: SetPixelFormatPal8(f, which & 16 ? 1 : 0); break;
        case 8: SetupPixelFormat(f, 0, 0, 0, 0, 0, 4, 32, 1); break;
        case 9: SetupPixelFormat(f, 0, 0, 0, 0, 0, 2, 16, 1); break;
        case 10: SetupPixelFormat(f, 0, 0, 0, 0, 0, 3, 16, 0); break;
        default: SetupPixelFormat(f, 0, 0, 0, 0, 0, 1 + (which >> 4) % 2, 8, 0); break;
    }
}

// The whole block is zeroed first, so input shorter than the block leaves a zero tail, and longer
// input is cut off at the block's end.
void FillFrom(void* dest, std::size_t bytes, const std::uint8_t* data, std::size_t size) {
    std::memset(dest, 0, bytes);
    std::memcpy(dest, data, size < bytes ? size : bytes);
}

// Header bytes map to compression 1 to 7, width and height 1 to 40, mip count 0 to 7, and a cube
// flag of 6 or 0.
void FuzzDxt(const std::uint8_t* h, const std::uint8_t* data, std::size_t size) {
    BASEIMAGE img{};
    SetPixelFormatARGB8(&img.format);
    img.format.compression = static_cast<std::uint8_t>(1 + h[1] % 7);
    img.width = 1 + h[2] % 40;
    img.height = 1 + h[3] % 40;
    img.mipCount = h[4] % 8;
    img.cubeFlag = h[5] & 1 ? 6 : 0;
    // This is the size of one face; a size of zero or less means no block is allocated, and
    // nothing further runs.
    const int faceBytes = GetBaseImageDataSize(&img);
    if (faceBytes <= 0) return;
    // A cube image holds six faces back to back, so the block is six times the face size.
    const std::size_t bytes = static_cast<std::size_t>(faceBytes) * (img.cubeFlag ? 6 : 1);
    img.pixels = DXALLOC(bytes);
    if (img.pixels == nullptr) return;
    FillFrom(img.pixels, bytes, data, size);
    int r, g, b, a;
    // The in-place operations run only when reading the bottom-right pixel succeeds, which returns
    // 0.
    if (ReadBaseImagePixelRGBA(&img, img.width - 1, img.height - 1, &r, &g, &b, &a) == 0) {
        PremultiplyBaseImageAlpha(&img);
        FlipBaseImageY(&img);
        MirrorBaseImageX(&img);
        DrawCircleOnBaseImage(&img, img.width / 2, img.height / 2, img.width, 1, 2, 3, 4, h[5] & 2);
        BASEIMAGE small{};
        // The half-size target gets one extra pixel in each direction. The source width and height
        // are rounded down to even: a width of 7 gives 6 source columns, and the target is 4 wide.
        if (AllocBaseImageWithFormat(img.width / 2 + 1, img.height / 2 + 1, &img.format, &small) == 0) {
            BltHalfScaled(&img.format, small.pixels, small.pitch, img.pixels, img.pitch, 0, 0, 0, 0, img.width & ~1,
                          img.height & ~1);
            ReleaseBaseImage(&small);
        }
    }
    ReleaseBaseImage(&img);
}

// The source is 1 to 33 pixels wide and 1 to 9 high. The destination is two columns and one row
// larger.
void FuzzConvert(const std::uint8_t* h, const std::uint8_t* data, std::size_t size) {
    BASEIMAGE src{}, dst{};
    Layout(h[1], &src.format);
    Layout(h[2], &dst.format);
    const int w = 1 + h[3] % 33, hh = 1 + h[4] % 9;
    if (AllocBaseImageWithFormat(w, hh, &src.format, &src) != 0) return;
    if (AllocBaseImageWithFormat(w + 2, hh + 1, &dst.format, &dst) != 0) {
        ReleaseBaseImage(&src);
        return;
    }
    // Only the source's pitch × height bytes are filled from the input; the destination is zeroed
    // separately.
    FillFrom(src.pixels, static_cast<std::size_t>(src.pitch) * hh, data, size);
    std::memset(dst.pixels, 0, static_cast<std::size_t>(dst.pitch) * (hh + 1));
    // With one byte per pixel and at least 1024 input bytes, the palette is taken from the input's
    // first 1024 bytes. Otherwise it stays as Layout set it.
    if (size >= 1024 && src.format.bytesPerPixel == 1) std::memcpy(src.format.palette, data, 1024);
    const int rect[4] = {0, 0, w, hh};
    ConvertPixelFormatBlt(dst.pixels, dst.pitch, &dst.format, src.pixels, src.pitch, &src.format, nullptr, 0, nullptr,
                          h[5] & 2 ? 2 : 0, 1, rect, 0, h[5] & 1, 0xFF00FF, 0, (h[5] >> 2) & 1, (h[5] >> 3) & 1, 0,
                          (h[5] >> 4) & 1);
    BltBaseImageRect(-1, -1, w, hh, 1, 0, &src, &dst);
    ReleaseBaseImage(&src);
    ReleaseBaseImage(&dst);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The static means initialization runs once per process, before the first input.
    static const int started = BaseImage_Initialize();
    (void)started;
    // Inputs without the full six-byte header are ignored.
    if (size < HeaderSize) return 0;
    // Bit 0 of byte 0 chooses the path. The header pointer is the input's start, so h[1] to h[5]
    // are input bytes 1 to 5.
    if (data[0] & 1)
        FuzzConvert(data, data + HeaderSize, size - HeaderSize);
    else
        FuzzDxt(data, data + HeaderSize, size - HeaderSize);
    return 0;
}
