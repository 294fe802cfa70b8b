// The tile map renderer: image loading, the three draw passes, autotile pieces and tile queries.
#include "game/map/TileMapRenderer.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/DxMask.h"
#include "game/map/MapDrawApi.h"
#include "game/map/MapState.h"
#include "game/screen/GraphicCache.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/ScreenState.h"

namespace Game {

// Every renderer writes this single instance, and ResetTileDrawRange restores its unset markers.
TileDrawRange SharedTileDrawRange;

namespace {

// Draw sets this, and the destructor clears it only when it points at the renderer being
// destroyed.
TileMapRenderer* lastRenderer = nullptr;

// A chip size of 0 or less falls back to 16.
int Chip() { return ChipSize > 0 ? ChipSize : 16; }
int Scale() { return std::max(1, ScreenScale); }

// Remainder that is never negative.
int Wrap(std::int64_t v, int n) {
    // With n of 0 or less the result is 0. Otherwise, for example, Wrap(-1, 10) is 9 where -1 % 10
    // alone would give -1.
    if (n <= 0) return 0;
    const std::int64_t r = v % n;
    return static_cast<int>(r < 0 ? r + n : r);
}

int EntryPieces(int entry) {
    if (entry < 0 || entry >= static_cast<int>(GraphicCache.HandleLists.size())) return 0;
    // Element 0 is the whole image, so the piece count is the list size minus one. An unknown
    // entry gives 0, and an empty list gives -1, which Draw raises to 0.
    return static_cast<int>(GraphicCache.HandleLists[static_cast<std::size_t>(entry)].size()) - 1;
}

int EntryHandle(int entry, int element) {
    if (entry < 0 || entry >= static_cast<int>(GraphicCache.HandleLists.size()) || element < 0) return -1;
    const auto& list = GraphicCache.HandleLists[static_cast<std::size_t>(entry)];
    return element < static_cast<int>(list.size()) ? list[static_cast<std::size_t>(element)] : -1;
}

void WholeSize(int entry, int& w, int& h) {
    w = h = 0;
    const int whole = EntryHandle(entry, 0);
    if (whole != -1) RaZod::GetGraphDimensions(whole, &w, &h);
}

// The pattern digit of quarter q (0 upper-left .. 3 lower-right) of tile value v.
int QuarterDigit(int v, int q) {
    // The last four decimal digits of a tile value hold one pattern row per quarter: 2001234 gives
    // 1, 2, 3 and 4 for quarters 0 to 3.
    static constexpr int divisors[4] = {1000, 100, 10, 1};
    return (v / divisors[q]) % 10;
}

}  // namespace

void ResetTileDrawRange() { SharedTileDrawRange = TileDrawRange{}; }

TileMapRenderer* LastTileRenderer() { return lastRenderer; }

int QueryTile(int kind, int value, int x, int y, int layer, int quarterMode) {
    return lastRenderer != nullptr ? lastRenderer->QueryTile(kind, value, x, y, layer, quarterMode) : 0;
}

TileMapRenderer::TileMapRenderer() {
    // Every slot starts at -1, because LoadImages only fills slots 1 to 32.
    imageEntries.fill(-1);
    frameCounts.fill(0);
    // Reload overwrites these priorities right away; sizing them here first matches the passage
    // list.
    chipPriority.assign(LiveMapState().passageFlags.size(), 0);
    drawnLayer.assign(DrawnLayerGridSize * DrawnLayerGridSize, -1);
    Reload();
    scrollX = scrollY = 0;
    animFrame = 0;
}

TileMapRenderer::~TileMapRenderer() {
    if (lastRenderer == this) lastRenderer = nullptr;
}

void TileMapRenderer::Reload() {
    LoadImages();
    const auto& flags = LiveMapState().passageFlags;
    if (chipPriority.size() < flags.size()) chipPriority.resize(flags.size(), 0);
    // Flag 0x10 gives priority 2 and 0x100 gives 1, with 0x10 winning when both are set. Draw
    // stops a cell's layers at any chip whose priority is above the current pass, so that chip
    // first draws in pass 1 or 2. The list grows to fit the flags but never shrinks.
    for (std::size_t i = 0; i < flags.size(); ++i)
        chipPriority[i] = (flags[i] & 0x10) ? 2 : (flags[i] & 0x100) ? 1 : 0;
}

void TileMapRenderer::LoadImages() {
    MapState& map = LiveMapState();
    const int chip = Chip();
    baseImageName = map.tileImageNames[0];
    // Name 0 is the base tile set, and names 1 to 31 become autotiles 2 to 32 (image slots k + 2).
    for (int k = 0; k < 31; ++k) autotileImageNames[static_cast<std::size_t>(k)] = map.tileImageNames[static_cast<std::size_t>(k + 1)];
    imageEntries[1] = -1;
    if (!baseImageName.empty()) {
        LoadGraphic(chip, chip, 1, baseImageName);
        imageEntries[1] = GraphicCache.FindEntry(baseImageName);
        int w = 0, h = 0;
        WholeSize(imageEntries[1], w, h);
        if (imageEntries[1] >= 0 && w != chip * 8)
            ReportError(true, MapText(u"基本タイルセットの横サイズが%dピクセルになっていません！ => 横%dピクセル",
                               {std::to_string(chip * 8), std::to_string(w)}),
                       MapText(u"このままでは強制終了の可能性があります。"),
                       MapText(u"「タイルセット設定」で適切なタイル用ファイルを選択してください"));
        // Draw indexes passage flags as chip number + 32, so the list grows to 32 flags plus 8 per
        // base image row. With chip 16 and a 256-pixel-high image, that is 32 + 8 * 16 = 160.
        const std::size_t needed = static_cast<std::size_t>(32 + 8 * (h / chip));
        if (map.passageFlags.size() < needed) map.passageFlags.resize(needed, 0);
    }
    for (int k = 0; k < 31; ++k) {
        const std::string& name = autotileImageNames[static_cast<std::size_t>(k)];
        const std::size_t slot = static_cast<std::size_t>(k + 2);
        if (name.empty()) {
            autotileLoaded[static_cast<std::size_t>(k)] = 0;
            imageEntries[slot] = -1;
            continue;
        }
        autotileLoaded[static_cast<std::size_t>(k)] = 1;
        // Autotiles are cut into half-chip pieces. Each chip of width is one animation frame, so a
        // 64-pixel-wide image at chip 16 has 4 frames.
        LoadGraphic(chip / 2, chip / 2, 1, name);
        imageEntries[slot] = GraphicCache.FindEntry(name);
        int w = 0, h = 0;
        WholeSize(imageEntries[slot], w, h);
        frameCounts[slot] = w / chip;
        if (imageEntries[slot] >= 0 && (w < chip || h < chip * 5))
            ReportError(true, MapText(u"オートタイル「%s」が既定値より小さいサイズです！ => 横%d x 縦%dピクセル(既定 %d x %d)",
                               {name, std::to_string(w), std::to_string(h), std::to_string(chip), std::to_string(chip * 5)}),
                       MapText(u"このままでは強制終了の可能性があります。"),
                       MapText(u"「タイルセット設定」で適切なタイル用ファイルを選択してください"));
    }
}

int TileMapRenderer::PieceHandle(int autotileNumber, int element) const {
    // Number 1 is the base image and 2 to 32 are autotiles; a missing image gives handle -1, which
    // DrawPiece skips.
    return EntryHandle(imageEntries[static_cast<std::size_t>(autotileNumber)], element);
}

// The half-chip piece of quarter `quarter` showing pattern row `digit` in this frame.
int TileMapRenderer::AutotileElement(int digit, int quarter, int frames) const {
    const int d = std::max(1, frames);  // an image narrower than one chip counts as one frame
    // Pieces run 2 per frame across, so a pattern row spans 2 * d pieces, and digit n uses half
    // rows 2n (top quarters) and 2n + 1 (bottom quarters). The + 1 skips element 0, the whole
    // image. Example: with 3 frames and animFrame 4, s is 1, so digit 2 in quarter 0 gives 2 * (1
    // + 12) + 1 = 27.
    const int s = Wrap(animFrame, d);
    switch (quarter) {
        case 0: return 2 * (s + 2 * d * digit) + 1;
        case 1: return 2 * (s + 2 * d * digit) + 2;
        case 2: return 2 * (s + d * (2 * digit + 1)) + 1;
        default: return 2 * (s + d * (2 * digit + 1)) + 2;
    }
}

void TileMapRenderer::DrawPiece(int x, int y, int w, int h, int handle) const {
    if (handle == -1) return;
    const MapState& map = LiveMapState();
    const int s = Scale();
    // At scale 1 and view scale 100 the piece is drawn unscaled. Otherwise each edge is scaled by
    // s and pushed away from the view point by k times its distance: with view scale 200, s 1 and
    // viewX 100, an edge at 110 moves to 120.
    if (s == 1 && map.viewScale == 100) {
        RaZod::DrawGraphAt(x, y, handle, 1);
        return;
    }
    const double k = (map.viewScale - 100) / 100.0;
    auto moveX = [&](double v) { return v + (v - static_cast<double>(s) * map.viewX) * k; };
    auto moveY = [&](double v) { return v + (v - static_cast<double>(s) * map.viewY) * k; };
    auto toInt = [](double v) { return static_cast<int>(std::clamp(v, -2147483648.0, 2147483647.0)); };
    RaZod::DrawGraphStretched(toInt(moveX(static_cast<double>(x) * s)), toInt(moveY(static_cast<double>(y) * s)),
                           toInt(moveX(static_cast<double>(x + w) * s)), toInt(moveY(static_cast<double>(y + h) * s)),
                           handle, 1);
}

void TileMapRenderer::Draw(int pass, int row) {
    MapState& map = LiveMapState();
    if (RaZod::MaskScreen.Created != 0) {
        const int flag = LiveScreenState().MapMaskFlag;
        RaZod::EnableMaskScreen(flag == 1 ? 1 : 0);
    }
    // A change of the map's base image name triggers a reload before drawing.
    if (baseImageName != map.tileImageNames[0]) Reload();
    if (map.viewScale <= 0) return;
    const int pieceCount = std::max(0, EntryPieces(imageEntries[1]));
    // This is set before the size checks, so an empty map still becomes the one that QueryTile
    // answers for.
    lastRenderer = this;

    const int chip = Chip();
    const int width = map.GetWidth();
    const int height = map.GetHeight();
    if (width <= 0 || height <= 0 || map.map.layers.size() < 3) return;
    const int mapPixelsY = height * chip;
    if (pass == 0) {
        // In pass 0, scrollY is brought into 0 .. map height before the shake is subtracted, and
        // the drawn-layer grid is cleared once per frame. The later passes only reduce scrollY
        // with %, which keeps its sign.
        if (scrollY < 0) scrollY += mapPixelsY;
        scrollY %= mapPixelsY;
        scrollX = static_cast<int>(std::clamp<std::int64_t>(static_cast<std::int64_t>(scrollX) - map.shakeOffsetX, INT32_MIN, INT32_MAX));
        scrollY = static_cast<int>(std::clamp<std::int64_t>(static_cast<std::int64_t>(scrollY) - map.shakeOffsetY, INT32_MIN, INT32_MAX));
        std::fill(drawnLayer.begin(), drawnLayer.end(), -1);
    } else {
        scrollY %= mapPixelsY;
    }
    // The animation frame advances once every 20 frame counts; a count of 45 gives frame 2.
    animFrame = map.frameCounter / 20;
    RaZod::SetDrawingBlendMode(0, 255);

    TileDrawRange& range = SharedTileDrawRange;
    if (range.rowEnd == TileDrawRangeUnset || range.columnEnd == TileDrawRangeUnset) {
        auto end = [&](int side) {
            // Screen pixels over chip, plus one, plus one more for a remainder, plus one more
            // while e * chip <= side + 31. A 480-pixel side gives 32 at chip 16 (30 + 1, then 480
            // - 496 + 32 = 16) and 16 at chip 32.
            int e = side / chip + 1 + (side % chip > 0 ? 1 : 0);
            if (side - e * chip + 32 >= 1) ++e;
            return e;
        };
        range.rowEnd = end(ScreenHeight / Scale());
        range.columnEnd = end(ScreenWidth / Scale());
        range.firstRow = range.firstColumn = -1;
    }

    // Map positions in 64 bits: a scroll near the int limits plus a screen offset must not overflow.
    const std::int64_t firstMapColumn = scrollX / chip;
    const std::int64_t firstMapRow = scrollY / chip;
    int rowFrom = -1;
    // Passes 0 and 2 cover screen rows -1 to rowEnd - 1, while pass 1 draws the single screen row
    // of map row `row`.
    int rowTo = range.rowEnd - 1;
    if (pass == 1) {
        int adjusted = scrollY;
        // The map height is added back when scroll plus shake is negative while scrollY itself is
        // negative.
        if (static_cast<std::int64_t>(scrollY) + map.shakeOffsetY < 0 && scrollY < 0) adjusted = scrollY + mapPixelsY;
        const int r = row - adjusted / chip;
        if (r > range.rowEnd) return;
        if (!map.loopY && (firstMapRow + r < 0 || firstMapRow + r > height - 1)) return;
        rowFrom = rowTo = r;
    }

    for (int r = rowFrom; r <= rowTo; ++r) {
        if (pass != 1 && !map.loopY && (firstMapRow + r < 0 || firstMapRow + r > height - 1)) continue;
        const int gridRow = r + 2;
        // Screen row r sits at grid row r + 2 and column c at grid column c + 1; cells past the
        // grid are not drawn.
        if (gridRow < 0 || gridRow >= DrawnLayerGridSize) break;
        const int ty = Wrap(firstMapRow + r, height);
        const int y = chip * r - scrollY % chip;
        for (int c = -1; c <= range.columnEnd - 1; ++c) {
            const int gridColumn = c + 1;
            if (gridColumn >= DrawnLayerGridSize) break;
            int& drawn = DrawnLayerAt(gridColumn, gridRow);
            // The grid remembers the highest layer drawn in each cell this frame. Later passes
            // resume above it, and once it reaches 2 the cell is finished.
            if (drawn + 1 >= 3) continue;
            if (!map.loopX && (firstMapColumn + c < 0 || firstMapColumn + c > width - 1)) continue;
            const int tx = Wrap(firstMapColumn + c, width);
            const int x = chip * c - scrollX % chip;
            for (int layer = drawn + 1; layer <= 2; ++layer) {
                const auto& column = map.map.layers[static_cast<std::size_t>(layer)];
                if (static_cast<std::size_t>(tx) >= column.size() ||
                    static_cast<std::size_t>(ty) >= column[static_cast<std::size_t>(tx)].size())
                    continue;
                const int v = column[static_cast<std::size_t>(tx)][static_cast<std::size_t>(ty)];
                // A negative tile value is reported and the game is shut down.
                if (v < 0) {
                    ReportError(true, MapText(u"【エラー】"),
                               MapText(u"存在しないタイル番号でマップを表示しています、指定箇所を今使用中のチップで上書きしてください"),
                               MapText(u"　=>　タイルID %d 　座標(レイヤー%d X:%d Y:%d)",
                                       {std::to_string(v), std::to_string(layer + 1),
                                        std::to_string(firstMapColumn + c), std::to_string(firstMapRow + r)}));
                    ShutdownGame(1);
                    return;
                }
                // Values below 100000 are base chips: chip v is image element v + 1, and its flag
                // is at v + 32.
                if (v < 100000) {
                    if (v >= pieceCount) continue;
                    const std::size_t chipIndex = static_cast<std::size_t>(v) + 32;
                    if (chipIndex >= chipPriority.size()) continue;  // a chip past the passage list
                    if (pass < chipPriority[chipIndex]) break;
                    drawn = layer;
                    DrawPiece(x, y, chip, chip, PieceHandle(1, v + 1));
                    continue;
                }
                // An autotile value is a * 100000 plus four pattern digits, with a from 2 to 32.
                // Its flag is at a - 1 and its loaded mark at a - 2.
                const int a = v / 100000;
                if (a < 2 || a > 32) continue;
                if (static_cast<std::size_t>(a - 1) < chipPriority.size() && pass < chipPriority[static_cast<std::size_t>(a - 1)])
                    break;
                if (!autotileLoaded[static_cast<std::size_t>(a - 2)]) continue;
                drawn = layer;
                const int frames = frameCounts[static_cast<std::size_t>(a)];
                const int half = chip / 2;
                for (int q = 0; q < 4; ++q) {
                    const int element = AutotileElement(QuarterDigit(v, q), q, frames);
                    // q & 1 picks the right column and q >> 1 the lower row of the half-chip
                    // quarters.
                    DrawPiece(x + (q & 1) * half, y + (q >> 1) * half, half, half, PieceHandle(a, element));
                }
            }
        }
    }
}

int TileMapRenderer::QueryTile(int kind, int value, int x, int y, int layer, int quarterMode) const {
    const MapState& map = LiveMapState();
    int v = 0;
    // Coordinates are in half tiles; a cell outside the layer reads as value 0.
    const int tx = x / 2, ty = y / 2;
    if (layer >= 0 && layer < static_cast<int>(map.map.layers.size()) && tx >= 0 && ty >= 0) {
        const auto& column = map.map.layers[static_cast<std::size_t>(layer)];
        if (static_cast<std::size_t>(tx) < column.size() && static_cast<std::size_t>(ty) < column[static_cast<std::size_t>(tx)].size())
            v = column[static_cast<std::size_t>(tx)][static_cast<std::size_t>(ty)];
    }
    // The low bits pick the quarter: x 5, y 2 gives quarter 1.
    const int quarter = (x & 1) + 2 * (y & 1);
    const int a = v / 100000;
    const int frames = (a >= 2 && a <= 32) ? frameCounts[static_cast<std::size_t>(a)] : 0;
    switch (kind) {
        // Kind 0 answers the quarter digit + 1, or the last four digits plus 1111, so 2001234
        // gives 2345. Kind 1 answers the 1-based frame, kind 2 the frame count, kind 3 the element
        // (or -1), kind 4 the cycle length in frame counts, and kind 5 echoes value.
        case 0: return quarterMode ? QuarterDigit(v, quarter) + 1 : v % 10000 + 1111;
        case 1: return Wrap(animFrame, std::max(frames, 1)) + 1;
        case 2: return frames;
        case 3: return quarterMode ? AutotileElement(QuarterDigit(v, quarter), quarter, frames) : -1;
        case 4: return frames * 20;
        case 5: return value;
        default: return kind;
    }
}

}  // namespace Game
