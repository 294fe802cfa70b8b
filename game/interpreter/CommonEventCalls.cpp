// Common-event calls with arguments and return values, calls by name and from ".common" files, reservations,
// move routes, the common-event name index and the installation of the script commands.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/catalogue/MessageCatalog.h"
#include "game/data/CommonEvent.h"
#include "game/data/GameFiles.h"
#include "game/data/GameInfo.h"
#include "game/data/TextHelpers.h"
#include "game/interpreter/EventLocation.h"
#include "game/interpreter/InterpreterRun.h"
#include "game/interpreter/LabelJump.h"
#include "game/interpreter/ScriptCommands.h"
#include "game/interpreter/TextFileCommands.h"
#include "game/map/GameEvent.h"
#include "game/map/MapState.h"
#include "game/map/MoveRouteExec.h"
#include "game/screen/EscapeExpand.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/SceneHooks.h"
#include "game/state/ScreenState.h"
#include "game/state/VariableStore.h"

namespace Game {

// Maps a name to its common-event number. Because emplace keeps the first number given for a name,
// a rebuild in ascending order lets the lowest-numbered event win among duplicate names.
std::map<std::string, int> CommonEventNameIndex;
// Maps a ".common" file name to the number of its first appended event, so each file is appended
// only once. It is cleared together with the name index.
std::map<std::string, int> InsertedCommonFiles;
// True only while MoveRouteCommand runs the first steps of a new route at once;
// EventServices.RouteAtOnce reports this flag.
bool RouteAtOnceFlag = false;

namespace {

constexpr int MaxCallDepth = 500;
// Call codes from 500000 up to 599999 call common event code − 500000. Codes below 500000 are map
// event ids, with −1 meaning the caller's own map event.
constexpr int CommonCallBase = 500000;
constexpr int RelativeCallBase = 600000;
constexpr int RelativeCallSelf = 600100;
// Bit 24 of the call's flags argument asks for a return value.
constexpr int ReturnWanted = 1 << 24;

// Formats into a 256-byte buffer; snprintf cuts off anything longer.
std::string Formatted(const char* format, int a) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, a);
    return buffer;
}

std::string Formatted(const char* format, int a, int b) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, a, b);
    return buffer;
}

int CommonCount() { return static_cast<int>(CommonEventList.size()); }

// The index found in the map data's event list is also used as the index into the live events. An
// index beyond the live list gives null.
Game_Event* MapEventById(int id) {
    MapState& map = LiveMapState();
    int index = map.map.FindMapEventIndex(id);
    if (index < 0 || index >= static_cast<int>(map.events.size())) return nullptr;
    return &map.events[static_cast<std::size_t>(index)];
}

// 600,000 and above: a common event relative to the caller (600,100 itself), limited to the list.
int MakeRelative(const EventInterpreter& in, int c) {
    // Example: from common event 10, code 600103 gives 10 + 3 = 13, so the call becomes 500013,
    // and code 600095 gives 5. Results past the end of the list clamp to the last event, and
    // results below zero clamp to event 0. The sum is computed in 64 bits so large codes cannot
    // overflow.
    std::int64_t r = static_cast<std::int64_t>(in.commonEventId) + c - RelativeCallSelf;
    std::int64_t last = CommonCount() - 1;
    if (r > last) r = last;
    if (r < 0) r = 0;
    return CommonCallBase + static_cast<int>(r);
}

void ReportDepth(EventInterpreter& in, int number) {
    (void)in;
    std::string name;
    if (number >= 0 && number < CommonCount()) name = CommonEventList[static_cast<std::size_t>(number)].name;
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, LocalizeTextUtf8(u"コモンイベント %d [%s]"), number % 100000, name.c_str());
    ReportError(true,
                LocalizeTextUtf8(u"【エラー】コモンイベント呼び出しが500階層を超えたため、以下のイベントは呼び出されませんでした。"),
                buffer, EventLocationText());
}

