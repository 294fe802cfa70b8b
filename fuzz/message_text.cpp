// Fuzz target: message texts of any bytes (markers cut short, ruby groups, icons and image tags included) laid
// out and drawn onto the software screen with a data font, at draw scale 1 or 2, scaled and rotated.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Library/Main/DoDada.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/RoDizOdu.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/DoDadaWin.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "game/data/GameInfo.h"
#include "game/screen/FormattedText.h"
#include "game/screen/GameFontTable.h"
#include "game/screen/GraphicCache.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/ScreenState.h"
#include "tools/font/FontWriter.h"

using namespace RaZod;

namespace {

int g_font = -1;
int g_image = -1;

int Start() {
    ASyncLoad_Initialize(System_GetCurrentThreadId());
    GraphicsSys.SoftwareRequest = 1;
    GraphicsSys.ColorBitDepth = 32;
    if (StartGraphicsSystem() < 0) return -1;
    FontWriter::FntfSpec spec;
    spec.cellSize = 12;
    spec.height = 12;
    for (std::uint32_t c : {0x41u, 0x42u, 0x5Cu, 0x6Fu, 0x3042u, 0x6F22u}) {
        FontWriter::FntfGlyph g;
        g.code = c;
        g.width = 5;
        g.height = 8;
        g.advance = 6;
        g.pixels.assign(40, 1);
        spec.glyphs.push_back(g);
    }
    const FontWriter::Bytes data = FontWriter::WriteFntf(spec);
    g_font = CreateFontHandleFromData(nullptr, data.data(), static_cast<int>(data.size()), 0, -1, 0);
    g_image = CreatePlainGraph(48, 32, 1);
    if (g_font < 0) return -1;
    Game::GameFontServices.FontNameExists = [](const char*, int) { return 1; };
    Game::GameFontServices.CreateFontHandle = [](const char*, int, int, int, int, int, int, int) { return g_font; };
    Game::GameFontServices.ResetFonts = []() { return 0; };
    Game::GameFontServices.SetDefaultFontName = [](const char*, int) { return 0; };
    Game::GameFontServices.Report = [](const std::string&, const std::string&, const std::string&) {};
    Game::MessageTextServices.Report = Game::GameFontServices.Report;
    Game::MessageTextServices.LoadGraphic = [](int, int, int, std::string name) {
        if (name.empty() || name[0] != 'a') return false;
        if (Game::GraphicCache.FindEntry(name) < 0) {
            Game::GraphicCache.EntryIndex[name] = static_cast<int>(Game::GraphicCache.HandleLists.size());
            Game::GraphicCache.HandleLists.push_back({g_image});
            Game::GraphicCache.ColumnCounts.push_back(0);
            Game::GraphicCache.RowCounts.push_back(0);
        }
        return true;
    };
    Game::ChooseFallbackFont();
    Game::GameFonts.IconHandles = {0, g_image};
    Game::GameFonts.IconWidths.assign(10000, 0);
    Game::GameFonts.IconHeights.assign(10000, 0);
    Game::GameFonts.IconWidths[1] = 48;
    Game::GameFonts.IconHeights[1] = 32;
    return 0;
}

}  // namespace

// Header: settings byte (bit 0 draw scale 2, bit 1 old data version, bit 2 scaled, bit 3 rotated, bit 4 glyph
// scale 200, bit 5 shown count limited), shown count; the rest is the text.
int g_started = -1;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Start-up (fontconfig's first use included) happens once, outside the inputs' leak checks.
    RaZod::FontNameExists("IPAGothic", -1);  // loads the font configuration
    g_started = Start();
    Game::FormattedText warm;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (g_started < 0 || size < 2 || size > 4096) return 0;
    const int flags = data[0];
    Game::ScreenScale = (flags & 1) ? 2 : 1;
    Game::GameInfo.WordSettings[15] = static_cast<std::int16_t>((flags & 2) ? 200 : 300);
    Game::GameFonts.GlyphScale = (flags & 16) ? 200 : 100;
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
    return 0;
}
