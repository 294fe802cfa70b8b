// The save-data commands: save, load and replay (220), one value read from (221) or written into (222) a save
// file; and the holding place that keeps interpreters alive across a load made while they run.
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "game/catalogue/MessageCatalog.h"
#include "game/data/CommonEvent.h"
#include "game/data/GameFiles.h"
#include "game/interpreter/EventLocation.h"
#include "game/interpreter/GameState.h"
#include "game/interpreter/InterpreterRun.h"
#include "game/interpreter/PlayerCommands.h"
#include "game/interpreter/SaveFiles.h"
#include "game/map/MapState.h"
#include "game/screen/ScreenSystem.h"
#include "game/shell/ErrorReport.h"
#include "game/state/InputState.h"
#include "game/state/ScreenState.h"
#include "game/state/VariableStore.h"

namespace Game {

namespace {

int Arg(const EventCommand& c, std::size_t i) { return i < c.intArgs.size() ? c.intArgs[i] : 0; }

const char* const NumberedSaveName = "Save/SaveData";

// What a load into the live game would free while the frame's interpreters still run on it.
struct ReplacedInterpreters {
    std::list<EventInterpreter> mainChildren;
    std::vector<std::shared_ptr<const EventCommandList>> lists;
    std::vector<std::vector<Game_Event>> mapEvents;
    std::vector<std::vector<CommonEventTrigger>> triggers;
};

// Built on first use and never destroyed, so nothing it holds outlives the globals its destructors touch.
ReplacedInterpreters& Held() {
    static ReplacedInterpreters* held = new ReplacedInterpreters();
    return *held;
}

struct SaveTarget {
    int number = 0;
    std::string name;
};

// The number and name of a save code: a number (with the numbered saves' name) or a file name.
SaveTarget TargetOf(EventInterpreter& in, int code, bool byText) {
    SaveTarget t;
    if (byText) {
        std::string s = ResolveReadStringCode(in, code);
        if (s == "<<ERROR>>") {
            t.number = ResolveReadVariableCode(in, code);
            t.name = NumberedSaveName;
        } else {
            t.name = NormaliseSaveName(s);
        }
    } else if (IsIntegerVariableId(code)) {
        t.number = ResolveReadVariableCode(in, code);
        t.name = NumberedSaveName;
    } else {
        t.name = NormaliseSaveName(ResolveReadStringCode(in, code));
    }
    return t;
}

// The variable ID inside the save of 221 and 222: index 3, resolved when index 4 has bit 0.
int SaveVariableId(EventInterpreter& in, const EventCommand& c) {
    if (c.intArgs.size() >= 5 && (Arg(c, 4) & 1) != 0) return ResolveReadVariableCode(in, Arg(c, 3));
    return Arg(c, 3);
}

}  // namespace

std::string NormaliseSaveName(std::string name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name.compare(i, 3, "\x01\x02\x01") == 0) {
            out += '\\';
            i += 2;
        } else {
            out += name[i];
        }
    }
    // Runs of backslashes shrink to one.
    std::string result;
    result.reserve(out.size());
    for (char ch : out)
        if (!(ch == '\\' && !result.empty() && result.back() == '\\')) result += ch;
    return result;
}

void KeepReplacedInterpreters() {
    ReplacedInterpreters& held = Held();
    EventInterpreter& main = LiveScreenState().MainInterpreter;
    // Splicing keeps the children where they are in memory: a running child stays valid.
    held.mainChildren.splice(held.mainChildren.end(), main.children);
    if (main.ownList) held.lists.push_back(main.ownList);
    // Moving a vector keeps its elements where they are: the map events and their interpreters stay valid.
    MapState& map = LiveMapState();
    held.mapEvents.push_back(std::move(map.events));
    map.events.clear();
    held.triggers.push_back(std::move(map.commonEventTriggers));
    map.commonEventTriggers.clear();
}

void ReleaseReplacedInterpreters() {
    ReplacedInterpreters& held = Held();
    // Move out first: a destructor that looks at the holding place sees it empty.
    ReplacedInterpreters dropped;
    std::swap(dropped, held);
}

bool SaveDataCommand(EventInterpreter& in) {
    FlushSaveWrites();
    const EventCommand& c = *in.currentCommand;
    const int op = Arg(c, 1);
    const SaveTarget t = TargetOf(in, Arg(c, 2), true);
    if (!CheckGameFolderPath(t.name)) return true;
    switch (op) {
        case 0:
            StoreKeyControl(LiveInputState(), LiveScreenState());
            SaveGameToFile(t.number, t.name);
            break;
        case 1:
            if (in.isParallelCommon >= 1) {
                ReportError(true,
                            LocalizeTextUtf8(u"【エラー】クラッシュの危険があるため、並列実行イベント内でのロードはできません！"),
                            EventLocationText(), "");
                break;
            }
            // The load replaces the command list this handler reads: nothing of it is used afterwards.
            if (SaveFiles.LoadSaveFile(t.number, true, false, t.name)) {
                LiveScreenSystem().StartTransition();
                ClearInterpreterState(LiveScreenState().MainInterpreter);
                // The main interpreter is idle now, so no map event runs: a load made from a map event's
                // commands must not leave the player waiting for an end that never comes.
                RunState.mapEventRunning = 0;
                RunState.saveLoaded = true;
            }
            break;
        case 2:
            if (SaveFiles.LoadSaveFile(t.number, false, true, t.name)) RunState.saveLoaded = true;
            break;
        default: break;
    }
    return true;
}

bool ReadSaveDataCommand(EventInterpreter& in) {
    const EventCommand& c = *in.currentCommand;
    const SaveTarget t = TargetOf(in, Arg(c, 2), false);
    const int id = SaveVariableId(in, c);
    if (!CheckGameFolderPath(t.name)) return true;
    const int target = Arg(c, 1);
    if (IsIntegerVariableId(target))
        StoreVariableWatched(in, target, SaveFiles.ReadSaveVariableInt(t.number, id, t.name));
    else
        StoreStringWatched(in, target, SaveFiles.ReadSaveVariableString(t.number, id, t.name));
    return true;
}

bool WriteSaveDataCommand(EventInterpreter& in) {
    const EventCommand& c = *in.currentCommand;
    const SaveTarget t = TargetOf(in, Arg(c, 2), false);
    const int id = SaveVariableId(in, c);
    if (!CheckGameFolderPath(t.name)) return true;
    const int value = Arg(c, 1);
    if (IsIntegerVariableId(value))
        SaveFiles.WriteSaveVariableInt(t.number, id, ResolveReadVariableCode(in, value), t.name);
    else
        SaveFiles.WriteSaveVariableString(t.number, id, ResolveReadStringCode(in, value), t.name);
    return true;
}

}  // namespace Game
