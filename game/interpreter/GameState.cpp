// The game state value: its construction, the application of a save body (into a state or over the live
// game) and the key-control block.
#include "game/interpreter/GameState.h"

#include <array>

#include "Library/Main/DxGraphics.h"
#include "game/data/CommonEvent.h"
#include "game/data/DataStream.h"
#include "game/interpreter/InterpreterRun.h"
#include "game/screen/GameFontTable.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/ScreenSystem.h"
#include "game/screen/SoundManager.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/InputState.h"
#include "game/state/SceneHooks.h"
#include "game/state/VariableStoreSave.h"

namespace Game {

namespace {

bool ReadPlayerPart(Game_Player& player) { return player.ReadFromSave(); }

// The test-play reload of CommonEvent.dat, as the title/reset pass loads it, with the name index rebuilt.
void ReloadCommonEvents() {
    auto& calls = SceneCalls();
    CallSlot(calls.ClearCommonEventNameIndexes);
    if (CommonEventList.empty()) {
        CommonEventList.assign(1, CommonEvent());
        CommonEventList[0].id = 0;
    }
    LoadCommonEventFile("BasicData/CommonEvent.dat");
    if (calls.AddCommonEventName)
        for (std::size_t i = 0; i < CommonEventList.size(); ++i)
            if (!CommonEventList[i].name.empty()) calls.AddCommonEventName(CommonEventList[i].name, static_cast<int>(i));
}

void ResetLiveGameFromSave() {
    MapState& map = LiveMapState();
    ScreenState& screen = LiveScreenState();
    VariableStore& store = LiveVariableStore();
    Game_Player& player = LivePlayer();
    PictureTable& pictures = LivePictureTable();

    // 1-3: music stopped, graphics released, and the reset announced (the dispatcher stops and reports are
    // dropped until the next frame step).
    GameSoundManager.Play(0, -1, 0, 0, 0);
    GameSoundManager.Play(1, -1, 0, 0, 0);
    ClearGraphicCache();
    RaZod::DeleteAllGraphsAndShadowMaps();
    CallSlot(SceneCalls().RecreateWorkScreens);
    SceneReinitRequested = true;

    // 4-5: the live parts replaced by new ones.
    map.ResetRuntime();
    CallSlot(SceneCalls().ChooseGameFonts);
    GameFonts.ResetFontTables();
    screen = ScreenState();
    store = VariableStore();
    player = Game_Player();
    pictures.Clear(true);
    VariableDatabase = Database();

    // 6: in test play the common events come from their file again, so that edits made since show.
    if (TestPlayFlag == 1) ReloadCommonEvents();

    // 7-9: frame-rate mode and sounds of the new screen state, then the databases from their files.
    if (ScreenServices.SetFpsMode != nullptr)
        ScreenServices.SetFpsMode(screen.FpsMode);
    else
        screen.ReservedFloat = FpsModeFactor(screen.FpsMode);
    GameSoundManager.UnloadSound(0, screen.CurrentBgm);
    GameSoundManager.UnloadSound(1, screen.CurrentBgs);
    GameSoundManager.seQueueHandles.clear();
    GameSoundManager.seQueueDelays.clear();
    GameSoundManager.seQueueTags.clear();
    GameSoundManager.displacedSeHandles.clear();
    LoadAllDatabases(false);
    LinkDatabases();

    // 10: the save's parts over the live ones.
    map.ReadMapStateFromSave(true);
    screen.ReadScreenStateFromSave();
    ReadVariableStoreFromSave(store, true);
    store.owner = &screen;
    ReadPlayerPart(player);
    pictures.ReadSave(true);
    LoadVariableDatabaseProject(VariableDatabase);
    // The prepared command lists keep addresses into the store's lists and the variable database, which were
    // all replaced: prepare the common events again against the loaded ones.
    PrepareCommonEvents();

    // 11: what the screen state keeps for other live objects.
    screen.ApplyLoadedSettings();
    RestoreKeyControl(screen, LiveInputState());
    if (player.optionBytes.empty()) player.optionBytes.resize(1);
    player.optionBytes[0] = static_cast<std::uint8_t>(screen.PartyValue);
    map.refreshRequested = 1;
    LiveScreenSystem().SetTransitionImage(screen.TransitionImageNumber, screen.TransitionFrames,
                                          static_cast<int>(screen.TransitionFlag));
    for (std::size_t i = 0; i < screen.FontNames.size(); ++i) ResetGameFonts(static_cast<int>(i), screen.FontNames[i]);

    // 12-13.
    if (TestPlayFlag != 1) CaptionMode = -10;
    ReadReplayRecordFromSave(LiveReplayRecord());
}

}  // namespace

GameState::GameState() {
    pictures.Clear(false);
    variableStore.owner = &screenState;
    screenState.SystemValue24 = 0;
}

bool GameState::ResetGameState(bool loadIntoLive) {
    if (loadIntoLive) {
        ResetLiveGameFromSave();
        return true;
    }
    mapState.ResetRuntime();
    pictures.Clear(false);
    mapState.ReadMapStateFromSave(false);
    screenState.ReadScreenStateFromSave();
    ReadVariableStoreFromSave(variableStore, false);
    ReadPlayerPart(player);
    pictures.ReadSave(false);
    LoadVariableDatabaseProject(variableDatabase);
    ReadReplayRecordFromSave(replayRecord);
    return true;
}

namespace {
// The save's key-control block lists confirm, cancel, sub, down, left, right, up; the input state keeps the
// directions as up, down, left, right. Slot i of the block holds the input state's key KeyControlOrder[i].
constexpr std::array<std::size_t, 7> KeyControlOrder = {0, 1, 2, 4, 5, 6, 3};
}  // namespace

void StoreKeyControl(const InputState& input, ScreenState& screen) {
    for (std::size_t i = 0; i < KeyControlOrder.size(); ++i) {
        screen.KeyControlFlags[2 * i] = input.inputEnabled[KeyControlOrder[i]];
        screen.KeyControlFlags[2 * i + 1] = input.moveEnabled[KeyControlOrder[i]];
    }
    screen.KeyEnableMap = input.keyEnabled;
    screen.KeyControlFlagsB = {input.mouseEnabled, input.padEnabled};
}

void RestoreKeyControl(const ScreenState& screen, InputState& input) {
    for (std::size_t i = 0; i < KeyControlOrder.size(); ++i) {
        input.inputEnabled[KeyControlOrder[i]] = screen.KeyControlFlags[2 * i];
        input.moveEnabled[KeyControlOrder[i]] = screen.KeyControlFlags[2 * i + 1];
    }
    input.keyEnabled = screen.KeyEnableMap;
    input.mouseEnabled = screen.KeyControlFlagsB[0];
    input.padEnabled = screen.KeyControlFlagsB[1];
}

}  // namespace Game
