// The tile and map-setting commands: movement during events (230, 231), chip flags (240), the tile set (241)
// and the tile fill with its autotile shapes (242).
#include <algorithm>
#include <cstdint>

#include "game/data/GameFiles.h"
#include "game/interpreter/LabelJump.h"
#include "game/interpreter/MapValueCommands.h"
#include "game/interpreter/SystemCommand.h"
#include "game/map/MapState.h"
#include "game/state/MapShellFlags.h"
#include "game/state/ScreenState.h"

namespace Game {

namespace {

// The chip entry a chip operand names: a variable holds an entry (older data numbering converted), a literal the
// editor's chip number.
int ChipOperand(EventInterpreter& in, int raw) {
    // A raw value of 1000000 or more is a variable code. Its value is read and converted from the
    // older numbering (direction 1). A smaller value is a literal passed to ConvertChipNumber.
    if (raw >= 1000000) return AdjustChipNumberForDataVersion(ResolveReadVariableCode(in, raw), 1);
    return ConvertChipNumber(raw);
}

}  // namespace

// The codes are: 0 when neither side neighbour matches, 1 for vertical only, 2 for horizontal
// only, 3 for both sides without the diagonal, and 4 for all three.
int AutotileCornerCode(bool vertical, bool horizontal, bool diagonal) {
    if (vertical && horizontal) return diagonal ? 4 : 3;
    if (vertical) return 1;
    return horizontal ? 2 : 0;
}

// The grid is 3×3 in row order, with the cell itself at index 4. The thousands digit is the
// upper-left corner, then upper-right, lower-left, and the ones digit is lower-right. All-matching
// neighbours give 4444, and none matching gives 0.
int AutotilePattern(const bool (&grid)[9]) {
    auto at = [&](int dx, int dy) { return grid[(dx + 1) + 3 * (dy + 1)]; };
    return 1000 * AutotileCornerCode(at(0, -1), at(-1, 0), at(-1, -1)) +
           100 * AutotileCornerCode(at(0, -1), at(1, 0), at(1, -1)) +
           10 * AutotileCornerCode(at(0, 1), at(-1, 0), at(-1, 1)) + AutotileCornerCode(at(0, 1), at(1, 0), at(1, 1));
}

bool AllowAutoMoveInEventsCommand(EventInterpreter&) {
    LiveScreenState().MoveDuringEvents = 1;
    return true;
}

bool StopAutoMoveInEventsCommand(EventInterpreter&) {
    LiveScreenState().MoveDuringEvents = 0;
    return true;
}

bool TileFlagCommand(EventInterpreter& in) {
    const EventCommand& command = *in.currentCommand;
    MapState& map = LiveMapState();
    const int raw = IntArg(command, 1);
    // -1000000 restores the flags saved when the current tile set was chosen.
    if (raw == -1000000) {
        map.passageFlags = map.initialPassageFlags;
        TileReloadRequested = 1;
        return true;
    }
    std::int64_t c = ChipOperand(in, raw);
    // In TileMode 1, the flag goes to the next entry after the one named.
    if (LiveScreenState().TileMode == 1) ++c;
    // An entry outside the flag table changes nothing, but a reload is still requested.
    if (c >= 0 && c < static_cast<std::int64_t>(map.passageFlags.size()))
        map.passageFlags[static_cast<std::size_t>(c)] = IntArg(command, 2);
    TileReloadRequested = 1;
    return true;
}

bool TileSetCommand(EventInterpreter& in) {
    MapState& map = LiveMapState();
    const int v = ResolveReadVariableCode(in, IntArg(*in.currentCommand, 1));
    // A tile set number outside the loaded sets leaves the map untouched.
    if (v < 0 || v >= static_cast<int>(map.tileSets.size())) return true;
    map.tileSet = map.tileSets[static_cast<std::size_t>(v)];
    for (std::size_t k = 0; k < map.tileImageNames.size(); ++k) map.tileImageNames[k] = map.tileSet.imageFiles[k];
    map.passageFlags = map.tileSet.chipFlags;
    // This copy is what a later TileFlagCommand with -1000000 restores, so it must follow the new
    // set.
    map.initialPassageFlags = map.passageFlags;
    map.tileTags = map.tileSet.tagNumbers;
    characterGraphicsChanged = 1;
    TileReloadRequested = 1;
    if (LiveScreenState().TileMode == 1) TileLayerRedrawRequested = 1;
    return true;
}

bool FillTilesCommand(EventInterpreter& in) {
    const EventCommand& command = *in.currentCommand;
    MapState& map = LiveMapState();
    // The layer operand counts from 1, so layers 1..3 become indexes 0..2.
    const std::int64_t layer = static_cast<std::int64_t>(ResolveReadVariableCode(in, IntArg(command, 1))) - 1;
    const std::int64_t x0 = ResolveReadVariableCode(in, IntArg(command, 2));
    const std::int64_t y0 = ResolveReadVariableCode(in, IntArg(command, 3));
    std::int64_t w = ResolveReadVariableCode(in, IntArg(command, 4));
    std::int64_t h = ResolveReadVariableCode(in, IntArg(command, 5));
    const std::int64_t c = ChipOperand(in, IntArg(command, 6));
    const std::int64_t width = map.GetWidth(), height = map.GetHeight();
    // When any check fails, nothing is written. A zero or negative width or height passes these
    // checks, but the loops below then write nothing.
    if (layer < 0 || layer > 2 || c < 0 || c >= static_cast<std::int64_t>(map.passageFlags.size()) || x0 < 0 ||
        x0 >= width || y0 < 0 || y0 >= height || map.map.layers.size() < 3)
        return true;
    auto& tiles = map.map.layers[static_cast<std::size_t>(layer)];
    // Layers are indexed [x][y]. Every column must hold the full map height before any cell is
    // touched.
    if (static_cast<std::int64_t>(tiles.size()) < width) return true;
    for (const auto& column : tiles)
        if (static_cast<std::int64_t>(column.size()) < height) return true;
    // The rectangle is clipped at the map edge. For example, x0 = 8 and w = 5 on a 10-wide map
    // give w = 2.
    w = std::min(w, width - x0);
    h = std::min(h, height - y0);
    const std::int64_t x1 = x0 + w, y1 = y0 + h;
    // Entries below 32 are autotiles, stored as kind (c+1) followed by the shape 4444. For
    // example, c = 2 gives 304444. Other entries store c - 32, so c = 40 gives 8.
    const std::int32_t value = c < 32 ? static_cast<std::int32_t>((c + 1) * 100000 + 4444) : static_cast<std::int32_t>(c - 32);
    for (std::int64_t x = x0; x < x1; ++x)
        for (std::int64_t y = y0; y < y1; ++y) tiles[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] = value;
    auto cell = [&](std::int64_t x, std::int64_t y) -> std::int32_t& {
        return tiles[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
    };
    // Shapes are recomputed on the filled rectangle's border and the ring of cells one step
    // outside it, because only there can neighbours differ.
    for (std::int64_t x = std::max<std::int64_t>(x0 - 1, 0); x < std::min(width, x1 + 1); ++x) {
        for (std::int64_t y = std::max<std::int64_t>(y0 - 1, 0); y < std::min(height, y1 + 1); ++y) {
            // Interior cells are skipped. All eight of their neighbours carry the same fill, so
            // their shape 4444 is already right.
            if (x0 < x && x < x1 - 1 && y0 < y && y < y1 - 1) continue;
            const std::int32_t a = cell(x, y) / 100000;
            // Kinds below 2 keep their value. These are plain tiles and the fill of chip entry 0,
            // which is 104444.
            if (a < 2) continue;
            bool grid[9] = {};
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const std::int64_t nx = x + dx, ny = y + dy;
                    grid[(dx + 1) + 3 * (dy + 1)] =
                        nx < 0 || ny < 0 || nx >= width || ny >= height || cell(nx, ny) / 100000 == a;
                }
            // For example, an isolated cell of kind 3 with no matching neighbours becomes 300000.
            cell(x, y) = a * 100000 + AutotilePattern(grid);
        }
    }
    if (LiveScreenState().TileMode == 1) TileLayerRedrawRequested = 1;
    return true;
}

}  // namespace Game
