// The demo game's first map, entered and walked headless as the frame step does it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/data/GameInfo.h"
#include "game/interpreter/InterpreterRun.h"
#include "game/map/MapEntry.h"
#include "game/shell/ShellSettings.h"
#include "game/state/VariableStore.h"
#include "tests/game/mapplayer/PlayerFixture.h"

namespace Game::PlayerTest {
namespace {

// Runs each test from inside the demo directory against its loaded data, and leaves the player on
// the first map as the shell's first-frame transfer does.
class DemoMap : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        // The data paths below are relative, so the working directory is kept here and restored in
        // TearDown.
        kept_ = std::filesystem::current_path();
        std::filesystem::current_path(RAZOD_DEMO_DIR);
        ExeFolder = "";
        GameFolder = "Data/";
        DataFolder = "Data/";
        SEandBGM = 0;
        // A zero result means the game file failed to load, and the ASSERT ends SetUp there.
        ASSERT_NE(LoadGameInfoFile(DataFolder + "BasicData/Game.dat", false), 0);
        ChipSize = GameInfo.ChipSize();
        LoadAllDatabases(false);
        LinkDatabases();
        ASSERT_EQ(LoadCommonEventFile("BasicData/CommonEvent.dat"), 1);
        // Variables and screen state start empty before the common events are prepared, so nothing
        // from another test leaks into them.
        LiveVariableStore() = VariableStore();
        LiveScreenState() = ScreenState();
        PrepareCommonEvents();
        LiveMapState() = MapState();
        LiveMapState().mapId = -1;
        LoadTileSetFile(LiveMapState().tileSets);
        LivePlayer() = Game_Player();

        // As the shell's transfer does it on the first frame.
        MapState& m = LiveMapState();
        // System database type 7, row 0 gives the start map in field 0 and its start tile in
        // fields 1 and 2. The tile is doubled into half tiles when the player is placed.
        const int mapId = SystemDatabase.GetDatabaseNumber(7, 0, 0);
        CreateMapEvents(m, mapId);
        // Map entry sets SceneMode to −1 when the map cannot be entered, so 1 here means the entry
        // succeeded.
        ASSERT_EQ(SceneMode, 1);
        StartMapSounds(m);
        Game_Player& p = LivePlayer();
        p.PlaceAt(SystemDatabase.GetDatabaseNumber(7, 0, 1) * 2, SystemDatabase.GetDatabaseNumber(7, 0, 2) * 2, 1);
        p.CenterCameraOn(p.x, p.y);
        // The refresh request makes the first UpdateMapEvents evaluate every event before the
        // followers are gathered onto the player.
        m.refreshRequested = 1;
        UpdateMapEvents(m);
        p.GatherFollowers();
    }
    void TearDown() override {
        // The working directory is restored first, then the databases, common events and folders
        // loaded here are cleared, so later tests start from empty globals.
        std::filesystem::current_path(kept_);
        SEandBGM = 3;
        SystemDatabase = Database();
        UserDatabase = Database();
        VariableDatabase = Database();
        CommonEventList.clear();
        LiveVariableStore() = VariableStore();
        DataFolder.clear();
        GameFolder.clear();
        PlayerFixture::TearDown();
    }

    // One frame of the map as the frame step runs it for data versions above 230 (no scripts run here).
    static void Frame() {
        UpdateMapEvents(LiveMapState());
        LivePlayer().PlayerMoveByInput(0, 1);
        LivePlayer().PlayerMoveByInput(1, 0);
    }
    // Frames until the player has stood still for a frame (at most `limit`).
    static void Frames(int limit) {
        for (int i = 0; i < limit; ++i) Frame();
    }

