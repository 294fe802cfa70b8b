// Tile sets: the images a map's tiles are drawn from, and a tag number and flag bits per chip; the tile-set
// list and TileSetData.dat.
//
// The per-chip tables hold the 32 autotiles first, the plain chips from entry 32 on. TileSetList starts with
// one default tile set; LoadTileSetFile replaces it from DataFolder + "BasicData/TileSetData.dat" (set
// DataFolder first, start-up does); a file that cannot be read is reported through ReportError and leaves the
// list as it was. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Game {

struct TileSet {
    TileSet();
    std::string name;
    std::array<std::string, 32> imageFiles;
    std::u16string nameWide;
    std::array<std::u16string, 32> imageFilesWide;
    std::vector<std::uint8_t> tagNumbers;  // 0, 1, ... 31 by default
    std::vector<std::int32_t> chipFlags;   // 32 zeros by default
};

extern std::vector<TileSet> TileSetList;
// The version of the file being read: 1 to 4 for the version bytes 207 to 210 (ParseTileSet reads it).
extern int TileSetFileVersion;

std::vector<TileSet> MakeTileSetList();
// 1 when read, 0 when the file cannot be opened (list unchanged), has an unknown version or is damaged.
int LoadTileSetFile(std::vector<TileSet>& list = TileSetList);
// The same on an image already in DataStream (LoadBuffer), without the check byte and without releasing it.
int ParseTileSetImage(std::vector<TileSet>& list);
// One tile set from the data-file half, upgraded to the current layout; false when the data is damaged.
bool ParseTileSet(TileSet& tileSet);

}  // namespace Game