// Writes the arguments into common event `number`'s slots, starts it as the caller's child and arranges the
// return value (the run loop stores it when the child ends).
void StartCommonChild(EventInterpreter& in, int number) {
    const EventCommand& command = *in.currentCommand;
    // Argument 2 packs the call. Bits 0–3 hold the count n of number arguments and bits 4–7 the
    // count m of strings. Bit 12+k is set when string k is literal text from stringArgs[1+k]
    // rather than a variable code. Number codes sit at arguments 3 to 3+n−1, string codes follow
    // them, and the return target is at 3+n+m.
    int flags = IntArg(command, 2);
    int n = flags & 15, m = (flags >> 4) & 15;
    VariableStore& store = LiveVariableStore();
    // Each common event has 100 slots starting at CommonSelfBase + 100 × number. Numbers fill the
    // first n slots and strings start at slot 5. For example, calling event 4 with n=2 writes
    // slots base+400 and base+401.
    int slots = CommonSelfBase + 100 * number;
    for (int k = 0; k < n; ++k)
        store.WriteInt(slots + k, ResolveReadVariableCode(in, IntArg(command, static_cast<std::size_t>(3 + k))));
    for (int k = 0; k < m; ++k) {
        std::string text;
        if ((flags >> (12 + k)) & 1) {
            std::size_t at = static_cast<std::size_t>(1 + k);
            if (at < command.stringArgs.size())
                text = ExpandTextEscapes(in.mapEventId, in.commonEventId, in.mapId, false, false, std::nullopt,
                                         std::nullopt, false, command.stringArgs[at]);
        } else {
            text = ResolveReadStringCode(in, IntArg(command, static_cast<std::size_t>(3 + n + k)));
        }
        store.WriteString(slots + 5 + k, text);
    }

    in.children.emplace_back();
    EventInterpreter& child = in.children.back();
    StartInterpreter(child, &CommonEventList[static_cast<std::size_t>(number)].commands, in.mapEventId, number);
    // The child is one level deeper than its caller, which the 500-level checks read. It also
    // takes over the caller's main and parallel-common status.
    child.callDepth = in.callDepth + 1;
    child.isMain = in.isMain;
    child.parent = &in;
    child.isParallelCommon = in.isParallelCommon;

    // Both are reset first, so a call that wants no return value leaves nothing from an earlier
    // call for the run loop to store.
    in.returnTarget = 0;
    in.returnSource = 0;
    int slot = CommonEventList[static_cast<std::size_t>(number)].returnSlot;
    if (!(flags & ReturnWanted) || slot < 0 || slot >= CommonSelfSlots) return;
    int t = IntArg(command, static_cast<std::size_t>(3 + n + m));
    // Relative return targets are made absolute against the caller. A common-self code becomes a
    // slot of the caller's own common event, keeping the last two digits. A map-self code or
    // map-event-info code becomes a slot of the caller's map event, keeping the last digit. A
    // map-self target with no calling map event is reported, and no return is set.
    if (t >= CommonSelfRelativeBase && t <= 1699999) {
        t = CommonSelfBase + 100 * in.commonEventId + t % 100;
    } else if (t >= MapSelfRelativeBase && t <= 1199999) {
        if (in.mapEventId < 0) {
            ReportError(true,
                        Formatted(LocalizeTextUtf8(u"マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d"), t),
                        EventLocationText(), "");
            return;
        }
        t = MapSelfBase + 10 * in.mapEventId + t % 10;
    } else if (t >= MapEventInfoRelativeBase && t <= 9199999) {
        t = MapEventInfoBase + 10 * in.mapEventId + t % 10;
    }
    // The value is read from the callee's returnSlot within its own slot block.
    in.returnSource = slots + slot;
    in.returnTarget = t;
}

