// gdi32 StretchDIBits: the DIB decoded through a 24-bit section, sampled to the destination size and drawn.
#include "Platform/Win32/gdi/Gdi32Stretch.h"
#include "Platform/Win32/gdi/Gdi32Window.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Platform/Win32/kernel/Modules.h"

namespace Win32 {

namespace {

// One axis of the mapping: destination index -> source index (or -1 outside the source).
struct Axis {
    long long Low;   // first source index of the rectangle
    long long Count;
    bool Flip;       // the destination runs against the source
    long long Source(long long dest, long long destCount) const {
        const long long k = dest * Count / destCount;
        return Flip ? Low + Count - 1 - k : Low + k;
    }
};

Axis MakeAxis(long long origin, long long size, bool destNegative) {
    Axis a;
    a.Count = size < 0 ? -size : size;
    a.Low = size < 0 ? origin + size + 1 : origin;
    a.Flip = (size < 0) != destNegative;
    return a;
}

}  // namespace

int StretchDIBits(HDC dc, int destX, int destY, int destWidth, int destHeight, int srcX, int srcY, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
    if (bits == nullptr || info == nullptr || rop != SRCCOPY || destWidth == 0 || destHeight == 0 || srcWidth == 0 ||
        srcHeight == 0)
        return 0;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) return 0;
    if (HWND window = Sdl::WindowOfDc(dc)) {
        // A window's context draws on screen (no mirroring there).
        return Sdl::CanvasDrawDib(window, destX, destY, destWidth, destHeight, srcX, srcY, srcWidth, srcHeight, bits,
                                  info)
                   ? destHeight
                   : 0;
    }
    const long long dibWidth = h.biWidth, dibHeight = h.biHeight < 0 ? -static_cast<long long>(h.biHeight) : h.biHeight;
    const long long outWidth = destWidth < 0 ? -static_cast<long long>(destWidth) : destWidth;
    const long long outHeight = destHeight < 0 ? -static_cast<long long>(destHeight) : destHeight;
    if (outWidth > 0x10000 || outHeight > 0x10000) return 0;

    // The whole DIB as top-down 24-bit rows.
    BITMAPINFO plain{};
    plain.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    plain.bmiHeader.biWidth = h.biWidth;
    plain.bmiHeader.biHeight = -static_cast<LONG>(dibHeight);
    plain.bmiHeader.biPlanes = 1;
    plain.bmiHeader.biBitCount = 24;
    plain.bmiHeader.biCompression = BI_RGB;
    HDC work = CreateCompatibleDC(nullptr);
    void* decodedBits = nullptr;
    HBITMAP decoded = work != nullptr ? CreateDIBSection(work, &plain, DIB_RGB_COLORS, &decodedBits, nullptr, 0) : nullptr;
    bool drawn = false;
    if (decoded != nullptr) {
        HGDIOBJ old = SelectObject(work, decoded);
        drawn = SetDIBitsToDevice(work, 0, 0, static_cast<DWORD>(dibWidth), static_cast<DWORD>(dibHeight), 0, 0, 0,
                                  static_cast<UINT>(dibHeight), bits, info, usage) != 0;
        SelectObject(work, old);
    }
    if (work != nullptr) DeleteDC(work);
    if (!drawn) {
        if (decoded != nullptr) DeleteObject(decoded);
        return 0;
    }
    const std::size_t decodedStride = (static_cast<std::size_t>(dibWidth) * 3 + 3) / 4 * 4;
    const auto* source = static_cast<const std::uint8_t*>(decodedBits);

    // Source rows count from the bottom; the destination's negative sizes extend left and up.
    const Axis ax = MakeAxis(srcX, srcWidth, destWidth < 0);
    const Axis ay = MakeAxis(srcY, srcHeight, destHeight < 0);
    const long long left = destWidth < 0 ? static_cast<long long>(destX) + destWidth + 1 : destX;
    const long long top = destHeight < 0 ? static_cast<long long>(destY) + destHeight + 1 : destY;

    // Each destination row is drawn as runs of pixels whose source lies inside the DIB.
    std::vector<std::uint8_t> row(static_cast<std::size_t>((outWidth * 3 + 3) / 4 * 4));
    BITMAPINFO line = plain;
    line.bmiHeader.biHeight = -1;
    for (long long dy = 0; dy < outHeight; ++dy) {
        // Destination row 0 is the top of the rectangle, which shows the top of the source rectangle.
        const long long sourceFromBottom = ay.Source(outHeight - 1 - dy, outHeight);
        const long long sourceRow = dibHeight - 1 - sourceFromBottom;
        if (sourceFromBottom < 0 || sourceFromBottom >= dibHeight) continue;
        long long runStart = -1;
        for (long long dx = 0; dx <= outWidth; ++dx) {
            const long long sx = dx < outWidth ? ax.Source(dx, outWidth) : -1;
            const bool inside = sx >= 0 && sx < dibWidth;
            if (inside) {
                if (runStart < 0) runStart = dx;
                std::memcpy(row.data() + (dx - runStart) * 3,
                            source + decodedStride * static_cast<std::size_t>(sourceRow) + static_cast<std::size_t>(sx) * 3, 3);
                continue;
            }
            if (runStart >= 0) {
                line.bmiHeader.biWidth = static_cast<LONG>(dx - runStart);
                SetDIBitsToDevice(dc, static_cast<int>(left + runStart), static_cast<int>(top + dy),
                                  static_cast<DWORD>(dx - runStart), 1, 0, 0, 0, 1, row.data(), &line, DIB_RGB_COLORS);
                runStart = -1;
            }
        }
    }
    DeleteObject(decoded);
    return static_cast<int>(outHeight);
}

static ModuleExports s_gdi32Stretch{"gdi32.dll", {WIN32_EXPORT(StretchDIBits)}};

}  // namespace Win32
