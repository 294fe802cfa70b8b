// gdi32 bitmap stand-ins: memory device contexts, DIB sections of 8 to 32 bits and an in-process DIB rasteriser.
#include "Platform/Win32/gdi/Gdi32Dib.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "Platform/Win32/gdi/Gdi32Font.h"
#include "Platform/Win32/gdi/Gdi32Window.h"
#include "Platform/Win32/kernel/Modules.h"

namespace Win32 {

// TopDown is 1 when the header's height was negative. Stride is the byte length of one row padded
// to 4 bytes. Bits comes from calloc and is freed in DeleteObject.
struct BitmapRecord {
    int Width;
    int Height;
    int TopDown;
    std::size_t Stride;
    std::uint8_t* Bits;
    int BitCount = 24;              // 8, 16, 24 or 32
    std::uint32_t Masks[3] = {};    // red, green, blue of 16- and 32-bit sections
    RGBQUAD Colors[256] = {};       // the colour table of an 8-bit section
};

namespace {

// A memory device context; handed out as an HDC but only ever looked up in the set below.
struct MemoryDc {
    // Set to the stock bitmap at creation; SelectObject stores only the stock bitmap or a
    // registered section here.
    BitmapRecord* Selected;
};

// What a new context holds before a bitmap is selected, as the 1 x 1 stock bitmap on Windows.
BitmapRecord s_stockBitmap{1, 1, 1, 4, nullptr};

// A cap of 1 GiB on a section's pixel memory and on a decoded DIB.
constexpr std::size_t MaxSectionBytes = std::size_t{1} << 30;

// Handles are raw record addresses. They are only trusted once found in these sets, and the sets
// are read and changed under Lock.
struct GdiState {
    std::mutex Lock;
    std::set<MemoryDc*> Contexts;
    std::set<BitmapRecord*> Bitmaps;
};

// Allocated and never destroyed, so contexts and bitmaps can still be looked up while statics are
// torn down at exit.
GdiState& G() {
    static GdiState* state = new GdiState;
    return *state;
}

// Call with Lock held. The handle is compared against the set before being used, so a stale or
// foreign handle gives null.
MemoryDc* FindDc(HDC dc) {
    auto* m = reinterpret_cast<MemoryDc*>(dc);
    return G().Contexts.count(m) ? m : nullptr;
}

std::uint32_t Mask(const BITMAPINFO* info, int index) {
    std::uint32_t v;
    // BI_BITFIELDS keeps each mask in a colour-table entry; memcpy reads the entry's 4 bytes as
    // one 32-bit value.
    std::memcpy(&v, &info->bmiColors[index], 4);
    return v;
}

// One mask's shift and maximum, so that a field scales to 0..255.
struct Field {
    int Shift = 0;
    std::uint32_t Max = 0;
};

// Finds the lowest set bit and the field's value range. Mask 0x3E0 gives Shift 5 and Max 0x1F
// (31).
Field FieldOf(std::uint32_t mask) {
    Field f;
    if (mask == 0) return f;
    while (((mask >> f.Shift) & 1u) == 0) ++f.Shift;
    f.Max = mask >> f.Shift;
    return f;
}

inline std::uint8_t Scale(std::uint32_t pixel, std::uint32_t mask, const Field& f) {
    if (f.Max == 0) return 0;
    // Widens to 64 bits so that 255 times a large field cannot overflow. With Max 31, a field of
    // 16 gives 16 * 255 / 31 = 131.
    return static_cast<std::uint8_t>(static_cast<std::uint64_t>((pixel & mask) >> f.Shift) * 255u / f.Max);
}

// The DIB as top-down 24-bit rows (B, G, R), or false when it is of a kind a screen context refuses.
bool DecodeDib(const void* bitsIn, const BITMAPINFO* info, UINT usage, int width, int height, bool bottomUp,
               std::vector<std::uint8_t>* out) {
    const BITMAPINFOHEADER& h = info->bmiHeader;
    const auto* bits = static_cast<const std::uint8_t*>(bitsIn);
    const int bitCount = h.biBitCount;
    const std::size_t w = static_cast<std::size_t>(width);
    // The buffer is sized and zeroed before any refusal, so it is always width * height * 3 bytes.
    out->assign(w * 3 * static_cast<std::size_t>(height), 0);
    // Palette-index colour tables (DIB_PAL_COLORS) are not decoded.
    if (usage != DIB_RGB_COLORS) return false;
    const bool paletted = bitCount == 1 || bitCount == 4 || bitCount == 8;

    // Index images, run-length coded or not, go through one index plane.
    if (h.biCompression == BI_RLE8 || h.biCompression == BI_RLE4 || (h.biCompression == BI_RGB && paletted)) {
        // Rows the run-length codes never reach keep index 0 and so take colour-table entry 0.
        std::vector<std::uint8_t> index(w * static_cast<std::size_t>(height), 0);
        if (h.biCompression == BI_RLE8 || h.biCompression == BI_RLE4) {
            if ((h.biCompression == BI_RLE8 && bitCount != 8) || (h.biCompression == BI_RLE4 && bitCount != 4))
                return false;
            // The compressed data's length comes only from biSizeImage, so a zero size cannot be
            // read.
            if (h.biSizeImage == 0) return false;
            ExpandDibRunLengths(bits, h.biSizeImage, h.biCompression == BI_RLE4, width, height, bottomUp,
                                index.data(), static_cast<std::ptrdiff_t>(w));
        } else {
            // Rows are padded to whole 32-bit words. A 10-pixel row at 4 bits is 40 bits, and (40
            // + 31) / 32 * 4 gives 8 bytes.
            const std::size_t stride = (w * static_cast<std::size_t>(bitCount) + 31) / 32 * 4;
            for (int y = 0; y < height; ++y) {
                // Bottom-up DIBs are read from their last stored row, so the index plane is always
                // top-down.
                const std::uint8_t* row = bits + stride * static_cast<std::size_t>(bottomUp ? height - 1 - y : y);
                std::uint8_t* dst = index.data() + w * static_cast<std::size_t>(y);
                for (std::size_t x = 0; x < w; ++x) {
                    // At 4 bits the high nibble is the left pixel; at 1 bit the most significant
                    // bit is.
                    if (bitCount == 8)
                        dst[x] = row[x];
                    else if (bitCount == 4)
                        dst[x] = static_cast<std::uint8_t>((row[x / 2] >> ((x & 1) ? 0 : 4)) & 0xF);
                    else
                        dst[x] = static_cast<std::uint8_t>((row[x / 8] >> (7 - (x & 7))) & 1);
                }
            }
        }
        // Indices past the colour table take the table's first entry.
        std::size_t colors = h.biClrUsed != 0 ? h.biClrUsed : std::size_t{1} << bitCount;
        // bmiColors has room for 256 entries, so a larger biClrUsed is capped.
        if (colors > 256) colors = 256;
        for (std::size_t i = 0; i < index.size(); ++i) {
            const RGBQUAD& c = info->bmiColors[index[i] < colors ? index[i] : 0];
            (*out)[i * 3 + 0] = c.rgbBlue;
            (*out)[i * 3 + 1] = c.rgbGreen;
            (*out)[i * 3 + 2] = c.rgbRed;
        }
        return true;
    }

    std::uint32_t masks[3];
    // BI_RGB at 16 bits defaults to 5-5-5 masks, and at 24 or 32 bits to 8-8-8. Other pairings,
    // such as BI_BITFIELDS at 24 bits or a compression a screen context refuses, fail.
    if (h.biCompression == BI_BITFIELDS && (bitCount == 16 || bitCount == 32)) {
        masks[0] = Mask(info, 0);
        masks[1] = Mask(info, 1);
        masks[2] = Mask(info, 2);
    } else if (h.biCompression == BI_RGB && bitCount == 16) {
        masks[0] = 0x7C00;
        masks[1] = 0x3E0;
        masks[2] = 0x1F;
    } else if (h.biCompression == BI_RGB && (bitCount == 24 || bitCount == 32)) {
        masks[0] = 0xFF0000;
        masks[1] = 0xFF00;
        masks[2] = 0xFF;
    } else {
        return false;
    }
    const Field r = FieldOf(masks[0]), g = FieldOf(masks[1]), b = FieldOf(masks[2]);
    const std::size_t bytes = static_cast<std::size_t>(bitCount) / 8;
    // A 3-pixel row at 24 bits is 9 bytes, padded to 12.
    const std::size_t stride = (w * bytes + 3) / 4 * 4;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = bits + stride * static_cast<std::size_t>(bottomUp ? height - 1 - y : y);
        std::uint8_t* dst = out->data() + w * 3 * static_cast<std::size_t>(y);
        for (std::size_t x = 0; x < w; ++x, row += bytes, dst += 3) {
            std::uint32_t p = row[0];
            // Pixel bytes are assembled little-endian, the first byte lowest.
            for (std::size_t k = 1; k < bytes; ++k) p |= static_cast<std::uint32_t>(row[k]) << (8 * k);
            dst[0] = Scale(p, masks[2], b);
            dst[1] = Scale(p, masks[1], g);
            dst[2] = Scale(p, masks[0], r);
        }
    }
    return true;
}

// One field of 0..255 scaled into its mask.
std::uint32_t Pack(std::uint8_t value, std::uint32_t mask) {
    // Rounds to the nearest step. For mask 0x1F, 255 gives (255 * 31 + 127) / 255 = 31, and 128
    // gives 4095 / 255 = 16.
    const Field f = FieldOf(mask);
    return f.Max == 0 ? 0 : static_cast<std::uint32_t>((value * static_cast<std::uint64_t>(f.Max) + 127) / 255) << f.Shift;
}

// Writes one B, G, R colour into pixel x of a section row, in the section's own format.
void StorePixel(const BitmapRecord& target, std::uint8_t* row, long long x, const std::uint8_t* bgr) {
    switch (target.BitCount) {
    case 24:
        // The decoded source is already B, G, R, the 24-bit section order.
        std::memcpy(row + x * 3, bgr, 3);
        return;
    case 8: {
        // The nearest entry of the colour table.
        int best = 0;
        // -1 means no entry has been measured yet. The strict comparison keeps the lowest index
        // among equally near entries.
        long best2 = -1;
        for (int i = 0; i < 256; ++i) {
            const RGBQUAD& c = target.Colors[i];
            const long db = c.rgbBlue - bgr[0], dg = c.rgbGreen - bgr[1], dr = c.rgbRed - bgr[2];
            const long d2 = db * db + dg * dg + dr * dr;
            if (best2 < 0 || d2 < best2) {
                best = i;
                best2 = d2;
            }
        }
        row[x] = static_cast<std::uint8_t>(best);
        return;
    }
    default: {
        // The default case covers 16- and 32-bit sections, packing through their masks and writing
        // the value little-endian.
        const std::uint32_t v = Pack(bgr[2], target.Masks[0]) | Pack(bgr[1], target.Masks[1]) | Pack(bgr[0], target.Masks[2]);
        const int bytes = target.BitCount / 8;
        for (int k = 0; k < bytes; ++k) row[x * bytes + k] = static_cast<std::uint8_t>(v >> (8 * k));
    }
    }
}

}  // namespace