// A map event's page (p below 0: its active page) as the caller's child, outside the main tree.
void CallMapEventPage(EventInterpreter& in, int callee, int id) {
    const EventCommand& command = *in.currentCommand;
    int raw = IntArg(command, 2);
    int p = 0;
    // Before version 323, argument 2 is always a variable code. From version 323 it is taken
    // literally below 999999. Otherwise the code raw+1 is read and one is subtracted in unsigned
    // arithmetic, so a read value of 0 gives −1, which means the active page.
    if (GameInfo.DataVersion() < 323)
        p = ResolveReadVariableCode(in, raw);
    else if (raw >= 999999)
        p = static_cast<int>(static_cast<std::uint32_t>(
                ResolveReadVariableCode(in, static_cast<int>(static_cast<std::uint32_t>(raw) + 1u))) - 1u);
    else
        p = raw;
    Game_Event* event = MapEventById(id);
    // A negative p passes this check, because it stands for the event's active page.
    if (event == nullptr || p >= static_cast<int>(event->definition.pages.size())) {
        if (TestPlayFlag != 0)
            ReportError(true, LocalizeTextUtf8(u"【テストプレイ専用エラー】"),
                        Formatted(LocalizeTextUtf8(u"存在しないマップEv%d,ページ%dを呼び出そうとしました"), callee, p), "");
        return;
    }
    // Page calls count toward the depth limit too, so a page that calls itself ends instead of exhausting the stack.
    if (in.callDepth > MaxCallDepth) {
        ReportError(true,
                    LocalizeTextUtf8(u"【エラー】コモンイベント呼び出しが500階層を超えたため、以下のイベントは呼び出されませんでした。"),
                    EventLocationText(), "");
        return;
    }
    std::shared_ptr<EventCommandList> list;
    // The active page is taken from the event's current commands, with RefreshEventPage(0) called
    // first from version 323. A chosen page is copied from the definition. Either way the copy is
    // held by the child's ownList while it runs.
    if (p < 0) {
        if (GameInfo.DataVersion() >= 323) event->RefreshEventPage(0);
        list = std::make_shared<EventCommandList>(event->commands);
    } else {
        list = std::make_shared<EventCommandList>(event->definition.pages[static_cast<std::size_t>(p)].commands);
    }
    // An empty page gets one command whose first argument is −1, so the child never starts on an
    // empty list.
    if (list->empty()) {
        EventCommand end;
        end.intArgs = {-1};
        list->push_back(end);
    }
    in.children.emplace_back();
    EventInterpreter& child = in.children.back();
    child.ownList = list;
    StartInterpreter(child, list.get(), id, -1);
    child.callDepth = in.callDepth + 1;
    child.parent = &in;
    child.isParallelCommon = in.isParallelCommon;
}

// Visits depth-first, each parent before its children.
template <class F>
void ForEachInterpreter(EventInterpreter& in, F&& f) {
    f(in);
    for (EventInterpreter& child : in.children) ForEachInterpreter(child, f);
}

template <class F>
void ForEachLiveInterpreter(F&& f) {
    ForEachInterpreter(LiveScreenState().MainInterpreter, f);
    MapState& map = LiveMapState();
    for (CommonEventTrigger& entry : map.commonEventTriggers)
        for (EventInterpreter& in : entry.interpreters) ForEachInterpreter(in, f);
    for (Game_Event& event : map.events)
        for (EventInterpreter& in : event.interpreters) ForEachInterpreter(in, f);
}

// The interpreters that run a list of the common-event list, with their place in it, so that they can be
// pointed at the same list again once the common-event list has grown or been replaced.
struct ListReference {
    EventInterpreter* interpreter;
    int number;
    std::ptrdiff_t current;  // index of the current command, -1 when it lies outside the list
};

