// Fuzz target: a font file of any content registered as a private font, made into a system font, measured, its
// kerning pairs and a few glyphs read (plain, above U+FFFF, with a variation selector) and a string sized.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Library/Main/DoDada.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxHandle.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/DoDadaWin.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "Platform/Win32/kernel/SystemInfo.h"
#include "Platform/Win32/kernel/TextUtf.h"

using namespace RaZod;

namespace {

int Start() {
    setenv("RAZOD_FONTS", "none", 1);  // only the input's face
    ASyncLoad_Initialize(System_GetCurrentThreadId());
    GraphicsSys.SoftwareRequest = 1;
    GraphicsSys.ColorBitDepth = 32;
    return StartGraphicsSystem();  // starts the font manager (its default font is the built-in one)
}

const int Types[] = {0, 1, 2, 3, 18, 19, 34, 35, 50, 51};

// Header: type index (byte 0 mod 10), size (byte 1: 1 to 64), italic and thickness (byte 2); then the file.
constexpr std::size_t HeaderSize = 3;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int started = Start();
    static const std::string path = "/tmp/razod_fuzz_font_file_" + std::to_string(getpid());
    if (started < 0 || size < HeaderSize || size > (1u << 20)) return 0;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    const bool written = std::fwrite(data + HeaderSize, 1, size - HeaderSize, file) == size - HeaderSize;
    if (std::fclose(file) != 0 || !written) return 0;
    const std::u16string widePath = Win32::Utf8ToUtf16(path.c_str());
    if (Win32::AddFontResourceExW(widePath.c_str(), Win32::FR_PRIVATE, nullptr) == 0) return 0;

    char16_t names[4 * 64] = {};
    if (Font_EnumerateFamiliesByName(names, 4, nullptr, -1) > 0) {
        const int type = Types[data[0] % 10];
        const int fontSize = data[1] % 64 + 1;
        SetFontCacheCharCount(16);
        const int handle = CreateFontHandleWithParams(nullptr, names, fontSize, (data[2] & 7) + 2, type, 0, 1,
                                                      data[2] >> 7, -1, 0);
        if (FontHandleRecord* r = Font_GetRecord(handle)) {
            for (std::uint32_t code : {0x41u, 0x20u, 0x3042u, 0x20B9Fu, 0x67u})
                Font_LookupGlyph(r, code, 0, nullptr, nullptr, nullptr, 0);
            Font_LookupGlyph(r, 0x845B, 0xE0100, nullptr, nullptr, nullptr, 0);
            Font_CacheStringGlyphs(r, u"AVTa\U00020B9F\u845B\U000E0100", -1, nullptr, nullptr, nullptr);
        }
        if (handle >= 0) Handle_Delete(handle, 0, 0);
    }
    Win32::RemoveFontResourceExW(widePath.c_str(), Win32::FR_PRIVATE, nullptr);
    std::remove(path.c_str());
    return 0;
}
