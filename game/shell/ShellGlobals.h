// The game shell's process-wide state words and settings, with their start values.
//
// These exist before start-up runs and are changed by start-up, the main loop and the components that ask for
// a reset or the end. The game layer runs on the main thread only; nothing here has a lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Win32/WinTypes.h"

namespace Game {

// 1 run the game scene, 0 run the title/reset pass next, -1 end the main loop.
extern int SceneMode;
// Set while a reset is under way; error reports are dropped then.
extern bool SceneReinitRequested;
extern int TestPlayFlag;
extern int RuntimeVersion;
extern int ScreenWidth;
extern int ScreenHeight;
extern int ScreenScale;
extern int FrameMultiplier;
extern int ChipSize;
// The game's master volume in percent (100 full); movie pictures scale their volume by it.
extern int GameVolumePercent;

// The executable's folder with its trailing separator, the data folder name ("Data/") and their join.
extern std::string ExeFolder;
extern std::string GameFolder;
extern std::string DataFolder;

// The whole command line (the words joined by spaces), kept for the event interpreter.
extern std::string CommandLineText;
// The system locale's English language name, read at start-up and kept for the title/reset pass.
extern std::string SystemLanguageName;
// The window magnification limit in thousandths (0 or less counts as 1000), set by system variables.
extern int WindowZoomLimit;
// 1 once start-up has allowed MIDI; cleared when the MIDI library cannot be loaded.
extern int MidiAvailable;
// The main window after the library has started (null before).
extern Win32::HWND MainWindowHandle;
// Bit 0: in test play, stop at a position error ("Game_PosErrorStop.txt" beside the executable).
extern int DebugOptionWord;
// The font files registered for this process (removed again at shutdown) and the archives preloaded.
extern std::vector<std::u16string> AddedFontFiles;
extern std::vector<std::string> PreloadedArchives;
// Set once start-up has loaded and linked the databases, so the first title/reset pass keeps them.
extern bool DatabasesLoaded;

// The debug window's text (CR LF lines, in the code page of the game's text encoding) and the last error text.
extern std::string DebugLogText;
extern int DebugWindowRefreshRequested;
extern std::string LastErrorText;

// The running event's location for error reports (map event id and common event id, -1 when none).
struct EventLocation {
    int MapEventId = -1;
    int CommonEventId = -1;
    int Line = 0;
};
extern EventLocation CurrentEventLocation;
// The interpreter's per-frame command counter; 5,000,000 stops the running interpreter for this frame.
extern int FrameCommandCounter;
constexpr int FrameCommandLimit = 5000000;

// Replay playback: the mode flag is set while a loaded replay plays; the stop flag asks the scene loop to end
// it (the replay ran out, or the player asked). The scene loop ends a replay when both are set.
extern std::uint8_t ReplayModeFlag;
extern std::uint8_t ReplayStopFlag;

// Releases what start-up acquired, writes Game.ini, ends the library and the process with `exitCode`
// (0 for a normal end). Safe at any time after GameMain has begun, also before the library is up. Defined with
// GameMain; declared here so that every folder may end the game.
[[noreturn]] void ShutdownGame(int exitCode = 0);

// How the game was last reset: 0 not reset, 1 by F12, 2 by the title command.
extern int ResetHistory;
// The millisecond clock (System_GetTickMilliseconds) at the last whole second of play time; the frame
// statistics move it on as they count the seconds.
extern int PlaySecondStartTime;

}  // namespace Game
