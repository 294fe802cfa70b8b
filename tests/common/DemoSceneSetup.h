// The start of the headless runs of the demo's map scene: the game data of the current folder loaded and the
// scene's calls installed as Game installs them, without the window, caption and input calls.
//
// Start the graphics system (software renderer) and change into a copy of the demo game first.
#pragma once

#include "game/data/Database.h"
#include "game/data/GameInfo.h"
#include "game/interpreter/MapValueCommands.h"
#include "game/interpreter/MessageCommands.h"
#include "game/interpreter/PictureCommand.h"
#include "game/interpreter/PlayerCommands.h"
#include "game/interpreter/ScriptCommands.h"
#include "game/map/MapDrawInstall.h"
#include "game/map/MapEntry.h"
#include "game/pictures/PictureDraw.h"
#include "game/pictures/PictureUpdate.h"
#include "game/screen/ScreenWiring.h"
#include "game/shell/InputState.h"
#include "game/shell/SceneHooks.h"
#include "game/shell/SceneWiring.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/VariableStore.h"

#include <cstdint>
#include <functional>

// Leaves the scene without the window, caption and input calls (a headless run has no window).
inline void DetachWindowCalls() {
    using namespace Game;
    auto& s = SceneCalls();
    s.UpdateWindowCaption = nullptr;
    s.ClipMouseToWindow = nullptr;
    s.RefreshInput = nullptr;
    s.PollInput = nullptr;
}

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
    DetachWindowCalls();
    LiveInputState().Reset();
    return true;
}

// The script commands, the screen effects and the pictures as Game installs them.
inline void InstallDemoScriptsAndPictures() {
    using namespace Game;
    InstallScriptCommands();
    InstallMapValueCommands();
    InstallMessageCommands();
    InstallPlayerCommands();
    InstallScreenEffects();
    InstallGameFonts();
    InstallPictureDrawing();
    InstallPictureUpdate();
    InstallPictureCommands();
}

// Plays the demo's opening through `step` (one frame step each call): the confirm key, held for a frame now and
// then while the opening runs (V9 = 2), answers the message's first choice and closes the reply. True when the
// opening ended (V9 = 3) within 6000 frames; the key is let go either way.
inline bool PlayDemoOpening(const std::function<void()>& step) {
    using namespace Game;
    InputState& in = LiveInputState();
    const auto v9 = [] { return LiveVariableStore().ReadInt(2000009); };
    for (int f = 0; f < 6000 && v9() != 3; ++f) {
        const std::uint8_t press = v9() == 2 && f % 20 == 0;
        in.buttonHeld[0] = press;
        in.buttonPressed[0] = press;
        step();
    }
    in.buttonHeld[0] = 0;
    in.buttonPressed[0] = 0;
    return v9() == 3;
}
