// Tests of the variable store: every ID range under the four operations, the growth rules, the reports, the
// character information, database cells, the ID type test, pointers and reads that allocate nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "game/interpreter/EventLocation.h"
#include "game/state/MapShellFlags.h"
#include "game/state/ScreenState.h"
#include "game/state/VariableStore.h"
#include "tests/game/state/AllocationCount.h"
#include "tests/game/state/StateFixture.h"

namespace {

using namespace Game;
using StateTest::ClearReports;
using StateTest::Reports;

// The report an operation must give, by a piece of its text; "" none.
const char* const E1 = "読込先IDが1500000";
const char* const E2 = "格納先IDが1500000";
const char* const E3 = "呼び出しIDが不適切です";
const char* const E4 = "保存領域が確保されていません";
const char* const E5 = "整数をコモンセルフの文字列域";
const char* const E6 = "文字列をコモンセルフの整数域";
const char* const E7 = "変数処理:エラー";
const char* const E8 = "文字列操作：「文字列」を格納すべき場所";
const char* const D1 = "「文字列変数」を代入しようとしました";
const char* const D2 = "「文字列」を代入しようとしました";
// String reads give this text for any ID that holds no string, such as a literal or an
// integer-only range.
const char* const ERR = "<<ERROR>>";

// An empty piece means the log must hold no report at all. Otherwise it must hold exactly one
// report, and the piece may lie in any of its three lines, joined with '|' for the search. The log
// is cleared afterwards so each operation is judged on its own.
void ExpectReport(const char* expected, const std::string& what) {
    auto reports = Reports();
    if (expected[0] == '\0') {
        EXPECT_TRUE(reports.empty()) << what << ": unexpected report " << (reports.empty() ? "" : reports[0][0]);
    } else {
        ASSERT_EQ(reports.size(), 1u) << what << ": expected one report containing " << expected;
        std::string all = reports[0][0] + "|" + reports[0][1] + "|" + reports[0][2];
        EXPECT_NE(all.find(expected), std::string::npos) << what << ": " << all;
    }
    ClearReports();
}

// One row per ID. It holds the int read before and after writing 77 and the string read before and
// after writing "txt", each with the report piece its operation must give.
struct RangeCase {
    int id;
    int readInt;              // before any write
    const char* readIntReport;
    const char* writeIntReport;  // writing 77
    int readIntAfter;
    std::string readString;   // before any string write
    const char* readStringReport;
    const char* writeStringReport;  // writing "txt"
    std::string readStringAfter;
};

using VariableStoreTest = StateTest::World;

// Event IDs read 9,100,000 + 10 × event + field: for event 12, 9,100,120 is its x tile, 5 from
// half tile 10, and 9,100,123 its y half tile, 20. Party IDs use 9,180,000 + 10 × member + field,
// so 9,180,010 is member 1's tile 2 from half tile 5. Database IDs add 100 × data + field to the
// type's base: 1,000,000,100 is user row 1, field 0, which MakeType filled with 10.
TEST_F(VariableStoreTest, EveryRangeUnderTheFourOperations) {
    // Map 3 holds event 12 at half tile (10, 20) with graphic "ev.png"; set 0 has 100 entries; three common
    // events; user type 0 fields (number, text, number) with 3 rows; variable type 0 (number, text) 10 rows.
    const RangeCase cases[] = {
        {-5, -5, "", "", -5, ERR, "", E8, ERR},
        {999999, 999999, "", "", 999999, ERR, "", E8, ERR},
        {1000123, 0, "", "", 77, ERR, "", E8, ERR},
        {1499999, 0, "", "", 77, ERR, "", E8, ERR},
        {1550000, 0, E1, "", 0, ERR, E1, E2, ERR},
        {1600003, 0, "", "", 0, ERR, "", E8, ERR},
        {2000005, 0, "", "", 77, ERR, "", E8, ERR},
        {2000100, 0, "", E4, 0, ERR, "", E8, ERR},
        {2100000, 0, "", E4, 0, ERR, "", E8, ERR},
        {3000000, -1, E3, "", -1, "", "", "", "txt"},
        {3999999, -1, E3, "", -1, "", "", "", "txt"},
        {5000000, 0, "", "", 0, ERR, "", E8, ERR},
        {8000000, 0, "", "", 0, ERR, "", E8, ERR},
        {9000034, -1, "", "", -1, ERR, "", E8, ERR},
        {9100120, 5, "", "", 77, ERR, "", "", ERR},
        {9100123, 20, "", "", 77, ERR, "", "", ERR},
        {9100129, 0, "", "", 0, "ev.png", "", "", "txt"},
        {9100990, 0, "", "", 0, ERR, "", "", ERR},
        {9180010, 2, "", "", 77, ERR, "", "", ERR},
        {9180019, 0, "", "", 0, "member1", "", "", "txt"},
        {9180060, -1, "", "", -1, ERR, "", "", ERR},
        {9190000, 0, "", "", 0, ERR, "", E8, ERR},
        {9900007, 0, "", "", 0, "", "", "", ""},
        {12000000, 0, "", "", 0, ERR, "", E8, ERR},
        {15000203, 0, "", "", 77, ERR, "", E6, ERR},
        {15000205, 0, "", E5, 0, "", "", "", "txt"},
        {15000210, 0, "", "", 77, ERR, "", E6, ERR},
        {15000503, 0, "", "", 0, ERR, "", E6, ERR},
        {15000507, 0, "", E5, 0, "", "", "", "txt"},
        {20000000, 0, "", "", 0, ERR, "", E8, ERR},
        {1000000100, 10, "", "", 77, ERR, "", D2, ERR},
        {1000000101, 0, "", D1, 0, "r1", "", "", "txt"},
        {1100000200, 20, "", "", 77, ERR, "", D2, ERR},
        {1100000201, 0, "", D1, 0, "r2", "", "", "txt"},
        {1200000000, 0, "", E7, 0, ERR, "", E8, ERR},
        {1300000000, 0, "", "", 77, ERR, "", D2, ERR},
        {1400000000, 0, "", E7, 0, ERR, "", E8, ERR},
    };
    for (const RangeCase& c : cases) {
        // SetUp is called again by hand before each half, resetting the store, the databases, the
        // map and the log, so no write from an earlier row or half is seen.
        SetUp();
        const std::string id = "id " + std::to_string(c.id);
        EXPECT_EQ(store_.ReadInt(c.id), c.readInt) << id;
        ExpectReport(c.readIntReport, id + " ReadInt");
        // The write of 77 goes to every range. readIntAfter shows whether it stuck (77), was
        // dropped (the first read again) or had no slot to go to (0).
        store_.WriteInt(c.id, 77);
        ExpectReport(c.writeIntReport, id + " WriteInt");
        EXPECT_EQ(store_.ReadInt(c.id), c.readIntAfter) << id;
        ClearReports();

        SetUp();
        EXPECT_EQ(store_.ReadString(c.id), c.readString) << id;
        ExpectReport(c.readStringReport, id + " ReadString");
        store_.WriteString(c.id, "txt");
        ExpectReport(c.writeStringReport, id + " WriteString");
        EXPECT_EQ(store_.ReadString(c.id), c.readStringAfter) << id;
        ClearReports();
    }
}

// IDs below 1,000,000, negative ones included, are literals. ReadInt returns the ID itself,
// ReadString gives ERR, and WriteInt neither reports nor creates a map self-variable list.
TEST_F(VariableStoreTest, LiteralsAnswerThemselvesAndWritesChangeNothing) {
    for (int id : {-5, 999999}) {
        EXPECT_EQ(store_.ReadInt(id), id);
        EXPECT_EQ(store_.ReadString(id), ERR);
        store_.WriteInt(id, 1);
    }
    EXPECT_TRUE(Reports().empty());
    EXPECT_TRUE(store_.mapSelfVariables.empty());
}

// On map 3, 1,000,123 is event 12's slot 3. Writing it grows the outer list to four maps, map 3's
// list to 13 events, and only event 12's slots, up to slot 3. Reads past a list's end give 0
// without growing it.
TEST_F(VariableStoreTest, MapSelfVariablesGrowOnWriteOnly) {
    store_.WriteInt(1000123, 7);
    ASSERT_EQ(store_.mapSelfVariables.size(), 4u);
    EXPECT_TRUE(store_.mapSelfVariables[2].empty());
    ASSERT_EQ(store_.mapSelfVariables[3].size(), 13u);
    EXPECT_TRUE(store_.mapSelfVariables[3][11].empty());
    EXPECT_EQ(store_.mapSelfVariables[3][12], (std::vector<std::int32_t>{0, 0, 0, 7}));
    EXPECT_EQ(store_.ReadInt(1000125), 0);  // slot 5 absent
    EXPECT_EQ(store_.ReadInt(1100123), 7);  // the hundred-thousands digit is ignored here
    EXPECT_EQ(store_.mapSelfVariables[3][12].size(), 4u);

    // A one-shot override names another map and is gone after the next access of any kind below 1e9.
    store_.mapId = 5;
    // With the override at map 5, the write lands in map 5's list, growing the outer list to six,
    // and mapId falls back to -1 afterwards.
    store_.WriteInt(1000001, 9);
    EXPECT_EQ(store_.mapSelfVariables.size(), 6u);
    EXPECT_EQ(store_.mapId, -1);
    EXPECT_EQ(store_.ReadInt(1000001), 0);  // map 3 again
    store_.mapId = 5;
    // A read consumes the override too, even a literal read such as 42 below.
    EXPECT_EQ(store_.ReadInt(1000001), 9);
    store_.mapId = 5;
    EXPECT_EQ(store_.ReadInt(42), 42);
    EXPECT_EQ(store_.ReadInt(1000001), 0);
    store_.mapId = 5;
    store_.ReadString(1000001);  // string reads leave the override alone
    EXPECT_EQ(store_.mapId, 5);
    // A string write clears the override, unlike a string read.
    store_.WriteString(3000000, "x");
    EXPECT_EQ(store_.mapId, -1);
}

// Map self-variables need a map: with mapId -1 the write is dropped without a report and the read
// gives 0.
TEST_F(VariableStoreTest, MapSelfVariableWithoutAMapStoresNothing) {
    LiveMapState().mapId = -1;
    store_.WriteInt(1000123, 7);
    EXPECT_TRUE(store_.mapSelfVariables.empty());
    EXPECT_EQ(store_.ReadInt(1000123), 0);
    EXPECT_TRUE(Reports().empty());
}

// A set write past the end reports three lines: the event location, a message giving the size to
// ask for, which is the index plus one (100 + 1 = 101), and the ID itself. Set 0 and set 3 are
// named differently in the message.
TEST_F(VariableStoreTest, SetWritesPastTheEndReportTheSizeToAskFor) {
    const std::string location = EventLocationText();
    store_.WriteInt(2000100, 1);
    auto reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0][0], location);
    EXPECT_EQ(reports[0][1], "エラー：以下の変数の保存領域が確保されていません、通常変数のサイズを101個に増やしてください");
    EXPECT_EQ(reports[0][2], "2000100");
    ClearReports();

    // Set 3 has five entries, so index 4 is the last one that takes a write.
    store_.WriteInt(2300004, 1);
    EXPECT_TRUE(Reports().empty());
    store_.WriteInt(2300005, 1);
    reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0][1], "エラー：以下の変数の保存領域が確保されていません、予備変数3のサイズを6個に増やしてください");
    EXPECT_EQ(reports[0][2], "2300005");
    ClearReports();

    // A store from a save with only four sets: sets 4 to 9 have no list at all.
    store_.variableSets.resize(4);
    // A set with no list at all reports size 1 for index 0, and variableSets does not grow.
    store_.WriteInt(2500000, 1);
    reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0][1], "エラー：以下の変数の保存領域が確保されていません、予備変数5のサイズを1個に増やしてください");
    EXPECT_EQ(store_.ReadInt(2500000), 0);
    EXPECT_EQ(store_.variableSets.size(), 4u);
}

