// The picture table: clearing, the sample index and the table's save part.
#include "game/pictures/PictureTable.h"

#include "game/data/DataStream.h"

namespace Game {

void PictureTable::Clear(bool clearImageCache) {
    // The shared image cache comes with the picture layer; nothing is cached before it.
    (void)clearImageCache;
    records.clear();
    indexedCount = 0;
    sampleNumbers.fill(0);
}

void PictureTable::RebuildIndex() {
    indexedCount = static_cast<std::int32_t>(records.size());
    if (indexedCount <= 0) return;
    for (int i = 1; i <= 31; ++i)
        sampleNumbers[static_cast<std::size_t>(i - 1)] =
            records[static_cast<std::size_t>(indexedCount * i / 32)].number;
}

bool PictureTable::ReadSave(bool reload) {
    (void)reload;
    std::int16_t count = 0;
    if (!DataStream::GetWord(count)) return false;
    if (count < 0) return false;
    if (count > 0) {
        // Records need the picture layer's record reader: a part that holds some cannot be read yet.
        DataStream::Overflow = 1;
        return false;
    }
    records.clear();
    RebuildIndex();
    return true;
}

PictureTable& LivePictureTable() {
    static PictureTable table;
    return table;
}

bool WritePictureTableToSave(const PictureTable& table) {
    const auto count = static_cast<std::int16_t>(table.records.size() < 32767 ? table.records.size() : 32767);
    DataStream::PutWord(count);
    return table.records.empty();
}

}  // namespace Game
