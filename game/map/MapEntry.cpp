// Map entry, the map's sounds, the tile reload, the event refresh, the per-frame map update and the test-play
// reload; the install of the frame step's map slots.
#include "game/map/MapEntry.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "game/catalogue/MessageCatalog.h"
#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/data/MapData.h"
#include "game/data/SystemMessage.h"
#include "game/data/TileSet.h"
#include "game/map/GameEvent.h"
#include "game/map/GamePlayer.h"
#include "game/map/MapState.h"
#include "game/map/MapVariables.h"
#include "game/screen/SoundManager.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/InterpreterRecord.h"
#include "game/state/PageConditions.h"
#include "game/state/SceneHooks.h"
#include "game/state/ScreenState.h"
#include "game/state/VariableStore.h"

namespace Game {

// Set from the fourth line of a map's parallax settings text.
std::int32_t ParallaxFollowDivisor = 0;
// Set to 1 when a settings text names a file; nothing here sets it back to 0.
std::uint8_t ParallaxFileGiven = 0;
// True only for the length of an UpdateMapEvents slot call made with firstUpdate set.
bool LoadedSavePassFlag = false;

namespace {

constexpr int MapListType = 0;
// Field indices within a map's record in database type 0.
constexpr int FieldFile = 0, FieldBgm = 1, FieldBgs = 2, FieldLoop = 3, FieldParallax = 4;
constexpr int FieldBgmFile = 5, FieldBgsFile = 6, FieldParallaxText = 7;

int MapFieldCount() { return SystemDatabase.GetDatabaseFieldCount(MapListType); }

// The loader's report of a file that is no map this program can read; the game then ends after the frame.
void ReportBrokenMap(const std::string& fileName) {
    // snprintf truncates anything past the 2048-byte buffer.
    char buffer[2048];
    std::snprintf(buffer, sizeof buffer,
                  LocalizeTextUtf8(u"エラー：マップデータ %s が破損しているか、\r\nマップファイル形式ではありません。"),
                  fileName.c_str());
    ShowSystemMessageBox(buffer, LocalizeTextUtf8(u"マップ移動エラー"), SystemMessageOk);
}

// Splits the parallax settings text (carriage returns dropped) into its lines.
std::vector<std::string> SettingLines(const std::string& text) {
    // Carriage returns are dropped, so "a\r\nb" splits into "a" and "b".
    std::string plain;
    for (char ch : text)
        if (ch != '\r') plain += ch;
    std::vector<std::string> lines;
    std::size_t start = 0;
    // An empty text still yields one empty line, and a trailing newline yields a final empty line.
    while (true) {
        const std::size_t end = plain.find('\n', start);
        lines.push_back(plain.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

void ReadParallaxSettings(int mapId) {
    const int fields = MapFieldCount();
    // A map list with fewer than five fields leaves the parallax settings as they were.
    if (fields < FieldParallax + 1) return;
    ScreenState& screen = LiveScreenState();
    const int v = SystemDatabase.GetDatabaseNumber(MapListType, mapId, FieldParallax);
    // -1 or above is stored as the parallax number itself. -2 and values below -3 change nothing.
    // Only -3 reads the settings text.
    if (v >= -1) {
        screen.ParallaxNumber = v;
        return;
    }
    if (v != -3 || fields < FieldParallaxText + 1) return;
    const std::vector<std::string> lines =
        SettingLines(SystemDatabase.GetDatabaseString(MapListType, mapId, FieldParallaxText));
    auto line = [&](std::size_t i) { return i < lines.size() ? lines[i] : std::string(); };
    screen.ParallaxNumber = -2;
    screen.ParallaxFileName = line(0);
    screen.ParallaxScrollX = ReadSettingNumber(line(1));
    screen.ParallaxScrollY = ReadSettingNumber(line(2));
    ParallaxFollowDivisor = ReadSettingNumber(line(3));
    if (!screen.ParallaxFileName.empty()) ParallaxFileGiven = 1;
    else screen.ParallaxNumber = -1;
}

void StartMapSound(int mapId, int kind) {
    // Kind 0 uses the BGM fields and kind 1 the BGS fields.
    const int numberField = kind == 0 ? FieldBgm : FieldBgs;
    const int fileField = kind == 0 ? FieldBgmFile : FieldBgsFile;
    const int n = SystemDatabase.GetDatabaseNumber(MapListType, mapId, numberField);
    // A file sound is used only for number -3 with the file field present. Number -3 without that
    // field, and any number below -1 other than -3, plays nothing.
    if (n == -3 && MapFieldCount() >= fileField + 1) {
        const std::string name = SystemDatabase.GetDatabaseString(MapListType, mapId, fileField);
        const int answer = GameSoundManager.RunSoundCommand(kind, 5, 0, 100, 100, 0, name);
        // An answer of -10 always skips the play for music, and skips it for BGS only while
        // CurrentBgs is -3.
        const bool skip = answer == -10 && (kind == 0 || LiveScreenState().CurrentBgs == -3);
        if (!skip) GameSoundManager.Play(kind, answer, 5, 0, -1);
        // A file sound takes the volume of its sound command as the channel's percent.
        (kind == 0 ? GameSoundManager.bgmVolumePercent : GameSoundManager.bgsVolumePercent) = SoundCommandVolume;
    } else if (n >= -1) {
        GameSoundManager.Play(kind, n, 5, 0, -1);
    }
    // The map volume is applied in every case, including when nothing was played.
    GameSoundManager.ApplyMapVolumePercent(kind);
}

}  // namespace

// Skips leading spaces and tabs, reads an optional sign, then digits up to the first non-digit, so
// "12px" gives 12 and "" gives 0. The magnitude is capped at INT_MAX + 1, so a huge negative
// number gives INT_MIN and a huge positive one gives INT_MAX.
std::int32_t ReadSettingNumber(const std::string& line) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    bool negative = false;
    if (i < line.size() && (line[i] == '-' || line[i] == '+')) negative = line[i++] == '-';
    long long value = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
        value = std::min<long long>(value * 10 + (line[i] - '0'), static_cast<long long>(INT_MAX) + 1);
    if (negative) return static_cast<std::int32_t>(-value);
    return static_cast<std::int32_t>(std::min<long long>(value, INT_MAX));
}

MapEvent CopyMapEvent(const MapEvent& source) { return source; }

void CreateMapEvents(MapState& state, int mapId) {
    state.mapId = mapId;
    const std::string fileName = SystemDatabase.GetDatabaseString(MapListType, mapId, FieldFile);
    // A failed load sets SceneMode to -1 and returns; only mapId has changed so far.
    if (!state.map.LoadMapFile(fileName)) {
        SceneMode = -1;
        return;
    }
    const int index = state.map.settings.tileSet;
    if (index < 0 || index >= static_cast<int>(state.tileSets.size())) {
        // A tile set the game does not have: the map file is as unusable as a damaged one.
        ReportBrokenMap(fileName);
        state.map.settings = MapSettings();
        state.map.settings.width = state.map.settings.height = 0;  // no map entered
        state.map.layers.clear();
        state.map.events.clear();
        state.events.clear();
        SceneMode = -1;
        return;
    }
    state.tileSet = state.tileSets[static_cast<std::size_t>(index)];
    // tileSet.imageFiles must hold at least as many names as tileImageNames has slots.
    for (std::size_t k = 0; k < state.tileImageNames.size(); ++k) state.tileImageNames[k] = state.tileSet.imageFiles[k];
    state.passageFlags = state.tileSet.chipFlags;
    state.initialPassageFlags = state.passageFlags;
    state.tileTags = state.tileSet.tagNumbers;

    state.cameraX = state.cameraY = 0;
    state.refreshRequested = 0;

    // Reserved once: a parallel page's interpreter points at its event's command list.
    state.events.clear();
    state.events.reserve(state.map.events.size());
    // Each event is built from a copy of its definition together with the map id.
    for (const MapEvent& definition : state.map.events) state.events.emplace_back(mapId, CopyMapEvent(definition));

    // Triggers are built only when the list is empty. ReloadCommonEventsAndMap clears it first so
    // they are rebuilt against the reloaded list.
    if (state.commonEventTriggers.empty()) BuildCommonEventTriggers(state);

    state.scrollDirX = state.scrollDirY = 0;
    state.scrollRemainX = state.scrollRemainY = 0;
    state.scrollStepX = state.scrollStepY = 4;

    ReadParallaxSettings(mapId);

    state.loopX = state.loopY = 0;
    const int loop = SystemDatabase.GetDatabaseNumber(MapListType, mapId, FieldLoop);
    // Loop 1 wraps horizontally, 2 vertically and 3 both ways; any other value wraps neither way.
    if (loop == 1 || loop == 3) state.loopX = 1;
    if (loop == 2 || loop == 3) state.loopY = 1;

    state.eventIdsByName.clear();
    // Where two definitions share a name, the later one's id wins.
    for (const MapEvent& definition : state.map.events) state.eventIdsByName[definition.name] = definition.id;
}

void StartMapSounds(const MapState& state) {
    StartMapSound(state.mapId, 0);
    StartMapSound(state.mapId, 1);
}

void ReloadMapTiles(MapState& state, int mapId) {
    state.mapId = mapId;
    const std::string fileName = SystemDatabase.GetDatabaseString(MapListType, mapId, FieldFile);
    MapData loaded;
    // The file is loaded into a temporary, so a failed load leaves the current layers. Only the
    // layers are taken; settings and events stay as they are.
    if (!loaded.LoadMapFile(fileName)) {
        SceneMode = -1;
        return;
    }
    state.map.layers = std::move(loaded.layers);
}

void CheckCommonEventTrigger(CommonEventTrigger& entry) {
    int i = entry.commonEventIndex;
    bool runs = false;
    if (i >= 0 && i < static_cast<int>(CommonEventList.size())) {
        const CommonEvent& c = CommonEventList[static_cast<std::size_t>(i)];
        // An entry runs for trigger kind 3, or for kind 2 while its condition holds; an index
        // outside the list never runs.
        runs = c.TriggerKind() == 3 || (c.TriggerKind() == 2 && CommonConditionHolds(c, i));
    }
    if (runs) {
        // At most one interpreter is kept. A running one is left alone while the entry still runs
        // and is dropped as soon as it does not.
        if (entry.interpreters.empty()) {
            entry.interpreters.emplace_back();
            ResetInterpreter(entry.interpreters.back(), false);
            entry.interpreters.back().isParallelCommon = 1;
        }
    } else {
        entry.interpreters.clear();
    }
}

void BuildCommonEventTriggers(MapState& map) {
    map.commonEventTriggers.clear();
    for (std::size_t i = 0; i < CommonEventList.size(); ++i) {
        int kind = CommonEventList[i].TriggerKind();
        // Only common events of kinds 2 and 3 get an entry.
        if (kind != 2 && kind != 3) continue;
        CommonEventTrigger entry;
        entry.commonEventIndex = static_cast<int>(i);
        map.commonEventTriggers.push_back(std::move(entry));
    }
    for (CommonEventTrigger& entry : map.commonEventTriggers) CheckCommonEventTrigger(entry);
}

void MapState::RefreshEvents() {
    // With a negative mapId nothing is refreshed, but the request flag is still cleared.
    if (mapId >= 0) {
        // The variable store reads the live map's id for the current map's self variables.
        for (std::size_t i = 0; i < events.size(); ++i) events[i].RefreshEventPage(0);
        for (std::size_t i = 0; i < commonEventTriggers.size(); ++i) CheckCommonEventTrigger(commonEventTriggers[i]);
    }
    refreshRequested = 0;
}

void UpdateMapEvents(MapState& state) {
    // The command counter starts from 0 each frame.
    FrameCommandCounter = 0;
    if (state.refreshRequested) state.RefreshEvents();
    state.AdvanceScreenScroll();
    state.UpdateScreenShake();
    state.AdvanceViewZoom();
    for (std::size_t i = 0; i < state.events.size(); ++i) {
        state.events[i].Update();
        // When a save is loaded during an event's update, the remaining events and the frame
        // counter are skipped for this frame.
        if (RunState.saveLoaded) return;
    }
    // The counter wraps at MapFrameCounterPeriod; the second modulo keeps it in 0 .. period-1.
    state.frameCounter = static_cast<std::int32_t>(
        ((static_cast<long long>(state.frameCounter) + 1) % MapFrameCounterPeriod + MapFrameCounterPeriod) %
        MapFrameCounterPeriod);
}

void ReloadCommonEventsAndMap() {
    MapState& state = LiveMapState();
    // The camera is saved because CreateMapEvents zeroes it, and it is restored at the end.
    const std::int32_t cameraX = state.cameraX, cameraY = state.cameraY;
    auto& calls = SceneCalls();
    CallSlot(calls.ClearCommonEventNameIndexes);
    if (CommonEventList.empty()) CommonEventList.emplace_back();
    LoadCommonEventFile("BasicData/CommonEvent.dat");
    // Names are registered again by index, and unnamed entries are skipped.
    if (calls.AddCommonEventName)
        for (std::size_t i = 0; i < CommonEventList.size(); ++i)
            if (!CommonEventList[i].name.empty()) calls.AddCommonEventName(CommonEventList[i].name, static_cast<int>(i));
    LiveScreenState().ParallaxNumber = -1;

    LoadAllDatabases(false);
    LinkDatabases();
    CallSlot(calls.PrepareCommonEvents);
    LoadTileSetFile(state.tileSets);
    GameSoundManager.ResizeSoundTables();

    // Cleared so that CreateMapEvents rebuilds the triggers from the reloaded common events.
    state.commonEventTriggers.clear();
    ResetInterpreter(LiveScreenState().MainInterpreter, true);
    // The variable store's database pointers are set again after the databases are reloaded.
    VariableDatabase.systemDatabase = &SystemDatabase;
    VariableDatabase.userDatabase = &UserDatabase;
    VariableDatabase.variableDatabase = &VariableDatabase;

    CreateMapEvents(state, state.mapId);
    StartMapSounds(state);
    state.cameraX = cameraX;
    state.cameraY = cameraY;
}

void InstallMapSceneCalls() {
    SceneCallSlots& calls = SceneCalls();
    calls.CreateMapEvents = [](int mapId) { CreateMapEvents(LiveMapState(), mapId); };
    calls.StartMapSounds = [] { StartMapSounds(LiveMapState()); };
    calls.PlacePlayer = [](int x, int y) {
        Game_Player& player = LivePlayer();
        // Order matters here: the player is placed first, the camera is centred on the position it
        // ended at, and then the transfer state is reset.
        player.PlaceAt(x, y, 1);
        player.CenterCameraOn(player.x, player.y);
        player.ResetTransferState();
    };
    calls.GatherFollowers = [] { LivePlayer().GatherFollowers(); };
    calls.ReloadMapTiles = [] { ReloadMapTiles(LiveMapState(), LiveMapState().mapId); };
    calls.UpdateMapEvents = [](bool firstUpdate) {
        // The flag is true only while this single update runs.
        LoadedSavePassFlag = firstUpdate;
        UpdateMapEvents(LiveMapState());
        LoadedSavePassFlag = false;
    };
    calls.PlayerMoveByInput = [](int allowInput, int fullUpdate) { LivePlayer().PlayerMoveByInput(allowInput, fullUpdate); };

    InstallMapVariables();
}

}  // namespace Game
