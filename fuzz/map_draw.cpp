// Fuzz target of the map layers' drawing from game data: tile values, passage flags and images sizes from a map
// and its tile set, the character fields a save or route sets, and the parallax settings text, drawn by the
// library's software renderer into its back screen.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "fuzz/FuzzInput.h"
#include "game/map/CharacterSprite.h"
#include "game/map/GameCharacter.h"
#include "game/map/MapEntry.h"
#include "game/map/MapState.h"
#include "game/map/ParallaxFog.h"
#include "game/map/TileMapRenderer.h"
#include "game/screen/GraphicCache.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/MapShellFlags.h"
#include "game/state/ScreenState.h"

using namespace Game;

namespace {

// Brings up the library's graphics system in software mode at 32-bit colour, with asynchronous
// loading set up for the calling thread and its use flag cleared. It returns StartGraphicsSystem's
// result, which the caller reads as failure when negative.
int Start() {
    RaZod::ASyncLoad_Initialize(RaZod::System_GetCurrentThreadId());
    RaZod::ASyncLoad_SetUseFlag(0);
    RaZod::GraphicsSys.SoftwareRequest = 1;
    RaZod::GraphicsSys.ColorBitDepth = 32;
    return RaZod::StartGraphicsSystem();
}

// A cached image of w x h pixels with cells of cw x ch (at most 900), made as plain graphs.
void FakeImage(const std::string& name, int w, int h, int cw, int ch) {
    // Cell counts come from integer division, and a zero cell size gives zero cells instead of
    // dividing by zero. For example, w = 9 and cw = 4 give 2 columns, and the last pixel column
    // belongs to no cell.
    const int columns = cw > 0 ? w / cw : 0, rows = ch > 0 ? h / ch : 0;
    const int whole = RaZod::CreatePlainGraph(w, h, 0);
    std::vector<int> list{whole};
    // At most 900 cells are made. Cell k lies at column k % columns and row k / columns, so with 2
    // columns cell 3 starts at (cw, ch). When the whole image failed (-1), each cell is stored as
    // -1 without cutting a region.
    for (int k = 0; k < columns * rows && k < 900; ++k)
        list.push_back(whole == -1 ? -1 : RaZod::CreateGraphFromRegion((k % columns) * cw, (k / columns) * ch, cw, ch, whole));
    // The index is the position the new list is about to take, so the name, the handle list and
    // the column and row counts share one index. A repeated name points to the newest entry.
    GraphicCache.EntryIndex[name] = static_cast<int>(GraphicCache.HandleLists.size());
    GraphicCache.HandleLists.push_back(list);
    GraphicCache.ColumnCounts.push_back(columns);
    GraphicCache.RowCounts.push_back(rows);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The static makes Start run once per process, and a failed start makes every input return at
    // once.
    static const int started = Start();
    if (started < 0) return 0;
    FuzzInput::Bytes in{data, size};
    // The cache is emptied first so that images named by the previous input are gone.
    ClearGraphicCache();
    // Chip size is 1 to 48; screen sides are 8 to 1028 in steps of 4.
    ChipSize = 1 + in.Byte() % 48;
    ScreenWidth = 8 + in.Byte() * 4;
    ScreenHeight = 8 + in.Byte() * 4;
    ScreenScale = 1 + in.Byte() % 3;
    FrameMultiplier = 1 + in.Byte() % 4;
    MapState& m = LiveMapState();
    // The live state is reset so that no field set by the previous input carries over.
    m = MapState();
    const int w = 1 + in.Byte() % 24, h = 1 + in.Byte() % 24;
    m.map.settings.width = w;
    m.map.settings.height = h;
    // The layers are indexed [layer][x][y]: three layers, each of w columns holding h values.
    m.map.layers.assign(3, std::vector<std::vector<std::int32_t>>(static_cast<std::size_t>(w), std::vector<std::int32_t>(static_cast<std::size_t>(h))));
    for (auto& layer : m.map.layers)
        for (auto& column : layer)
            for (auto& v : column) {
                v = in.Int();
                v &= 0x7FFFFFFF;  // a negative value ends the program: not fuzzed here
            }
    // The flag count comes from one byte, so it is 0 to 255.
    m.passageFlags.resize(in.Byte());
    for (auto& f : m.passageFlags) f = in.Int();
    m.loopX = in.Byte() & 1;
    m.loopY = in.Byte() & 1;
    m.viewScale = in.Byte() * 2;
    m.viewX = in.Int() % 100000;
    m.viewY = in.Int() % 100000;
    m.cameraX = in.Int();
    m.cameraY = in.Int();
    m.shakeOffsetX = in.Int();
    m.shakeOffsetY = in.Int();
    m.frameCounter = in.Int() & 0x7FFFFFFF;
    m.tileImageNames[0] = "base";
    // The base image is 1 to 511 pixels on each side, cut into chip-sized cells.
    FakeImage("base", 1 + in.Byte() * 2, 1 + in.Byte() * 2, ChipSize, ChipSize);
    // k takes 1, 8, 15, 22 and 29, giving five images with half-chip cells. A chip size of 1 gives
    // cells of 0 and therefore no cells, and a width byte of 0 gives an empty image.
    for (int k = 1; k < 32; k += 7) {
        m.tileImageNames[static_cast<std::size_t>(k)] = "auto" + std::to_string(k);
        FakeImage(m.tileImageNames[static_cast<std::size_t>(k)], in.Byte(), in.Byte() * 2, ChipSize / 2, ChipSize / 2);
    }
    {
        TileMapRenderer r;
        ResetTileDrawRange();
        r.scrollX = m.cameraX / 4;
        r.scrollY = m.cameraY / 4;
        // Layer 0 and layer 2 are drawn with row -1, while layer 1 is drawn row by row from two
        // rows above the map to two rows below it.
        r.Draw(0, -1);
        for (int row = -2; row < h + 2; ++row) r.Draw(1, row);
        r.Draw(2, -1);
        // The position can be up to twice the map size, so it can fall outside the map.
        r.QueryTile(in.Byte() % 7, 0, in.Byte() % (2 * w), in.Byte() % (2 * h), in.Byte() % 3, in.Byte() & 1);
    }

    FakeImage("chara", 1 + in.Byte() * 3, 1 + in.Byte() * 3, 6, 4);
    Game_Character c;
    c.SetGraphicName("chara");
    // The chip layout is -1 to 2, and the direction is 0 to 11.
    c.chipLayout = static_cast<std::int16_t>(static_cast<int>(in.Byte() % 4) - 1);
    c.direction = static_cast<std::int16_t>(in.Byte() % 12);
    c.pattern = static_cast<std::int16_t>(in.Int());
    c.patternOverride = in.Int();
    c.x = in.Int() % 100;
    c.y = in.Int() % 100;
    // The fine position is the tile position times twice the chip size, so x = 3 with a chip size
    // of 16 gives 96.
    c.fineX = c.x * ChipSize * 2;
    c.fineY = c.y * ChipSize * 2;
    c.opacity = static_cast<std::int16_t>(in.Int());
    c.blendMode = static_cast<std::int16_t>(in.Byte() % 6);
    c.flashColor = in.Int();
    c.flashFramesLeft = in.Int();
    c.flashLength = in.Int();
    c.cyclePeriod = in.Int();
    c.cyclePhase = in.Int();
    c.cycleMode = in.Byte() % 3;
    c.fadeTarget = in.Int();
    c.fadeStart = in.Int();
    c.fadeFramesLeft = in.Int();
    c.fadeLength = in.Int();
    c.height = in.Int();
    {
        // The sprite lives only in this block, so it is gone before the parallax part runs.
        CharacterSprite s(&c);
        s.Draw();
    }

    ScreenState& screen = LiveScreenState();
    screen.ParallaxFileName.clear();
    while (in.More()) screen.ParallaxFileName += static_cast<char>(in.Byte());
    // The image is registered under the text before the first newline, or under the whole text
    // when there is none. Its size comes from the input length: a length of 300 gives 45 x 2.
    FakeImage(screen.ParallaxFileName.substr(0, screen.ParallaxFileName.find('\n')), 1 + (size & 255), 1 + (size >> 8 & 255), 1, 1);
    screen.ParallaxScrollX = static_cast<int>(size * 7);
    ParallaxLayer layer;
    // The layer is loaded once, then scrolled and drawn three times.
    layer.Load();
    for (int i = 0; i < 3; ++i) {
        layer.UpdateScroll();
        layer.Draw();
    }
    // The cache is emptied again so that no image outlives the input.
    ClearGraphicCache();
    return 0;
}
