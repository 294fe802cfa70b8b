// Tests of the picture table: the search and its sample index, clearing, record copies and the draw order.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "game/pictures/PictureImages.h"
#include "game/pictures/PictureTable.h"
#include "game/shell/ShellGlobals.h"
#include "tests/game/pictures/PictureLibrary.h"

using namespace Game;
using namespace PictureTests;

namespace {

// A bare record with only a number and a draw-order key; the key defaults to 0.
PictureRecord Numbered(int number, int key = 0) {
    PictureRecord r;
    r.number = number;
    r.drawOrderKey = key;
    return r;
}

// Replaces the records without calling RebuildIndex, so the index can still describe the previous
// table.
void Fill(PictureTable& table, const std::vector<int>& numbers) {
    table.records.clear();
    for (int n : numbers) table.records.push_back(Numbered(n));
}

// The exact answer: the first position whose number is not smaller.
int Expected(const PictureTable& table, int number) {
    // The reference answer by binary search; like FindPicture it needs records sorted by number,
    // and it gives the record count when every number is smaller.
    return static_cast<int>(std::lower_bound(table.records.begin(), table.records.end(), number,
                                             [](const PictureRecord& r, int n) { return r.number < n; }) -
                            table.records.begin());
}

class PictureTableTest : public ::testing::Test {
protected:
    // Each test starts from an empty table, no draw order and both order flags down; a.png is
    // written for the tests that load images.
    void SetUp() override {
        ASSERT_TRUE(library.Start());
        GameFolder = "Data/";
        WritePng("Data/a.png", 64, 48);
        LivePictureTable().Clear(true);
        PictureDrawOrder.clear();
        picturesChanged = false;
        pictureOrderKeysInUse = false;
    }
    void TearDown() override {
        LivePictureTable().Clear(true);
        ClearPictureImageCache();
        library.Stop();
    }
    PictureLibrary library;
};

}  // namespace

TEST_F(PictureTableTest, FindPictureGivesTheFirstRecordNotBelowTheNumber) {
    PictureTable& table = LivePictureTable();
    int index = -7;
    // On an empty table FindPicture overwrites the -7 with 0.
    FindPicture(5, index);
    EXPECT_EQ(index, 0) << "empty table";

    Fill(table, {-20, -5, 0, 3, 10, 11, 400});
    // The index is rebuilt for these records; a number between entries gives the next one up (-19
    // gives 1, at -5; 12 gives 6, at 400) and anything above 400 gives 7, the record count.
    table.RebuildIndex();
    const struct {
        int Number, Index;
    } cases[] = {{-100, 0}, {-20, 0}, {-19, 1}, {-5, 1}, {-1, 2}, {0, 2}, {1, 3},
                 {10, 4},   {11, 5},  {12, 6},  {400, 6}, {401, 7}, {2147483647, 7}};
    for (const auto& c : cases) {
        FindPicture(c.Number, index);
        EXPECT_EQ(index, c.Index) << "number " << c.Number;
    }
}

TEST_F(PictureTableTest, RebuildIndexWithOneRecordFillsEveryUsedSample) {
    PictureTable table;
    // 77 is planted in the last of the 32 sample slots so the test can see it is left alone while
    // the other 31 take the single number 42.
    table.sampleNumbers[31] = 77;
    Fill(table, {42});
    table.RebuildIndex();
    EXPECT_EQ(table.indexedCount, 1);
    for (int i = 0; i < 31; ++i) EXPECT_EQ(table.sampleNumbers[static_cast<std::size_t>(i)], 42) << i;
    EXPECT_EQ(table.sampleNumbers[31], 77) << "the 32nd slot is never filled";

    // No records: the samples keep their values.
    table.records.clear();
    // With no records indexedCount drops to 0, but the 42s stay in the samples.
    table.RebuildIndex();
    EXPECT_EQ(table.indexedCount, 0);
    EXPECT_EQ(table.sampleNumbers[0], 42);
}

TEST_F(PictureTableTest, AStaleIndexNeverMisleadsTheSearch) {
    // A fixed seed, so every run checks the same tables.
    std::mt19937 random(66);
    PictureTable& table = LivePictureTable();
    for (int round = 0; round < 40; ++round) {
        // An index built on one table, then the records replaced by fewer, more or other numbers.
        std::vector<int> numbers;
        const int count = static_cast<int>(random() % 300);
        // Up to 300 distinct numbers from -1000 to 999, sorted, since the search expects sorted
        // records.
        for (int i = 0; i < count; ++i) numbers.push_back(static_cast<int>(random() % 2000) - 1000);
        std::sort(numbers.begin(), numbers.end());
        numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
        Fill(table, numbers);
        table.RebuildIndex();

        std::vector<int> kept;
        for (int n : numbers)
            if (random() % 3 == 0) kept.push_back(n);
        if (round % 4 == 0) kept.push_back(5000 + round);  // a record above every sample
        // Fill keeps the index built for numbers; FindPicture must still agree with Expected on
        // the changed table.
        Fill(table, kept);
        // Probes outside the range, at its ends, around 0 and at the added high number; the next
        // loop probes every old number, many no longer present.
        for (int number : {-2000, -1000, -1, 0, 1, 999, 1000, 5000 + round, 9999}) {
            int index = -1;
            FindPicture(number, index);
            ASSERT_EQ(index, Expected(table, number)) << "round " << round << " number " << number;
        }
        for (int number : numbers) {
            int index = -1;
            FindPicture(number, index);
            ASSERT_EQ(index, Expected(table, number)) << "round " << round << " number " << number;
        }
    }
}

