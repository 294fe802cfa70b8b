// The screen effects' calls from the frame step, the title/reset pass, the game-state load and the interpreter.
#include "game/screen/ScreenWiring.h"

#include "Library/Main/DxGraphics.h"
#include "game/screen/ChoiceWindow.h"
#include "game/screen/GameFontTable.h"
#include "game/screen/ScreenSystem.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/SceneHooks.h"
#include "game/state/ScreenState.h"
#include "game/state/SystemVariables.h"

namespace Game {

void InstallScreenEffects() {
    SceneCallSlots& s = SceneCalls();
    // Every frame: the transition clock, then the tone, flash, filter counters and capture flags.
    s.UpdateEffects = [] {
        LiveScreenSystem().LowerTransitionTimers(FrameMultiplier);
        LiveScreenState().UpdateEffects();
    };
    s.ClipMouseToWindow = [] { LiveScreenSystem().ClipMouseToWindow(-1); };
    s.ApplyScreenFilters = [](int kind) { LiveScreenState().ApplyScreenFilters(kind); };
    s.ApplyColorTone = [](int additive, std::array<int, 3>* out) {
        LiveScreenState().ApplyColorTone(additive != 0, false, out);
    };
    s.CaptureScreen = [](int kind) { return LiveScreenState().CaptureScreen(kind) == 1; };
    s.DrawTransition = [] { LiveScreenSystem().DrawTransition(); };
    s.DrawHeldScreen = [] { LiveScreenSystem().DrawHeldScreen(); };
    s.RecreateWorkScreens = [] { LiveScreenSystem().RecreateWorkScreens(); };
    s.AssignScreenSystem = [] { ResetLiveScreenSystem(); };


    // A screen-mode write draws on the back screen afterwards.
    SystemServices.SetDrawTarget = [](int target) { RaZod::SetDrawTarget(target); };
    InstallWindowCalls();
}

void InstallGameFonts() {
    SceneCalls().ChooseGameFonts = [] {
        LoadMessageFontSettings();
        ChooseFallbackFont();
        ScanIconFiles();
    };
    SystemServices.ResetFontTables = [] { GameFonts.ResetFontTables(); };
}

}  // namespace Game