// Records only interpreters whose commandList is the address of their own common event's list in
// CommonEventList. Lists owned elsewhere, such as copied map pages, are left out. Because the test
// compares addresses, it must run before the list changes.
std::vector<ListReference> CollectListReferences() {
    std::vector<ListReference> references;
    ForEachLiveInterpreter([&](EventInterpreter& in) {
        int k = in.commonEventId;
        if (in.commandList == nullptr || k < 0 || k >= CommonCount()) return;
        const EventCommandList& list = CommonEventList[static_cast<std::size_t>(k)].commands;
        if (in.commandList != &list) return;
        std::ptrdiff_t current = -1;
        if (in.currentCommand != nullptr && !list.empty() && in.currentCommand >= list.data() &&
            in.currentCommand < list.data() + list.size())
            current = in.currentCommand - list.data();
        references.push_back({&in, k, current});
    });
    return references;
}

// Each recorded interpreter is pointed at the list with the same number and, when its index still
// fits, at the same command. An interpreter whose event number no longer exists is ended.
void RepointListReferences(const std::vector<ListReference>& references) {
    for (const ListReference& r : references) {
        if (r.number >= CommonCount()) {
            EndCommandList(*r.interpreter);
            continue;
        }
        const EventCommandList& list = CommonEventList[static_cast<std::size_t>(r.number)].commands;
        r.interpreter->commandList = &list;
        if (r.current >= 0 && r.current < static_cast<std::ptrdiff_t>(list.size()))
            r.interpreter->currentCommand = &list[static_cast<std::size_t>(r.current)];
    }
}

// Appends the common events of a ".common" file once; the number of its first event, or -1.
int InsertCommonFile(const std::string& name) {
    auto found = InsertedCommonFiles.find(name);
    if (found != InsertedCommonFiles.end()) return found->second;
    // References are collected before loading, so that the interpreters can be pointed at the
    // lists again once LoadCommonFile has appended to them.
    std::vector<ListReference> references = CollectListReferences();
    int start = CommonCount();
    int count = LoadCommonFile(name, start);
    // A failed load leaves the file unrecorded, so a later command tries the file again.
    if (count < 0) return -1;
    RepointListReferences(references);
    VariableStore& store = LiveVariableStore();
    std::size_t size = CommonEventList.size();
    // Self-variable storage grows to one entry per common event, with zeroed numbers and empty
    // strings; it never shrinks.
    if (store.commonSelfNumbers.size() < size)
        store.commonSelfNumbers.resize(size, std::vector<std::int32_t>(CommonSelfSlots, 0));
    if (store.commonSelfStrings.size() < size)
        store.commonSelfStrings.resize(size, std::vector<std::string>(CommonSelfStringSlots));
    InsertedCommonFiles[name] = start;
    for (int i = start; i < start + count && i < CommonCount(); ++i)
        AddCommonEventName(CommonEventList[static_cast<std::size_t>(i)].name, i);
    return start;
}

// Always returns true. A call that is too deep is reported, and a number outside the list is
// ignored with no message.
bool CallNamedCommon(EventInterpreter& in, int number) {
    if (in.callDepth > MaxCallDepth) {
        ReportError(true, LocalizeTextUtf8(u"コモン挿入：500階層以上呼び出そうとしています！処理を見直してください。"),
                    EventLocationText(), "");
        return true;
    }
    if (number < 0 || number >= CommonCount()) return true;
    StartCommonChild(in, number);
    return true;
}

}  // namespace

void AddCommonEventName(const std::string& name, int number) {
    // Empty names are never indexed.
    if (!name.empty()) CommonEventNameIndex.emplace(name, number);
}

void ClearCommonEventNameIndexes() {
    CommonEventNameIndex.clear();
    InsertedCommonFiles.clear();
}

void RebuildCommonEventNameIndex() {
    ClearCommonEventNameIndexes();
    for (int i = 0; i < CommonCount(); ++i) AddCommonEventName(CommonEventList[static_cast<std::size_t>(i)].name, i);
}

