// Draw rows of the map scene's characters and the walk that interleaves them with the middle tile layer.
#include "game/shell/DrawOrder.h"

#include <algorithm>

namespace Game {

int DrawRowStep(int chipSize) {
    // 48-pixel chips step by 4; other sizes step by an eighth of the chip, with a floor of 1: 16
    // gives 2, and 4 gives 1.
    if (chipSize == 48) return 4;
    int step = chipSize / 8;
    return step > 0 ? step : 1;
}

int DrawVerticalOffset(int scrollY, int mapHeightChips, int chipSize, int screenHeightPixels, int displayMode) {
    const long long mapPixels = static_cast<long long>(mapHeightChips) * chipSize;
    long long v = scrollY / 4;
    if (mapPixels <= 0) return static_cast<int>(v);
    // C++ % keeps the sign, so the modes below bring the value into range: a 20-row map of
    // 16-pixel chips is 320 pixels, and v = -10 becomes 310 in mode 0.
    v %= mapPixels;
    if (displayMode == 0) {
        while (v < 0) v += mapPixels;
    } else if (displayMode == 1) {
        // In mode 1 with a 240-pixel screen, the limit is (20 - 15) * 16 = 80, so v = 300 becomes
        // -20.
        const long long limit = static_cast<long long>(mapHeightChips - screenHeightPixels / std::max(chipSize, 1)) * chipSize;
        while (v > limit) v -= mapPixels;
    }
    return static_cast<int>(v);
}

void DrawOrder::Build(const DrawOrderLayout& layout) {
    layout_ = layout;
    if (layout_.chipSize <= 0) layout_.chipSize = 16;
    if (layout_.chipStep <= 0) layout_.chipStep = DrawRowStep(layout_.chipSize);
    // Draw rows per chip row: 16-pixel chips at step 2 give 8.
    rowsPerChip_ = std::max(1, layout_.chipSize / layout_.chipStep);
    const int mapHeight = std::max(0, layout_.mapHeightChips);
    const int screenChips = layout_.screenHeightPixels / layout_.chipSize;
    walkedRows_ = screenChips + 3;
    // Room for one extra chip row, a spare row and the row offset; a map no taller than the screen
    // gets two more chip rows. For example, 20 chip rows of 8 draw rows with offset 0 give 169.
    int size = (mapHeight + 1) * rowsPerChip_ + 1 + std::max(0, layout_.firstRowOffset);
    if (mapHeight * layout_.chipSize <= layout_.screenHeightPixels) size += 2 * rowsPerChip_;
    for (auto& bucket : rows) {
        // Rows are emptied before resizing, so rows kept from the last build start empty.
        for (auto& row : bucket) row.clear();
        bucket.resize(static_cast<std::size_t>(size));
    }
    rowsPerBucket_ = std::min(size, (screenChips + 30) * rowsPerChip_);
    bucket_ = 0;
    row_ = 0;
    entry_ = 0;
    tileRowPending_ = false;
}

void DrawOrder::Add(int bucket, int item, int baseY) {
    if (bucket < 0 || bucket > 2) return;
    const int mapRows = std::max(0, layout_.mapHeightChips) * rowsPerChip_;
    int row = baseY / layout_.chipStep;
    if (mapRows > 0) row %= mapRows;
    row += layout_.firstRowOffset;
    // Items whose row falls outside the walked range or the bucket are dropped silently; within a
    // row, insertion order is kept.
    if (row < 0 || row > rowsPerChip_ * (std::max(0, layout_.mapHeightChips) + walkedRows_)) return;
    auto& list = rows[static_cast<std::size_t>(bucket)];
    if (static_cast<std::size_t>(row) >= list.size()) return;
    list[static_cast<std::size_t>(row)].push_back(item);
}

int DrawOrder::Next() {
    const int step = layout_.chipStep;
    // Draw rows (in position units) the vertical offset moves the map by.
    const int shift = layout_.verticalOffset / step;
    while (bucket_ < 3) {
        const auto& bucket = rows[static_cast<std::size_t>(bucket_)];
        if (row_ >= rowsPerBucket_ || row_ >= static_cast<int>(bucket.size())) {
            ++bucket_;
            row_ = 0;
            entry_ = 0;
            continue;
        }
        const auto& row = bucket[static_cast<std::size_t>(row_)];
        if (!tileRowPending_ && entry_ < row.size()) return row[entry_++];
        // The row is finished: in the normal bucket, the last draw row of a chip row brings that chip row's
        // middle tiles.
        const int mapUnit = row_ - layout_.firstRowOffset + shift;
        // The double modulo keeps negative units right: with 8 rows per chip, units 7 and -1 both
        // end a chip row.
        const bool lastOfChip = ((mapUnit + 1) % rowsPerChip_ + rowsPerChip_) % rowsPerChip_ == 0;
        if (bucket_ == 1 && lastOfChip && !tileRowPending_) {
            tileRowPending_ = true;
            // Floor division: unit -1 gives chip row -1, which a looping 20-row map wraps to 19.
            int r = mapUnit >= 0 ? mapUnit / rowsPerChip_ : -((-mapUnit + rowsPerChip_ - 1) / rowsPerChip_);
            if (layout_.loopsVertically && layout_.mapHeightChips > 0)
                r = ((r % layout_.mapHeightChips) + layout_.mapHeightChips) % layout_.mapHeightChips;
            if (r < 0) return -998;
            return DrawItemTileRowBase - r;
        }
        // After the tile marker has been returned, the walk comes back here and the row advances;
        // tileRowPending_ keeps the marker from repeating.
        tileRowPending_ = false;
        ++row_;
        entry_ = 0;
    }
    return DrawItemEnd;
}

}  // namespace Game
