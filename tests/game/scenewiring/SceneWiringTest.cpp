// The installed scene services on the demo game: the title/reset pass and frame steps enter its start map and
// run its common events through the interpreter, and the map events reach the interpreter and the sound manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/data/GameInfo.h"
#include "game/interpreter/InterpreterRun.h"
#include "game/interpreter/MapValueCommands.h"
#include "game/interpreter/PlayerCommands.h"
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
#include "game/state/InputState.h"
#include "game/state/SceneHooks.h"
#include "game/state/ScreenState.h"
#include "game/state/VariableStore.h"
#include "tests/common/DemoCopy.h"

namespace fs = std::filesystem;

namespace {

using namespace Game;

int V(int i) { return LiveVariableStore().ReadInt(2000000 + i); }

class SceneWiring : public ::testing::Test {
protected:
    void SetUp() override {
        savedCalls_ = SceneCalls();
        savedServices_ = EventServices;
        if (!fs::exists(TestSupport::BuiltDemoFolder() / "Data" / "BasicData" / "CommonEvent.dat"))
            GTEST_SKIP() << "the demo game is not built";
        // The game runs in a copy: error reports are written beside it.
        copy_.Make("scene-wiring");
        copy_.Enter();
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
        copy_.Leave();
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

protected:
    TestSupport::DemoCopy copy_;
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

// The player walks `dir` (numpad) where he stands: the key held for a few frames, then let go; then frames until
// the step is done and what it started has run (at most 600). WalkFrom places him on tile (x, y) first.
void Tap(MapScene& scene, int dir) {
    InputState& in = LiveInputState();
    in.directionHeld = {static_cast<std::uint8_t>(dir == 8), static_cast<std::uint8_t>(dir == 2),
                        static_cast<std::uint8_t>(dir == 4), static_cast<std::uint8_t>(dir == 6)};
    in.dir8Held = in.dir4Held = dir;
    for (int f = 0; f < 3; ++f) StepFrame(scene);
    in.directionHeld = {0, 0, 0, 0};
    in.dir8Held = in.dir4Held = 0;
    for (int f = 0; f < 600 && (f < 60 || RunState.mapEventRunning); ++f) StepFrame(scene);
}

void WalkFrom(MapScene& scene, int x, int y, int dir) {
    LivePlayer().PlaceAt(x * 2, y * 2, 1);
    Tap(scene, dir);
}

// Frames until the current map is `mapId` (at most 600). Nothing draws here, so the door's transition, which
// drawing would end, is ended on arrival.
bool FramesUntilMap(MapScene& scene, int mapId) {
    for (int f = 0; f < 600 && LiveMapState().mapId != mapId; ++f) StepFrame(scene);
    EXPECT_EQ(LiveScreenSystem().TransitionRunning, 1);
    EXPECT_TRUE(RunState.transferTransitionWait);
    LiveScreenSystem().TransitionRunning = 0;
    RunState.transferTransitionWait = false;
    for (int f = 0; f < 30; ++f) StepFrame(scene);
    return LiveMapState().mapId == mapId && SceneMode == 1;
}

TEST_F(SceneWiring, TheForestDoorAndThePathBackChangeMapAndMusic) {
    InstallScriptCommands();
    InstallPlayerCommands();  // the transfer and the sound commands
    MapScene scene;
    Play(scene, 600);
    copy_.Enter();  // a file written leaves the executable's folder current
    ASSERT_EQ(V(9), 3);
    // The opening played the title music; its end gives the village its own music back.
    EXPECT_EQ(LiveScreenState().CurrentBgm, 1);

    // Up onto the forest door: the Forest, with its music, the player above the path back.
    WalkFrom(scene, 7, 1, 8);
    ASSERT_TRUE(FramesUntilMap(scene, 1));
    EXPECT_EQ(LivePlayer().x, 24);
    EXPECT_EQ(LivePlayer().y, 32);
    EXPECT_EQ(LiveScreenState().CurrentBgm, 2);

    // The humming stone plays the MIDI row.
    WalkFrom(scene, 7, 14, 4);
    EXPECT_EQ(LiveScreenState().CurrentBgm, 3);

    // Down onto the path back: the village again, below the door, with the village's music.
    WalkFrom(scene, 12, 17, 2);
    ASSERT_TRUE(FramesUntilMap(scene, 0));
    EXPECT_EQ(LivePlayer().x, 14);
    EXPECT_EQ(LivePlayer().y, 2);
    EXPECT_EQ(LiveScreenState().CurrentBgm, 1);
    EXPECT_EQ(SceneMode, 1);
    EXPECT_FALSE(fs::exists("Game_ErrorLog.txt"));
}

// The demo's event `id` on the current map.
const Game_Event* EventById(int id) {
    for (const Game_Event& e : LiveMapState().events)
        if (e.id == id) return &e;
    return nullptr;
}

TEST_F(SceneWiring, TheLanternGrowsThePondBesideThePlayer) {
    InstallScriptCommands();
    InstallPlayerCommands();    // the door and the path back
    InstallMapValueCommands();  // the fill, party, shake and scroll commands
    MapScene scene;
    Play(scene, 600);
    copy_.Enter();
    const Game_Event* post = EventById(2);
    ASSERT_NE(post, nullptr);
    EXPECT_EQ(post->graphicName, "CharaChip/wanderer.png");
    // From the west onto the lantern (7, 11): the pond (1..4, 11..13) grows by columns 5 and 6, its old east edge
    // re-patterned as inside water, and the player, beside the water, still walks away. The tile he came from is
    // water now: the wanderer, who joins, stands with him on the lantern's tile, and has left his post.
    WalkFrom(scene, 6, 11, 6);
    const auto& ground = LiveMapState().map.layers[0];
    const auto grown = [&ground] {
        EXPECT_EQ(ground[4][11], 202244);
        EXPECT_EQ(ground[4][12], 204444);
        EXPECT_EQ(ground[6][11], 202041);
        EXPECT_EQ(ground[6][13], 204120);
        EXPECT_EQ(ground[7][11], 8);
    };
    grown();
    EXPECT_EQ(LivePlayer().x, 14);
    EXPECT_EQ(LivePlayer().y, 22);
    ASSERT_GE(LivePlayer().followers.size(), 2u);
    EXPECT_EQ(LivePlayer().followers[0].graphicName, "CharaChip/wanderer.png");
    EXPECT_EQ(LivePlayer().followers[0].x, 14) << "the wanderer stands in the water";
    EXPECT_EQ(LivePlayer().followers[0].y, 22);
    post = EventById(2);
    ASSERT_NE(post, nullptr);
    EXPECT_EQ(post->graphicName, "") << "the wanderer still stands at his post";
    // The wanderer joins once, however often the lantern is touched.
    WalkFrom(scene, 7, 12, 8);
    ASSERT_GE(LivePlayer().followers.size(), 2u);
    EXPECT_EQ(LivePlayer().followers[0].graphicName, "CharaChip/wanderer.png");
    EXPECT_EQ(LivePlayer().followers[1].graphicName, "");
    WalkFrom(scene, 7, 11, 6);
    EXPECT_EQ(LivePlayer().x, 16);
    // Into the new water, from the east: blocked.
    WalkFrom(scene, 7, 12, 4);
    EXPECT_EQ(LivePlayer().x, 14);

    // Through the forest door and back along the path: the village the player comes back to has the grown pond,
    // the wanderer in the party and not at his post.
    WalkFrom(scene, 7, 1, 8);
    ASSERT_TRUE(FramesUntilMap(scene, 1));
    WalkFrom(scene, 12, 17, 2);
    ASSERT_TRUE(FramesUntilMap(scene, 0));
    grown();
    EXPECT_EQ(LivePlayer().followers[0].graphicName, "CharaChip/wanderer.png");
    post = EventById(2);
    ASSERT_NE(post, nullptr);
    EXPECT_EQ(post->graphicName, "");
    WalkFrom(scene, 7, 12, 4);
    EXPECT_EQ(LivePlayer().x, 14) << "the grown pond lets him through";
    EXPECT_FALSE(fs::exists("Game_ErrorLog.txt"));
}

// Where a character stands, in tiles.
std::pair<int, int> TileOf(const Game_Character& c) { return {c.x / 2, c.y / 2}; }

// The party is gathered on the hero three ways: by the lantern's party command, by the forest door's transfer and
// by the path back's. Each time the hero then walks four steps in a straight line, and after the k-th step follower
// n stands where the hero stood n x gap steps before (the gathering tile while the hero has not walked that far).
// With the game's spacing of 2 (system variable 37 as the game starts) an empty tile lies between the hero and the
// wanderer after a transfer just as after the lantern; with a spacing of 1 the wanderer stands, after two steps, on
// the tile the hero left.
TEST_F(SceneWiring, FollowersKeepTheSameSpacingAfterATransferAsAfterThePartysGathering) {
    InstallScriptCommands();
    InstallPlayerCommands();
    InstallMapValueCommands();
    MapScene scene;
    Play(scene, 600);
    copy_.Enter();
    EXPECT_EQ(LiveVariableStore().ReadInt(9000037), 2);

    // The four steps that follow a gathering on the hero's tile, checked step by step.
    const auto walk = [&](const char* what, int gap, int dir) {
        SCOPED_TRACE(std::string(what) + ", spacing " + std::to_string(gap));
        const Game_Player& p = LivePlayer();
        for (const Game_Character& f : p.followers) ASSERT_EQ(TileOf(f), TileOf(p)) << "not gathered";
        std::vector<std::pair<int, int>> path{TileOf(p)};
        for (int k = 1; k <= 4; ++k) {
            Tap(scene, dir);
            const std::pair<int, int> at = TileOf(p);
            ASSERT_NE(at, path.back()) << "step " << k << " was not taken";
            path.push_back(at);
            for (int n = 1; n <= 5; ++n)
                EXPECT_EQ(TileOf(p.followers[static_cast<std::size_t>(n - 1)]), path[std::max(0, k - n * gap)])
                    << "follower " << n << " after step " << k;
        }
    };
    for (int gap : {2, 1}) {
        LiveVariableStore().WriteInt(9000037, gap);
        WalkFrom(scene, 7, 12, 8);  // onto the lantern from below: the party command gathers on it
        ASSERT_EQ(LivePlayer().followers[0].graphicName, "CharaChip/wanderer.png");
        walk("after the lantern", gap, 8);
        WalkFrom(scene, 7, 1, 8);
        ASSERT_TRUE(FramesUntilMap(scene, 1));
        walk("after the forest door", gap, 4);
        WalkFrom(scene, 12, 17, 2);
        ASSERT_TRUE(FramesUntilMap(scene, 0));
        ASSERT_EQ(TileOf(LivePlayer()), std::make_pair(7, 1));
        walk("after the path back", gap, 2);
    }
    EXPECT_FALSE(fs::exists("Game_ErrorLog.txt"));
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