// Set k has as many entries as system database type 14 + k has rows. For each of the three common
// events, the common self numbers and strings match the sizes of sets 0 and 3, 100 and 5 here.
TEST_F(VariableStoreTest, SetsFollowTheSystemDatabaseTypes) {
    EXPECT_EQ(store_.variableSets.size(), 10u);
    EXPECT_EQ(store_.variableSets[0].size(), 100u);
    EXPECT_EQ(store_.variableSets[3].size(), 5u);
    EXPECT_EQ(store_.commonSelfNumbers.size(), 3u);
    EXPECT_EQ(store_.commonSelfNumbers[2].size(), 100u);
    EXPECT_EQ(store_.commonSelfStrings[2].size(), 5u);

    // Types 14 to 23 are missing beyond 20: those sets stay empty.
    SystemDatabase.typeEntries.resize(20);
    // Reset rebuilds the sets from the database as it is now. With 20 types, set 9 would need type
    // 23, which is gone.
    store_.Reset();
    EXPECT_EQ(store_.variableSets.size(), 10u);
    EXPECT_EQ(store_.variableSets[0].size(), 100u);
    EXPECT_TRUE(store_.variableSets[9].empty());

    // With 15 types every set is empty: reads give 0, writes report.
    SystemDatabase.typeEntries.resize(15);
    // With 15 types every set is empty, set 0 included, although type 14 still exists with 100
    // rows.
    store_.Reset();
    for (const auto& set : store_.variableSets) EXPECT_TRUE(set.empty());
    EXPECT_EQ(store_.ReadInt(2000000), 0);
    store_.WriteInt(2000000, 1);
    EXPECT_EQ(Reports().size(), 1u);
}