bool ExpandDibRunLengths(const std::uint8_t* data, std::size_t bytes, int rle4, int width, int height,
                         int bottomUp, std::uint8_t* out, std::ptrdiff_t pitch) {
    // x and line are 64-bit so that repeated deltas cannot overflow while they run past the image.
    long long x = 0, line = 0;
    std::size_t pos = 0;
    auto put = [&](std::uint8_t value) {
        // Pixels outside width x height are dropped, but x still advances, so later pixels of the
        // row keep their places.
        if (out != nullptr && x < width && line < height) {
            const long long row = bottomUp ? height - 1 - line : line;
            out[row * pitch + x] = value;
        }
        ++x;
    };
    // Every code is two bytes. A trailing odd byte is ignored, and the walk stops once every row
    // is passed.
    while (pos + 2 <= bytes && line < height) {
        const std::uint8_t count = data[pos], value = data[pos + 1];
        pos += 2;
        if (count > 0) {
            // A run never reaches past the row: stop counting once it leaves the image.
            for (int i = 0; i < count && x < width; ++i)
                put(rle4 ? static_cast<std::uint8_t>((i & 1) ? value & 0xF : value >> 4) : value);
            // In RLE4 the run alternates the high and low nibble of its value, high first.
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++line;
        } else if (value == 1) {  // end of bitmap
            return true;
        } else if (value == 2) {  // delta
            // A delta needs two more bytes, right and down, and fails when they are missing.
            if (pos + 2 > bytes) return false;
            x += data[pos];
            line += data[pos + 1];
            pos += 2;
        } else {  // literal run of `value` pixels, padded to an even number of bytes
            // A literal of n pixels takes n bytes in RLE8 and (n + 1) / 2 in RLE4, then pads to an
            // even byte count: 5 RLE4 pixels take 3 bytes, padded to 4.
            const std::size_t literalBytes = rle4 ? (value + 1u) / 2u : value;
            for (int i = 0; i < value; ++i) {
                const std::size_t at = pos + (rle4 ? static_cast<std::size_t>(i) / 2 : static_cast<std::size_t>(i));
                // Any literal byte past the end fails the whole expansion.
                if (at >= bytes) return false;
                put(rle4 ? static_cast<std::uint8_t>((i & 1) ? data[at] & 0xF : data[at] >> 4) : data[at]);
            }
            pos += (literalBytes + 1) / 2 * 2;
        }
    }
    // Past the last row, or the data ended right after filling it (a writer may leave out the final codes).
    return line >= height || (line == height - 1 && x >= width);
}

