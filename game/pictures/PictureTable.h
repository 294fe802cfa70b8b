// The picture table: the pictures an event script shows, one record per picture number, kept sorted by number
// with a sample index that narrows the search. The running game has one live table; every game state holds
// another, copied and moved with it.
//
// Only the table and the record's key are here so far; the record's fields, the show, move and erase commands
// and the picture part of a save body come with the picture layer. Until its record reader exists, ReadSave
// reads an empty picture part and refuses one that holds records. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace Game {

struct PictureRecord {
    std::int32_t number = -1;  // picture number, the table key
};

class PictureTable {
public:
    // Destroys every record and empties the sample index (`cursor` stays). With `clearImageCache` the shared
    // picture images are released as well (the live table on a reset or a load).
    void Clear(bool clearImageCache);
    // Rebuilds `indexedCount` and the samples after `records` changed.
    void RebuildIndex();
    // Reads the picture part of a save body at the save position (a 16-bit count, then the records). False
    // when the data ends early (the overflow flag is set then) or the count is negative (flag untouched, the
    // table left as it was). `reload` asks the live table's images and texts to be made again.
    bool ReadSave(bool reload);

    std::vector<PictureRecord> records;  // ascending by number; a number at most once
    std::int32_t indexedCount = 0;       // records when the sample index was last built
    std::array<std::int32_t, 32> sampleNumbers{};  // sample i: number of record indexedCount × (i + 1) / 32
    std::int32_t cursor = 0;             // scratch record index of the command handlers
};

// The running game's table (built on first use).
PictureTable& LivePictureTable();

// Writes the picture part of a save body for `table`: its 16-bit count and its records. Until the picture
// layer's record writer exists only an empty table can be written; a table with records writes its count and
// answers false.
bool WritePictureTableToSave(const PictureTable& table);

}  // namespace Game
