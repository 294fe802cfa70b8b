// Stand-ins of the picture save tests: message fonts that measure every character 10 pixels wide.
#pragma once

#include <cstdint>
#include <vector>

#include "game/screen/FormattedText.h"
#include "game/screen/GameFontTable.h"

namespace PictureSaveTest {

// Message texts measured with stand-ins: every character 10 pixels wide. The caller keeps and restores
// GameFontServices and MessageTextServices.
inline void InstallFontStandIns() {
    using namespace Game;
    GameFontServices.FontNameExists = [](const char*, int) { return 1; };
    GameFontServices.CreateFontHandle = [](const char*, int, int, int, int, int, int, int) { return 77; };
    GameFontServices.ResetFonts = [] { return 0; };
    GameFontServices.SetFontCacheCharCount = [](int) { return 0; };
    GameFontServices.SetDefaultFontName = [](const char*, int) { return 0; };
    GameFontServices.SetDefaultFontSize = [](int) { return 0; };
    GameFontServices.SetDefaultFontThickness = [](int) { return 0; };
    MessageTextServices.GetStringWidthWithFont = [](const char*, int n, int, int) { return 10 * n; };
    MessageTextServices.IsHardwareRenderingActive = [] { return 0; };
    MessageTextServices.IsFontCachedInTexture = [](int) { return 1; };
    MessageTextServices.IsFontHandleValid = [](int) { return 1; };
    MessageFontSettings = MessageFontSettingsRecord();
    MessageFontSettings.FontNames = {"Face", "", "", ""};
    GameFonts = GameFontTable();
    ChooseFallbackFont();
}

}  // namespace PictureSaveTest
