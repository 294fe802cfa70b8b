// The call slots, clocks and frame-step flags of the game scene.
#include "game/state/SceneHooks.h"

#include "Library/Main/DxSystem.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/data/Download.h"
#include "game/data/GameInfo.h"
#include "game/data/TileSet.h"
#include "game/map/GamePlayer.h"
#include "game/map/MapState.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/MidiPlayer.h"
#include "game/shell/GameMain.h"
#include "game/shell/InputPoll.h"
#include "game/shell/ShellGlobals.h"

namespace Game {

int FrameCounter = 0;
std::uint8_t SkipDrawingFlag = 0;
std::uint8_t ScreenHoldFlag = 0;
std::uint8_t LoadThisFrameFlag = 0;
std::array<int, 2> CountdownTimers{};
int TextureFilterMode = 0;
int CaptionMode = 0;
int MapDisplayMode = 0;
int MapFilterSetting = 0;

namespace {

SceneClockFunctions LibraryClock() {
    SceneClockFunctions clock;
    clock.tickMilliseconds = [] { return RaZod::System_GetTickMilliseconds(); };
    clock.tickMicroseconds = [] { return RaZod::System_GetTickMicroseconds(); };
    clock.waitMilliseconds = [](int ms) { RaZod::WaitMilliseconds(ms); };
    clock.sleepUntilMicroseconds = [](std::uint64_t deadline) { RaZod::System_SleepUntilMicroseconds(deadline); };
    // A signal or a quit request ends the game as the close box does.
    clock.pumpMessages = [] { return RaZod::PumpWindowMessages() != 0 || RaZod::System_GetEndRequestFlag() != 0 ? 1 : 0; };
    return clock;
}

SceneCallSlots DefaultSlots() {
    SceneCallSlots slots;
    slots.PollDownload = [] { Game::PollDownload(); };
    slots.LoadGameInfo = [] {
        // The second place is tried only when the first has no file: a damaged one was told at start-up.
        bool damaged = false;
        if (LoadGameInfoFile(ExeFolder + GameFolder + "BasicData/" + "Game.dat", false, &damaged) == 0 && !damaged)
            LoadGameInfoFile(ExeFolder + "Game.dat", true);
    };
    slots.LoadCommonEvents = [] { return LoadCommonEventFile("BasicData/CommonEvent.dat") != 0; };
    slots.LoadAllDatabases = [] { Game::LoadAllDatabases(false); };
    slots.LoadVariableDatabase = [] {
        VariableDatabase = Database();
        LoadDatabaseFiles(VariableDatabase, "BasicData/CDataBase");
    };
    slots.LoadTileSets = [] {
        LoadTileSetFile(TileSetList);
        LiveMapState().tileSets = TileSetList;
    };
    slots.UpdateWindowCaption = [](int mode) { Game::UpdateWindowCaption(mode); };
    // The loader has shown its message; the program ends as after a failed start-up.
    slots.ShutdownGame = [] { Game::ShutdownGame(255); };
    slots.ClearGraphicCache = [] { Game::ClearGraphicCache(); };
    // Sound effects stop and loaded sounds are released by the sound manager; MIDI stops here.
    slots.StopSceneSounds = [] {
        if (MidiAvailable == 1) GetMidiPlayer().Stop();
    };
    // Characters drawn above all others go to the upper bucket, the rest to the normal one; the followers go
    // where the player goes.
    slots.CharacterDrawInfo = [](int item, int* baseY) {
        const Game_Character* c = DrawItemCharacter(item);
        if (c == nullptr) return -1;
        *baseY = c->GetScreenBaseY();
        const Game_Character& placed = item < 0 ? LivePlayer() : *c;
        return placed.aboveAll ? 2 : 1;
    };
    slots.RefreshInput = [] { ArmPovInput(); };
    slots.PollInput = [] { Game::PollInput(); };
    return slots;
}

}  // namespace

SceneClockFunctions& SceneClock() {
    static SceneClockFunctions clock = LibraryClock();
    return clock;
}

void UseLibrarySceneClock() { SceneClock() = LibraryClock(); }

int ElapsedMilliseconds(int earlier, int later) {
    return static_cast<int>((static_cast<std::uint32_t>(later) - static_cast<std::uint32_t>(earlier)) & 0x7FFFFFFFu);
}

SceneCallSlots& SceneCalls() {
    static SceneCallSlots slots = DefaultSlots();
    return slots;
}

}  // namespace Game
