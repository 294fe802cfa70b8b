// The game scene's calls into the interpreter, the sound manager and the library's graphics, and the map
// events' calls into the interpreter and the sound manager.
#include "game/shell/SceneWiring.h"

#include <algorithm>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxSoundSystem.h"
#include "game/interpreter/InterpreterRun.h"
#include "game/interpreter/SystemCommand.h"
#include "game/map/GameEvent.h"
#include "game/pictures/PictureTable.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/MaskLayer.h"
#include "game/screen/MidiPlayer.h"
#include "game/screen/SoundManager.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/SceneHooks.h"
#include "game/state/ScreenState.h"
#include "game/state/SystemVariables.h"

namespace Game {

namespace {

// Title/reset pass: every channel stops and fades out, every sound handle goes, and a new manager sizes its
// tables.
void ResetSoundManager() {
    for (int kind = 0; kind < 3; ++kind) GameSoundManager.Play(kind, -1, 0, 0, -1);
    for (int i = 0; i < 3; ++i) GameSoundManager.UpdateFades();
    RaZod::DeleteAllSoundHandles();
    GameSoundManager = SoundManager();
    GameSoundManager.ResizeSoundTables();
    GameSoundManager.UpdateFades();
}

// The scripts of one frame: the main interpreter, then every parallel common event of the map. Waits count
// down by the frames one frame stands for (2 in a 30 frame-per-second game).
void RunScriptsOfFrame() {
    RunState.speedFactor = std::max(1, FrameMultiplier);
    RunEventFrame();
}

void InstallSceneCalls() {
    SceneCallSlots& s = SceneCalls();

    // Graphics of the title/reset pass.
    s.ResetGraphics = [] {
        RaZod::SetDrawTarget(RaZod::DrawTarget_BackScreen);
        ClearGraphicCache();
        LiveMaskLayer().ClearMaskCache();
        RaZod::DeleteAllGraphsAndShadowMaps();
        RaZod::DeleteAllSoftImages();
    };

    // Pictures: the pass deletes every graph first, so the cached picture images go with the records.
    s.ClearPictureRecords = [] { LivePictureTable().Clear(true); };
    s.ResetPictureTable = [] { LivePictureTable() = PictureTable(); };

    // Interpreter.
    s.PrepareCommonEvents = [] { PrepareCommonEvents(); };
    s.MarkFrameStart = [] { MarkFrameStart(); };
    // RunEventFrame runs the parallel common events right after the main interpreter.
    s.RunInterpreter = [] { RunScriptsOfFrame(); };
    // An open text entry of a running script gets its colours and is drawn.
    s.SetInputStringColors = [] { SetInputStringColorsOfFrame(); };

    // Sound manager.
    s.ResetSoundManager = [] { ResetSoundManager(); };
    s.UpdateSoundFades = [] { GameSoundManager.UpdateFades(); };
    s.PlaySound = [](int kind, int number, int fadeFrames) { GameSoundManager.Play(kind, number, fadeFrames, 0, -1); };
    s.LoadSoundFile = [](int kind, int number, const std::string& fileName) {
        GameSoundManager.LoadSoundFile(kind, number, fileName);
    };
    s.ReenterRecordedSound = [](int kind, int number) { return GameSoundManager.ReenterRecordedSound(kind, number); };
    s.ReleaseFinishedSounds = [](int all) { GameSoundManager.ReleaseFinishedSounds(all != 0); };
    s.StopSceneSounds = [] {
        if (MidiAvailable == 1) GetMidiPlayer().Stop();
        GameSoundManager.StopSe(0);
        GameSoundManager.ReleaseFinishedSounds(true);
    };
}

void InstallEventServices() {
    EventServices.StartInterpreter = [](EventInterpreter& interpreter, const std::vector<EventCommand>* commands,
                                        int mapEventId, int commonEventId) {
        StartInterpreter(interpreter, commands, mapEventId, commonEventId);
    };
    EventServices.RunInterpreter = [](EventInterpreter& interpreter) { RunInterpreter(interpreter); };
}

}  // namespace

void InstallSoundChannelServices() {
    SystemServices.TempoPercent = [](int channel) { return GameSoundManager.TempoPercent(channel); };
    SystemServices.SetVolumePercent = [](int channel, int percent) {
        GameSoundManager.SetVolumePercent(channel, percent);
    };
    SystemServices.SetTempoPercent = [](int channel, int percent) {
        GameSoundManager.SetTempoPercent(channel, percent);
    };
    SystemServices.ApplyVolumeCorrection = [](int channel, int value) {
        GameSoundManager.ApplyVolumeCorrection(channel, value);
    };
}

void InstallSceneServices() {
    InstallSceneCalls();
    InstallEventServices();
    InstallSoundChannelServices();
}

}  // namespace Game