// The argument is ignored. Each context starts with the stock bitmap selected and is registered so
// FindDc can validate it.
HDC CreateCompatibleDC(HDC) {
    auto* dc = new MemoryDc{&s_stockBitmap};
    std::lock_guard<std::mutex> guard(G().Lock);
    G().Contexts.insert(dc);
    return reinterpret_cast<HDC>(dc);
}

BOOL DeleteDC(HDC dc) {
    MemoryDc* m = nullptr;
    {
        // A unique lock, so it can be released before passing an unknown handle to ReleaseDC.
        std::unique_lock<std::mutex> guard(G().Lock);
        m = FindDc(dc);
        if (m == nullptr) {
            // A display context of CreateDCW.
            guard.unlock();
            return ReleaseDC(nullptr, dc) ? TRUE : FALSE;
        }
        // Erased under the lock, so no lookup finds the context once deletion has begun.
        G().Contexts.erase(m);
    }
    // The record's address is the handle: it is freed only once the fonts have forgotten that handle, so that a
    // context made meanwhile at the same address keeps its font state.
    Gdi32Font_ForgetContext(dc);
    delete m;
    return TRUE;
}

bool Gdi32Dib_IsContext(HDC dc) {
    std::lock_guard<std::mutex> guard(G().Lock);
    return FindDc(dc) != nullptr;
}

