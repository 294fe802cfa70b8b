// The installed scene services on the demo game: the title/reset pass and frame steps enter its start map and
// run its common events through the interpreter, and the map events reach the interpreter and the sound manager.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/data/GameInfo.h"
#include "game/interpreter/InterpreterRun.h"
#include "game/interpreter/ScriptCommands.h"
#include "game/map/GameEvent.h"
#include "game/map/GamePlayer.h"
#include "game/map/MapEntry.h"
#include "game/map/MapState.h"
#include "game/map/MoveRouteExec.h"
#include "game/pictures/PictureTable.h"
#include "game/screen/ScreenSystem.h"
#include "game/screen/SoundManager.h"
#include "game/shell/MapScene.h"
#include "game/shell/SceneWiring.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/TitlePass.h"
#include "game/state/MapShellFlags.h"
#include "game/state/SceneHooks.h"
#include "game/state/ScreenState.h"
#include "game/state/VariableStore.h"

namespace fs = std::filesystem;

namespace {

using namespace Game;

int V(int i) { return LiveVariableStore().ReadInt(2000000 + i); }

class SceneWiring : public ::testing::Test {
protected:
    void SetUp() override {
        savedCalls_ = SceneCalls();
        savedServices_ = EventServices;
        savedFolder_ = fs::current_path();
        const fs::path demo = fs::path(RAZOD_BINARY_DIR) / ".." / "demo";
        if (!fs::exists(demo / "Data" / "BasicData" / "CommonEvent.dat")) GTEST_SKIP() << "the demo game is not built";
        // The game runs in a copy: error reports are written beside it.
        const fs::path work = fs::absolute("scene-wiring");
        fs::remove_all(work);
        fs::create_directories(work);
        fs::copy(demo / "Data", work / "Data", fs::copy_options::recursive);
        fs::current_path(work);
        ExeFolder = "";
        GameFolder = "Data/";
        DataFolder = GameFolder;
        TestPlayFlag = 0;
        SceneMode = 1;
        SceneReinitRequested = false;
        FrameMultiplier = 1;  // the demo runs at 60 frames per second
        ASSERT_TRUE(LoadGameInfoFile(DataFolder + "BasicData/Game.dat", false));
        LoadAllDatabases(false);
        LinkDatabases();

        InstallSceneServices();
        InstallMapSceneCalls();
        // Graphics, window and input are the library's, which these tests do not start.
        auto& s = SceneCalls();
        s.ResetGraphics = nullptr;
        s.UpdateWindowCaption = nullptr;
        s.ClipMouseToWindow = nullptr;
        s.RefreshInput = nullptr;
        s.PollInput = nullptr;
    }

    void TearDown() override {
        SceneCalls() = savedCalls_;
        EventServices = savedServices_;
        fs::current_path(savedFolder_);
        TestPlayFlag = 0;
    }

