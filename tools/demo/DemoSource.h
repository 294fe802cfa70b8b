// The demo's source text (demo/demo.txt) read into the contents of the game files that the builder writes.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <utility>
#include <vector>

#include "tools/gamedata/EventDataWriter.h"
#include "tools/gamedata/GameDataWriter.h"

namespace DemoSource {

// The value of a cell that no "fill" line sets: autotile 1, the empty chip, which draws nothing and lets passage
// look through to the layer below.
constexpr std::int32_t EmptyCell = 100000;

// A map being built: the file (relative to Data/) and its content, cells in [layer][x][y] order.
struct DemoMap {
    std::string File;
    DataWriter::MapContent Content;
};

struct DemoGame {
    DataWriter::GameDatContent Game = DataWriter::DefaultGameDat("Demo");
    DataWriter::DatabaseContent Databases[3];  // user, system, variable
    DataWriter::CommonEventFileContent CommonEvents;
    DataWriter::TileSetFileContent TileSets;
    std::vector<DemoMap> Maps;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> Images;  // file (relative to Data/), bytes
};

// Reads the whole source into `game`. False on the first line it cannot read, with `error` saying
// "LINE: what" (the line number counted from 1).
bool Read(std::istream& in, DemoGame& game, std::string& error);

}  // namespace DemoSource
