// A save body loaded into the running game: the live parts replaced and filled, the databases reloaded, the
// common events reloaded only in test play, and the prepared common events following the new store.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/interpreter/GameState.h"
#include "game/interpreter/InterpreterRun.h"
#include "game/screen/GameFontTable.h"
#include "game/screen/ScreenSystem.h"
#include "game/shell/ShellSettings.h"
#include "game/state/InputState.h"
#include "game/state/SceneHooks.h"
#include "tests/common/PrivateFaces.h"
#include "tests/game/gamestate/SaveFixture.h"
#include "tools/gamedata/EventScript.h"

namespace {

using namespace Game;
using namespace GameStateTest;

std::map<std::string, int> NameIndex;

class LiveLoad : public ::testing::Test {
protected:
    void SetUp() override {
        UiLanguage = 0;
        SceneMode = 1;
        SceneReinitRequested = false;
        TestPlayFlag = 0;
        CaptionMode = 0;
        WriteGameFolder({"A", "B"});
        LoadAllDatabases(false);
        LinkDatabases();
        ASSERT_EQ(LoadCommonEventFile("BasicData/CommonEvent.dat"), 1);
        LiveScreenState() = ScreenState();
        LiveVariableStore() = VariableStore();
        LiveVariableStore().owner = &LiveScreenState();
        LiveInputState().Reset();
        NameIndex.clear();
        SceneCalls().ClearCommonEventNameIndexes = [] { NameIndex.clear(); };
        SceneCalls().AddCommonEventName = [](const std::string& name, int number) { NameIndex[name] = number; };
        ResetLiveScreenSystem();
        // The system's only face is "Main".
        faces_ = std::make_unique<TestSupport::PrivateFaces>();
        ASSERT_TRUE(faces_->Add("Main"));
    }
    void TearDown() override {
        CloseSave();
        faces_.reset();
        ResetLiveScreenSystem();
        SceneCalls().ClearCommonEventNameIndexes = nullptr;
        SceneCalls().AddCommonEventName = nullptr;
        TestPlayFlag = 0;
        SceneReinitRequested = false;
    }

    // A save of the live game as it stands, with V0 = 42, variable-database cell (0, 0) = 777 and the given
    // screen-state settings.
    static std::vector<std::uint8_t> SaveOfTheLiveGame() {
        LiveVariableStore().WriteInt(VariableSetBase, 42);
        VariableDatabase.SetDatabaseNumber(0, 0, 0, 777);
        GameState save;
        save.variableStore = LiveVariableStore();
        save.screenState = LiveScreenState();
        save.screenState.PartyValue = 3;
        save.screenState.TransitionImageNumber = 6;
        save.screenState.TransitionFrames = 30;
        save.screenState.TransitionFlag = 1;
        save.screenState.FontNames = {"Main", "", "Third", "", ""};
        save.screenState.KeyControlFlags.fill(1);
        save.screenState.KeyControlFlags[1] = 0;  // button 1 left to the scripts
        save.screenState.KeyControlFlags[12] = 0;  // up (the block's last key) not read at all
        save.screenState.KeyEnableMap[0x20] = 0;
        save.screenState.KeyControlFlagsB = {0, 1};
        save.variableDatabase = VariableDatabase;
        save.variableStore.owner = &save.screenState;
        return WriteBody(save, {1, {{ReplaySeedEntry, 5}, {2, 0x10}}});
    }

    // Play goes on after the save: every value the load must bring back is changed, and the game's files
    // change too (a third common event).
    static void PlayOn() {
        LiveVariableStore().WriteInt(VariableSetBase, 1);
        UserDatabase.SetDatabaseNumber(0, 0, 0, 999);
        SystemDatabase.SetDatabaseNumber(14, 0, 0, 999);
        VariableDatabase.SetDatabaseNumber(0, 0, 0, 5);
        WriteGameFolder({"A", "B", "Added"});
    }

    static void Load(std::vector<std::uint8_t>& body) {
        OpenSave(body);
        GameState scratch;
        EXPECT_TRUE(scratch.ResetGameState(true));
        EXPECT_EQ(DataStream::Overflow, 0);
        EXPECT_EQ(DataStream::SavePosition, static_cast<int>(body.size()));
    }

