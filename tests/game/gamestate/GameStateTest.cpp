// GameState: a new state, its copies and moves, the copy and move rules of the store, database and replay
// records, and a save body read into a state.
#include <gtest/gtest.h>

#include <type_traits>

#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/interpreter/GameState.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellSettings.h"
#include "game/state/GameRandom.h"
#include "game/state/InputState.h"
#include "tests/game/gamestate/SaveFixture.h"

namespace {

using namespace Game;
using namespace GameStateTest;

// A whole state is copied or moved, never copy-assigned (the save code copies the live parts one by one).
static_assert(std::is_copy_constructible_v<GameState> && std::is_move_constructible_v<GameState>);
static_assert(std::is_move_assignable_v<GameState> && !std::is_copy_assignable_v<GameState>);

// These ids are read through the store's `ReadInt`. The tests show id 25 giving `LastSaveSlot` and
// id 8 giving `MessageFontSize` from the owner's screen state, and id 24 reading 0 on a new state.
constexpr int SavePresentId = SystemVariableBase + 24;
constexpr int LastSaveId = SystemVariableBase + 25;
constexpr int FontSizeId = SystemVariableBase + 8;

// Each test gets a game folder with two common events (A, B), the three databases loaded and
// linked, and a fresh live store. New states are therefore sized from that data: 10 normal
// variables from system type 14 and 2 common-event self lists.
class GameStateFixture : public ::testing::Test {
protected:
    void SetUp() override {
        UiLanguage = 0;
        SceneMode = 1;
        SceneReinitRequested = false;
        TestPlayFlag = 0;
        WriteGameFolder({"A", "B"});
        LoadAllDatabases(false);
        LinkDatabases();
        ASSERT_EQ(LoadCommonEventFile("BasicData/CommonEvent.dat"), 1);
        LiveVariableStore() = VariableStore();
    }
    // The save buffer points into a test's local vector, so it is cleared before that vector is
    // gone.
    void TearDown() override {
        CloseSave();
    }
};

TEST_F(GameStateFixture, ANewStateIsEmptyAndOwnsItsScreenState) {
    // The seed is set before the state is built, because the new replay record starts with a seed
    // entry holding 4242.
    GameRandom(RandomSetSeed, 4242);
    GameState state;
    EXPECT_EQ(state.variableStore.owner, &state.screenState);
    EXPECT_EQ(state.variableStore.ReadInt(SavePresentId), 0);
    EXPECT_EQ(state.screenState.SystemValue24, 0);
    EXPECT_TRUE(state.pictures.records.empty());
    EXPECT_EQ(state.replayRecord.types, std::vector<std::uint8_t>{ReplaySeedEntry});
    EXPECT_EQ(state.replayRecord.values, std::vector<std::int32_t>{4242});
    EXPECT_EQ(state.variableStore.variableSets[0].size(), 10u);  // sized from the loaded data
    EXPECT_EQ(state.variableStore.commonSelfNumbers.size(), 2u);
}

// Copying a state copies the store's `owner` pointer as it is. The copy therefore reads the
// source's `LastSaveSlot` (7) instead of its own (9) until `owner` is repointed.
TEST_F(GameStateFixture, ACopyReadsItsSourcesScreenStateUntilRepointed) {
    GameState source;
    source.screenState.LastSaveSlot = 7;
    source.variableStore.variableSets[0][1] = 11;
    GameState copy(source);
    copy.screenState.LastSaveSlot = 9;
    EXPECT_EQ(copy.variableStore.owner, &source.screenState);
    EXPECT_EQ(copy.variableStore.ReadInt(LastSaveId), 7);
    copy.variableStore.owner = &copy.screenState;
    EXPECT_EQ(copy.variableStore.ReadInt(LastSaveId), 9);
    // The lists are the copy's own.
    copy.variableStore.variableSets[0][1] = 12;
    EXPECT_EQ(source.variableStore.variableSets[0][1], 11);
}

// Moving a state empties the source's containers but leaves its screen state's values in place.
// The moved store's `owner` still points at the source's screen state. The replay types hold the
// seed entry plus the pushed 3, hence 2 entries.
TEST_F(GameStateFixture, AMoveLeavesTheSourcesScreenStateIntact) {
    GameState source;
    source.screenState.LastSaveSlot = 7;
    source.screenState.FontNames[0] = "Face";
    source.variableStore.variableSets[0][1] = 4;
    source.replayRecord.types.push_back(3);
    source.player.followers.resize(5);

    GameState moved(std::move(source));
    EXPECT_EQ(moved.variableStore.variableSets[0][1], 4);
    EXPECT_EQ(moved.variableStore.owner, &source.screenState);  // taken over unchanged
    EXPECT_EQ(moved.replayRecord.types.size(), 2u);
    EXPECT_EQ(moved.player.followers.size(), 5u);
    EXPECT_TRUE(source.variableStore.variableSets.empty());
    EXPECT_TRUE(source.replayRecord.types.empty());
    EXPECT_TRUE(source.player.followers.empty());
    EXPECT_EQ(source.screenState.LastSaveSlot, 7);
    EXPECT_EQ(source.screenState.FontNames[0], "Face");

    // Move assignment behaves the same way: `moved` keeps its font name after giving up its store
    // lists.
    GameState assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned.variableStore.variableSets[0][1], 4);
    EXPECT_EQ(assigned.screenState.FontNames[0], "Face");
    EXPECT_TRUE(moved.variableStore.variableSets.empty());
    EXPECT_EQ(moved.screenState.FontNames[0], "Face");
}

