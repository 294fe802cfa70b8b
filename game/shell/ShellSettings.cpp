// Storage of the game shell's settings.
#include "game/shell/ShellSettings.h"

namespace Game {

int UiLanguage = 1;

void ApplySystemLanguage(const std::string& systemLanguageName) {
    // Only ever switches to English: "French" sets 1, while an empty name or "Japanese" leaves the
    // value Game.dat stored.
    if (!systemLanguageName.empty() && systemLanguageName != "Japanese") UiLanguage = 1;
}

int SoftModeFlag = 0;
int WindowModeFlag = 1;
int SEandBGM = 3;
int FrameSkip = 0;
std::string ProxyText;
std::string ProxyPortText;
int ScreenShotFlag = 1;
int F12_Reset = 1;
int Display_Number = 0;
int Old_DirectX_Use = 0;
int ClipBoard_Use = 1;
int MainText_to_ClipBoard = 0;
int SelectedText_to_ClipBoard_F2 = 0;

}  // namespace Game