// Resolves argument 1 to a call code. Codes of 600000 and up are first made relative, codes of
// 500000 and up call a common event, and lower codes call a map event's page, with −1 meaning the
// caller's own map event. The command always returns true.
bool CallCommonEventCommand(EventInterpreter& in) {
    const EventCommand& command = *in.currentCommand;
    int c = ResolveReadVariableCode(in, IntArg(command, 1));
    if (c >= RelativeCallBase) c = MakeRelative(in, c);
    if (c >= CommonCallBase) {
        int i = c % CommonCallBase;
        if (i >= CommonCount()) {
            if (TestPlayFlag != 0)
                ReportError(true, LocalizeTextUtf8(u"【テストプレイ専用エラー】"),
                            Formatted(LocalizeTextUtf8(u"存在しないコモンEv%dを呼び出そうとしました"),
                                      ResolveReadVariableCode(in, IntArg(command, 1)) % CommonCallBase),
                            "");
            return true;
        }
        if (in.callDepth > MaxCallDepth) {
            ReportDepth(in, i);
            return true;
        }
        StartCommonChild(in, i);
        return true;
    }
    CallMapEventPage(in, c, c == -1 ? in.mapEventId : c);
    return true;
}

bool InsertCommonFileCommand(EventInterpreter& in) {
    const EventCommand& command = *in.currentCommand;
    std::string name = FirstText(command);
    // Bit 0x100 of argument 2 expands text escapes in the name first.
    if (IntArg(command, 2) & 0x100)
        name = ExpandTextEscapes(in.mapEventId, in.commonEventId, LiveMapState().mapId, true, false, std::nullopt,
                                 std::nullopt, false, name);
    // A name without ".common" is looked up in the name index and called if found. A name with it
    // appends the file once, only from the main tree, and then calls the file's first event.
    if (name.find(".common") == std::string::npos) {
        auto found = CommonEventNameIndex.find(name);
        if (found == CommonEventNameIndex.end()) return true;
        return CallNamedCommon(in, found->second);
    }
    if (!in.isMain) {
        ReportError(true, LocalizeTextUtf8(u"【エラー】並列イベント中では.commonファイルの読み込みはできません。"),
                    EventLocationText(), "");
        return true;
    }
    // The name may be built from variables: it must stay inside the game folder, like every file command's.
    if (!CheckGameFolderPath(name)) return true;
    if (TestPlayFlag != 0)
        ReportError(true,
                    LocalizeTextUtf8(u"【テストプレイ専用メッセージ】.commonファイル読み込み機能は2.00でサポート対象外になりました。"),
                    LocalizeTextUtf8(u"正常動作は保証できませんのでご了承ください"), EventLocationText());
    // number is the file's first event, including when an earlier command already appended the
    // file.
    int number = InsertCommonFile(name);
    if (number < 0) return true;
    // The preparation may replace the lists (the watch abort of test play): point every runner at them again.
    std::vector<ListReference> references = CollectListReferences();
    PrepareCommonEvents();
    RepointListReferences(references);
    return CallNamedCommon(in, number);
}

// A common event is only recorded in RunState.reservedCommonEvent, replacing any earlier
// reservation. A map event is started at once. Unknown numbers are ignored.
bool ReserveEventCommand(EventInterpreter& in) {
    int c = ResolveReadVariableCode(in, IntArg(*in.currentCommand, 1));
    if (c >= RelativeCallBase) c = MakeRelative(in, c);
    if (c >= CommonCallBase) {
        int i = c % CommonCallBase;
        if (i < CommonCount()) RunState.reservedCommonEvent = i;
        return true;
    }
    if (Game_Event* event = MapEventById(c)) event->Start();
    return true;
}