    // The title/reset pass and `frames` frame steps without drawing.
    void Play(MapScene& scene, int frames) {
        bool firstPass = true;
        RunTitlePass(scene, firstPass);
        ASSERT_EQ(SceneMode, 1);
        for (int f = 0; f < frames && SceneMode == 1; ++f) {
            CallSlot(SceneCalls().MarkFrameStart);
            StepFrame(scene);
        }
    }

private:
    SceneCallSlots savedCalls_;
    MapEventServices savedServices_;
    fs::path savedFolder_;
};

TEST_F(SceneWiring, TheDemosCommonEventsRunFrameByFrame) {
    for (int testPlay : {0, 1}) {
        SCOPED_TRACE(testPlay);
        TestPlayFlag = testPlay;
        MapScene scene;
        Play(scene, 600);
        EXPECT_EQ(SceneMode, 1);
        // The start position of the system database stands on the first map.
        EXPECT_EQ(LiveMapState().mapId, 0);
        EXPECT_FALSE(LiveMapState().events.empty());
        // "Count to ten" (autorun) sums 1..10 into V0 and hands over to "Ticker" (parallel), which counts V3
        // to 30 one frame apart and stops; "Count to ten" then waits 120 frames for a confirm key that no one
        // presses, and "Opening" (autorun while V9 = 2) ends with V9 = 3 after its 120 frames of picture waits (no
        // message command is installed here, so its message and choice pass at once).
        EXPECT_EQ(V(0), 55);
        EXPECT_EQ(V(2), 2);
        EXPECT_EQ(V(3), 30);
        EXPECT_EQ(V(9), 3);
        EXPECT_FALSE(fs::exists("Game_ErrorLog.txt"));
    }
}

TEST_F(SceneWiring, MapEventsReachTheInterpreter) {
    MapScene scene;
    Play(scene, 1);  // the start map is entered

    // A parallel page's interpreter runs its list through the interpreter: "Ticker" adds 1 to V3 and waits.
    const CommonEvent* ticker = nullptr;
    for (const CommonEvent& e : CommonEventList)
        if (e.name == "Ticker") ticker = &e;
    ASSERT_NE(ticker, nullptr);
    LiveVariableStore().WriteInt(2000003, 5);
    EventInterpreter interpreter;
    ResetInterpreter(interpreter, false);
    EventServices.StartInterpreter(interpreter, &ticker->commands, 1, -1);
    EXPECT_EQ(interpreter.commandList, &ticker->commands);
    EventServices.RunInterpreter(interpreter);
    EXPECT_EQ(V(3), 6);

    // The followers switch is the party flag: a follower's speed command in test play is reported once, and
    // only while the followers are on.
    const int savedTestPlay = TestPlayFlag;
    TestPlayFlag = 1;
    Game_Character follower;
    follower.isFollower = 1;
    follower.route.commands = {MoveCommand{29, {4}, ""}};
    FollowerSpeedReported = false;
    const std::pair<std::uint8_t, bool> cases[] = {{0, false}, {1, true}, {1, false}};  // party flag, reported
    for (const auto& [party, reported] : cases) {
        SCOPED_TRACE(int(party));
        LiveScreenState().PartyFlag = party;
        LastErrorText.clear();
        ValidateMoveRoute(follower);
        EXPECT_EQ(!LastErrorText.empty(), reported) << LastErrorText;
    }
    TestPlayFlag = savedTestPlay;
    FollowerSpeedReported = false;
    // Parts the scene does not own stay open for theirs.
    EXPECT_FALSE(EventServices.RouteAtOnce);
}

TEST_F(SceneWiring, TheForestsFallenSignReportsAnError) {
    InstallScriptCommands();  // the database command
    MapScene scene;
    Play(scene, 300);  // the start map's automatic events have run
    MapTransfer = {1, 24, 24, 1};  // the forest
    for (int f = 0; f < 5; ++f) StepFrame(scene);
    ASSERT_EQ(LiveMapState().mapId, 1);
    Game_Event* sign = nullptr;
    for (Game_Event& e : LiveMapState().events)
        if (e.id == 7) sign = &e;
    ASSERT_NE(sign, nullptr);
    // Its page, run as the player's touch starts it.
    const EventCommandList list(sign->commands);
    EventInterpreter interpreter;
    ResetInterpreter(interpreter, false);
    EventServices.StartInterpreter(interpreter, &list, sign->id, -1);
    EventServices.RunInterpreter(interpreter);
    std::ifstream in("Game_ErrorLog.txt", std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(log.find("\xE5\xAD\x98\xE5\x9C\xA8\xE3\x81\x97\xE3\x81\xAA\xE3\x81\x84"), std::string::npos) << log;
    EXPECT_NE(log.find("150"), std::string::npos) << log;
    EXPECT_EQ(SceneMode, 1);  // without a window only the log half runs; the game goes on
}

TEST_F(SceneWiring, FollowersAreDrawnWhereThePlayerIs) {
    const auto& info = SceneCalls().CharacterDrawInfo;
    ASSERT_TRUE(info);
    LivePlayer() = Game_Player();
    ASSERT_EQ(LivePlayer().followers.size(), 5u);
    LiveMapState() = MapState();
    int y = 0;
    LivePlayer().aboveAll = 1;
    for (int item : {-10, -11, -15}) EXPECT_EQ(info(item, &y), 2) << item;
    LivePlayer().aboveAll = 0;
    LivePlayer().followers[0].aboveAll = 1;
    for (int item : {-10, -11, -15}) EXPECT_EQ(info(item, &y), 1) << item;
    // Items that name no character are not drawn.
    for (int item : {-16, 0}) EXPECT_EQ(info(item, &y), -1) << item;
}

TEST_F(SceneWiring, TheTitlePassStartsFreshSoundsAndPictures) {
    LivePictureTable().records.assign(2, PictureRecord());
    LivePictureTable().records[1].number = 3;
    LivePictureTable().RebuildIndex();
    GameSoundManager.bgmPitch = 150;
    GameSoundManager.bgsVolume = 20;
    GameSoundManager.seQueueHandles = {7};
    GameSoundManager.seQueueDelays = {30};
    GameSoundManager.seQueueTags = {1};
    MapScene scene;
    Play(scene, 1);
    EXPECT_EQ(GameSoundManager.bgmPitch, 100);
    // The map entered afterwards gives the background sound its percent of the base volume (none plays).
    EXPECT_EQ(GameSoundManager.bgsVolumePercent, 100);
    EXPECT_EQ(GameSoundManager.bgsVolume, BgsDatabaseVolume);
    EXPECT_TRUE(GameSoundManager.seQueueHandles.empty());
    EXPECT_TRUE(LivePictureTable().records.empty());
    EXPECT_EQ(LivePictureTable().indexedCount, 0);
    // Leaving the scene stops the effects and releases what was loaded.
    SceneCalls().StopSceneSounds();
    EXPECT_TRUE(GameSoundManager.seQueueHandles.empty());
}

}  // namespace