TEST_F(PictureTableTest, ClearWithoutTheFlagKeepsTheCachedImagesAndWithItReleasesThem) {
    PictureTable& table = LivePictureTable();
    for (const bool flag : {false, true}) {
        SCOPED_TRACE(flag ? "Clear(true)" : "Clear(false)");
        ClearPictureImageCache();
        // Handles are counted from a baseline; loading a.png cut 2 x 2 is expected to add 5, and
        // the cursor is set to 9 to show Clear leaves it.
        const int handles = RaZod::CountGraphHandles();
        PictureRecord record = Numbered(1);
        ASSERT_TRUE(LoadPictureImage(record, 2, 2, "a.png"));
        table.records.push_back(record);
        table.RebuildIndex();
        table.cursor = 9;
        ASSERT_EQ(RaZod::CountGraphHandles(), handles + 5);

        // Either way the records, the index count and the samples are cleared and the cursor stays
        // 9; only Clear(true) empties PictureImageCache and brings the handle count back to the
        // baseline, while Clear(false) keeps the cached image and its 5 handles.
        table.Clear(flag);
        EXPECT_TRUE(table.records.empty());
        EXPECT_EQ(table.indexedCount, 0);
        EXPECT_EQ(table.sampleNumbers, (std::array<std::int32_t, 32>{}));
        EXPECT_EQ(table.cursor, 9);
        EXPECT_EQ(PictureImageCache.size(), flag ? 0u : 1u);
        EXPECT_EQ(RaZod::CountGraphHandles(), handles + (flag ? 0 : 5));
    }
}

TEST_F(PictureTableTest, ACopiedRecordSharesTheImageAndOutlivesTheOther) {
    PictureTable& table = LivePictureTable();
    PictureRecord first = Numbered(1);
    first.fileName = "a.png";
    first.queuedInts = {{3, 1, 7}};
    first.filters = {{0, 1, 2, 3, 4}};
    ASSERT_TRUE(LoadPictureImage(first, 2, 1, "a.png"));
    PictureRecord second(first);
    second.number = 2;
    // The copy holds the same graph and cell handles as the original, and equal queued ints and
    // filters.
    EXPECT_EQ(second.graph, first.graph);
    EXPECT_EQ(second.cellGraphs, first.cellGraphs);
    EXPECT_EQ(second.queuedInts, first.queuedInts);
    EXPECT_EQ(second.filters, first.filters);
    table.records = {first, second};
    table.RebuildIndex();

    const int handles = RaZod::CountGraphHandles();
    // Erasing the original frees no handles, and every cell the copy holds is still live.
    table.records.erase(table.records.begin());
    table.RebuildIndex();
    EXPECT_EQ(RaZod::CountGraphHandles(), handles);
    for (int cell : table.records[0].cellGraphs) EXPECT_TRUE(GraphLive(cell)) << cell;
}

TEST_F(PictureTableTest, SetDefaultsEmptiesTheIntQueueAndKeepsTheKeyAndLists) {
    PictureRecord r = Numbered(12);
    r.queuedInts = {{1, 2}};
    r.queuedStrings = {{"x"}};
    r.cellGraphs = {5};
    r.opacity = 200;
    r.tone = 1;
    r.notLoaded = 0;
    // SetDefaults keeps the number, the string queue and the cells, empties only the int queue,
    // and resets opacity to 0, tone to 0x646464 and notLoaded to 1; a new record's number is -1.
    r.SetDefaults();
    EXPECT_EQ(r.number, 12);
    EXPECT_TRUE(r.queuedInts.empty());
    EXPECT_EQ(r.queuedStrings.size(), 1u);
    EXPECT_EQ(r.cellGraphs, std::vector<int>{5});
    EXPECT_EQ(r.opacity, 0);
    EXPECT_EQ(r.tone, 0x646464);
    EXPECT_EQ(r.notLoaded, 1);
    EXPECT_EQ(PictureRecord().number, -1);
}

