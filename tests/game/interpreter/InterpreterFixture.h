// Shared set-up of the interpreter tests: a small world (system database with 100 normal variables, common
// events, an empty map), scripts from the text form, and helpers that run them prepared or as a page.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/data/GameInfo.h"
#include "game/interpreter/InterpreterRun.h"
#include "game/interpreter/ScriptCommands.h"
#include "game/map/MapState.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/state/InputState.h"
#include "game/state/ScreenState.h"
#include "game/state/VariableStore.h"
#include "tests/game/state/StateFixture.h"
#include "tools/gamedata/EventScript.h"

namespace InterpreterTest {

inline int V(int i) { return Game::LiveVariableStore().ReadInt(2000000 + i); }
inline void SetV(int i, int value) { Game::LiveVariableStore().WriteInt(2000000 + i, value); }

class World : public ::testing::Test {
protected:
    void SetUp() override {
        using namespace Game;
        UiLanguage = 0;
        SceneMode = 1;
        SceneReinitRequested = false;
        TestPlayFlag = 0;
        ExeFolder.clear();
        GameInfo.WordSettings[15] = 330;
        SystemDatabase.kind = 2;
        SystemDatabase.typeEntries.assign(24, StateTest::MakeType({1000}, 0));
        SystemDatabase.typeEntries[14] = StateTest::MakeType({1000}, 100);
        SystemDatabase.typeDefs.clear();
        UserDatabase.kind = 0;
        UserDatabase.typeEntries = {StateTest::MakeType({1000, 1001}, 3)};
        UserDatabase.typeDefs.clear();
        InstallScriptCommands();
        CommonEventList.assign(13, CommonEvent());
        SetCommonEventCount(13);
        ResetWorld();
        StateTest::ClearReports();
    }
    void TearDown() override {
        Game::LiveMapState() = Game::MapState();
        Game::RunState = Game::InterpreterRunState();
        Game::LiveInputState().Reset();
    }
    // The store, the map, the run state and the main interpreter after the common events changed.
    void ResetWorld() {
        using namespace Game;
        LiveVariableStore().Reset();
        LiveMapState() = MapState();
        RunState = InterpreterRunState();
        FrameCommandCounter = 0;
        ResetInterpreter(LiveScreenState().MainInterpreter, true);
    }
    // Common event `number` gets the script and trigger (condition V9 by default).
    void SetCommon(int number, const std::string& script, int trigger = 0, int variable = 2000009, int value = 0) {
        Game::CommonEvent& event = Game::CommonEventList[static_cast<std::size_t>(number)];
        event.commands = EventScript::FromText(script);
        event.trigger = static_cast<std::uint8_t>(trigger);
        event.conditionVariable = variable;
        event.conditionValue = value;
    }
    // Runs frames of a script in its own interpreter until it ends (at most `frames`), with common event id
    // `common` (-1: the list as a page, unprepared). The counter restarts each frame.
    static int RunToEnd(Game::EventInterpreter& in, const std::vector<Game::EventCommand>* list, int common,
                        int frames = 10) {
        Game::StartInterpreter(in, list, -1, common);
        int used = 0;
        for (; used < frames && in.commandList != nullptr; ++used) {
            Game::FrameCommandCounter = 0;
            Game::RunInterpreter(in);
        }
        return used;
    }
};

}  // namespace InterpreterTest
