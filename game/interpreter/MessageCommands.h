// The script commands that talk to the player and the developer and drive the screen: the message (101), the
// choice (102), the close requests of the two windows (104, 105), the debug text with its keywords (106, 107),
// the transition commands (160 image, 161 capture, 162 start) and the effect command (290).
//
// InstallMessageCommands puts their handlers into the dispatcher; call it once at start-up (again does no harm)
// before a script runs. The message and choice commands only hand their texts to the windows through the live
// ScreenSystem and make the interpreter wait (waitWindow); the windows draw them, close and write the choice
// result back. The debug-text commands write the shell's DebugLogText while RunState.debugWindowOpen is set.
// Main thread only.
#pragma once

#include <set>
#include <string>

#include "game/interpreter/EventInterpreter.h"

namespace Game {

struct EventCommand;

void InstallMessageCommands();

// The picture numbers that "PictureWatch:" debug texts watch (empty at start, never saved). The picture commands
// write a watch line for each watched number they touch while the debug window is open.
extern std::set<int> WatchedPictureNumbers;

// Appends one watch line "# PictureWatch=> n <operation>" with the running command's location to the debug log
// for every watched number in first .. last, lowest first; only while the debug window is open.
void WritePictureWatchLines(int first, int last, const std::string& operationText);
// The same lines for the numbers of `watched` in first..last, whether or not the debug window is open.
void WritePictureWatchLines(const std::set<int>& watched, int first, int last, const std::string& operationText);

// Hands a message text to the message window: the interpreter waits (waitWindow), the window's request is set,
// its waiting interpreter is this one and its pending text the text.
void ShowMessageText(EventInterpreter& interpreter, const std::string& text);
// Opens a choice with the texts of `choice` (a choice command; at most its first 10 texts count); false, with
// the cancel case selected at once and no window opened, when every text expands to nothing.
bool OpenChoiceWindow(EventInterpreter& interpreter, const EventCommand& choice);

bool MessageCommand(EventInterpreter& interpreter);
bool ChoiceCommand(EventInterpreter& interpreter);
bool CloseChoiceWindowCommand(EventInterpreter& interpreter);
bool CloseMessageWindowCommand(EventInterpreter& interpreter);
bool DebugTextCommand(EventInterpreter& interpreter);
bool ClearDebugTextCommand(EventInterpreter& interpreter);
bool TransitionImageCommand(EventInterpreter& interpreter);
bool CaptureScreenCommand(EventInterpreter& interpreter);
bool RunTransitionCommand(EventInterpreter& interpreter);
bool PictureEffectCommand(EventInterpreter& interpreter);

}  // namespace Game
