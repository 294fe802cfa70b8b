// The system command (10001), the colours and drawing of an open text entry, and chip numbers of older game data.
//
// InstallTextFileCommands installs SystemCommand. The frame step calls SetInputStringColors once per frame on the
// main interpreter, on each map event's interpreter and on each common-event trigger entry's interpreter. The
// restart (sub-code 14) runs SystemCommandServices.Restart, which the shell installs: it tears the game down and
// replaces the process with BuildRestartCommand's program and arguments. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/interpreter/EventInterpreter.h"
#include "game/interpreter/InterpreterCalls.h"
#include "game/shell/ServiceEntries.h"

namespace Game {

bool SystemCommand(EventInterpreter& interpreter);

// The program and the argument list (without the program name) a restart starts: this process's own executable
// and the arguments it was started with, passed on as a list (never joined into one command line).
struct RestartCommand {
    std::string program;
    std::vector<std::string> arguments;
};
RestartCommand BuildRestartCommand(const std::vector<std::string>& startArguments);

// The seventeen colours KeyInput_SetColors receives for the text entry, as 0xRRGGBB values (all 64 bits set
// keep a colour).
struct InputColours {
    std::array<std::uint64_t, 17> codes{};
};
InputColours InputStringColours();
// Gives the text entry of the interpreter that runs (the root's innermost first child) its colours, font type and
// position, and draws it; nothing when no entry is open.
void SetInputStringColors(EventInterpreter& root);
// The frame's round of SetInputStringColors: the main interpreter, each map event's interpreter and each
// common-event trigger entry's interpreter that exists.
void SetInputStringColorsOfFrame();

// Chip numbers of game data before version 230 (or with non-UTF-8 texts): direction 1 from the older numbering,
// -1 into it (16 .. 31 have no older number: -1); other directions and newer data return the number unchanged.
int AdjustChipNumberForDataVersion(int chip, int direction);

}  // namespace Game