// Copies the record's fields under the lock. The rows stay valid while the bitmap stays selected,
// because DeleteObject refuses a selected bitmap.
bool Gdi32Dib_SelectedBitmap(HDC dc, DibView* view) {
    std::lock_guard<std::mutex> guard(G().Lock);
    MemoryDc* m = FindDc(dc);
    if (m == nullptr || m->Selected == nullptr || m->Selected == &s_stockBitmap) return false;
    const BitmapRecord& b = *m->Selected;
    *view = DibView{b.Bits, b.Width, b.Height, b.TopDown, b.BitCount, b.Stride, b.Colors};
    return true;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
    // Cleared first, so every failure leaves *bits null.
    if (bits != nullptr) *bits = nullptr;
    if (info == nullptr || section != nullptr || usage != DIB_RGB_COLORS) return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    const int bitCount = h.biBitCount;
    const bool plain = h.biCompression == BI_RGB && (bitCount == 8 || bitCount == 16 || bitCount == 24 || bitCount == 32);
    const bool fields = h.biCompression == BI_BITFIELDS && (bitCount == 16 || bitCount == 32);
    // INT32_MIN is refused because negating it would overflow.
    if (!(plain || fields) || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) return nullptr;
    const int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    // A 10-pixel row at 24 bits is 240 bits, and (240 + 31) / 32 * 4 gives 32 bytes.
    const std::size_t stride = (static_cast<std::size_t>(h.biWidth) * static_cast<std::size_t>(bitCount) + 31) / 32 * 4;
    if (stride * static_cast<std::size_t>(height) > MaxSectionBytes) return nullptr;
    // calloc leaves every row cleared.
    auto* pixels = static_cast<std::uint8_t*>(std::calloc(stride * static_cast<std::size_t>(height), 1));
    if (pixels == nullptr) return nullptr;
    auto* bitmap = new BitmapRecord{h.biWidth, height, h.biHeight < 0 ? 1 : 0, stride, pixels};
    bitmap->BitCount = bitCount;
    if (fields) {
        for (int i = 0; i < 3; ++i) bitmap->Masks[i] = Mask(info, i);
    } else if (bitCount == 16) {
        bitmap->Masks[0] = 0x7C00;
        bitmap->Masks[1] = 0x3E0;
        bitmap->Masks[2] = 0x1F;
    } else if (bitCount == 32) {
        bitmap->Masks[0] = 0xFF0000;
        bitmap->Masks[1] = 0xFF00;
        bitmap->Masks[2] = 0xFF;
    } else if (bitCount == 8) {
        // biClrUsed of 0, or of 256 or more, copies the full 256 entries; otherwise only the used
        // ones are copied and the rest stay zero.
        std::size_t colors = h.biClrUsed != 0 && h.biClrUsed < 256 ? h.biClrUsed : 256;
        std::memcpy(bitmap->Colors, info->bmiColors, colors * sizeof(RGBQUAD));
    }
    {
        std::lock_guard<std::mutex> guard(G().Lock);
        // Registered only once fully built, so no lookup sees a half-made record.
        G().Bitmaps.insert(bitmap);
    }
    if (bits != nullptr) *bits = pixels;
    return bitmap;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    // Fonts are kept by the font stand-ins (which take their own lock, never inside this one).
    if (Gdi32Font_IsFont(object)) return Gdi32Dib_IsContext(dc) ? Gdi32Font_Select(dc, object) : nullptr;
    std::unique_lock<std::mutex> guard(G().Lock);
    MemoryDc* m = FindDc(dc);
    if (m == nullptr) {
        // A window's context takes the stock brushes.
        guard.unlock();
        return Sdl::SelectWindowDcBrush(dc, object);
    }
    auto* bitmap = static_cast<BitmapRecord*>(object);
    // Only the stock bitmap or a registered section is accepted. Anything else answers null and
    // leaves the selection unchanged.
    if (m == nullptr || (bitmap != &s_stockBitmap && !G().Bitmaps.count(bitmap))) return nullptr;
    BitmapRecord* previous = m->Selected;
    m->Selected = bitmap;
    return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
    // Fonts are tried first, then brushes, then sections. The stock bitmap is never in Bitmaps, so
    // deleting it fails.
    if (Gdi32Font_IsFont(object)) return Gdi32Font_Delete(object);
    if (Sdl::DeleteSolidBrush(object)) return TRUE;
    std::lock_guard<std::mutex> guard(G().Lock);
    auto* bitmap = static_cast<BitmapRecord*>(object);
    if (!G().Bitmaps.count(bitmap)) return FALSE;
    // A bitmap still selected into a context cannot be deleted, as on Windows.
    for (MemoryDc* dc : G().Contexts)
        if (dc->Selected == bitmap) return FALSE;
    G().Bitmaps.erase(bitmap);
    // Bits came from calloc, so it is freed with free.
    std::free(bitmap->Bits);
    delete bitmap;
    return TRUE;
}

