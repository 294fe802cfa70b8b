// Variable codes relative to the running script, and the watch lines of test play.
#include <cstdint>
#include <cstdio>
#include <string>

#include "game/catalogue/MessageCatalog.h"
#include "game/data/GameInfo.h"
#include "game/data/TextHelpers.h"
#include "game/interpreter/EventLocation.h"
#include "game/interpreter/InterpreterRun.h"
#include "game/interpreter/VariableSetSlot.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/VariableStore.h"

namespace Game {

namespace {

// These are the upper ends of the relative code ranges. Each range begins at its matching
// ...RelativeBase.
constexpr int MapSelfRelativeEnd = 1199999;
constexpr int CommonSelfRelativeEnd = 1699999;
constexpr int MapEventInfoRelativeEnd = 9199999;

bool InRange(int code, int low, int high) { return code >= low && code <= high; }

// The common and information forms, computed whatever the ids are (a missing id names a slot the store answers).
int MapCommonAndInfo(const EventInterpreter& in, int code) {
    // A common event's self variables take 100 slots per common event, chosen by the last two
    // digits. For example, commonEventId 5 and a code ending in 07 give CommonSelfBase + 507.
    if (InRange(code, CommonSelfRelativeBase, CommonSelfRelativeEnd))
        return CommonSelfBase + 100 * in.commonEventId + code % 100;
    // Map event information takes 10 slots per map event, chosen by the code's last digit.
    if (InRange(code, MapEventInfoRelativeBase, MapEventInfoRelativeEnd))
        return MapEventInfoBase + 10 * in.mapEventId + code % 10;
    return code;
}

void SetMapOverride(const EventInterpreter& in) {
    // The store's map is set to the interpreter's map only for map-event scripts, or for data
    // older than version 317. Otherwise the store's mapId is left as it is.
    if (in.commonEventId == -1 || GameInfo.DataVersion() < 317) LiveVariableStore().mapId = in.mapId;
}

std::string Formatted(const char* format, int value) {
    char buffer[512];
    // snprintf cuts longer output to 511 characters.
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

void AppendWatchLine(int id, const std::string& head) {
    // A line is added only while the debug window is open and the ID is on the watch list.
    if (!RunState.debugWindowOpen || RunState.watchList.count(id) == 0) return;
    std::string line = head;
    line += "\r\n    ";
    line += " -->[";
    if (CurrentEventLocation.MapEventId != -1) line += Formatted("MapEv%d/", CurrentEventLocation.MapEventId);
    if (CurrentEventLocation.CommonEventId != -1)
        line += Formatted(LocalizeTextUtf8(u"ｺﾓﾝ%d/"), CurrentEventLocation.CommonEventId);
    line += Formatted(LocalizeTextUtf8(u"%d行]"), CurrentEventLocation.Line);
    // The UTF-8 line is converted to the code page of the chosen text encoding before it joins the
    // log.
    DebugLogText += Utf8ToCodePage(line.c_str(), TextEncodingLocales[TextEncodingIndexClamped()]);
    DebugLogText += "\r\n";
    DebugWindowRefreshRequested = 1;
}

// The catalogue head "# ValWatch=>  %d = %s" without its "%d = %s" part.
std::string WatchHead() {
    std::string head = LocalizeTextUtf8(u"# ValWatch=>  %d = %s");
    // The head is cut at the first "%d". A catalogue text without one is used whole.
    std::size_t at = head.find("%d");
    if (at != std::string::npos) head.erase(at);
    return head;
}

}  // namespace

int ResolveReadVariableCode(EventInterpreter& in, int code) {
    // Codes below MapSelfBase are literal values and are returned unchanged.
    if (code < MapSelfBase) return code;
    // The variable sets take the short way (game/interpreter/VariableSetSlot.h).
    if (IsVariableSetId(code)) {
        VariableStore& store = LiveVariableStore();
        // A read from a variable set also clears the store's map override. A slot that
        // VariableSetSlot refuses reads 0.
        store.mapId = -1;
        const std::int32_t* slot = VariableSetSlot(store, code);
        return slot != nullptr ? *slot : 0;
    }
    int id = code;
    // A map self-variable read with no calling map event reads ID 0 rather than reporting.
    if (InRange(code, MapSelfRelativeBase, MapSelfRelativeEnd))
        id = in.mapEventId >= 0 ? MapSelfBase + 10 * in.mapEventId + code % 10 : 0;
    else
        id = MapCommonAndInfo(in, code);
    SetMapOverride(in);
    return LiveVariableStore().ReadInt(id);
}

std::string ResolveReadStringCode(EventInterpreter& in, int code) {
    int id = MapCommonAndInfo(in, code);
    SetMapOverride(in);
    return LiveVariableStore().ReadString(id);
}

void StoreVariableWatched(EventInterpreter& in, int code, int value) {
    // A slot of the variable sets while no value is watched takes the short way; a refused one is reported below.
    if (IsVariableSetId(code) && !RunState.debugWindowOpen) {
        VariableStore& store = LiveVariableStore();
        if (std::int32_t* slot = VariableSetSlot(store, code)) {
            store.mapId = -1;
            *slot = value;
            return;
        }
    }
    int id = code;
    if (InRange(code, MapSelfRelativeBase, MapSelfRelativeEnd)) {
        // Unlike a read, a write to a map self variable with no map event is reported, and nothing
        // is stored.
        if (in.mapEventId == -1) {
            ReportError(true,
                        Formatted(LocalizeTextUtf8(u"マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d"), code),
                        EventLocationText(), "");
            return;
        }
        id = MapSelfBase + 10 * in.mapEventId + code % 10;
    } else {
        id = MapCommonAndInfo(in, code);
    }
    // The watch line is added before the value is written.
    if (RunState.debugWindowOpen && RunState.watchList.count(id) != 0) {
        char buffer[512];
        std::snprintf(buffer, sizeof buffer, LocalizeTextUtf8(u"# ValWatch=>  %d = %s"), id, std::to_string(value).c_str());
        AppendWatchLine(id, buffer);
    }
    SetMapOverride(in);
    LiveVariableStore().WriteInt(id, value);
}

void StoreStringWatched(EventInterpreter& in, int code, const std::string& text) {
    // String codes go only through the common and information forms. A map self-variable code
    // passes unchanged.
    int id = MapCommonAndInfo(in, code);
    if (RunState.debugWindowOpen && RunState.watchList.count(id) != 0)
        AppendWatchLine(id, WatchHead() + std::to_string(id) + " = " + text);
    SetMapOverride(in);
    LiveVariableStore().WriteString(id, text);
}

}  // namespace Game
