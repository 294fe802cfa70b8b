// The draw order of the map scene's characters: buckets, rows, the middle tile rows and the end of the walk.
#include <gtest/gtest.h>

#include <vector>

#include "game/shell/DrawOrder.h"

namespace {

using namespace Game;

DrawOrderLayout Layout(int mapHeight, int verticalOffset = 0, bool loops = false) {
    DrawOrderLayout l;
    l.chipSize = 16;
    l.chipStep = 2;
    l.mapHeightChips = mapHeight;
    l.screenHeightPixels = 48;  // three chips
    l.loopsVertically = loops;
    l.verticalOffset = verticalOffset;
    return l;
}

std::vector<int> Walk(DrawOrder& order) {
    std::vector<int> items;
    for (int i = 0; i < 10000; ++i) {
        const int item = order.Next();
        items.push_back(item);
        if (item == DrawItemEnd) break;
    }
    return items;
}

// The walk without the middle tile rows.
std::vector<int> Characters(const std::vector<int>& walk) {
    std::vector<int> out;
    for (int item : walk)
        if (item > -20) out.push_back(item);
    return out;
}

TEST(DrawOrder, RowStepsOfTheChipSizes) {
    const int cases[][2] = {{16, 2}, {32, 4}, {40, 5}, {48, 4}};
    for (const auto& c : cases) EXPECT_EQ(DrawRowStep(c[0]), c[1]) << c[0];
}

TEST(DrawOrder, BucketsRowsAndThePlayerLast) {
    DrawOrder order;
    order.Build(Layout(10));
    // Event 0 below at row 3, event 1 normal at row 5, event 2 above at row 1, event 3 normal at row 5,
    // follower 1 normal at row 5, the player normal at row 5, event 4 normal at row 2.
    order.Add(0, 0, 6);
    order.Add(1, 1, 10);
    order.Add(2, 2, 2);
    order.Add(1, 3, 11);
    order.Add(1, 4, 4);
    order.Add(1, DrawItemFollower0 - 1, 10);
    order.Add(1, DrawItemPlayer, 10);
    const std::vector<int> walk = Walk(order);
    EXPECT_EQ(Characters(walk), (std::vector<int>{0, 4, 1, 3, DrawItemFollower0 - 1, DrawItemPlayer, 2, DrawItemEnd}));
    EXPECT_EQ(walk.back(), DrawItemEnd);
    EXPECT_EQ(order.Next(), DrawItemEnd);  // and it stays at the end
}

TEST(DrawOrder, MiddleTileRowsFollowTheLastDrawRowOfEachChip) {
    DrawOrder order;
    order.Build(Layout(4));
    order.Add(1, 7, 14);  // row 7: the last draw row of chip row 0
    order.Add(1, 8, 16);  // row 8: the first of chip row 1
    const std::vector<int> walk = Walk(order);
    ASSERT_GE(walk.size(), 5u);
    EXPECT_EQ(std::vector<int>(walk.begin(), walk.begin() + 5), (std::vector<int>{7, -1000, 8, -1001, -1002}));
    // No tile rows in the buckets below and above.
    DrawOrder below;
    below.Build(Layout(4));
    below.Add(0, 1, 0);
    EXPECT_EQ(Walk(below)[0], 1);
    EXPECT_EQ(Walk(below).size(), 1u);
}

TEST(DrawOrder, VerticalOffsetShiftsTheTileRows) {
    const struct {
        int offset;
        bool loops;
        std::vector<int> firstTiles;
    } cases[] = {
        {0, false, {-1000, -1001, -1002, -1003, -1004}},
        {16, false, {-1001, -1002, -1003, -1004, -1005}},
        {8, false, {-1000, -1001, -1002, -1003, -1004}},  // half a chip: the phase moves, chip row 0 first
        {16, true, {-1001, -1002, -1000, -1001, -1002}},   // a looping map of 3 chips wraps
        {-16, false, {-998, -1000, -1001, -1002, -1003}},  // a row above the map
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + (c.loops ? " loop" : ""));
        DrawOrder order;
        order.Build(Layout(3, c.offset, c.loops));
        std::vector<int> tiles;
        for (int item : Walk(order))
            if (item <= -20 && tiles.size() < 5) tiles.push_back(item);
        EXPECT_EQ(tiles, c.firstTiles);
    }
}

TEST(DrawOrder, CharactersOutsideTheRowsAreLeftOut) {
    DrawOrder order;
    order.Build(Layout(2));
    order.Add(1, 1, -2);    // above the map: a negative row
    order.Add(1, 2, 4 * 16 + 2);  // past the map's rows: wraps into the map (row 1)
    order.Add(3, 3, 0);     // no such bucket
    EXPECT_EQ(Characters(Walk(order)), (std::vector<int>{2, DrawItemEnd}));
}

TEST(DrawOrder, VerticalOffsetOfTheDisplayModes) {
    const struct {
        int scrollY, mapHeight, screenHeight, mode, offset;
    } cases[] = {
        {0, 10, 240, 0, 0},
        {64 * 4, 10, 240, 0, 64},
        {-16 * 4, 10, 240, 0, 160 - 16},   // mode 0 takes it into the map
        {170 * 4, 10, 240, 0, 10},          // beyond the map wraps
        {170 * 4, 30, 240, 1, 170},         // mode 1 within (30 - 15) chips
        {250 * 4, 30, 240, 1, 250 - 480},   // beyond: lowered by the map height
        {-7, 10, 240, 0, 159},              // rounding towards zero: -1 pixel
    };
    for (const auto& c : cases)
        EXPECT_EQ(DrawVerticalOffset(c.scrollY, c.mapHeight, 16, c.screenHeight, c.mode), c.offset)
            << c.scrollY << " " << c.mode;
}

}  // namespace
