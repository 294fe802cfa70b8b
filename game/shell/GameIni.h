// The settings file Game.ini beside the executable: the player's settings and the start-up marker "Start".
//
// ReadGameIni runs once at start-up after ExeFolder is known; WriteGameIni rewrites the whole file at start-up
// and at shutdown. The plain parser and formatter below serve both and the tests. Main thread only.
#pragma once

#include <cstddef>
#include <string>

namespace Game {

// The values of one Game.ini text; each starts at its default.
struct GameIniValues {
    int Start = 0;
    int SoftModeFlag = 0;
    int WindowModeFlag = 1;
    int SEandBGM = 3;
    int FrameSkip = 0;
    std::string Proxy;
    std::string ProxyPort;
    int ScreenShotFlag = 1;
    int F12_Reset = 1;
    int Display_Number = 0;
    int Old_DirectX_Use = 0;
    int ClipBoard_Use = 1;
    int MainText_to_ClipBoard = 0;
    int SelectedText_to_ClipBoard_F2 = 0;
};

// Reads the values from a Game.ini text (any bytes; the text ends at its first NUL). Spaces are removed first,
// and each key takes its first occurrence anywhere in the text.
GameIniValues ParseGameIniText(const std::string& fileBytes);
// ReadGameIni reads at most this much of the file; what lies beyond is not looked at.
constexpr std::size_t GameIniReadLimit = 5000;
// The bytes WriteGameIni writes: the catalogue's layout in the current UI language, every LF as CR LF.
std::string FormatGameIniText(int start, int frameSkip);

// Reads ExeFolder + "Game.ini" into the five values and the shell settings; a missing file gives defaults.
int ReadGameIni(int* start, int* softModeFlag, int* windowModeFlag, int* seAndBgm, int* frameSkip);
// The SoftModeFlag of `folder` + "Game.ini", read alone before ExeFolder is set (nothing else is set).
int ReadGameIniSoftModeFlag(const std::string& folder);
// Writes ExeFolder + "Game.ini" with these two values and the current settings. The old file is replaced only
// once the new one is written whole; on failure a message is shown and 0 returned.
int WriteGameIni(int start, int frameSkip);

}  // namespace Game
