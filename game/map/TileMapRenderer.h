// The tile map renderer: draws the live map's three tile layers in three passes (below the characters, one
// map row at a time between them, above them), with autotiles built from quarter pieces and animated frames.
//
// The map scene builds one renderer after the map is entered (LiveMapState() holds the tile images' names and
// the passage flags) and calls Draw(0), then Draw(1, row) per row of its draw order, then Draw(2). Before
// pass 0 of a frame, set scrollX / scrollY (pixels) and reset the shared draw range (ResetTileDrawRange).
// Images come from the graphic cache; they are drawn with the library's calls into the current draw target. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Game {

// The draw range shared by every renderer and read by the characters' drawing positions. Reset to
// `TileDrawRangeUnset` at the start of each frame's map drawing; the first pass that finds it unset computes
// it from the screen size.
constexpr int TileDrawRangeUnset = -99999;
struct TileDrawRange {
    int firstColumn = -1;
    int firstRow = -1;
    int columnEnd = TileDrawRangeUnset;
    int rowEnd = TileDrawRangeUnset;
};
extern TileDrawRange SharedTileDrawRange;
void ResetTileDrawRange();

constexpr int DrawnLayerGridSize = 200;

class TileMapRenderer {
public:
    // Binds to the live map and loads its images.
    TileMapRenderer();
    ~TileMapRenderer();
    TileMapRenderer(const TileMapRenderer&) = delete;
    TileMapRenderer& operator=(const TileMapRenderer&) = delete;

    // Loads the images and recomputes the chips' draw passes from the passage flags.
    void Reload();
    void LoadImages();
    // Pass 0, 1 (map row `row`) or 2.
    void Draw(int pass, int row);
    // Information about the cell under half tile (x, y) of `layer` (kinds 0 to 5; others answer `kind`).
    int QueryTile(int kind, int value, int x, int y, int layer, int quarterMode) const;

    std::string baseImageName;
    std::array<std::string, 31> autotileImageNames;
    std::array<std::int32_t, 33> imageEntries{};  // by autotile number 1..32; slot 1 the base image
    std::array<std::int32_t, 33> frameCounts{};   // by autotile number 2..32
    std::int32_t animFrame = 0;
    std::array<std::uint8_t, 31> autotileLoaded{};
    std::vector<std::uint8_t> chipPriority;
    std::vector<std::int32_t> drawnLayer;  // DrawnLayerGridSize x DrawnLayerGridSize, column-major
    std::int32_t scrollX = 0;
    std::int32_t scrollY = 0;

    int& DrawnLayerAt(int gridColumn, int gridRow) {
        return drawnLayer[static_cast<std::size_t>(gridColumn * DrawnLayerGridSize + gridRow)];
    }

private:
    int PieceHandle(int autotileNumber, int element) const;
    int AutotileElement(int digit, int quarter, int frames) const;
    void DrawPiece(int x, int y, int w, int h, int handle) const;
};

// The renderer that drew last (null before any drawing, or once it is gone).
TileMapRenderer* LastTileRenderer();
// QueryTile of the renderer that drew last; 0 when there is none.
int QueryTile(int kind, int value, int x, int y, int layer, int quarterMode);

}  // namespace Game
