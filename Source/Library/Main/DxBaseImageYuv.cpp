// YUV video frames: the six converters to 32-bit pixels and the six splitters into a Y and a UV plane.
#include <cstring>

#include "Library/Main/DxBaseImage.h"

namespace RaZod {

namespace {

using u8 = std::uint8_t;

// Full-range BT.601 in 15-bit fixed point; writes blue, green, red, 255.
inline void PutPixel(u8* d, int y, int u, int v) {
    // Y is scaled by 32768 and the chroma is centred on zero, so each coefficient is its factor
    // times 32768. For example, 58064 / 32768 ≈ 1.772 and 45940 / 32768 ≈ 1.402. For y 128, u 128,
    // v 255, red is 4194304 + 45940 * 127 = 10028684, green is 4194304 - 23396 * 127 = 1223012 and
    // blue is 4194304.
    const int yy = y * 32768, cu = u - 128, cv = v - 128;
    const int sums[3] = {yy + 58064 * cu, yy - 11272 * cu - 23396 * cv, yy + 45940 * cv};
    for (int i = 0; i < 3; ++i) {
        const int s = sums[i];
        // Sums above 8355840 (255 * 32768) clamp to 255, and the rest shift back down. In the
        // example, red clamps to 255, green gives 1223012 >> 15 = 37 and blue gives 128.
        d[i] = static_cast<u8>(s < 0 ? 0 : s > 8355840 ? 255 : s >> 15);
    }
    d[3] = 255;
}

// Rows are addressed through the image's pitch, so padded destination rows work. The ptrdiff_t
// cast keeps y * pitch from overflowing int on tall images.
u8* DestRow(BASEIMAGE* dest, int y) {
    return static_cast<u8*>(dest->pixels) + static_cast<std::ptrdiff_t>(y) * dest->pitch;
}

// The packed layouts: byte positions of Y0, U, Y1 and V inside each 4-byte group.
struct PackedOrder {
    int y0, u, y1, v;
};

// The source is tightly packed at 2 bytes per pixel (row stride 2 * width). Each 4-byte group
// gives two horizontally adjacent pixels that share one U and one V. The destination needs 4 bytes
// per pixel. With an odd width the last column is never written: width 5 gives 2 groups and 4
// pixels.
int PackedToXRGB32(const void* frame, int width, int height, BASEIMAGE* dest, PackedOrder o) {
    const auto* src = static_cast<const u8*>(frame);
    for (int y = 0; y < height; ++y) {
        const u8* s = src + static_cast<std::ptrdiff_t>(y) * 2 * width;
        u8* d = DestRow(dest, y);
        for (int i = 0; i < width / 2; ++i, s += 4, d += 8) {
            PutPixel(d, s[o.y0], s[o.u], s[o.v]);
            PutPixel(d + 4, s[o.y1], s[o.u], s[o.v]);
        }
    }
    return 0;
}

// The Y plane and the UV plane both use a stride of width bytes and keep every source row. Each
// pair's U and V go side by side at the pair's two positions, so the chroma is not subsampled
// vertically.
int PackedToPlanes(const void* frame, int width, int height, void* yPlane, void* uvPlane, PackedOrder o) {
    const auto* src = static_cast<const u8*>(frame);
    for (int y = 0; y < height; ++y) {
        const u8* s = src + static_cast<std::ptrdiff_t>(y) * 2 * width;
        u8* yd = static_cast<u8*>(yPlane) + static_cast<std::ptrdiff_t>(y) * width;
        u8* uvd = static_cast<u8*>(uvPlane) + static_cast<std::ptrdiff_t>(y) * width;
        for (int i = 0; i < width / 2; ++i, s += 4) {
            yd[2 * i] = s[o.y0];
            yd[2 * i + 1] = s[o.y1];
            uvd[2 * i] = s[o.u];
            uvd[2 * i + 1] = s[o.v];
        }
    }
    return 0;
}

constexpr PackedOrder OrderYUY2{0, 1, 2, 3};
// UYVY stores U Y0 V Y1 and YVYU stores Y0 V Y1 U, so these offsets point each field at its byte.
constexpr PackedOrder OrderUYVY{1, 0, 3, 2};
constexpr PackedOrder OrderYVYU{0, 3, 2, 1};

// Y copied two rows at a time, (width / 2) pairs of bytes a row.
void CopyYRowPairs(const u8* src, int width, int height, u8* yd) {
    // The row length is rounded down to even, and only whole row pairs are copied. With height 5,
    // rows 0 to 3 are copied and row 4 is not.
    const std::size_t n = static_cast<std::size_t>(width / 2) * 2;
    for (int j = 0; j < height / 2; ++j) {
        for (int k = 0; k < 2; ++k) {
            const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(2 * j + k) * width;
            std::memcpy(yd + row, src + row, n);
        }
    }
}

}  // namespace

// The chroma plane follows the width * height Y bytes, with width / 2 bytes per row and one row
// per Y row. Each U,V pair serves 4 horizontal pixels. Columns past the last multiple of 4 are not
// written.
int YuvNV11ToXRGB32(const void* frame, int width, int height, BASEIMAGE* dest) {
    const auto* src = static_cast<const u8*>(frame);
    const u8* chroma = src + static_cast<std::ptrdiff_t>(width) * height;
    for (int y = 0; y < height; ++y) {
        const u8* ys = src + static_cast<std::ptrdiff_t>(y) * width;
        const u8* uv = chroma + static_cast<std::ptrdiff_t>(y) * (width / 2);
        u8* d = DestRow(dest, y);
        for (int g = 0; g < width / 4; ++g)
            for (int k = 0; k < 4; ++k) PutPixel(d + (4 * g + k) * 4, ys[4 * g + k], uv[2 * g], uv[2 * g + 1]);
    }
    return 0;
}

// Each chroma row holds width bytes of interleaved U,V and serves two Y rows, so every pair
// colours a 2x2 block. With an odd height the last row is not written.
int YuvNV12ToXRGB32(const void* frame, int width, int height, BASEIMAGE* dest) {
    const auto* src = static_cast<const u8*>(frame);
    const u8* chroma = src + static_cast<std::ptrdiff_t>(width) * height;
    for (int j = 0; j < height / 2; ++j) {
        const u8* uv = chroma + static_cast<std::ptrdiff_t>(j) * width;
        for (int k = 0; k < 2; ++k) {
            const int y = 2 * j + k;
            const u8* ys = src + static_cast<std::ptrdiff_t>(y) * width;
            u8* d = DestRow(dest, y);
            for (int i = 0; i < width / 2; ++i) {
                PutPixel(d + 8 * i, ys[2 * i], uv[2 * i], uv[2 * i + 1]);
                PutPixel(d + 8 * i + 4, ys[2 * i + 1], uv[2 * i], uv[2 * i + 1]);
            }
        }
    }
    return 0;
}

// The V plane comes first after Y and the U plane follows it at an offset of width * height / 4.
// Both planes use a stride of width / 2 and have one row per two Y rows.
int YuvYV12ToXRGB32(const void* frame, int width, int height, BASEIMAGE* dest) {
    const auto* src = static_cast<const u8*>(frame);
    const u8* vPlane = src + static_cast<std::ptrdiff_t>(width) * height;
    const u8* uPlane = vPlane + static_cast<std::ptrdiff_t>(width) * height / 4;
    for (int j = 0; j < height / 2; ++j) {
        const u8* vs = vPlane + static_cast<std::ptrdiff_t>(j) * (width / 2);
        const u8* us = uPlane + static_cast<std::ptrdiff_t>(j) * (width / 2);
        for (int k = 0; k < 2; ++k) {
            const int y = 2 * j + k;
            const u8* ys = src + static_cast<std::ptrdiff_t>(y) * width;
            u8* d = DestRow(dest, y);
            for (int i = 0; i < width / 2; ++i) {
                PutPixel(d + 8 * i, ys[2 * i], us[i], vs[i]);
                PutPixel(d + 8 * i + 4, ys[2 * i + 1], us[i], vs[i]);
            }
        }
    }
    return 0;
}

int YuvYUY2ToXRGB32(const void* frame, int width, int height, BASEIMAGE* dest) {
    return PackedToXRGB32(frame, width, height, dest, OrderYUY2);
}

int YuvUYVYToXRGB32(const void* frame, int width, int height, BASEIMAGE* dest) {
    return PackedToXRGB32(frame, width, height, dest, OrderUYVY);
}

int YuvYVYUToXRGB32(const void* frame, int width, int height, BASEIMAGE* dest) {
    return PackedToXRGB32(frame, width, height, dest, OrderYVYU);
}

// The source chroma already has the output layout, so both planes are straight row copies. Y rows
// copy only the width rounded down to a multiple of 4, matching what the converter reads.
int YuvNV11ToPlanes(const void* frame, int width, int height, void* yPlane, void* uvPlane) {
    const auto* src = static_cast<const u8*>(frame);
    const u8* chroma = src + static_cast<std::ptrdiff_t>(width) * height;
    auto* yd = static_cast<u8*>(yPlane);
    auto* uvd = static_cast<u8*>(uvPlane);
    const std::size_t yBytes = static_cast<std::size_t>(width / 4) * 4;
    const std::size_t uvBytes = static_cast<std::size_t>(width / 2);
    for (int y = 0; y < height; ++y) {
        std::memcpy(yd + static_cast<std::ptrdiff_t>(y) * width, src + static_cast<std::ptrdiff_t>(y) * width, yBytes);
        std::memcpy(uvd + static_cast<std::ptrdiff_t>(y) * (width / 2), chroma + static_cast<std::ptrdiff_t>(y) * (width / 2), uvBytes);
    }
    return 0;
}

// The UV plane takes the source's height / 2 interleaved chroma rows unchanged, each width bytes
// long.
int YuvNV12ToPlanes(const void* frame, int width, int height, void* yPlane, void* uvPlane) {
    const auto* src = static_cast<const u8*>(frame);
    const u8* chroma = src + static_cast<std::ptrdiff_t>(width) * height;
    CopyYRowPairs(src, width, height, static_cast<u8*>(yPlane));
    auto* uvd = static_cast<u8*>(uvPlane);
    for (int j = 0; j < height / 2; ++j)
        std::memcpy(uvd + static_cast<std::ptrdiff_t>(j) * width, chroma + static_cast<std::ptrdiff_t>(j) * width,
                    static_cast<std::size_t>(width));
    return 0;
}

// The separate U and V planes are interleaved into the same layout NV12 splitting produces: U at
// even bytes and V at odd bytes, with height / 2 rows of width bytes.
int YuvYV12ToPlanes(const void* frame, int width, int height, void* yPlane, void* uvPlane) {
    const auto* src = static_cast<const u8*>(frame);
    const u8* vPlane = src + static_cast<std::ptrdiff_t>(width) * height;
    const u8* uPlane = vPlane + static_cast<std::ptrdiff_t>(width) * height / 4;
    CopyYRowPairs(src, width, height, static_cast<u8*>(yPlane));
    auto* uvd = static_cast<u8*>(uvPlane);
    for (int j = 0; j < height / 2; ++j) {
        u8* row = uvd + static_cast<std::ptrdiff_t>(j) * width;
        const u8* us = uPlane + static_cast<std::ptrdiff_t>(j) * (width / 2);
        const u8* vs = vPlane + static_cast<std::ptrdiff_t>(j) * (width / 2);
        for (int i = 0; i < width / 2; ++i) {
            row[2 * i] = us[i];
            row[2 * i + 1] = vs[i];
        }
    }
    return 0;
}

int YuvYUY2ToPlanes(const void* frame, int width, int height, void* yPlane, void* uvPlane) {
    return PackedToPlanes(frame, width, height, yPlane, uvPlane, OrderYUY2);
}

int YuvUYVYToPlanes(const void* frame, int width, int height, void* yPlane, void* uvPlane) {
    return PackedToPlanes(frame, width, height, yPlane, uvPlane, OrderUYVY);
}

int YuvYVYUToPlanes(const void* frame, int width, int height, void* yPlane, void* uvPlane) {
    return PackedToPlanes(frame, width, height, yPlane, uvPlane, OrderYVYU);
}

}  // namespace RaZod
