// The order in which the map scene draws its characters and the middle tile layer: three buckets (below,
// normal, above) of draw rows, walked row by row.
//
// Build the rows once per drawn frame (Build, then Add for every character in the order they are to be drawn
// within a row), then take items with Next until it answers -1. Items: 0 and above a map event's index, -10 the
// player, -11 to -15 followers 0 to 4, -1000 - r the middle tile layer of chip row r, -1 the end.
#pragma once

#include <array>
#include <vector>

namespace Game {

constexpr int DrawItemEnd = -1;
constexpr int DrawItemPlayer = -10;
constexpr int DrawItemFollower0 = -11;
constexpr int DrawItemTileRowBase = -1000;

// Position units per draw row for a chip size: 16, 32 and 40 give 2, 4 and 5, 48 gives 4.
int DrawRowStep(int chipSize);

struct DrawOrderLayout {
    int chipSize = 16;
    int chipStep = 2;            // DrawRowStep(chipSize)
    int mapHeightChips = 0;
    int screenHeightPixels = 0;  // game pixels
    int firstRowOffset = 0;
    bool loopsVertically = false;
    int verticalOffset = 0;      // pixels, from DrawVerticalOffset
};

// The vertical drawing offset: the map's vertical scroll (quarter pixels) / 4 taken into the map. Display mode
// 0 keeps it in [0, map height); mode 1 keeps it at most (map height - screen height) in pixels.
int DrawVerticalOffset(int scrollY, int mapHeightChips, int chipSize, int screenHeightPixels, int displayMode);

class DrawOrder {
public:
    void Build(const DrawOrderLayout& layout);
    // Enters a character whose base screen y (position units, no jump height) is `baseY` into `bucket`.
    void Add(int bucket, int item, int baseY);
    int Next();

    std::array<std::vector<std::vector<int>>, 3> rows;

private:
    DrawOrderLayout layout_;
    int rowsPerChip_ = 8;
    int walkedRows_ = 0;
    int rowsPerBucket_ = 0;  // rows a bucket walk visits at most
    int bucket_ = 0;
    int row_ = 0;
    std::size_t entry_ = 0;
    bool tileRowPending_ = false;
};

}  // namespace Game
