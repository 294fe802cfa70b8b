// The run loop of event scripts: waits, children, text entry, the command budget and common-event triggers.
#include <chrono>
#include <cstdio>
#include <string>

#include "Library/Main/DiVivizIdedod.h"
#include "game/catalogue/MessageCatalog.h"
#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/data/GameInfo.h"
#include "game/interpreter/EventLocation.h"
#include "game/interpreter/InterpreterRun.h"
#include "game/interpreter/PlayerCommands.h"
#include "game/interpreter/TextFileCommands.h"
#include "game/map/GameEvent.h"
#include "game/map/MapEntry.h"
#include "game/map/MapState.h"
#include "game/screen/ChoiceWindow.h"
#include "game/screen/ScreenSystem.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/InputState.h"
#include "game/state/MapShellFlags.h"
#include "game/state/PageConditions.h"
#include "game/state/SceneHooks.h"
#include "game/state/ScreenState.h"
#include "game/state/VariableStore.h"

namespace Game {

InterpreterRunServices RunServices;

namespace {

std::int64_t NowMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Fills at most 512 bytes (longer output is cut short) and hands all three integers to the format;
// arguments the format does not use are ignored, so one- and two-number formats work too.
std::string Formatted(const char* format, int a, int b = 0, int c = 0) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, a, b, c);
    return buffer;
}

// Writes the interpreter's map and common event ids and the given line into the shared
// CurrentEventLocation; the run loop refreshes it before each command and when a child ends.
void RecordLocation(const EventInterpreter& in, int line) {
    CurrentEventLocation.MapEventId = in.mapEventId;
    CurrentEventLocation.CommonEventId = in.commonEventId;
    CurrentEventLocation.Line = line;
}

// A character runs its move route while its forced-route flag is set.
bool RouteRunning(const Game_Character& character) {
    return character.routeForced != 0;
}

// Checks party slots 0 to 5 (empty slots skipped), then every event of the live map, and stops at
// the first forced route.
bool AnyRouteRunning() {
    for (int n = 0; n <= 5; ++n) {
        Game_Character* c = PartyMemberCharacter(n);
        if (c != nullptr && RouteRunning(*c)) return true;
    }
    for (const Game_Event& event : LiveMapState().events)
        if (RouteRunning(event)) return true;
    return false;
}

// Clearing the request here keeps StartReservedEvents from refreshing twice; RunInterpreter sets
// it again before each command, so another refresh follows only after commands have run.
void RefreshEventsNow() {
    LiveMapState().RefreshEvents();
    RunState.eventRefreshRequested = false;
}

// A finished or cancelled text entry hands its text over; false while the field is still being edited.
bool FinishTextEntry(EventInterpreter& in) {
    InputState& input = LiveInputState();
    bool escape = input.escapePressed != 0;
    bool enter = input.ForcedInput.keys[KeyIndex::Enter] != 0;
    int state = RaZod::KeyInput_GetState(in.textInputHandle);
    // Escape always ends the entry for data version 202 or lower; for later versions it does so
    // only while textInputEscapeIgnored is 0. A forced Enter always ends it.
    bool forced = (GameInfo.DataVersion() <= 202 && escape) || (in.textInputEscapeIgnored == 0 && escape) || enter;
    if (!forced && state == 0) return false;
    ScreenState& screen = LiveScreenState();
    // Cancel path: the field's own text is dropped, and the target gets pendingText unchanged. A
    // key state of 2 cancels even without escape.
    if ((escape && (GameInfo.DataVersion() <= 202 || in.textInputEscapeIgnored == 0)) || state == 2) {
        RaZod::KeyInput_Delete(in.textInputHandle);
        screen.KeyInputState = -1;
        StoreStringWatched(in, in.textInputTarget, in.pendingText);
        in.textInputHandle = 0;
        in.textInputEscapeIgnored = 0;
        EndStringInput(-1);
        return true;
    }
    screen.KeyInputState = 0;
    // The field's text is copied into 4096 bytes and cut at the first NUL.
    std::string buffer(4096, '\0');
    RaZod::KeyInput_GetText(buffer.data(), in.textInputHandle, static_cast<int>(buffer.size()));
    buffer.resize(buffer.find('\0') == std::string::npos ? buffer.size() : buffer.find('\0'));
    RaZod::KeyInput_Delete(in.textInputHandle);
    std::string text;
    // Raw 0x01 bytes are dropped first, so typed text cannot form the three-byte marker. Each
    // backslash becomes 0x01 0x02 0x01, which NormaliseSaveName turns back into a backslash; for
    // example a\b becomes a, the marker, then b.
    for (char c : buffer) {
        if (c == '\x01') continue;
        if (c == '\\')
            text += "\x01\x02\x01";
        else
            text += c;
    }
    in.pendingText += text;
    StoreStringWatched(in, in.textInputTarget, in.pendingText);
    in.textInputHandle = 0;
    EndStringInput(0);
    return true;
}