    // One whole-tile step held in a direction from a tile; the tile the player ends on.
    static std::pair<int, int> StepFrom(int tx, int ty, int dir) {
        // Tile coordinates are doubled into half tiles, and the camera is centred so the step is
        // not limited by the view.
        Game_Player& p = LivePlayer();
        p.PlaceAt(tx * 2, ty * 2, 1);
        p.CenterCameraOn(p.x, p.y);
        Hold(dir == 8, dir == 2, dir == 4, dir == 6, dir, dir);
        // The direction is held for three frames to start one step, and the 30 frames after
        // release let the glide finish. The half-tile result is halved back to tiles.
        Frames(3);
        ClearInput();
        Frames(30);
        return {p.x / 2, p.y / 2};
    }

    std::filesystem::path kept_;
};

// The start tile (10, 7) is half tile (20, 14). Every follower is gathered onto the player's
// column, and the trail holds 100 entries.
TEST_F(DemoMap, TheFirstMapIsEnteredWithItsEventsLoopAndMusic) {
    const MapState& m = LiveMapState();
    EXPECT_EQ(m.mapId, 0);
    EXPECT_EQ(m.map.settings.name, "Village");
    EXPECT_EQ(m.tileSet.name, "Village");
    EXPECT_EQ(m.events.size(), 23u);
    EXPECT_EQ(m.loopX, 1);
    EXPECT_EQ(m.loopY, 0);
    EXPECT_EQ(m.eventIdsByName.at("Shopkeeper"), 6);
    EXPECT_EQ(LiveScreenState().CurrentBgm, 1);
    EXPECT_EQ(LiveScreenState().CurrentBgs, -1);
    const Game_Player& p = LivePlayer();
    EXPECT_EQ(p.x, 20);
    EXPECT_EQ(p.y, 14);
    EXPECT_EQ(p.stepWidth, 2);
    for (const Game_Character& f : p.followers) EXPECT_EQ(f.x, 20);
    EXPECT_EQ(p.followerTrail.size(), 100u);
    // The automatic-start event asks to run as soon as the map is entered.
    EXPECT_TRUE(m.events[static_cast<std::size_t>(m.map.FindMapEventIndex(9))].startRequested);
}

// Three steps right take the player from half tile 20 to 26. Each follower ends one tile (2 half
// tiles) behind the one before, and fineX settles at 26 × 64. The 200-frame cap keeps the loop
// from running forever if walking stops.
TEST_F(DemoMap, ThePlayerWalksFrameByFrameWithItsFollowers) {
    Game_Player& p = LivePlayer();
    LiveScreenState().FollowerValue = 1;
    Hold(false, false, false, true, 6, 6);
    int frames = 0;
    while (p.x < 26 && frames < 200) {
        Frame();
        ++frames;
    }
    ClearInput();
    Frames(30);
    EXPECT_EQ(p.x, 26);
    EXPECT_EQ(p.y, 14);
    EXPECT_GT(frames, 3);  // the steps glide over several frames
    EXPECT_EQ(p.followers[0].x, 24);
    EXPECT_EQ(p.followers[1].x, 22);
    EXPECT_EQ(p.followers[2].x, 20);
    EXPECT_EQ(p.fineX, 26 * 32 * 2);

    // Down and left held: a diagonal step down-left.
    Hold(false, true, true, false, 1, 2);
    Frame();
    ClearInput();
    Frames(30);
    EXPECT_EQ(p.x, 24);
    EXPECT_EQ(p.y, 16);
}

// Half tile (30, 12) is tile (15, 6), just below the counter. Facing up (8) with button 0 pressed
// requests event 6, the shopkeeper, within one frame, even though a tile lies between them.
TEST_F(DemoMap, ConfirmTalksToTheShopkeeperAcrossTheCounter) {
    Game_Player& p = LivePlayer();
    p.PlaceAt(30, 12, 1);  // below the counter at tile (15, 5)
    p.direction = 8;
    LiveInputState().buttonPressed[0] = 1;
    Frame();
    const MapState& m = LiveMapState();
    EXPECT_TRUE(m.events[static_cast<std::size_t>(m.map.FindMapEventIndex(6))].startRequested);
}

