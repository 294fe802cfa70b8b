// The title/reset pass and the main loop: when the pass runs again, what the first pass loads, the replay
// kept through a reset, the start position and the failed common-event load.
#include <gtest/gtest.h>

#include "SceneFixture.h"
#include "game/interpreter/InterpreterRun.h"
#include "game/shell/TitlePass.h"
#include "game/state/GameRandom.h"

namespace {

using namespace Game;

class TitlePass : public SceneTest::Scene {
protected:
    void SetUp() override {
        Scene::SetUp();
        // The system database: BGM 15 rows, BGS 8, no SE type, the start position on map 3 at (5, 6).
        SystemDatabase = Database();
        SystemDatabase.typeEntries.resize(8);
        SystemDatabase.typeEntries[1].rows.resize(15);
        SystemDatabase.typeEntries[2].rows.resize(8);
        SystemDatabase.typeEntries.resize(8);
        DatabaseTypeEntry& start = SystemDatabase.typeEntries[7];
        start.fieldCodes = {1000, 1001, 1002};
        start.rows.assign(1, DatabaseRow{{3, 5, 6}, {}});
        SystemDatabase.typeEntries[3] = DatabaseTypeEntry();
        SystemDatabase.typeEntries[3].rows.clear();
        SystemLanguageName = "Japanese";
        UiLanguage = 0;
    }
    void TearDown() override {
        SystemDatabase = Database();
        CommonEventList.clear();
        Scene::TearDown();
    }

    // Counts the passes of the main loop (each pass loads Game.dat once).
    int Passes() const { return Count("LoadGameInfo"); }

    MapScene scene;
};

TEST_F(TitlePass, APassRebuildsTheStateAndStartsAtTheStartPosition) {
    bool firstPass = true;
    SceneMode = 0;
    LiveMapState().mapId = 8;
    MapTransfer.pending = 1;
    LoadThisFrameFlag = 1;
    RunState.saveLoaded = true;
    FrameSkip = 2;
    RunTitlePass(scene, firstPass);
    EXPECT_FALSE(firstPass);
    EXPECT_EQ(SceneMode, 1);
    EXPECT_EQ(LiveMapState().mapId, -1);
    EXPECT_EQ(MapTransfer.pending, 0);
    EXPECT_EQ(MapTransfer.mapId, 3);
    EXPECT_EQ(MapTransfer.x, 10);
    EXPECT_EQ(MapTransfer.y, 12);
    EXPECT_EQ(LoadThisFrameFlag, 0);
    EXPECT_FALSE(RunState.saveLoaded);
    EXPECT_EQ(SoundListCount, (std::array<int, 3>{5, -2, -10}));
    EXPECT_EQ(FileSoundCursor, (std::array<int, 3>{0, 0, 0}));
    EXPECT_FLOAT_EQ(LiveScreenState().ReservedFloat, 0.25f);
    EXPECT_EQ(CaptionMode, -10);
    EXPECT_EQ(SystemDatabase.variableDatabase, &VariableDatabase);
    EXPECT_EQ(VariableDatabase.userDatabase, &UserDatabase);
    EXPECT_LT(At("ReloadWindowImages"), At("LoadGameInfo"));
    EXPECT_LT(At("LoadCommonEvents"), At("UpdateWindowCaption(2)"));
    EXPECT_LT(At("ResetSoundManager"), At("LoadVariableDatabase"));
    EXPECT_LT(At("LoadTileSets"), At("UpdateWindowCaption(3)"));
    EXPECT_LT(At("UpdateWindowCaption(3)"), At("PrepareCommonEvents"));
    EXPECT_LT(At("PrepareCommonEvents"), At("UpdateWindowCaption(4)"));
}

TEST_F(TitlePass, TheFirstPassReloadsTheDatabasesOnlyInTestPlay) {
    const struct {
        bool firstPass;
        int testPlay;
        int loads;
    } cases[] = {{true, 0, 0}, {true, 1, 1}, {false, 0, 1}, {false, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.firstPass) + " " + std::to_string(c.testPlay));
        log.clear();
        bool firstPass = c.firstPass;
        TestPlayFlag = c.testPlay;
        RunTitlePass(scene, firstPass);
        EXPECT_EQ(Count("LoadAllDatabases"), c.loads);
        EXPECT_FALSE(firstPass);
        EXPECT_EQ(CaptionMode, c.testPlay == 1 ? 1 : -10);
    }
}

