// The game's one install of its call tables, and the start check over every required entry.
#include "game/shell/GameServices.h"

#include <cstdio>

#include "Library/Main/DxGraphicsScreen.h"
#include "game/data/Download.h"
#include "game/data/GameFiles.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/interpreter/GameState.h"
#include "game/interpreter/InterpreterRun.h"
#include "game/interpreter/MapValueCommands.h"
#include "game/interpreter/MessageCommands.h"
#include "game/interpreter/PictureCommand.h"
#include "game/interpreter/PlayerCommands.h"
#include "game/interpreter/SaveFiles.h"
#include "game/interpreter/ScriptCommands.h"
#include "game/interpreter/SystemCommand.h"
#include "game/interpreter/TextFileCommands.h"
#include "game/map/GameEvent.h"
#include "game/map/GamePlayer.h"
#include "game/map/MapDrawInstall.h"
#include "game/map/MapEntry.h"
#include "game/map/MapState.h"
#include "game/pictures/PictureCommands.h"
#include "game/pictures/PictureDraw.h"
#include "game/pictures/PictureUpdate.h"
#include "game/screen/EscapeExpand.h"
#include "game/screen/FormattedText.h"
#include "game/screen/GameFontTable.h"
#include "game/screen/MessageWindow.h"
#include "game/screen/ScreenWiring.h"
#include "game/shell/DebugScreens.h"
#include "game/shell/DebugWindow.h"
#include "game/shell/FunctionKeys.h"
#include "game/shell/GameRestart.h"
#include "game/shell/SceneWiring.h"
#include "game/shell/TestPlayServices.h"
#include "game/shell/TitleBar.h"
#include "game/state/SceneHooks.h"
#include "game/state/ScreenState.h"
#include "game/state/SystemVariables.h"
#include "game/state/VariableStore.h"

namespace Game {

namespace {

// A lone hook seen as a table of one entry.
template <class Entry>
struct LoneEntry {
    const char* name;
    Entry& entry;
    template <class V>
    void VisitEntries(V&& visit) {
        visit(name, entry);
    }
};

// Calls `f(tableName, table)` for every call table of the game layer.
template <class F>
void ForEachTable(F&& f) {
    f("SceneCalls", SceneCalls());
    f("RunServices", RunServices);
    f("InterpreterServices", InterpreterServices);
    f("SystemCommandServices", SystemCommandServices);
    f("EventServices", EventServices);
    f("VariableServices", VariableServices);
    f("SystemServices", SystemServices);
    f("ScreenServices", ScreenServices);
    f("EscapeServices", EscapeServices);
    f("DownloadServices", DownloadServices);
    f("PictureWatchSources", PictureWatchSources());
    f("WindowServices", WindowServices);
    f("FunctionKeyServices", FunctionKeyServices);
    f("RestartServices", RestartServices);
}

// Calls `f(fullName, entry)` for every entry of every table.
template <class F>
void ForEachEntry(F&& f) {
    ForEachTable([&](const char* table, auto&& record) {
        record.VisitEntries([&](const char* entry, auto& slot) { f(std::string(table) + "." + entry, slot); });
    });
}

bool IsPending(const std::string& name) {
    for (const PendingGameService& p : PendingGameServices())
        if (name == p.name) return true;
    return false;
}

}  // namespace

void InstallGameServices() {
    // Received download texts: their escapes are expanded and they are written into the variable store on the
    // main thread, when PollDownload finishes the request.
    InstallDownloadTextEscapes();
    DownloadServices.WriteString = [](int variableId, const std::string& text) {
        LiveVariableStore().WriteString(variableId, text);
    };
    // The script commands and the common-event name index.
    InstallScriptCommands();
    InstallMapValueCommands();
    // The system command's restart.
    SystemCommandServices.Restart = RestartGame;
    InstallMessageCommands();
    InstallPlayerCommands();
    // The scene's calls into the interpreter, the sound manager and the graphics; map entry and the map's frame.
    InstallSceneServices();
    InstallMapSceneCalls();
    InstallSaveFileSlots();
    InstallScreenEffects();
    InstallGameFonts();
    InstallMapDrawCalls();
    InstallPictureDrawing();
    InstallTestPlayServices();
    // Frame-rate mode, frame statistics, the title bar and the runtime's own keys.
    InstallTitleBar();
    InstallDebugScreens();
    RaZod::SetGraphRestoreCallback(RestoreGraphicsAfterDeviceReset);
    InstallPictureUpdate();
    InstallPictureCommands();
    PictureWatchSources().debugWindowOpen = [] { return DebugWindowOpen != 0; };
    PictureWatchSources().watchedNumbers = [] { return &WatchedPictureNumbers; };
}

const std::vector<PendingGameService>& PendingGameServices() {
    static const std::vector<PendingGameService> pending = {};
    return pending;
}

std::vector<GameServiceEntry> GameServiceEntries() {
    std::vector<GameServiceEntry> entries;
    ForEachEntry([&](const std::string& name, auto& slot) {
        entries.push_back({name, IsRequiredEntry<decltype(slot)>, static_cast<bool>(slot)});
    });
    return entries;
}

bool ClearGameServiceEntry(const std::string& name) {
    bool found = false;
    ForEachEntry([&](const std::string& entryName, auto& slot) {
        if (entryName != name) return;
        slot = nullptr;
        found = true;
    });
    return found;
}

std::vector<std::string> MissingGameServices() {
    std::vector<std::string> missing;
    for (const GameServiceEntry& e : GameServiceEntries())
        if (e.required && !e.filled) missing.push_back(e.name);
    return missing;
}

bool CheckGameServices() {
    bool complete = true;
    for (const std::string& name : MissingGameServices()) {
        if (IsPending(name)) continue;
        complete = false;
        std::fprintf(stderr, "%s\n", name.c_str());
        AppendErrorLog(name);
    }
    std::fflush(stderr);
    return complete;
}

}  // namespace Game