int GetObjectA(HGDIOBJ object, int size, void* out) {
    if (Gdi32Font_IsFont(object)) return Gdi32Font_GetObjectA(object, size, out);
    std::lock_guard<std::mutex> guard(G().Lock);
    auto* bitmap = static_cast<BitmapRecord*>(object);
    if (bitmap != &s_stockBitmap && !G().Bitmaps.count(bitmap)) return 0;
    // A null out answers the size of a BITMAP whatever size is.
    if (out == nullptr) return static_cast<int>(sizeof(BITMAP));
    if (size <= 0) return 0;
    // The stock bitmap reports 1 bit per pixel and null bits.
    BITMAP record{0, bitmap->Width, bitmap->Height, static_cast<LONG>(bitmap->Stride), 1,
                  static_cast<WORD>(bitmap == &s_stockBitmap ? 1 : bitmap->BitCount), bitmap->Bits};
    // A short buffer receives only the first size bytes of the record, and that count is answered.
    const std::size_t bytes = static_cast<std::size_t>(size) < sizeof record ? static_cast<std::size_t>(size) : sizeof record;
    std::memcpy(out, &record, bytes);
    return static_cast<int>(bytes);
}

int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int srcX, int srcY, UINT startScan,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
    // Only whole-image calls starting at scan 0 are served.
    if (bits == nullptr || info == nullptr || startScan != 0) return 0;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN || h.biPlanes > 1) return 0;
    const int dibWidth = h.biWidth;
    const int dibHeight = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    const bool bottomUp = h.biHeight > 0;
    // Capped on the 24-bit decoded size, computed in 64 bits so the product cannot wrap.
    if (static_cast<unsigned long long>(dibWidth) * 3 * static_cast<unsigned>(dibHeight) > MaxSectionBytes)
        return 0;
    // lines must cover every row of the DIB.
    if (lines < static_cast<UINT>(dibHeight)) return 0;

    BitmapRecord* target = nullptr;
    bool memory;
    {
        // Only the selected record's address is read under the lock; the lock is dropped before
        // decoding.
        std::lock_guard<std::mutex> guard(G().Lock);
        MemoryDc* m = FindDc(dc);
        memory = m != nullptr;
        if (memory) target = m->Selected;
    }
    if (!memory) {
        // A window's context draws on screen.
        HWND window = Sdl::WindowOfDc(dc);
        if (window == nullptr) return 0;
        // For a window's context the drawing is left to the SDL canvas, which answers the DIB's
        // height on success.
        return Sdl::CanvasDrawDib(window, x, y, static_cast<int>(width), static_cast<int>(height), srcX, srcY,
                                  static_cast<int>(width), static_cast<int>(height), bits, info)
                   ? dibHeight
                   : 0;
    }
    std::vector<std::uint8_t> rgb;
    // Decoding comes first, so a DIB of a refused kind fails even when nothing is drawn.
    if (!DecodeDib(bits, info, usage, dibWidth, dibHeight, bottomUp, &rgb)) return 0;
    // The stock bitmap has no rows: the call succeeds without drawing.
    if (target == nullptr || target->Bits == nullptr) return dibHeight;

    // The source rectangle's origin is the DIB's lower-left corner.
    const long long srcTop = static_cast<long long>(dibHeight) - srcY - static_cast<long long>(height);
    // With dibHeight 100, srcY 10 and height 20, srcTop is 70, so top-down rows 70 to 89 are
    // drawn. That is the band 10 to 29 rows above the bottom edge.
    for (long long row = 0; row < static_cast<long long>(height); ++row) {
        const long long sy = srcTop + row, dy = y + row;
        if (sy < 0 || sy >= dibHeight || dy < 0 || dy >= target->Height) continue;
        // A bottom-up section keeps its top row last in memory.
        const long long memoryRow = target->TopDown ? dy : target->Height - 1 - dy;
        std::uint8_t* dst = target->Bits + target->Stride * static_cast<std::size_t>(memoryRow);
        for (long long col = 0; col < static_cast<long long>(width); ++col) {
            const long long sx = srcX + col, dx = x + col;
            if (sx < 0 || sx >= dibWidth || dx < 0 || dx >= target->Width) continue;
            // The decoded buffer is top-down with 3 bytes per pixel and no row padding.
            StorePixel(*target, dst, dx, rgb.data() + (sy * dibWidth + sx) * 3);
        }
    }
    return dibHeight;
}

// Lists these seven functions as gdi32.dll exports.
static ModuleExports s_gdi32Dib{"gdi32.dll",
                                {WIN32_EXPORT(CreateCompatibleDC), WIN32_EXPORT(DeleteDC),
                                 WIN32_EXPORT(CreateDIBSection), WIN32_EXPORT(SelectObject),
                                 WIN32_EXPORT(DeleteObject), WIN32_EXPORT(SetDIBitsToDevice),
                                 WIN32_EXPORT(GetObjectA)}};

}  // namespace Win32