TEST_F(TitlePass, AReplayInPlaybackKeepsItsRecordAndSeedsTheGenerator) {
    bool firstPass = false;
    ReplayRecord record;
    record.types = {ReplaySeedEntry, 0};
    record.values = {123457, 3};
    LiveReplayRecord() = record;
    ReplayModeFlag = 1;
    RunTitlePass(scene, firstPass);
    EXPECT_EQ(LiveReplayRecord().values, record.values);
    EXPECT_EQ(GameRandom(RandomPeek), 123457u);

    // Without playback a reset starts a new recording that begins with the current seed.
    ReplayModeFlag = 0;
    GameRandom(RandomSetSeed, 99);
    RunTitlePass(scene, firstPass);
    ASSERT_EQ(LiveReplayRecord().values.size(), 1u);
    EXPECT_EQ(LiveReplayRecord().values[0], 99);
}

TEST_F(TitlePass, ACommonEventFileThatCannotBeLoadedEndsTheProgram) {
    bool firstPass = true;
    commonEventsLoad = false;
    RunTitlePass(scene, firstPass);
    EXPECT_TRUE(Has("ShutdownGame"));
    EXPECT_EQ(log.back(), "ShutdownGame");
}

TEST_F(TitlePass, CommonEventNamesAreIndexed) {
    bool firstPass = true;
    SceneCalls().LoadCommonEvents = [] {
        CommonEventList.assign(3, CommonEvent());
        CommonEventList[1].name = "Greet";
        CommonEventList[2].name = "Rest";
        return true;
    };
    RunTitlePass(scene, firstPass);
    EXPECT_LT(At("ClearCommonEventNameIndexes"), At("AddCommonEventName(Greet,1)"));
    EXPECT_TRUE(Has("AddCommonEventName(Rest,2)"));
    EXPECT_EQ(Count("AddCommonEventName(,0)"), 0);
}

TEST_F(TitlePass, TheMainLoopRunsThePassAgainOnlyForAReset) {
    static std::vector<int> modes;
    struct Case {
        std::vector<int> modesAfterScene;  // the scene call sets SceneMode to each in turn
        int closeAtPump;
        int passes;
        int sceneCalls;
    } cases[] = {
        {{0, -1}, -1, 1, 2},      // a reset runs the pass, then the end
        {{-1}, -1, 0, 1},         // the end runs no pass
        {{1, 1, 1}, 3, 0, 2},     // a closed window ends the loop without a pass
        {{0, 0, -1}, -1, 2, 3},   // every reset runs it once
    };
    for (const Case& c : cases) {
        log.clear();
        clock = SceneTest::FakeClock();
        clock.closeAtPump = c.closeAtPump;
        modes = c.modesAfterScene;
        static int calls;
        calls = 0;
        scene.sceneTable[1] = [](MapScene&) {
            SceneMode = calls < static_cast<int>(modes.size()) ? modes[static_cast<std::size_t>(calls)] : -1;
            ++calls;
        };
        SceneMode = 1;
        SceneReinitRequested = false;
        bool firstPass = false;
        RunMainLoop(scene, firstPass);
        EXPECT_EQ(Passes(), c.passes);
        EXPECT_EQ(calls, c.sceneCalls);
        EXPECT_EQ(SceneReinitRequested, c.passes > 0);
    }
}

}  // namespace