    std::unique_ptr<TestSupport::PrivateFaces> faces_;
};

TEST_F(LiveLoad, OutsideTestPlayTheLivePartsComeFromTheSaveAndTheDatabasesFromTheirFiles) {
    std::vector<std::uint8_t> body = SaveOfTheLiveGame();
    PlayOn();
    LiveMapState().refreshRequested = 0;
    Load(body);

    EXPECT_TRUE(SceneReinitRequested);
    EXPECT_EQ(CaptionMode, -10);
    // Common events are not reloaded.
    EXPECT_EQ(CommonEventList.size(), 2u);
    EXPECT_TRUE(NameIndex.empty());
    // The store and the variable database from the save; user and system databases from their files.
    EXPECT_EQ(LiveVariableStore().owner, &LiveScreenState());
    EXPECT_EQ(LiveVariableStore().ReadInt(VariableSetBase), 42);
    EXPECT_EQ(VariableDatabase.GetDatabaseNumber(0, 0, 0), 777);
    EXPECT_EQ(UserDatabase.GetDatabaseNumber(0, 0, 0), 100);
    EXPECT_EQ(SystemDatabase.GetDatabaseNumber(14, 0, 0), 14);
    // What the screen state keeps for other live objects is put back.
    EXPECT_EQ(LivePlayer().optionBytes[0], 3);
    EXPECT_EQ(LiveMapState().refreshRequested, 1);
    const InputState& input = LiveInputState();
    EXPECT_EQ(input.inputEnabled[0], 1);
    EXPECT_EQ(input.moveEnabled[0], 0);
    EXPECT_EQ(input.inputEnabled[3], 0);
    EXPECT_EQ(input.moveEnabled[3], 1);
    EXPECT_EQ(input.keyEnabled[0x20], 0);
    EXPECT_EQ(input.keyEnabled[0x21], 1);
    EXPECT_EQ(input.mouseEnabled, 0);
    EXPECT_EQ(input.padEnabled, 1);
    // The transition setting and the game fonts of the screen state are applied: a face the system has, one it
    // lacks, and empty slots.
    EXPECT_EQ(LiveScreenSystem().TransitionFrames, 30);
    EXPECT_EQ(LiveScreenSystem().TransitionWait, 1);
    EXPECT_EQ(LiveScreenSystem().TransitionPlainFade, 0);
    EXPECT_EQ(LiveScreenState().FontValues, (std::vector<int>{1, 0, -1, 0, 0}));
    // The replay part goes into the global record.
    EXPECT_EQ(LiveReplayRecord().types, (std::vector<std::uint8_t>{ReplaySeedEntry, 2}));
}

TEST_F(LiveLoad, InTestPlayTheCommonEventsAreReloadedWithTheirNames) {
    TestPlayFlag = 1;
    CaptionMode = 1;
    std::vector<std::uint8_t> body = SaveOfTheLiveGame();
    PlayOn();
    Load(body);
    ASSERT_EQ(CommonEventList.size(), 3u);
    EXPECT_EQ(CommonEventList[2].name, "Added");
    EXPECT_EQ(NameIndex, (std::map<std::string, int>{{"A", 0}, {"B", 1}, {"Added", 2}}));
    EXPECT_EQ(CaptionMode, 1);
    // The loaded store is sized for the reloaded list.
    EXPECT_EQ(LiveVariableStore().commonSelfNumbers.size(), 3u);
    EXPECT_EQ(LiveVariableStore().commonSelfNumbers[2].size(), 100u);
}

TEST_F(LiveLoad, PreparedCommonEventsReadTheLoadedStore) {
    // V1 = V0 + 0, prepared into a fast code that keeps the addresses of both variables.
    CommonEventList[0].commands = EventScript::FromText("0 121 2000001 2000000 0 0\n");
    PrepareCommonEvents();
    ASSERT_NE(CommonEventList[0].commands[0].Code(), 121);
    std::vector<std::uint8_t> body = SaveOfTheLiveGame();
    PlayOn();
    Load(body);
    SceneReinitRequested = false;  // the next frame step
    EventInterpreter in;
    StartInterpreter(in, &CommonEventList[0].commands, -1, 0);
    FrameCommandCounter = 0;
    RunInterpreter(in);
    EXPECT_EQ(LiveVariableStore().ReadInt(VariableSetBase + 1), 42);
}

}  // namespace
