// Test fixture of the player: the map-movement fixture with the live player in play, a clean input state,
// party settings and interpreter flags, and helpers for events that can start.
#pragma once

#include <gtest/gtest.h>

#include "game/interpreter/InterpreterRun.h"
#include "game/map/GameEvent.h"
#include "game/map/GamePlayer.h"
#include "game/state/InputState.h"
#include "tests/game/mapmove/MapMoveFixture.h"

namespace Game::PlayerTest {

using MapMoveTest::AddEvent;
using MapMoveTest::EnterMap;
using MapMoveTest::Wall;

// Gives an event a page's trigger and a short command list (a message, then the end), so it can start.
inline Game_Event& Startable(Game_Event& e, int trigger) {
    e.trigger = trigger;
    EventCommand message;
    message.intArgs = {101};
    EventCommand end;
    end.intArgs = {-1};
    e.commands = {message, end};
    return e;
}

// An event that shows a graphic (and so blocks the player): what TouchAt and CheckTriggerAhead look for.
inline Game_Event& Solid(Game_Event& e) {
    e.graphicName = "npc.png";
    e.through = 0;
    return e;
}

inline void ClearInput() {
    InputState& in = LiveInputState();
    in.Reset();
    in.directionHeld = {0, 0, 0, 0};
    in.dir8Held = 0;
    in.dir4Held = 0;
    in.buttonPressed = {0, 0, 0, 0};
}

// Holds keys (up, down, left, right) with the input directions the poll would report.
inline void Hold(bool up, bool down, bool left, bool right, int dir8, int dir4) {
    InputState& in = LiveInputState();
    in.directionHeld = {static_cast<std::uint8_t>(up), static_cast<std::uint8_t>(down), static_cast<std::uint8_t>(left),
                        static_cast<std::uint8_t>(right)};
    in.dir8Held = dir8;
    in.dir4Held = dir4;
}

class PlayerFixture : public MapMoveTest::MapMoveFixture {
protected:
    void SetUp() override {
        MapMoveFixture::SetUp();
        LiveScreenState() = ScreenState();
        RunState.mapEventRunning = 0;
        RunState.saveLoaded = false;
        EventServices = MapEventServices();
        ClearInput();
        LivePlayer() = Game_Player();
        LivePlayer().through = 0;
        Place(LivePlayer(), 10, 10);
    }
    void TearDown() override {
        ClearInput();
        RunState.mapEventRunning = 0;
        LivePlayer() = Game_Player();
        MapMoveFixture::TearDown();
    }

    static void Place(Game_Character& c, int x, int y) {
        c.x = x;
        c.y = y;
        c.fineX = x * ChipSize * 2;
        c.fineY = y * ChipSize * 2;
    }

    // Frames of the player's update until it stands still again (at most `limit`).
    static void SettleFrames(int limit = 200) {
        Game_Player& p = LivePlayer();
        for (int i = 0; i < limit; ++i) {
            p.PlayerMoveByInput(0, 1);
            if (!p.UpdateMovingFlag()) return;
        }
    }
};

}  // namespace Game::PlayerTest