// `VariableStore` copy and move assignment both carry `owner` and `mapId` across. A move empties
// the source's lists but not its `owner`, and self-assignment keeps the contents.
TEST_F(GameStateFixture, StoreDatabaseAndReplayRecordsCopyAndMoveByTheirRules) {
    ScreenState elsewhere;
    VariableStore a;
    a.owner = &elsewhere;
    a.mapId = 5;
    a.stringVariables = {"s"};
    VariableStore b;
    b = a;
    EXPECT_EQ(b.owner, &elsewhere);
    EXPECT_EQ(b.mapId, 5);
    EXPECT_EQ(b.stringVariables, a.stringVariables);
    VariableStore c;
    c = std::move(a);
    EXPECT_EQ(c.owner, &elsewhere);
    EXPECT_EQ(c.mapId, 5);
    EXPECT_TRUE(a.stringVariables.empty());
    EXPECT_EQ(a.owner, &elsewhere);
    c = c;  // self-assignment keeps the store
    EXPECT_EQ(c.stringVariables, std::vector<std::string>{"s"});

    Database d = UserDatabase;
    EXPECT_EQ(d.kind, 0);
    EXPECT_EQ(d.variableDatabase, &VariableDatabase);
    // Type 0, row 1 of the user database is `userValue` 100 plus row 1, which gives 101.
    EXPECT_EQ(d.GetDatabaseNumber(0, 1, 0), 101);
    Database e(std::move(d));
    EXPECT_EQ(e.GetDatabaseNumber(0, 1, 0), 101);
    // A moved-from `Database` loses its type entries but keeps `kind` and its `variableDatabase`
    // pointer.
    EXPECT_TRUE(d.typeEntries.empty());
    EXPECT_EQ(d.kind, 0);
    EXPECT_EQ(d.variableDatabase, &VariableDatabase);

    ReplayRecord r;
    r.cursor = 3;
    ReplayRecord s(std::move(r));
    EXPECT_EQ(s.cursor, 3);
    // A moved-from `ReplayRecord` keeps its `cursor` value but loses its entries.
    EXPECT_EQ(r.cursor, 3);
    EXPECT_TRUE(r.types.empty());
}