// Writing index 1 grows stringVariables to two entries and leaves index 0 empty. Reading index 4
// gives an empty string without growing the list.
TEST_F(VariableStoreTest, StringVariablesGrowOnWrite) {
    store_.WriteString(3000001, "b");
    EXPECT_EQ(store_.stringVariables, (std::vector<std::string>{"", "b"}));
    EXPECT_EQ(store_.ReadString(3000004), "");
    EXPECT_EQ(store_.stringVariables.size(), 2u);
}

// 8,000,000 + n reads as a random number: within 0 to 9 for n = 9, and always 0 for n = 0.
TEST_F(VariableStoreTest, RandomIdsStayInTheirRange) {
    for (int i = 0; i < 1000; ++i) {
        int v = store_.ReadInt(8000009);
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 9);
        EXPECT_EQ(store_.ReadInt(8000000), 0);
    }
    EXPECT_GE(store_.ReadInt(8999999), 0);
}

// 15,000,709 is common event 7's variable 9, one of the string slots 5 to 9. Writing it grows the
// outer list to eight events and event 7's list to five strings.
TEST_F(VariableStoreTest, CommonSelfStringsGrowToTheEvent) {
    store_.WriteString(15000709, "far");
    EXPECT_EQ(store_.commonSelfStrings.size(), 8u);
    EXPECT_EQ(store_.commonSelfStrings[7].size(), 5u);
    EXPECT_EQ(store_.ReadString(15000709), "far");
    EXPECT_EQ(store_.ReadString(15000707), "");
    store_.WriteInt(15000703, 4);  // numbers do not grow
    EXPECT_EQ(store_.commonSelfNumbers.size(), 3u);
}

