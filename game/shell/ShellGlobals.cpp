// The game shell's process-wide state words and settings.
#include "game/shell/ShellGlobals.h"

namespace Game {

// Start values: SceneMode 0 makes the first main-loop pass the title/reset pass, and the screen
// begins at 640 by 480, scale 1, with 32-pixel chips and FrameMultiplier 1.
int SceneMode = 0;
bool SceneReinitRequested = false;
int TestPlayFlag = 0;
int RuntimeVersion = 0;
int ScreenWidth = 640;
int ScreenHeight = 480;
int ScreenScale = 1;
int FrameMultiplier = 1;
int ChipSize = 32;
int GameVolumePercent = 100;

std::string ExeFolder;
std::string GameFolder = "Data/";
std::string DataFolder;

std::string CommandLineText;
std::string SystemLanguageName;
// At -1 the limit counts as 1000 thousandths, a zoom of 1, until system variables set it.
int WindowZoomLimit = -1;
int MidiAvailable = 0;
Win32::HWND MainWindowHandle = nullptr;
int DebugOptionWord = 0;
std::vector<std::u16string> AddedFontFiles;
std::vector<std::string> PreloadedArchives;
bool DatabasesLoaded = false;

std::string DebugLogText;
int DebugWindowRefreshRequested = 0;
std::string LastErrorText;

EventLocation CurrentEventLocation;
int FrameCommandCounter = 0;

std::uint8_t ReplayModeFlag = 0;
std::uint8_t ReplayStopFlag = 0;

int ResetHistory = 0;
int PlaySecondStartTime = 0;

}  // namespace Game