TEST_F(GameStateFixture, ASaveBodyIsReadIntoAState) {
    GameState source;
    source.variableStore.variableSets[0][3] = 33;
    source.variableStore.stringVariables = {"hello"};
    source.screenState.MessageFontSize = 31;
    source.screenState.SystemValue24 = 1;  // never saved
    source.player.x = 40;
    source.variableDatabase = VariableDatabase;
    source.variableDatabase.SetDatabaseNumber(0, 1, 0, 555);
    // `SystemValue24` and the 555 cell are set only on `source`, so the test can tell whether the
    // body carried them.
    std::vector<std::uint8_t> body = WriteBody(source, {1, {{ReplaySeedEntry, 99}, {3, 0x11}}});

    // The live cell is taken before the read to show that `ResetGameState(false)` writes only into
    // the target.
    const int liveCell = VariableDatabase.GetDatabaseNumber(0, 1, 0);
    GameRandom(RandomSetSeed, 1234);
    GameState target;
    OpenSave(body);
    EXPECT_TRUE(target.ResetGameState(false));
    // No overflow and a position at the body's end mean every written byte was read back, from the
    // map-state part through to the replay part.
    EXPECT_EQ(DataStream::Overflow, 0);
    EXPECT_EQ(DataStream::SavePosition, static_cast<int>(body.size()));
    EXPECT_EQ(target.variableStore.variableSets[0][3], 33);
    EXPECT_EQ(target.variableStore.stringVariables[0], "hello");
    EXPECT_EQ(target.variableStore.owner, &target.screenState);
    EXPECT_EQ(target.variableStore.ReadInt(FontSizeId), 31);
    EXPECT_EQ(target.screenState.SystemValue24, 0);
    EXPECT_EQ(target.player.x, 40);
    EXPECT_EQ(target.variableDatabase.GetDatabaseNumber(0, 1, 0), 555);
    EXPECT_EQ(target.replayRecord.types, (std::vector<std::uint8_t>{ReplaySeedEntry, 3}));
    EXPECT_EQ(target.replayRecord.values, (std::vector<std::int32_t>{99, 0x11}));
    // The live game and the generator are left alone.
    EXPECT_EQ(GameRandom(RandomPeek), 1234u);
    EXPECT_EQ(VariableDatabase.GetDatabaseNumber(0, 1, 0), liveCell);
}

// Bodies cut at every 97th length, starting with the empty one, still return true from
// `ResetGameState(false)`, but they leave `Overflow` at 1 for the caller to act on.
TEST_F(GameStateFixture, ACutOrUnreadableBodyIsLeftToTheLoader) {
    GameState source;
    source.variableStore.stringVariables = {"a text in the store part"};
    const std::vector<std::uint8_t> full = WriteBody(source);
    for (std::size_t cut = 0; cut < full.size(); cut += 97) {
        std::vector<std::uint8_t> body(full.begin(), full.begin() + static_cast<long>(cut));
        GameState target;
        OpenSave(body);
        EXPECT_TRUE(target.ResetGameState(false)) << cut;
        EXPECT_EQ(DataStream::Overflow, 1) << cut;
    }
}

// The key-control block lists confirm, cancel, sub, down, left, right, up; the input state keeps up first
// among the directions. Each key switched off alone lands in its own byte pair, and comes back from it.
TEST(KeyControl, EachKeyHasItsBytePairInTheBlock) {
    struct Case {
        const char* key;
        std::size_t inputIndex;  // in InputState: buttons 1-3, up, down, left, right
        std::size_t slot;        // in the block
    };
    // Each key has two bytes at `2 * slot`: the first is for `inputEnabled` and the second for
    // `moveEnabled`. For example, up (input index 3, slot 6) uses bytes 12 and 13, and down (index
    // 4, slot 3) uses bytes 6 and 7.
    const Case cases[] = {{"confirm", 0, 0}, {"cancel", 1, 1}, {"sub", 2, 2}, {"up", 3, 6},
                          {"down", 4, 3},    {"left", 5, 4},   {"right", 6, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Flag 0 switches the key off in `inputEnabled` and flag 1 in `moveEnabled`, so exactly
        // one byte of the block is expected to be 0.
        for (int flag = 0; flag < 2; ++flag) {
            InputState input;
            input.inputEnabled.fill(1);
            input.moveEnabled.fill(1);
            (flag == 0 ? input.inputEnabled : input.moveEnabled)[c.inputIndex] = 0;
            ScreenState screen;
            StoreKeyControl(input, screen);
            for (std::size_t i = 0; i < screen.KeyControlFlags.size(); ++i)
                EXPECT_EQ(screen.KeyControlFlags[i], i == 2 * c.slot + flag ? 0 : 1) << "byte " << i;

            // A block written in that order restores the same key.
            InputState restored;
            // The restored input starts from default values, so matching both arrays shows the
            // block alone sets every key.
            RestoreKeyControl(screen, restored);
            EXPECT_EQ(restored.inputEnabled, input.inputEnabled);
            EXPECT_EQ(restored.moveEnabled, input.moveEnabled);
        }
    }
}

}  // namespace
