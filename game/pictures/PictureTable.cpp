// The picture table: records and their defaults, clearing, the sample index, the search and the draw order
// (the table's save part is in PictureSave.cpp).
#include "game/pictures/PictureTable.h"

#include <algorithm>

#include "game/data/DataStream.h"
#include "game/pictures/PictureImages.h"
#include "game/pictures/PictureValues.h"

namespace Game {

std::vector<int> PictureDrawOrder;
bool picturesChanged = false;
bool pictureOrderKeysInUse = false;
std::uint64_t PictureTableGeneration = 0;

PictureRecord::PictureRecord() {
    SetDefaults();
    number = -1;
}

void PictureRecord::SetDefaults() {
    // A record made with the field initialisers only holds every default; the lists, names and text that the
    // defaults do not cover move across.
    PictureRecord fresh{FieldDefaults{}};
    fresh.number = number;
    fresh.text = std::move(text);
    fresh.cellGraphs = std::move(cellGraphs);
    fresh.previousCells = std::move(previousCells);
    fresh.trackedFileName = std::move(trackedFileName);
    fresh.fileName = std::move(fileName);
    fresh.queuedStrings = std::move(queuedStrings);
    fresh.filters = std::move(filters);
    fresh.unfilteredCells = std::move(unfilteredCells);
    *this = std::move(fresh);
}

void PictureTable::Clear(bool clearImageCache) {
    // A filtered record owns its copy of the image: it goes with the record, as when one picture is erased.
    for (PictureRecord& rec : records) RemovePictureFilters(rec);
    records.clear();
    indexedCount = 0;
    sampleNumbers.fill(0);
    picturesChanged = true;
    ++PictureTableGeneration;
    if (clearImageCache) ClearPictureImageCache();
}

void PictureTable::RebuildIndex() {
    indexedCount = static_cast<std::int32_t>(records.size());
    picturesChanged = true;
    if (indexedCount <= 0) return;
    for (int i = 1; i <= 31; ++i)
        sampleNumbers[static_cast<std::size_t>(i - 1)] =
            records[static_cast<std::size_t>(static_cast<std::int64_t>(indexedCount) * i / 32)].number;
}

PictureTable& LivePictureTable() {
    static PictureTable table;
    return table;
}

void FindPicture(const PictureTable& table, const int& number, int& index) {
    const int size = static_cast<int>(table.records.size());
    index = 0;
    int j = 0;
    // The samples skip records known to be smaller. A stale index (samples of records since removed or moved)
    // may jump too far, even past the end: the walks after it go back to the first record that is not smaller,
    // so a stale index slows the search and never misleads it.
    while (j < 31 && table.sampleNumbers[static_cast<std::size_t>(j)] < number) {
        ++j;
        index = static_cast<int>(static_cast<std::int64_t>(j) * table.indexedCount / 32);
    }
    if (index > size) index = size;
    if (index < 0) index = 0;
    while (index > 0 && table.records[static_cast<std::size_t>(index - 1)].number >= number) --index;
    while (index < size && table.records[static_cast<std::size_t>(index)].number < number) ++index;
}

void FindPicture(const int& number, int& index) { FindPicture(LivePictureTable(), number, index); }

bool ComparePictureDrawOrder(const PictureRecord* a, const PictureRecord* b) {
    if (a->drawOrderKey != b->drawOrderKey) return a->drawOrderKey < b->drawOrderKey;
    return a->number < b->number;
}

void RebuildPictureDrawOrder() {
    if (!pictureOrderKeysInUse || !picturesChanged) return;
    const std::vector<PictureRecord>& records = LivePictureTable().records;
    PictureDrawOrder.clear();
    PictureDrawOrder.reserve(records.size());
    bool keySeen = false;
    for (std::size_t i = 0; i < records.size(); ++i) {
        PictureDrawOrder.push_back(static_cast<int>(i));
        if (records[i].drawOrderKey != 0) keySeen = true;
    }
    if (keySeen)
        std::sort(PictureDrawOrder.begin(), PictureDrawOrder.end(), [&records](int a, int b) {
            return ComparePictureDrawOrder(&records[static_cast<std::size_t>(a)], &records[static_cast<std::size_t>(b)]);
        });
    pictureOrderKeysInUse = keySeen;
    picturesChanged = false;
}

const std::vector<int>& CurrentPictureDrawOrder() {
    RebuildPictureDrawOrder();
    return PictureDrawOrder;
}

}  // namespace Game