// Standing two frames beside the signpost does not start it. Stepping right onto half tile 12
// does.
TEST_F(DemoMap, StepsOntoTheSignpostAndRoundTheLoopingEdge) {
    Game_Player& p = LivePlayer();
    MapState& m = LiveMapState();
    Game_Event& sign = m.events[static_cast<std::size_t>(m.map.FindMapEventIndex(7))];
    p.PlaceAt(10, 14, 1);
    Frames(2);
    EXPECT_FALSE(sign.startRequested);
    Hold(false, false, false, true, 6, 6);
    Frame();
    ClearInput();
    Frames(30);
    EXPECT_EQ(p.x, 12);
    EXPECT_TRUE(sign.startRequested);

    // Half tile 38 is the last column of the horizontally looping map, so one more step right
    // lands on column 0, and fineX wraps to 0 as well.
    p.PlaceAt(38, 14, 1);
    p.CenterCameraOn(p.x, p.y);
    Hold(false, false, false, true, 6, 6);
    Frame();
    ClearInput();
    Frames(30);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.fineX, 0);
}

// Each case steps one tile from (x, y). A blocked step leaves the player on its start tile, while
// the open cases move one tile in the held direction.
TEST_F(DemoMap, WallsTheCounterTreesAndWaterBlockAndTheGroundDoesNot) {
    struct Case {
        const char* what;
        int x, y, dir, toX, toY;
    };
    const Case cases[] = {
        {"north wall", 12, 1, 8, 12, 1},
        {"counter", 15, 6, 8, 15, 6},
        {"pond from the east", 5, 12, 4, 5, 12},
        {"pond from the north, over the flowers", 2, 10, 2, 2, 10},
        {"tree trunk", 17, 11, 8, 17, 11},
        {"middle wall", 5, 13, 2, 5, 13},
        {"grass", 12, 7, 8, 12, 6},
        {"plaza", 8, 6, 2, 8, 7},
        {"path through the middle wall", 9, 13, 2, 9, 14},
        {"under a tree top", 1, 1, 2, 1, 2},
        {"under the roof", 16, 4, 8, 16, 3},
        {"into the bushes", 12, 11, 2, 12, 12},
        {"onto the forest door", 7, 1, 8, 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::pair<int, int> to = StepFrom(c.x, c.y, c.dir);
        EXPECT_EQ(to.first, c.toX);
        EXPECT_EQ(to.second, c.toY);
    }
}

// The door is found by its name, and stepping up from (7, 1) onto it is enough to request its
// start.
TEST_F(DemoMap, TheForestDoorIsTouchedFromBelow) {
    MapState& m = LiveMapState();
    Game_Event& door = m.events[static_cast<std::size_t>(m.map.FindMapEventIndex(13))];
    EXPECT_EQ(m.eventIdsByName.at("Forest door"), 13);
    StepFrom(7, 1, 8);
    EXPECT_TRUE(door.startRequested);
}


// The reload rebuilds the map's 23 events from an emptied list. It does not add common-event
// triggers and leaves the camera where it was.
TEST_F(DemoMap, TheTestPlayReloadRebuildsTheMapAndKeepsTheCamera) {
    MapState& m = LiveMapState();
    m.cameraX = 321;
    m.cameraY = 123;
    m.events.clear();
    const std::size_t triggers = m.commonEventTriggers.size();
    LiveScreenState().ParallaxNumber = 4;
    ReloadCommonEventsAndMap();
    EXPECT_EQ(SceneMode, 1);
    EXPECT_EQ(m.events.size(), 23u);
    EXPECT_EQ(m.commonEventTriggers.size(), triggers);
    EXPECT_EQ(m.cameraX, 321);
    EXPECT_EQ(m.cameraY, 123);
    // The number is cleared, then the map's own parallax (image 0 of the village) is entered again.
    EXPECT_EQ(LiveScreenState().ParallaxNumber, 0);
    EXPECT_FALSE(m.tileSets.empty());
    EXPECT_FALSE(CommonEventList.empty());
}

}  // namespace
}  // namespace Game::PlayerTest