// Binds a route's arguments against the target character. mapEventId is swapped to targetId while
// codes are read, then restored. Before version 325 every argument is read now. From 325 on, a
// relative map-self code becomes the target's absolute code: relative 3 with target 7 becomes
// MapSelfBase + 73. The first argument of move codes 28 and 55 is never changed.
MoveRoute StartRouteFromCommand(EventInterpreter& in, const MoveRoute& route, int targetId) {
    MoveRoute bound = route;
    int savedId = in.mapEventId;
    in.mapEventId = targetId;
    bool late = GameInfo.DataVersion() >= 325;
    for (MoveCommand& move : bound.commands) {
        for (std::size_t k = 0; k < move.arguments.size(); ++k) {
            if (k == 0 && (move.code == 28 || move.code == 55)) continue;
            std::int32_t& a = move.arguments[k];
            if (!late) {
                a = ResolveReadVariableCode(in, a);
            } else if (a >= MapSelfRelativeBase && a <= 1199999 && targetId >= 0) {
                a = static_cast<std::int32_t>(static_cast<std::uint32_t>(MapSelfBase) +
                                              10u * static_cast<std::uint32_t>(targetId) +
                                              static_cast<std::uint32_t>(a - MapSelfRelativeBase));
            } else if ((a >= MapSelfBase && a <= 1099999) || (a >= VariableSetBase && a <= 2999999)) {
                // Stays a code: read when the step runs.
            } else {
                a = ResolveReadVariableCode(in, a);
            }
        }
    }
    in.mapEventId = savedId;
    return bound;
}

bool MoveRouteCommand(EventInterpreter& in) {
    const EventCommand& command = *in.currentCommand;
    int code = IntArg(command, 1);
    Game_Character* ch = ResolveCharacter(in, code);
    if (ch == nullptr) return true;
    if (ch->id >= 0) ch->RefreshEventPage(0);
    if (command.moveRoutes.empty()) return true;
    const MoveRoute& given = command.moveRoutes.front();
    // Route flag bit 4 makes the interpreter wait for this character.
    if (given.routeFlags & 4) in.waitCharacter = code;
    MoveRoute route = GameInfo.DataVersion() >= 230 ? StartRouteFromCommand(in, given, ch->id) : given;
    // The route in use is saved only when nothing is saved yet, so nested forced routes keep the
    // first route to go back to.
    if (ch->savedRoute.commands.empty()) {
        ch->savedRoute = ch->route;
        ch->savedRouteIndex = ch->routeIndex;
    }
    ch->route = std::move(route);
    ch->routeIndex = 0;
    ch->routeForced = 1;
    ch->waitFrames = 0;
    ch->stopFrames = 0;
    // The flag is true only around the immediate steps. The first step runs now, and a second one
    // runs when MoveRouteValue is nonzero.
    RouteAtOnceFlag = true;
    ValidateMoveRoute(*ch);
    StepMoveRoute(*ch);
    if (LiveScreenState().MoveRouteValue != 0) StepMoveRoute(*ch);
    RouteAtOnceFlag = false;
    return true;
}

bool WaitAllMovesCommand(EventInterpreter& in) {
    in.waitAllMoves = true;
    return true;
}

// Installs handlers by command code. The two scene call slots are filled only when they are empty,
// so a function placed there earlier is kept.
void InstallScriptCommands() {
    InstallTextFileCommands();
    InstallCommandHandler(121, VariableCommand);
    InstallCommandHandler(201, MoveRouteCommand);
    InstallCommandHandler(202, WaitAllMovesCommand);
    InstallCommandHandler(210, CallCommonEventCommand);
    InstallCommandHandler(211, ReserveEventCommand);
    InstallCommandHandler(250, DatabaseCommand);
    InstallCommandHandler(300, InsertCommonFileCommand);
    EventServices.RouteAtOnce = [] { return RouteAtOnceFlag; };
    SceneCallSlots& calls = SceneCalls();
    if (!calls.AddCommonEventName) calls.AddCommonEventName = AddCommonEventName;
    if (!calls.ClearCommonEventNameIndexes) calls.ClearCommonEventNameIndexes = ClearCommonEventNameIndexes;
}

}  // namespace Game