// With the flag off, 3, 5 and 0 are stored as 2, 7 and 12 as 8, and 4 and 8 stay. With it on,
// values are kept within 1 to 9, except 5, which becomes 2.
TEST_F(VariableStoreTest, DirectionWritesFollowTheEightDirectionFlag) {
    struct Case {
        int eightDirections, value, stored;
    };
    const Case cases[] = {{0, 8, 8}, {0, 3, 2}, {0, 5, 2}, {0, 0, 2}, {0, 12, 8}, {0, 7, 8}, {0, 4, 4},
                          {1, 3, 3}, {1, 5, 2}, {1, 0, 1}, {1, 12, 9}, {1, -7, 1}};
    for (const Case& c : cases) {
        Game_Event& event = LiveMapState().events[0];
        event.eightDirections = static_cast<std::uint8_t>(c.eightDirections);
        store_.WriteInt(9100126, c.value);
        EXPECT_EQ(event.direction, c.stored) << c.eightDirections << " " << c.value;
        EXPECT_EQ(store_.ReadInt(9100126), c.stored);
    }
}

// Tile fields are the half-tile value divided by 2 toward zero: x = −3 reads tile −1, and writing
// tile −2 sets the half tile to −4.
TEST_F(VariableStoreTest, TileFieldsTruncateTowardZero) {
    LiveMapState().events[0].x = -3;
    EXPECT_EQ(store_.ReadInt(9100120), -1);
    EXPECT_EQ(store_.ReadInt(9100122), -3);
    store_.WriteInt(9100121, -2);
    EXPECT_EQ(LiveMapState().events[0].y, -4);
    store_.WriteInt(9100124, 24);
    EXPECT_EQ(store_.ReadInt(9100124), 24);
}

