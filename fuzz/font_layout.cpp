// Fuzz target: texts of any content laid out, measured and drawn with Font_DrawStringCore: the built-in font
// (image glyphs through the software front end) and FNTF fonts of every image format, with and without edges and
// kerning, into a small memory image at any position, horizontally or vertically.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Library/Main/DoDada.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/RoDizOdu.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "tools/font/FontWriter.h"

using namespace RaZod;

namespace {

int g_fonts[6];

FontWriter::FntfGlyph Glyph(std::uint32_t code, int w, int h, std::uint8_t value) {
    FontWriter::FntfGlyph g;
    g.code = code;
    g.width = static_cast<std::uint16_t>(w);
    g.height = static_cast<std::uint16_t>(h);
    g.offsetX = static_cast<std::int16_t>(code % 3) - 1;
    g.offsetY = static_cast<std::int16_t>(code % 5);
    g.advance = static_cast<std::int16_t>(w + 1);
    for (int i = 0; i < w * h; ++i) g.pixels.push_back(static_cast<std::uint8_t>(value * ((i * 7 + code) % 3 != 0)));
    return g;
}

int Start() {
    ASyncLoad_Initialize(System_GetCurrentThreadId());
    GraphicsSys.SoftwareRequest = 1;
    GraphicsSys.ColorBitDepth = 32;
    if (StartGraphicsSystem() < 0) return -1;
    SetFontCacheCharCount(8);  // a small cache: long texts reuse its cells
    for (int i = 0; i < 6; ++i) {
        FontWriter::FntfSpec spec;
        spec.imageFormat = static_cast<std::uint8_t>(i % 3);
        spec.cellSize = 12;
        spec.height = 12;
        spec.extraHeight = static_cast<std::uint16_t>(i);
        const std::uint8_t ink = i % 3 == 0 ? 1 : i % 3 == 1 ? 15 : 255;
        for (std::uint32_t c : {0x41u, 0x42u, 0x56u, 0x3042u, 0x1F600u, 0x20u})
            spec.glyphs.push_back(c == 0x20 ? Glyph(c, 0, 0, 0) : Glyph(c, 3 + static_cast<int>(c % 5), 8, ink));
        spec.kerning = {{0x41, 0x56, -2}, {0x56, 0x41, -1}, {0x42, 0x42, 3}};
        const FontWriter::Bytes data = FontWriter::WriteFntf(spec);
        g_fonts[i] = CreateFontHandleFromData(nullptr, data.data(), static_cast<int>(data.size()), i / 3, -1, 0);
        if (g_fonts[i] < 0) return -1;
    }
    return 0;
}

// Header: font (0-5 data fonts, 6-7 the built-in font), flags (bit 0 draw, bit 1 vertical, bit 2 given length,
// bit 3 into the memory image), spacing, x, y, length; the rest is the text in UTF-16 (little-endian).
constexpr std::size_t HeaderSize = 6;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int started = Start();
    if (started < 0 || size < HeaderSize || size > (1u << 16)) return 0;
    const int choice = data[0] & 7, flags = data[1];
    const int handle = choice < 6 ? g_fonts[choice] : GetDefaultFontHandle();
    FontHandleRecord* font = Font_GetRecord(handle);
    if (font == nullptr) return 0;
    SetFontSpaceOfHandle(static_cast<std::int8_t>(data[2]), handle);
    const int x = static_cast<std::int8_t>(data[3]), y = static_cast<std::int8_t>(data[4]);
    std::u16string text((size - HeaderSize) / 2, u'\0');
    std::memcpy(text.data(), data + HeaderSize, text.size() * 2);
    const int length = flags & 4 ? std::min<int>(data[5], static_cast<int>(text.size())) : -1;

    static MEMIMG image{};
    if (image.pixels == nullptr && CreateMemImg(&image, 40, 30, MemImgType_X8R8G8B8) < 0) return 0;
    const int clip[4] = {2, 3, 37, 28};
    int sizeOut[2];
    Font_DrawStringCore(flags & 1, x, y, static_cast<float>(x), static_cast<float>(y), 1, 0, 1.0, 1.0, 0, 0, 0, 0,
                        text.c_str(), 0x00FFFFFF, flags & 8 ? &image : nullptr, clip, font, 0x00FF0000, length,
                        flags & 2 ? 1 : 0, sizeOut);
    if (DrawSettings.DrawingString != 0 || (DrawSettings.Bright & 0xFFFFFF) != 0xFFFFFF) __builtin_trap();
    SetFontSpaceOfHandle(0, handle);
    return 0;
}
