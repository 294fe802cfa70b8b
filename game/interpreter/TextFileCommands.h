// The script commands that work with texts and files: the string operation (122), the database CSV and insert
// commands (251, 252), the file and internet command (260), the system command (10001, SystemCommand.h), and
// the shared pieces they use (the string-input flags, folder listing, folder creation).
//
// InstallTextFileCommands puts the handlers into the dispatcher (InstallScriptCommands calls it). The query keys
// of the string operation read the running game's sounds, picture table, map and characters (TextQueries.cpp).
// Main thread only.
#pragma once

#include <string>
#include <vector>

#include "game/interpreter/EventInterpreter.h"
#include "game/interpreter/InterpreterCalls.h"
#include "game/shell/ServiceEntries.h"

namespace Game {

void InstallTextFileCommands();

bool StringCommand(EventInterpreter& interpreter);
bool DatabaseCsvCommand(EventInterpreter& interpreter);
bool DatabaseInsertCommand(EventInterpreter& interpreter);
// Command 260: hands a request to the download worker (the worker runs it; PollDownload finishes it).
bool FileNetCommand(EventInterpreter& interpreter);
// Withdraws the download-wait flag of an interpreter that ends, so the worker's end never writes into it.
void DetachDownloadWait(EventInterpreter& interpreter);

// Set while a text typed by the player is being entered for the string operation; the run loop clears it
// (EndStringInput) when the entry ends. StringInputState: 1 while typing, 0 finished, -1 cancelled.
extern bool StringInputActive;
extern int StringInputState;
void EndStringInput(int state);

// The string operation's queries of the running game's sounds, picture table, map, tile set and characters.
int QuerySoundLengthMs(const std::string& file);            // -1 when it cannot be loaded
std::string QueryPictureFileName(int number);               // "<<NotFound>>" when none has exactly that number
int QueryMapEventIdFromName(const std::string& name);       // -1 when none
std::string QueryMapEventNameFromId(int id);                // the last event with the id; "<<NotFound>>" when none
std::string QueryTileFileName(int index);                   // "<<NotFound>>" when none
std::string QueryCharacterFileNames(EventInterpreter& in, int code);  // "<<NotFound>>" when none

// The report of a file write that failed (the name below the game folder as line 3).
void ReportTextWriteFailure(const std::string& name);
// Creates the folders of a relative path below ExeFolder; the current folder is not changed.
void MakeFoldersBelowGameFolder(const std::string& relativePath);
// The names in a folder (not "." and ".."), sorted without regard to letter case; false when it is no folder.
bool ListFolderNames(const std::string& folder, std::vector<std::string>& names);

}  // namespace Game
