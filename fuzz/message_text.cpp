// Fuzz target: message texts of any bytes (markers cut short, ruby groups, icons and image tags included) laid
// out and drawn onto the software screen by the library in a private face, at draw scale 1 or 2, scaled and
// rotated, with two image files in the game folder. Reports are dropped (no scene runs). The font table keeps
// its handles across inputs as a game does (it empties itself after 101), images go after every input; an
// input that made or dropped no font must leave the library's own heap, which the leak checker does not see,
// holding as many blocks as before.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include "Library/Main/DoDada.h"
#include "Library/Main/DxHandle.h"
#include "Library/Main/DxChar.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/RoDizOdu.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/DoDadaWin.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "fuzz/OwnFolder.h"
#include "game/data/GameInfo.h"
#include "game/screen/FormattedText.h"
#include "game/screen/GameFontTable.h"
#include "game/screen/GraphicCache.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/ScreenState.h"
#include "tests/common/PrivateFaces.h"

using namespace RaZod;

namespace {

std::unique_ptr<TestSupport::PrivateFaces> g_faces;

// A 24-bit BMP of 48 x 32 (the loader reads images by their content, whatever their names).
std::string ImageFile() {
    const int w = 48, h = 32, stride = w * 3;
    std::string b = "BM";
    auto put = [&b](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
    };
    put(54 + static_cast<std::uint32_t>(stride * h), 4);
    put(0, 4);
    put(54, 4);
    put(40, 4);
    put(w, 4);
    put(h, 4);
    put(1, 2);
    put(24, 2);
    for (int i = 0; i < 6; ++i) put(0, 4);
    for (int i = 0; i < stride * h; ++i) b.push_back(static_cast<char>(i * 7));
    return b;
}

int Start() {
    ASyncLoad_Initialize(System_GetCurrentThreadId());
    GraphicsSys.SoftwareRequest = 1;
    GraphicsSys.ColorBitDepth = 32;
    if (StartGraphicsSystem() < 0) return -1;
    SetNarrowCharCodeFormat(DX_CHARCODEFORMAT_UTF8);
    // The only faces are our own half-width face under the message's name; every other name is matched to it.
    g_faces = std::make_unique<TestSupport::PrivateFaces>();
    if (!g_faces->Add("Face")) return -1;
    // Images named in the texts: "a.png" and "Picture/b.png" exist, any other name is missing.
    std::filesystem::remove_all("MessageFuzzData");
    std::filesystem::create_directories("MessageFuzzData/Picture");
    std::ofstream("MessageFuzzData/a.png", std::ios::binary) << ImageFile();
    std::ofstream("MessageFuzzData/Picture/b.png", std::ios::binary) << ImageFile();
    Game::DataFolder = "MessageFuzzData/";
    Game::MessageFontSettings.FontNames = {"Face", "", "", ""};
    Game::ChooseFallbackFont();
    const int icon = CreatePlainGraph(48, 32, 1);
    Game::GameFonts.IconHandles = {0, icon};
    Game::GameFonts.IconWidths.assign(10000, 0);
    Game::GameFonts.IconHeights.assign(10000, 0);
    Game::GameFonts.IconWidths[1] = 48;
    Game::GameFonts.IconHeights[1] = 32;
    return 0;
}

}  // namespace

int g_started = -1;
// Blocks of the library's heap after the last input, its images released.
int g_libraryBlocks = -1;

namespace {

// What the fonts are: handles made by the table since it last emptied, and the library's live font handles.
std::pair<int, int> FontState() {
    return {Game::GameFonts.MadeCount, HandleManageArray[HandleType_Font].Count};
}

// Lays out and draws one input's text, then releases its images; the library heap's block count after that.
// Header: settings byte (bit 0 draw scale 2, bit 1 old data version, bit 2 scaled, bit 3 rotated, bit 4 glyph
// scale 200, bit 5 shown count limited), shown count; the rest is the text.
int RunInput(const std::uint8_t* data, std::size_t size) {
    const int flags = data[0];
    Game::ScreenScale = (flags & 1) ? 2 : 1;
    Game::GameInfo.WordSettings[15] = static_cast<std::int16_t>((flags & 2) ? 200 : 300);
    Game::GameFonts.GlyphScale = (flags & 16) ? 200 : 100;
    {
        Game::FormattedText text;
        text.source.assign(reinterpret_cast<const char*>(data + 2), size - 2);
        text.colorsStale = false;
        text.colors = {0xFFFFFF, 0xFF0000};
        text.showAll = (flags & 32) == 0;
        text.x = 8;
        text.y = 8;
        int w = 0, h = 0;
        text.Measure(w, h);
        if (flags & 32) text.shownCount = data[1];
        const double scale = (flags & 4) ? 1.5 : 1.0;
        text.DrawMessageText(scale, scale, 1, (flags & 8) ? 0.3 : 0.0);
        text.DrawMessageText(scale, scale, 1, 0.0);
    }
    Game::ClearGraphicCache();
    return Memory_GetAllocCount();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    FuzzOwnFolder::Enter("message_text", argc, argv);
    // Start-up (fontconfig's first use included) happens once, outside the inputs' leak checks.
    g_started = Start();
    Game::FormattedText warm;
    g_libraryBlocks = Memory_GetAllocCount();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (g_started < 0 || size < 2 || size > 4096) return 0;
    const std::pair<int, int> fonts = FontState();
    int blocks = RunInput(data, size);
    if (FontState() == fonts && blocks > g_libraryBlocks) {
        // A first use may set up state that lasts (a handle table, a spare file slot): the same input run once
        // more must then leave the count where the first run left it.
        const int again = RunInput(data, size);
        if (again > blocks) {
            std::fprintf(stderr, "the library's heap holds %d blocks after the input run twice, %d after once\n",
                         again, blocks);
            std::abort();
        }
        blocks = again;
    }
    g_libraryBlocks = blocks;
    return 0;
}
