// Fuzz target: image files of any content loaded as mask images, then combined into the mask screen at a
// position and in a mode taken from a header of the input, and drawn through.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "Library/Main/DxBaseImageLoadInternal.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxMask.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "fuzz/OwnFolder.h"

using namespace RaZod;

namespace {

int Start() {
    BaseImage_Initialize();
    ASyncLoad_Initialize(System_GetCurrentThreadId());
    GraphicsSys.SoftwareRequest = 1;
    GraphicsSys.ColorBitDepth = 32;
    if (StartGraphicsSystem() < 0) return -1;
    return SetupMaskScreen();
}

// Header: x, y (signed bytes, scaled), combine mode; the rest is the image file.
constexpr std::size_t HeaderSize = 3;

}  // namespace

FUZZ_TARGET_IN_OWN_FOLDER("mask_load")

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int started = Start();
    if (started < 0 || size < HeaderSize) return 0;
    ImageDecodeByteLimit = 16u << 20;
    std::FILE* f = std::fopen("fuzz_mask_input", "wb");
    if (f == nullptr) return 0;
    std::fwrite(data + HeaderSize, 1, size - HeaderSize, f);
    std::fclose(f);
    const int handle = LoadMaskImageWithParams(u"fuzz_mask_input", 0);
    if (handle > 0) {
        const int x = static_cast<std::int8_t>(data[0]) * 8, y = static_cast<std::int8_t>(data[1]) * 8;
        DrawMaskImage(x, y, handle, data[2] % 4);
        const Win32::RECT box{x, y, x + 64, y + 64};
        BeginMaskedDrawing(box);
        if (GraphicsSys.DrawImage != nullptr) FillMemImgRect(GraphicsSys.DrawImage, &box, 0x123456);
        EndMaskedDrawing(box);
    }
    DeleteAllMaskHandles();
    return 0;
}
