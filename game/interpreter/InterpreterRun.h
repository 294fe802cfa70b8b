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
#include "game/interpreter/InterpreterCalls.h"
#include "game/shell/ServiceEntries.h"

namespace Game {

class MapState;
struct CommonEventTrigger;

constexpr int UnboundedLoopCount = 2000000000;

// Runs the interpreter for this frame.
void RunInterpreter(EventInterpreter& interpreter);
// One frame of scripts: counter to 0, the main interpreter, then each parallel common event of the map.
void RunEventFrame();
// Starts the next waiting event in the idle main interpreter.
void StartReservedEvents(EventInterpreter& interpreter);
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