// With five followers, member n = 6 reads -1. Field 5 stores the low byte in the character's first
// option byte. For party members it also keeps the whole value in the screen state, as PartyValue
// for member 0 or as PartyMembers[n − 1]. Reads give the byte back: 0x1234 reads 0x34.
TEST_F(VariableStoreTest, PartyInformationAndShadowNumbers) {
    EXPECT_EQ(store_.ReadInt(9180060), -1);  // n = 6 with five followers
    EXPECT_EQ(store_.ReadString(9180009), "member0");
    EXPECT_EQ(store_.ReadInt(9180050), 4);  // follower 5 at half tile 9

    ScreenState& screen = LiveScreenState();
    store_.WriteInt(9180005, 0x1234);
    EXPECT_EQ(StateTest::PartyMember(0).optionBytes[0], 0x34);
    EXPECT_EQ(screen.PartyValue, 0x1234);
    EXPECT_EQ(store_.ReadInt(9180005), 0x34);
    store_.WriteInt(9180025, 300);
    EXPECT_EQ(StateTest::PartyMember(2).optionBytes[0], 300 & 0xFF);
    EXPECT_EQ(screen.PartyMembers[1], 300);
    store_.WriteInt(9100125, 7);  // a map event's shadow touches no screen-state value
    EXPECT_EQ(LiveMapState().events[0].optionBytes[0], 7);
    EXPECT_EQ(screen.PartyMembers[1], 300);

    // Without the map's values (a store on its own) the information reads as absent.
    VariableServices = VariableStoreServices();
    EXPECT_EQ(store_.ReadInt(9180000), -1);
    EXPECT_EQ(store_.ReadString(9180009), ERR);
}

