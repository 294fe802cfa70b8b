// Fuzz target: file bytes of any content loaded through the graphic cache and the divided loader under a few
// names, with counts and modes from a header of the input, reloaded in place or anew, then cleared.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Library/Main/DxBaseImageLoadInternal.h"
#include "Library/Main/DxChar.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "fuzz/OwnFolder.h"
#include "game/screen/GraphicCache.h"
#include "game/shell/ShellGlobals.h"

namespace {

int Start() {
    RaZod::BaseImage_Initialize();
    RaZod::ASyncLoad_Initialize(RaZod::System_GetCurrentThreadId());
    RaZod::GraphicsSys.SoftwareRequest = 1;
    RaZod::GraphicsSys.ColorBitDepth = 32;
    RaZod::SetNarrowCharCodeFormat(RaZod::DX_CHARCODEFORMAT_UTF8);
    Game::DataFolder = "./";
    Game::SceneMode = 1;
    return RaZod::StartGraphicsSystem();
}

// Header: name choice and test-play bit, columns, rows, mode and reload mode; the rest is the file.
constexpr std::size_t HeaderSize = 4;
const char* const Names[] = {"fuzz_graphic.bmp", "fuzz_graphic.AVI", "./fuzz_graphic.bmp", "missing.png"};

}  // namespace

FUZZ_TARGET_IN_OWN_FOLDER("graphic_cache")

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int started = Start();
    if (started < 0 || size < HeaderSize) return 0;
    RaZod::ImageDecodeByteLimit = 16u << 20;
    const std::uint8_t* h = data;
    data += HeaderSize;
    size -= HeaderSize;
    for (const char* file : {"fuzz_graphic.bmp", "fuzz_graphic.AVI"}) {
        std::FILE* f = std::fopen(file, "wb");
        if (f == nullptr) return 0;
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    std::remove("Game_ErrorLog.txt");
    const std::string name = Names[h[0] % 4];
    Game::TestPlayFlag = (h[0] >> 2) & 1;
    const int mode = h[3] % 3;
    // Mode 1 takes cell sizes in pixels; the others small counts, some below 1.
    const int columns = mode == 1 ? h[1] % 64 : h[1] % 12 - 2;
    const int rows = mode == 1 ? h[2] % 64 : h[2] % 12 - 2;
    Game::LoadGraphic(columns, rows, mode, name);
    Game::LoadGraphic(1, 1, 0, Names[(h[0] >> 3) % 4]);
    Game::ReLoadGraphic((h[3] >> 2) % 3);
    std::vector<int> cells;
    const int whole = Game::LoadDividedGraphic(h[1] % 6, h[2] % 6, &cells, (h[0] >> 5) & 1, name);
    if (cells.empty() && whole != -1) cells.push_back(whole);
    for (int handle : cells)
        if (handle != -1) RaZod::ReleaseGraphHandle(handle);
    Game::ClearGraphicCache();
    return 0;
}
