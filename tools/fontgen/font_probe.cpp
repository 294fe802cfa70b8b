// font_probe FACE SIZE TYPE TEXT: the face the font layer chooses, its metrics and the cached glyphs as text.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Library/Main/DoDada.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "Platform/Win32/gdi/Gdi32Font.h"
#include "Platform/Win32/kernel/TextUtf.h"

namespace {

// One cached glyph, a character per pixel: '#' full ink, digits and '+' for levels, '.' none.
void PrintGlyph(const RaZod::FontHandleRecord* r, const RaZod::GlyphCacheEntry* e) {
    const int c = r->Metrics.CellSize;
    std::printf("  offset %d,%d  advance %d  size %dx%d\n", e->OffsetX, e->OffsetY, e->Advance, e->Width,
                e->Height);
    // With a texture cache, or without pixels in memory, only the metrics line is printed.
    if (r->TextureCache || r->MemPixels == nullptr) return;
    for (int y = 0; y < e->Height && y < c; ++y) {
        std::string line = "  ";
        // Cached glyphs sit one cell tall each, so entry row e->Row starts at pixel row Row *
        // CellSize. Rows and columns are clipped to the cell.
        const std::uint8_t* row = r->MemPixels + static_cast<std::ptrdiff_t>(e->Row * c + y) * r->MemPitch;
        for (int x = 0; x < e->Width && x < c; ++x) {
            if (r->MemBitsPerPixel == 1) {
                // One bit per pixel, with the leftmost pixel in the top bit of each byte.
                line += ((row[x / 8] >> (7 - x % 8)) & 1) ? '#' : '.';
            } else {
                const int v = row[x];  // level - 1 of 17 levels
                // Levels map to '.' for 0, an apostrophe for 1-4, ':' for 5-9, '+' for 10-14 and
                // '#' for 15 and up.
                line += v == 0 ? '.' : v >= 15 ? '#' : v >= 10 ? '+' : v >= 5 ? ':' : '\'';
            }
        }
        std::printf("%s\n", line.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: font_probe FACE SIZE TYPE TEXT\n");
        return 2;
    }
    const std::u16string face = Win32::Utf8ToUtf16(argv[1]);
    // atoi gives 0 for text that is not a number.
    const int size = std::atoi(argv[2]), type = std::atoi(argv[3]);
    const std::u16string text = Win32::Utf8ToUtf16(argv[4]);

    // Async loading is set up with the current thread, and the software and 32-bit request is
    // made, before the graphics system starts. Teardown at the end runs in the reverse order.
    RaZod::ASyncLoad_Initialize(RaZod::System_GetCurrentThreadId());
    RaZod::GraphicsSys.SoftwareRequest = 1;
    RaZod::GraphicsSys.ColorBitDepth = 32;
    if (RaZod::StartGraphicsSystem() != 0) {
        std::fprintf(stderr, "font_probe: the graphics system did not start\n");
        return 1;
    }
    int status = 0;
    const int handle =
        RaZod::CreateFontHandleWithParams(nullptr, face.c_str(), size, -1, type, 0, -1, 0, -1, 0);
    RaZod::FontHandleRecord* r = RaZod::Font_GetRecord(handle);
    // When there is no record for the handle, status becomes 1, but the graphics system is still
    // shut down below.
    if (r == nullptr) {
        std::fprintf(stderr, "font_probe: no font for \"%s\"\n", argv[1]);
        status = 1;
    } else {
        // The family of the face the system chose, asked of the font object itself.
        char16_t family[64] = {};
        if (Win32::HDC dc = Win32::CreateCompatibleDC(nullptr)) {
            // The font object is selected into a memory DC only to read its face name. The
            // previous object is put back before the DC is deleted.
            Win32::HGDIOBJ previous = Win32::SelectObject(dc, r->PlatformData.FontObject);
            Win32::GetTextFaceW(dc, 64, family);
            if (previous != nullptr) Win32::SelectObject(dc, previous);
            Win32::DeleteDC(dc);
        }
        std::printf("face: %s (asked \"%s\", recorded \"%s\")\n", Win32::Utf16ToUtf8(family).c_str(), argv[1],
                    Win32::Utf16ToUtf8(r->FaceNameW).c_str());
        std::printf("type %d  size %d  height %d  extra height %d  ascent %d  cell %d  kerning pairs %u%s\n", r->Type,
                    r->Metrics.Size, r->Metrics.Height, r->Metrics.ExtraHeight, r->Metrics.Ascent,
                    r->Metrics.CellSize, r->Metrics.KerningCount, r->PlatformData.TextOutMode ? "  (TextOut)" : "");
        const std::vector<std::uint32_t> codes = [&] {
            std::vector<std::uint32_t> out;
            for (std::size_t i = 0; i < text.size(); ++i) {
                std::uint32_t c = text[i];
                // A high surrogate is joined with the next unit: D842 DF9F gives 0x10000 + (0x42
                // << 10) + 0x39F = 0x20B9F. A high surrogate at the very end passes through alone.
                if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00u);
                out.push_back(c);
            }
            return out;
        }();
        // Each code prints its U+ line first, then either the glyph's metrics and pixels or a
        // no-glyph note.
        for (std::uint32_t code : codes) {
            std::printf("U+%04X\n", code);
            if (const RaZod::GlyphCacheEntry* e = RaZod::Font_LookupGlyph(r, code, 0, nullptr, nullptr, nullptr, 0))
                PrintGlyph(r, e);
            else
                std::printf("  (no glyph)\n");
        }
    }
    // Reached on both paths, so the graphics system and async loading are shut down even when no
    // font was found.
    RaZod::ShutDownGraphicsSystem();
    RaZod::ASyncLoad_Terminate();
    return status;
}