TEST_F(VariableStoreTest, PixelShiftWritesMoveByTheDifference) {
    // The write asks the character to move by the difference to its current shift.
    Game_Character& player = StateTest::PartyMember(0);
    // With offsetX 3, writing 10 asks for a move of 10 − 3 = 7, and each field's write leaves the
    // other axis's request unchanged.
    player.offsetX = 3;
    const std::int32_t requestedX = player.offsetRequestedX, requestedY = player.offsetRequestedY;
    store_.WriteInt(9180007, 10);
    EXPECT_EQ(player.offsetRequestedX - requestedX, 7);
    EXPECT_EQ(player.offsetRequestedY, requestedY);
    store_.WriteInt(9180008, -4);
    EXPECT_EQ(player.offsetRequestedX - requestedX, 7);
    EXPECT_EQ(player.offsetRequestedY - requestedY, -4);
}

// Writing member 1's field 9 sets its graphic name and raises characterGraphicsChanged. Member 9
// does not exist, so that write is dropped without a report.
TEST_F(VariableStoreTest, GraphicNameWritesRaiseTheSpriteRefresh) {
    characterGraphicsChanged = 0;
    store_.WriteString(9180019, "walker.png");
    EXPECT_EQ(StateTest::PartyMember(1).graphicName, "walker.png");
    EXPECT_EQ(characterGraphicsChanged, 1);
    store_.WriteString(9180099, "nobody.png");  // n = 9: nothing, no report
    EXPECT_TRUE(Reports().empty());
}

TEST_F(VariableStoreTest, VariableDatabaseGrowsOnWriteAndOnOldReads) {
    // Type 0 of the variable database has 10 rows; data 40 field 0 is 1,100,004,000.
    store_.WriteInt(1100004000, 5);
    ASSERT_EQ(VariableDatabase.GetDatabaseDataCount(0), 41);
    EXPECT_EQ(store_.ReadInt(1100004000), 5);

    Database save;
    save.kind = 1;
    save.typeEntries = {StateTest::MakeType({1000, 2000}, 10)};
    store_.WriteInt(1100004000, 6, &save);
    EXPECT_EQ(save.GetDatabaseDataCount(0), 41);
    EXPECT_EQ(store_.ReadInt(1100004000, &save), 6);

    SetUp();
    // Reads grow the live variable database only when word setting 15 is 318 or lower. At 319 it
    // stays at 10 rows; at 318 it grows to 41, and a string read of data 50 grows it to 51.
    GameInfo.WordSettings[15] = 319;
    EXPECT_EQ(store_.ReadInt(1100004000), 0);
    EXPECT_EQ(VariableDatabase.GetDatabaseDataCount(0), 10);
    GameInfo.WordSettings[15] = 318;
    EXPECT_EQ(store_.ReadInt(1100004000), 0);
    EXPECT_EQ(VariableDatabase.GetDatabaseDataCount(0), 41);
    EXPECT_EQ(store_.ReadString(1100005001), "");
    EXPECT_EQ(VariableDatabase.GetDatabaseDataCount(0), 51);
    // A save's database is never grown by reads.
    Database other;
    other.kind = 1;
    other.typeEntries = {StateTest::MakeType({1000, 2000}, 10)};
    EXPECT_EQ(store_.ReadInt(1100004000, &other), 0);
    EXPECT_EQ(other.GetDatabaseDataCount(0), 10);
    // Writes grow the user and system databases as well.
    store_.WriteInt(1000000500, 8);
    EXPECT_EQ(UserDatabase.GetDatabaseDataCount(0), 6);
    EXPECT_TRUE(Reports().empty());
}

// Field 9 of event and party information, slots 5 to 9 of the 1,600,000 and common self ranges,
// and string variables are not integer IDs. A database field that MakeType declared as text, or a
// field or type that does not exist, is not an integer ID either.
TEST_F(VariableStoreTest, IntegerIdTable) {
    struct Case {
        int id;
        bool integer;
    };
    const Case cases[] = {
        {16000000, true},    {20000000, true},    {-1, true},          {3500000, false},   {9100019, false},
        {9950000, false},    {1600005, false},    {1600009, false},    {1600010, true},    {1600004, true},
        {3000000, false},    {9199999, false},    {9180009, false},    {9100018, true},    {15000205, false},
        {15000210, true},    {15000209, false},   {1000000100, true},  {1000000101, false}, {1000000102, true},
        {1000000103, false}, {1001000000, false}, {1100000200, true},  {1100000201, false}, {1300000000, true},
        {1200000000, true},  {1400000000, true},  {999999999, true},   {9000000, true},    {2000000, true},
    };
    for (const Case& c : cases) EXPECT_EQ(IsIntegerVariableId(c.id), c.integer) << c.id;
}

