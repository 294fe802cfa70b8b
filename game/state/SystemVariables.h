// System variables (IDs 9,000,000 - 9,099,999) and system strings (9,900,000 - 9,999,999): the runtime's
// settings and state as event scripts see them.
//
// The variable store passes the index within the range (id - 9,000,000, id - 9,900,000). The variables of a
// store read and write its own screen state (VariableStore::owner) where the value belongs to a game state;
// a store without an owner reads 0 everywhere and writes nothing there. The running game's values (live
// screen state, map, input, window, shell) are the same for every store. An index without a variable reads -1
// and ignores writes; a string without a meaning reads empty. Main thread only.
//
// The parts of the runtime that the variables reach but that live elsewhere (message and choice windows, the
// map's fog and parallax layers, the sound manager, the graphics front end) come in through
// SystemVariableServices; until their owner installs an entry, the read answers as the comment says and the
// write step does nothing.
#pragma once

#include <cstdint>
#include <string>

namespace Game {

class VariableStore;

std::int32_t GetSystemVariable(const VariableStore& store, int index);
void SetSystemVariable(VariableStore& store, int index, std::int32_t value);
std::string GetSystemString(int index);
void SetSystemString(int index, std::string text);

// The name system string 71 gives a joypad type (0-9), "?????" for any other.
std::string JoypadTypeName(int type);

// The background channels of the sound manager.
constexpr int BackgroundMusicChannel = 0;
constexpr int BackgroundSoundChannel = 1;

struct SystemVariableServices {
    // Message and choice windows (0 / -1 / empty while not installed).
    int (*MessageWindowShown)() = nullptr;           // 1 while a message window is shown
    int (*ChoiceCursor)() = nullptr;                 // the open choice's cursor (0-based), -1 while none
    std::string (*MessageText)() = nullptr;          // the text of the message being shown
    std::string (*ChoiceText)(int n) = nullptr;      // choice n (0-9) of the current choice
    void (*ResetFontTables)() = nullptr;             // empties the game's font-handle tables
    // The map's layers: a new image number; each does nothing when the map has no such layer.
    void (*ChangeFogImage)(int number) = nullptr;
    void (*ChangeParallaxImage)(int number) = nullptr;
    // Sound manager, by channel (BackgroundMusicChannel, BackgroundSoundChannel). Reads answer 100 meanwhile.
    int (*TempoPercent)(int channel) = nullptr;  // music tempo or sound frequency in percent
    // Volume write steps 1, 2 and 4 (the live percent is stored already) and the shell's volume percent.
    void (*SetVolumePercent)(int channel, int percent) = nullptr;
    // Tempo or frequency write: the channel's percent, then the MIDI tempo or the sound frequency.
    void (*SetTempoPercent)(int channel, int percent) = nullptr;
    // Step 1 of a volume-correction write through the live store (the correction is stored afterwards).
    void (*ApplyVolumeCorrection)(int channel, int value) = nullptr;
    // Graphics front end and shell.
    void (*SetDrawTarget)(int target) = nullptr;  // -2 the back screen
    void (*ReloadGameDataFiles)() = nullptr;      // graphics, window skins and icons after a mode change
    // The call chain of the running event (FormatInterpreterLocation upward of the current interpreter).
    std::string (*InterpreterLocation)() = nullptr;
};
extern SystemVariableServices SystemServices;

// The window, mouse and desktop calls of the window and mouse indices: the library's by default. Each entry
// may be replaced (a test records the order of the calls) and put back with ResetSystemWindowCalls.
struct SystemWindowCalls {
    void (*SendSystemCommand)(unsigned command);  // WM_SYSCOMMAND to the main window (SC_RESTORE, SC_MAXIMIZE)
    int (*WorkAreaWidth)();                        // the desktop's usable area
    int (*WorkAreaHeight)();
    int (*SetWindowStyleMode)(int mode);
    int (*SetWindowMagnification)(double horizontal, double vertical);
    double (*GetWindowMagnification)();
    int (*ChangeWindowMode)(int windowed);
    int (*IsVirtualFullScreen)();
    void (*GetWindowPosition)(int* x, int* y);
    void (*SetWindowPosition)(int x, int y);
    int (*SetMouseCursorVisible)(int flag);
    int (*SetMousePositionInScreen)(int x, int y);
    int (*IsWindowActive)();
};
extern SystemWindowCalls WindowCalls;
void ResetSystemWindowCalls();

}  // namespace Game
