// The event interpreter's run loop, dispatcher, common-event triggers and command preparation.
//
// Each frame the caller sets FrameCommandCounter to 0 (or calls RunEventFrame, which does the whole frame:
// the main interpreter, then every parallel common event of the live map). PrepareCommonEvents runs after every
// load of the common events and whenever the variable store or the databases are rebuilt; commands that resize
// database types call InvalidatePreparedOperands so the next run prepares again. Commands of later parts
// install their handlers with InstallCommandHandler; an uninstalled command does nothing. Main thread only.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "game/interpreter/EventInterpreter.h"
#include "game/shell/ServiceEntries.h"

namespace Game {

class MapState;
struct CommonEventTrigger;

// State shared by every interpreter of the running game.
struct InterpreterRunState {
    EventInterpreter* current = nullptr;  // the interpreter that last entered the dispatcher; never a destroyed one
    bool eventRefreshRequested = false;   // the idle main interpreter refreshes the map events first
    int reservedCommonEvent = -1;         // reserved by the reserve command, -1 none
    bool saveLoaded = false;              // a save was loaded; the scripts stop until the reset pass
    int speedFactor = 1;                  // 60 / frame rate; waits count down by it
    std::int64_t frameStartMicroseconds = 0;  // when this frame's step began (steady clock)
    // The place command's transition wait (the running transition and its own wait are the screen system's).
    bool transferTransitionWait = false;
    // A request to stop the main interpreter's script (a reset of the scene, say): the run loop closes the
    // windows it waits on, holds while the screen is held, ends a waiting transition and then ends the script.
    bool stopRequested = false;
    std::uint8_t mapEventRunning = 0;     // MapEventRunningFlag: the main interpreter runs a map event's commands
    bool preparedOperandsStale = false;
    // Variable watch of test play: active while the debug window is open; the debug-text command fills the list.
    bool debugWindowOpen = false;
    std::set<int> watchList;
};
extern InterpreterRunState RunState;

// Calls into parts that are built elsewhere, each required: InstallGameServices fills them. An empty one (a unit
// test that leaves it) is skipped, or has the plain default noted.
struct InterpreterRunServices {
    // Refreshes every map event's page and the common-event triggers. Default: CheckCommonEventTrigger on
    // every entry of the live map.
    Required<void()> RefreshEvents;
    Required<void(EventInterpreter& interpreter)> EvaluateKeyInput;
    Required<void()> ResetMessageWindows;  // closes the message and choice windows
    Required<void()> EndTransition;
    Required<void()> HoldScreen;           // copies the draw target into the held-screen graph
    // The location of an interpreter and, with `upward`, of its callers, one per line.
    Required<std::string(const EventInterpreter& interpreter, bool upward)> FormatInterpreterLocation;

    // Each entry by name, for the start check.
    template <class V>
    void VisitEntries(V&& visit) {
        visit("RefreshEvents", RefreshEvents);
        visit("EvaluateKeyInput", EvaluateKeyInput);
        visit("ResetMessageWindows", ResetMessageWindows);
        visit("EndTransition", EndTransition);
        visit("HoldScreen", HoldScreen);
        visit("FormatInterpreterLocation", FormatInterpreterLocation);
    }
};
extern InterpreterRunServices RunServices;

constexpr int UnboundedLoopCount = 2000000000;

// Runs the interpreter for this frame.
void RunInterpreter(EventInterpreter& interpreter);
// One frame of scripts: counter to 0, the main interpreter, then each parallel common event of the map.
void RunEventFrame();
// Starts the next waiting event in the idle main interpreter.
void StartReservedEvents(EventInterpreter& interpreter);
// Keeps or drops the entry's interpreter after its common event's trigger condition.
void CheckCommonEventTrigger(CommonEventTrigger& entry);
// Makes the trigger entries of the loaded common events of kinds 2 and 3 (map entry) and checks each.
void BuildCommonEventTriggers(MapState& map);
// Whether value `v` against `r` holds for comparison operator `op` (0 >, 1 >=, 2 =, 3 <=, 4 <, 5 !=, 6 bits).
bool CompareValues(int op, int v, int r);
// Marks the steady-clock start of a frame's step (read by the budget report).
void MarkFrameStart();

// Runs commands from the interpreter's line; the answer is for the run loop.
bool DispatchCommand(EventInterpreter& interpreter);
// Rewrites the loaded common events into their prepared form.
void PrepareCommonEvents();
// The prepared operands may point at storage that moved: prepare again before the next command runs.
void InvalidatePreparedOperands();

using CommandHandler = bool (*)(EventInterpreter& interpreter);
// Installs the handler of a command code (0 .. 10001) of a later part.
void InstallCommandHandler(int code, CommandHandler handler);

// The call chain of an interpreter (default form used until the shell installs its own).
std::string DefaultInterpreterLocation(const EventInterpreter& interpreter, bool upward);

}  // namespace Game