// IntPtr returns the slot a read of the ID uses, or nullptr where no number slot exists. That
// covers a set index past the end, a 1,600,000 ID with no common event (-1) or with event 3 of
// three, a string slot, a text database field, and ranges with no storage. 1,600,003 for event 2
// and 15,000,203 name the same slot.
TEST_F(VariableStoreTest, PointersNameTheSlotsReadsUse) {
    EXPECT_EQ(store_.IntPtr(2000005, -1), &store_.variableSets[0][5]);
    EXPECT_EQ(store_.IntPtr(2000100, -1), nullptr);
    EXPECT_EQ(store_.IntPtr(1600003, 2), &store_.commonSelfNumbers[2][3]);
    EXPECT_EQ(store_.IntPtr(1600003, -1), nullptr);
    EXPECT_EQ(store_.IntPtr(1600003, 3), nullptr);
    EXPECT_EQ(store_.IntPtr(1600007, 2), nullptr);
    EXPECT_EQ(store_.IntPtr(15000203, 0), &store_.commonSelfNumbers[2][3]);
    EXPECT_EQ(store_.IntPtr(15000206, 0), nullptr);
    EXPECT_EQ(store_.IntPtr(1000000100, -1), UserDatabase.GetDatabaseNumberPtr(0, 1, 0));
    EXPECT_NE(store_.IntPtr(1000000100, -1), nullptr);
    EXPECT_EQ(store_.IntPtr(1000000101, -1), nullptr);
    EXPECT_EQ(store_.IntPtr(20000000, -1), nullptr);
    EXPECT_EQ(store_.IntPtr(3000000, 0), nullptr);
    *store_.IntPtr(15000203, 0) = 31;
    EXPECT_EQ(store_.ReadInt(15000203), 31);
}

// The writes and the first read beforehand make every first-use allocation happen before counting
// starts. After that, ten rounds of int reads across all the ranges, of string reads and of the
// type test must leave the counter at zero.
TEST_F(VariableStoreTest, ReadsAllocateNothingButTheStrings) {
    store_.WriteInt(1000123, 1);
    store_.WriteString(3000000, "short");
    store_.WriteString(15000105, "cs");
    store_.ReadInt(9100120);  // first uses done
    const int intIds[] = {5,        1000123, 1000999, 1600000, 2000005,  2000100,    2900000,    5000000,
                          8000100,  9100120, 9100990, 9180010, 9180060, 9190000,    12000000,   15000203,
                          15000205, 15000990, 20000000, 1000000100, 1100000200, 1300000000, 1200000000};
    const int stringIds[] = {3000000, 3000009, 15000105, 15000109, 9100129, 1000000101, 1100000201};
    StateTest::AllocationCount = 0;
    StateTest::CountingAllocations = true;
    // The reads' results feed this sum, which must end non-zero, so the reads are kept in use and
    // are shown to return values.
    long sum = 0;
    for (int round = 0; round < 10; ++round) {
        for (int id : intIds) sum += store_.ReadInt(id);
        for (int id : stringIds) sum += static_cast<long>(store_.ReadString(id).size());
        sum += IsIntegerVariableId(1000000100);
    }
    StateTest::CountingAllocations = false;
    EXPECT_EQ(StateTest::AllocationCount.load(), 0);
    EXPECT_NE(sum, 0);
    EXPECT_TRUE(Reports().empty());
}

}  // namespace
