// Stand-ins of the picture save tests: image files as the fake front end reads them, and message fonts that
// measure every character 10 pixels wide.
#pragma once

#include <cstdint>
#include <vector>

#include "game/screen/FormattedText.h"
#include "game/screen/GameFontTable.h"

namespace PictureSaveTest {

// A PNG header of the given size: all the fake front end reads of an image.
inline std::vector<std::uint8_t> PngHeader(int width, int height) {
    std::vector<std::uint8_t> b = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (int v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
    return b;
}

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
