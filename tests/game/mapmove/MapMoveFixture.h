// The test fixture of character movement: a live map of empty, passable tiles, walls by tile, a live player out
// of the way, fixed shell values and a fixed random seed.
#pragma once

#include <gtest/gtest.h>

#include "game/data/GameInfo.h"
#include "game/map/CharacterAnimation.h"
#include "game/map/GameCharacter.h"
#include "game/map/GamePlayer.h"
#include "game/map/MapSceneDrawRange.h"
#include "game/map/MapState.h"
#include "game/map/MapVariables.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/GameRandom.h"
#include "game/state/ScreenState.h"
#include "game/state/SystemVariables.h"
#include "game/state/VariableStore.h"

namespace Game::MapMoveTest {

// Plain chip 1 of the base tile image (chip index 33) is a wall.
constexpr int WallTileValue = 1;
constexpr int WallChip = 33;

inline void EnterMap(int w, int h, bool loopX = false, bool loopY = false) {
    MapState& m = LiveMapState();
    m = MapState();
    m.mapId = 3;
    m.map.settings.width = w;
    m.map.settings.height = h;
    m.map.ResizeLayers();
    m.passageFlags.assign(64, 0);
    m.passageFlags[WallChip] = PassBlocked;
    m.loopX = loopX ? 1 : 0;
    m.loopY = loopY ? 1 : 0;
    m.events.reserve(16);  // references from AddEvent stay valid while a test adds a few
}

inline void Wall(int tileX, int tileY) {
    LiveMapState().map.layers[0][static_cast<std::size_t>(tileX)][static_cast<std::size_t>(tileY)] = WallTileValue;
}

// A map event at half tile (x, y); it shows nothing unless given a graphic or tile.
inline Game_Event& AddEvent(int id, int x, int y) {
    Game_Event e;
    e.id = id;
    e.x = x;
    e.y = y;
    LiveMapState().events.push_back(e);
    return LiveMapState().events.back();
}

// A character standing still at half tile (x, y), neither the player nor a follower.
inline Game_Character Walker(int x, int y) {
    Game_Character c;
    c.id = 90;
    c.x = x;
    c.y = y;
    c.fineX = x * ChipSize * 2;
    c.fineY = y * ChipSize * 2;
    return c;
}

class MapMoveFixture : public ::testing::Test {
protected:
    void SetUp() override {
        GameInfo = GameInfoRecord();
        InstallMapVariables();  // the variables read the live map and characters
        ChipSize = 32;
        FrameMultiplier = 1;
        ScreenWidth = 640;
        ScreenHeight = 480;
        ScreenScale = 1;
        SceneMode = 1;
        LastErrorText.clear();
        LiveScreenState().ScrollLock = 0;
        // Diagonal speed percentages 100, no camera shift.
        for (int index : {129, 130}) SetSystemVariable(LiveVariableStore(), index, 100);
        for (int index : {131, 132}) SetSystemVariable(LiveVariableStore(), index, 0);
        MapSceneDraw = MapSceneDrawRange();
        static const int intervals[7] = {0, 6, 10, 16, 24, 60, 84};
        for (int i = 0; i < 7; ++i) AnimIntervalTable[i] = intervals[i];
        AnimIntervalTableSettled = false;
        EnterMap(20, 15);
        LivePlayer() = Game_Player();
        LivePlayer().through = 1;  // out of the way unless a test needs it
        GameRandom(RandomSetSeed, 1);
    }
    void TearDown() override {
        LiveMapState() = MapState();
        GameInfo = GameInfoRecord();
        SceneMode = 0;
    }
};

}  // namespace Game::MapMoveTest