TEST_F(PictureTableTest, EqualOrderKeysAreDrawnByNumber) {
    const PictureRecord a = Numbered(3, 5), b = Numbered(7, 5), c = Numbered(-2, 5), d = Numbered(100, -1);
    // Records compare by key first, signed, then by number; a record never comes before itself.
    EXPECT_TRUE(ComparePictureDrawOrder(&a, &b));
    EXPECT_FALSE(ComparePictureDrawOrder(&b, &a));
    EXPECT_TRUE(ComparePictureDrawOrder(&c, &a));
    EXPECT_TRUE(ComparePictureDrawOrder(&d, &c)) << "keys compare signed, before numbers";
    EXPECT_FALSE(ComparePictureDrawOrder(&a, &a));

    PictureTable& table = LivePictureTable();
    table.records = {Numbered(-4, 2), Numbered(1, 0), Numbered(2, 2), Numbered(5, -3), Numbered(9, 0)};
    table.RebuildIndex();
    pictureOrderKeysInUse = true;
    RebuildPictureDrawOrder();
    std::vector<int> numbers;
    for (int i : PictureDrawOrder) numbers.push_back(table.records[static_cast<std::size_t>(i)].number);
    // Keys -3, 0, 0, 2, 2 give 5, then 1 and 9, then -4 and 2, ties kept in number order; nonzero
    // keys remain, so the keys flag stays set, and the change flag is cleared.
    EXPECT_EQ(numbers, (std::vector<int>{5, 1, 9, -4, 2}));
    EXPECT_TRUE(pictureOrderKeysInUse);
    EXPECT_FALSE(picturesChanged);
}

TEST_F(PictureTableTest, TheDrawOrderIsRebuiltOnlyWithBothFlagsAndDropsTheKeysFlagWhenNoKeyIsLeft) {
    PictureTable& table = LivePictureTable();
    table.records = {Numbered(1), Numbered(2)};
    table.RebuildIndex();
    // Keys not in use: nothing happens, the change stays noted.
    PictureDrawOrder = {9};
    // Without the keys flag the stale order {9} is left, and picturesChanged stays set for a later
    // rebuild.
    RebuildPictureDrawOrder();
    EXPECT_EQ(PictureDrawOrder, std::vector<int>{9});
    EXPECT_TRUE(picturesChanged);
    // Keys in use but nothing changed: kept as it is.
    pictureOrderKeysInUse = true;
    picturesChanged = false;
    RebuildPictureDrawOrder();
    EXPECT_EQ(PictureDrawOrder, std::vector<int>{9});
    // Both: rebuilt in table order, and without a nonzero key the keys flag goes.
    picturesChanged = true;
    // With both flags the order is rebuilt as table positions 0 and 1; every key is 0, so the keys
    // flag drops along with the change flag.
    RebuildPictureDrawOrder();
    EXPECT_EQ(PictureDrawOrder, (std::vector<int>{0, 1}));
    EXPECT_FALSE(pictureOrderKeysInUse);
    EXPECT_FALSE(picturesChanged);
}

TEST_F(PictureTableTest, TheDrawOrderNeverNamesARecordOfAnOlderTable) {
    // Built once, then the table grows past its capacity (every record moves), shrinks and is cleared: each
    // walk sees positions of the table as it is, in key order.
    PictureTable& table = LivePictureTable();
    table.records = {Numbered(10, 3), Numbered(20, 1)};
    // Capacity equals size, so the insert below has to reallocate and move every record.
    table.records.shrink_to_fit();
    table.RebuildIndex();
    pictureOrderKeysInUse = true;
    RebuildPictureDrawOrder();
    auto walk = [&table] {
        std::vector<int> numbers;
        for (int i : CurrentPictureDrawOrder()) {
            // Each position is checked against the current size before it is read, so a stale
            // position fails the test instead of reading past the end.
            EXPECT_LT(static_cast<std::size_t>(i), table.records.size());
            if (static_cast<std::size_t>(i) < table.records.size())
                numbers.push_back(table.records[static_cast<std::size_t>(i)].number);
        }
        return numbers;
    };
    EXPECT_EQ(walk(), (std::vector<int>{20, 10}));

    int at = 0;
    FindPicture(15, at);
    // 15 goes in at position 1, between 10 and 20; RebuildPictureDrawOrder is not called again,
    // yet the walk below already gives key order 1, 2, 3.
    table.records.insert(table.records.begin() + at, Numbered(15, 2));
    table.RebuildIndex();
    EXPECT_EQ(walk(), (std::vector<int>{20, 15, 10}));

    // Erasing the first record, and then clearing the table, likewise need no rebuild before the
    // walk.
    table.records.erase(table.records.begin());
    table.RebuildIndex();
    EXPECT_EQ(walk(), (std::vector<int>{20, 15}));

    table.Clear(false);
    EXPECT_TRUE(walk().empty());
}
