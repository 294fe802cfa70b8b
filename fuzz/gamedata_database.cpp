// Fuzz target: a database ".dat" image and a ".project" image, split at the first byte's offset.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/data/DataStream.h"
#include "game/data/Database.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Game;
    if (size < 2) return 0;
    std::size_t split = 1 + (static_cast<std::size_t>(data[0]) * (size - 1)) / 255;
    Database database;
    DataStream::LoadBuffer(std::vector<std::uint8_t>(data + 1, data + split));
    int result = ParseDatabaseDatImage(database);
    DataStream::LoadBuffer(std::vector<std::uint8_t>(data + split, data + size));
    if (result >= 0) ParseDatabaseProjectImage(database);
    DataStream::Release();
    // Exercise the readers of the model on what was read.
    for (int t = 0; t < static_cast<int>(database.typeEntries.size()) && t < 4; ++t) {
        database.GetDatabaseDataName(t, 0, 0);
        database.GetDatabaseNumberPtr(t, 0, 0);
    }
    return 0;
}
