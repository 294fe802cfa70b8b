// The start of the headless runs of the demo's map scene: the game data of the current folder loaded and the
// game's calls installed by Game's own install.
//
// Start the graphics system (software renderer) and change into a copy of the demo game first.
#pragma once

#include "game/data/Database.h"
#include "game/data/GameInfo.h"
#include "game/shell/GameServices.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/InputState.h"
#include "game/state/VariableStore.h"

#include <cstdint>
#include <filesystem>
#include <functional>

// False when Game.dat cannot be loaded (nothing else is set up then). The game's whole install runs, as Game
// runs it; only the platform differs (SDL's dummy video and audio drivers).
inline bool LoadDemoForHeadlessScene() {
    using namespace Game;
    // Saves are written below the executable's folder, named by its whole path, as Game names it.
    ExeFolder = std::filesystem::current_path().string() + "/";
    GameFolder = "Data/";
    DataFolder = ExeFolder + GameFolder;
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
    InstallGameServices();
    LiveInputState().Reset();
    return true;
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
