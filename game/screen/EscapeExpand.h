// Expansion of the escape codes in event-command texts: references become the values they name, display codes
// become internal text markers, CR bytes are deleted.
//
// Every command that takes a text passes it through ExpandTextEscapes with the ids of the interpreter that runs
// it. The expander reads the live game state (the variable store, the three databases, the shown pictures, the
// screen width) and writes system variable 0 under the at-sign rule, so the game data must be loaded first.
// Errors in a text are reported with ReportError and the expansion goes on with a substitute value. Main thread
// only: a debug build stops a call from any other thread (the download hands its texts over to PollDownload).
#pragma once

#include <optional>
#include <string>
#include "game/screen/ScreenCalls.h"
#include "game/shell/ServiceEntries.h"

namespace Game {

struct DownloadEventContext;

// Expands `text` for the interpreter that runs the map event `mapEventId` and the common event `commonEventId`
// (-1 for none) on the map `mapId`.
// - onlyReferences: only the reference codes (variables, strings, self variables, system values, database
//   cells and names) are expanded; display codes, \pic[ and CR bytes stay as written.
// - wrap: the text becomes prefix + text + suffix (an absent one counts as empty).
// - atSignRule: a first line of an at sign and digits is removed and its number written to system variable 0;
//   a text that begins with an at sign and has no LF becomes empty.
// A text is scanned at most twice: a second time only when a database text (a string cell or a data name) was
// inserted, so codes inside inserted string variables are otherwise left as they are.
std::string ExpandTextEscapes(int mapEventId, int commonEventId, int mapId, bool onlyReferences, bool wrap,
                              std::optional<std::string> prefix, std::optional<std::string> suffix, bool atSignRule,
                              std::string text);

// The download's text expansion: the received text expanded for the request's ids with every option clear.
std::string ExpandDownloadText(const std::string& text, const DownloadEventContext& context);
// Installs ExpandDownloadText as the download's text hook (it runs in PollDownload, on the main thread).
void InstallDownloadTextEscapes();

}  // namespace Game
