// The start of the headless runs of the demo's map scene: the game data of the current folder loaded and the
// scene's calls installed as Game installs them, without the window, caption and input calls.
//
// Start the graphics system (software renderer) and change into a copy of the demo game first.
#pragma once

#include "game/data/Database.h"
#include "game/data/GameInfo.h"
#include "game/map/MapDrawInstall.h"
#include "game/map/MapEntry.h"
#include "game/shell/InputState.h"
#include "game/shell/SceneHooks.h"
#include "game/shell/SceneWiring.h"
#include "game/shell/ShellGlobals.h"

// False when Game.dat cannot be loaded (nothing else is set up then).
inline bool LoadDemoForHeadlessScene() {
    using namespace Game;
    ExeFolder = "";
    GameFolder = "Data/";
    DataFolder = GameFolder;
    TestPlayFlag = 0;
    SceneMode = 1;
    SceneReinitRequested = false;
    FrameMultiplier = 1;
    if (!LoadGameInfoFile(DataFolder + "BasicData/Game.dat", false)) return false;
    ChipSize = GameInfo.ChipSize();
    ScreenWidth = GameInfo.ScreenWidth();
    ScreenHeight = GameInfo.ScreenHeight();
    ScreenScale = 1;
    LoadAllDatabases(false);
    LinkDatabases();
    InstallSceneServices();
    InstallMapSceneCalls();
    InstallMapDrawCalls();
    auto& s = SceneCalls();
    s.UpdateWindowCaption = nullptr;
    s.ClipMouseToWindow = nullptr;
    s.RefreshInput = nullptr;
    s.PollInput = nullptr;
    LiveInputState().Reset();
    return true;
}