// The main script is asked to stop: close what it waits on and end it (false while the screen is held).
bool HonourStopRequest(EventInterpreter& in) {
    // Returns with nothing changed while the map is not drawn; stopRequested stays set, so the
    // request is tried again on a later frame.
    if (LiveScreenState().MapDrawn == 0) return false;
    if (in.waitWindow) ResetMessageWindows();
    in.waitWindow = false;
    const ScreenSystem& screens = LiveScreenSystem();
    // Only a transition that the script is waiting on is ended.
    if (screens.TransitionRunning && screens.TransitionWait) LiveScreenSystem().EndTransition();
    RunState.transferTransitionWait = false;
    ClearInterpreterState(in);
    EndCommandList(in);
    RunState.stopRequested = false;
    return true;
}

}  // namespace

// Start time for the over-budget report in RunInterpreter; the elapsed time there is measured from
// it.
void MarkFrameStart() { RunState.frameStartMicroseconds = NowMicroseconds(); }

// At most one event starts per call, in this order: the reserved common event, then the first map
// event with a start request that is not skipped, then the first autorun common event whose
// condition holds.
void StartReservedEvents(EventInterpreter& in) {
    if (RunState.eventRefreshRequested) RefreshEventsNow();
    int reserved = RunState.reservedCommonEvent;
    if (reserved >= 0) {
        // The reservation is used up even when its index is out of range; then nothing starts, and
        // the map events wait for the next call.
        RunState.reservedCommonEvent = -1;
        if (reserved < static_cast<int>(CommonEventList.size())) {
            // The interpreter owns a copy of the commands, so its list stays valid whatever later
            // happens to CommonEventList.
            in.ownList = std::make_shared<const EventCommandList>(CommonEventList[static_cast<std::size_t>(reserved)].commands);
            StartInterpreter(in, in.ownList.get(), in.mapEventId, reserved);
        }
        return;
    }
    for (Game_Event& event : LiveMapState().events) {
        // Events with a non-negative eraseLength are passed over even when they ask to start.
        if (event.startRequested == 0 || event.eraseLength >= 0) continue;
        // Trigger 1 keeps its start request set and does not turn. Other triggers clear the
        // request and turn toward the player once, saving the old direction, with keptEventFlag
        // guarding against a second turn.
        if (event.trigger != 1) {
            event.startRequested = 0;
            if (event.keptEventFlag == 0) {
                event.savedDirection = event.direction;
                event.TurnTowardPlayer();
                event.keptEventFlag = 1;
            }
        }
        RunState.mapEventRunning = 1;
        in.ownList = std::make_shared<const EventCommandList>(event.commands);
        StartInterpreter(in, in.ownList.get(), event.id, -1);
        return;
    }
    if (in.autorunCommons) {
        for (const CommonEvent& event : *in.autorunCommons) {
            if (!CommonConditionHolds(event, event.id)) continue;
            // The prepared list of the loaded event when it is still the same one; else the copy.
            const EventCommandList* list = nullptr;
            // Uses the loaded event only when its id is in range and its command count matches the
            // autorun copy; otherwise the autorun copy's own commands are used.
            if (event.id >= 0 && event.id < static_cast<int>(CommonEventList.size()) &&
                CommonEventList[static_cast<std::size_t>(event.id)].commands.size() == event.commands.size())
                in.ownList = std::make_shared<const EventCommandList>(CommonEventList[static_cast<std::size_t>(event.id)].commands);
            else
                in.ownList = std::make_shared<const EventCommandList>(event.commands);
            list = in.ownList.get();
            StartInterpreter(in, list, -1, event.id);
            return;
        }
    }
}

