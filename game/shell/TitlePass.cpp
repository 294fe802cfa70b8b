// The title/reset pass and the main loop.
#include "game/shell/TitlePass.h"

#include "Library/Main/Windows/DxWindow.h"
#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/data/GameInfo.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/interpreter/InterpreterRun.h"
#include "game/interpreter/PlayerCommands.h"
#include "game/map/GamePlayer.h"
#include "game/map/MapState.h"
#include "game/screen/SoundManager.h"
#include "game/shell/FunctionKeys.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/state/GameRandom.h"
#include "game/state/InputState.h"
#include "game/state/MapShellFlags.h"
#include "game/state/ReplayRecord.h"
#include "game/state/SceneHooks.h"
#include "game/state/ScreenState.h"
#include "game/state/SystemVariables.h"
#include "game/state/VariableStore.h"

namespace Game {

namespace {

// Reads one byte setting of the game info by index; an index past the end of the loaded settings
// gives 0 instead of reading out of range.
std::int8_t ByteSetting(std::size_t i) { return i < GameInfo.ByteSettings.size() ? GameInfo.ByteSettings[i] : 0; }

// Points each of the three databases at all three, itself included, so a lookup that starts in any
// one of them can reach the other two. The pass does this as its last step, after the database
// loads and resets above.
void LinkAllDatabases() {
    for (Database* db : {&SystemDatabase, &UserDatabase, &VariableDatabase}) {
        db->systemDatabase = &SystemDatabase;
        db->userDatabase = &UserDatabase;
        db->variableDatabase = &VariableDatabase;
    }
}

}  // namespace

// Rebuilds the state in a fixed order: graphics and settings, then the common events, the replay
// seed, the databases and the fresh live records, and last the transfer to the start position with
// SceneMode 1. The next turn of RunMainLoop therefore runs scene 1.
void RunTitlePass(MapScene& scene, bool& firstPass) {
    auto& calls = SceneCalls();

    // Graphics, pictures and window images.
    CallSlot(calls.ResetGraphics);
    CallSlot(calls.RecreateWorkScreens);
    CallSlot(calls.ClearPictureRecords);
    scene.ReloadWindowImages();

    CallSlot(calls.LoadGameInfo);
    ApplySystemLanguage(SystemLanguageName);
    TextureFilterMode = ByteSetting(18);
    RaZod::SetRunWhileInactiveFlag(ByteSetting(19) != 0 ? 1 : 0);
    RaZod::SetMouseCursorVisible(LiveScreenState().MouseCursorShown ? 1 : 0);

    // Common events, with the name index of the loaded ones.
    CallSlot(calls.ClearCommonEventNameIndexes);
    // The list is cut back to one default event with id 0 before the load. The name index below
    // takes each event's list position as its number and leaves out events with empty names.
    CommonEventList.assign(1, CommonEvent());
    CommonEventList[0].id = 0;
    // An empty loader slot does not count as a failure. Only a loader that returns false shuts the
    // game down, and then the pass returns before any step below, so firstPass stays unchanged.
    if (calls.LoadCommonEvents && !calls.LoadCommonEvents()) {
        CallSlot(calls.ShutdownGame);
        return;
    }
    if (calls.AddCommonEventName)
        for (std::size_t i = 0; i < CommonEventList.size(); ++i)
            if (!CommonEventList[i].name.empty()) calls.AddCommonEventName(CommonEventList[i].name, static_cast<int>(i));

    CallSlot(calls.UpdateWindowCaption, 2);
    CallSlot(calls.ResetSoundManager);
    LoadThisFrameFlag = 0;
    RunState.saveLoaded = false;
    ReleaseReplacedInterpreters();

    // A replay that plays back keeps its record and gives the generator its recorded seed.
    if (!ReplayModeFlag) {
        // Outside replay mode the record is emptied for the new session.
        LiveReplayRecord() = ReplayRecord();
    } else {
        const ReplayRecord& record = LiveReplayRecord();
        // Setting the first recorded value as the seed before any draw makes the draws follow the
        // recorded ones. An empty record leaves the seed as it is.
        if (!record.values.empty()) GameRandom(RandomSetSeed, static_cast<std::uint32_t>(record.values[0]));
    }

    // Start-up has just loaded the databases, so the first pass skips the reload unless test play
    // is on. Every later pass (a reset) reloads them.
    if (!firstPass || TestPlayFlag == 1) CallSlot(calls.LoadAllDatabases);
    firstPass = false;

    CallSlot(calls.ChooseGameFonts);
    CallSlot(calls.RecreateWorkScreens);
    CallSlot(calls.AssignScreenSystem);

    // Each of the three sound kinds gets a count 10 below the entry count of system database type
    // kind + 1; for example, kind 0 reads type 1. Each kind's file cursor starts at 0.
    for (int kind = 0; kind < 3; ++kind) {
        SoundListCount[static_cast<std::size_t>(kind)] = SystemDatabase.GetDatabaseDataCount(kind + 1) - 10;
        FileSoundCursor[static_cast<std::size_t>(kind)] = 0;
    }

    CallSlot(calls.LoadVariableDatabase);

    // The live records go back to their defaults only after the variable database is loaded, and
    // before the player and system variables are set below, which these assignments would
    // otherwise wipe.
    LiveVariableStore() = VariableStore();
    LiveScreenState() = ScreenState();
    LivePlayer() = Game_Player();
    // The player's graphic is the eighth text setting, or an empty name when fewer than eight are
    // loaded.
    LivePlayer().SetGraphicName(GameInfo.TextSettings.size() > 7 ? GameInfo.TextSettings[7] : std::string());
    LiveMapState() = MapState();
    CallSlot(calls.ResetPictureTable);
    LiveInputState().Reset();
    // The owner is set after the store's reset, which would overwrite it. System variables 1 to 4
    // then start at -1.
    LiveVariableStore().owner = &LiveScreenState();
    for (int i = 1; i <= 4; ++i) SetSystemVariable(LiveVariableStore(), i, -1);
    LivePlayer().ApplyMoveSettings();

    // With an FPS service present, the frame-skip setting is handed to it. Without one, the factor
    // for that setting is kept in the screen state's reserved float.
    if (ScreenServices.SetFpsMode)
        ScreenServices.SetFpsMode(FrameSkip);
    else
        LiveScreenState().ReservedFloat = FpsModeFactor(FrameSkip);
    CallSlot(calls.AssignSaveManager);

    // The first frame enters the start position of the system database.
    SceneMode = 1;
    // No map counts as current or loaded. The target is entry 0 of system database type 7, fields
    // 0 to 2, with x and y doubled; for example, stored 5 and 3 become 10 and 6.
    LiveMapState().mapId = -1;
    MapLoaded = 0;
    MapTransfer.pending = 0;
    MapTransfer.mapId = SystemDatabase.GetDatabaseNumber(7, 0, 0);
    MapTransfer.x = SystemDatabase.GetDatabaseNumber(7, 0, 1) * 2;
    MapTransfer.y = SystemDatabase.GetDatabaseNumber(7, 0, 2) * 2;

    CallSlot(calls.RecreateWorkScreens);
    CallSlot(calls.LoadTileSets);
    // Test play links the databases and uses caption mode 1, while a normal run uses -10. The
    // caption is updated with stage 3 before the common events are prepared and with stage 4
    // after.
    if (TestPlayFlag == 1) {
        LinkDatabases();
        CaptionMode = 1;
    } else {
        CaptionMode = -10;
    }
    CallSlot(calls.UpdateWindowCaption, 3);
    CallSlot(calls.PrepareCommonEvents);
    CallSlot(calls.UpdateWindowCaption, 4);
    // Resetting with mainFlag true rebuilds the main interpreter's autorun list from the common
    // events loaded above whose trigger kind is 1.
    ResetInterpreter(LiveScreenState().MainInterpreter, true);
    LinkAllDatabases();
}

// Each turn first pumps window messages and returns when that reports nonzero, then runs at most
// one scene. The mode is read again after the scene, so a scene that sets 0 gets a title pass
// before the next turn, and one that sets -1 ends the loop.
void RunMainLoop(MapScene& scene, bool& firstPass) {
    for (;;) {
        if (SceneClock().pumpMessages() != 0) return;
        // A reset or reload asked for inside a report of the last pass or scene is done here, with nothing held.
        CarryOutDeferredKeyActions();
        const int mode = SceneMode;
        // Only modes 0 and 1 index the scene table. Any other mode except -1 runs no scene, and
        // the loop just keeps pumping messages.
        if (mode == 0 || mode == 1) scene.sceneTable[static_cast<std::size_t>(mode)](scene);
        if (SceneMode == 0) {
            // Deferred actions queued by the scene that just ran are carried out before the pass
            // rebuilds the state.
            SceneReinitRequested = true;
            CarryOutDeferredKeyActions();
            RunTitlePass(scene, firstPass);
        } else if (SceneMode == -1) {
            return;
        }
    }
}

}  // namespace Game