void RunInterpreter(EventInterpreter& in) {
    // After a load, nothing runs again in this frame.
    if (RunState.saveLoaded) return;
    if (RunState.preparedOperandsStale) PrepareCommonEvents();
    RecordLocation(in, in.line);
    for (;;) {
        // The command budget of the frame.
        if (++FrameCommandCounter > FrameCommandLimit) {
            int speed = RunState.speedFactor < 1 ? 1 : RunState.speedFactor;
            int t = static_cast<int>((NowMicroseconds() - RunState.frameStartMicroseconds) / 1000);
            std::string line2;
            // The second line appears only when the frame is slow. With speed 2 and 40 ms elapsed,
            // 40 is at least 34, so the line names 40 ms and a target of 32 ms.
            if (t >= 17 * speed)
                line2 = Formatted(LocalizeTextUtf8(u"1フレームの処理時間が %d msになっています、1フレームの処理はなるべく%dms以下にしてください"),
                                  t, 16 * speed);
            ReportError(true, LocalizeTextUtf8(u"1フレームあたりの処理が500万回を越えました！ 無限ループに入った疑いがあります"),
                        line2, EventLocationText());
            // Three frames of waiting make the loop return at the waitFrames check, and the
            // counter reset keeps the report from repeating on each later command.
            in.waitFrames = 3;
            FrameCommandCounter = 0;
        }
        // Children run before their parent; only the first one.
        if (!in.children.empty()) {
            EventInterpreter& child = in.children.front();
            // Only the front child runs, recursively; its parent continues only after all children
            // are gone.
            RunInterpreter(child);
            if (RunState.saveLoaded || SceneMode <= 0) return;
            if (child.commandList == nullptr) {
                RecordLocation(in, in.line - 1);
                if (in.returnTarget != 0) {
                    int source = in.returnSource;
                    // A source whose last two digits are 5 to 9 is read as a string and the rest
                    // as a number. For example, 1007 ends in 7, so it is read as a string.
                    if (source % 100 >= 5 && source % 100 <= 9)
                        StoreStringWatched(in, in.returnTarget, ResolveReadStringCode(in, source));
                    else
                        StoreVariableWatched(in, in.returnTarget, ResolveReadVariableCode(in, source));
                    in.returnTarget = 0;
                    in.returnSource = 0;
                }
                in.children.pop_front();
            }
            // If more children remain, the parent waits for the next frame.
            if (!in.children.empty()) return;
        }
        if (in.textInputHandle != 0) {
            if (!FinishTextEntry(in)) return;
        }
        if (RunState.stopRequested && in.isMain && in.callDepth == 0 && in.commandList != nullptr) {
            if (!HonourStopRequest(in)) return;
        }
        // Waits.
        if (in.waitDownload != 0 || in.waitWindow) return;
        const ScreenSystem& screens = LiveScreenSystem();
        if (screens.TransitionRunning && (screens.TransitionWait || RunState.transferTransitionWait)) return;
        if (ScreenHoldFlag) return;
        // -1000 means no character wait. The character is looked up again on each pass from
        // argument 1 of the current command (0 when it is missing), and a character that is not
        // found ends the wait.
        if (in.waitCharacter != -1000) {
            const EventCommand* command = in.currentCommand;
            int code = command != nullptr && command->intArgs.size() > 1 ? command->intArgs[1] : 0;
            Game_Character* character = ResolveCharacter(in, code);
            if (character != nullptr && RouteRunning(*character)) return;
            in.waitCharacter = -1000;
        }
        if (in.waitAllMoves) {
            if (AnyRouteRunning()) return;
            in.waitAllMoves = false;
        }
        if (in.waitScroll) {
            const MapState& map = LiveMapState();
            if (map.scrollRemainX > 0 || map.scrollRemainY > 0) return;
            in.waitScroll = false;
        }
        if (in.waitKey) {
            EvaluateKeyInput(in);
            return;
        }
        if (in.waitFrames > 0) {
            // The count drops by the speed factor, at least 1. With 5 frames at speed 2 it goes 5,
            // 3, 1, -1, so it waits three frames and runs on the fourth.
            in.waitFrames -= RunState.speedFactor < 1 ? 1 : RunState.speedFactor;
            return;
        }
        if ((MapTransfer.pending != 0 && MapTransfer.mapId != LiveMapState().mapId) || SceneMode == 0) return;
        // Idle.
        if (in.commandList == nullptr) {
            // Only the main interpreter at call depth 0 picks up new events; any other idle
            // interpreter just returns.
            if (in.isMain && in.callDepth == 0) StartReservedEvents(in);
            if (in.commandList == nullptr) return;
        }
        RecordLocation(in, in.line);
        RunState.eventRefreshRequested = true;
        RunState.current = &in;
        if (!DispatchCommand(in) || SceneMode <= 0) return;
        if (DatabaseErrorFlag >= 1) {
            ReportError(true,
                        Formatted(LocalizeTextUtf8(u"Ev%d Common%d Line%d DBの存在しない部分を読みに行こうとしました"),
                                  in.mapEventId, in.commonEventId, in.line),
                        "", "");
            DatabaseErrorFlag = 0;
        }
        // A load inside the command replaced the state, so the line is not advanced.
        if (RunState.saveLoaded) return;
        in.line += 1;
    }
}

void RunEventFrame() {
    FrameCommandCounter = 0;
    RunInterpreter(LiveScreenState().MainInterpreter);
    MapState& map = LiveMapState();
    // Only the front interpreter of each trigger runs. An idle one is restarted from
    // CommonEventList when its index is valid and is skipped when it is not.
    for (std::size_t i = 0; i < map.commonEventTriggers.size(); ++i) {
        CommonEventTrigger& entry = map.commonEventTriggers[i];
        if (entry.interpreters.empty()) continue;
        EventInterpreter& in = entry.interpreters.front();
        int index = entry.commonEventIndex;
        if (in.commandList == nullptr) {
            if (index < 0 || index >= static_cast<int>(CommonEventList.size())) continue;
            StartInterpreter(in, &CommonEventList[static_cast<std::size_t>(index)].commands, -1, index);
        }
        RunInterpreter(in);
    }
}

}  // namespace Game
