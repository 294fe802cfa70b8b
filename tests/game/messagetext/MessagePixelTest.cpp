// A message drawn onto the 32-bit software screen in a private half-width face (at size 24 an "X" is a bar of
// 10 x 24 pixels, advancing 12): the text and its shadow where the layout puts them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "Library/Main/DoDada.h"
#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/RoDizOdu.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "game/data/GameInfo.h"
#include "game/screen/FormattedText.h"
#include "game/screen/GameFontTable.h"
#include "game/screen/ScreenSystem.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/ScreenState.h"
#include "tests/common/PrivateFaces.h"
#include "Platform/CompilerWarnings.h"

using namespace Game;

namespace {

// Starts inverted so the first matching pixel sets all four sides; right stays -1 when the colour
// is absent.
struct Box {
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
};

class MessagePixels : public ::testing::Test {
protected:
    void SetUp() override {
        // Asynchronous loading is turned off so files load at once, and a 32-bit software screen
        // is started so the pixels can be read back directly.
        ASSERT_EQ(RaZod::ASyncLoad_Initialize(RaZod::System_GetCurrentThreadId()), 0);
        RaZod::ASyncLoad_SetUseFlag(0);
        RaZod::GraphicsSys = RaZod::GraphicsSystemState{};
        RaZod::GraphicsSys.SoftwareRequest = 1;
        RaZod::GraphicsSys.ColorBitDepth = 32;
        ASSERT_EQ(RaZod::StartGraphicsSystem(), 0);
        faces_ = std::make_unique<TestSupport::PrivateFaces>();
        ASSERT_TRUE(faces_->Add("Face"));
        MessageFontSettings = MessageFontSettingsRecord();
        MessageFontSettings.FontNames = {"Face", "", "", ""};
        MessageFontSettings.FontSmoothing = 1;  // plain glyphs: every inked pixel is the text colour
        ScreenScale = 1;
        ScreenWidth = 640;
        ScreenHeight = 480;
        ChipSize = 16;
        GameInfo = GameInfoRecord();
        // Data version 300.
        GameInfo.WordSettings[15] = 300;
        LiveScreenState().MessageFontSize = 24;
        LiveScreenState().MessageTextValue = 2;
        LiveScreenState().TextLayoutValue = 12;
        LiveScreenSystem().OsVersion.dwPlatformId = 2;
        GameFonts = GameFontTable();
        ChooseFallbackFont();
        // The screen is cleared to black so that only drawn text and shadow differ from the
        // background.
        RaZod::FillMemImgRect(&RaZod::GraphicsSys.MainScreenImage, nullptr, 0);
    }
    void TearDown() override {
        GameFonts = GameFontTable();
        MessageFontSettings = MessageFontSettingsRecord();
        RaZod::ShutDownGraphicsSystem();
        RaZod::ASyncLoad_Terminate();
        RaZod::ResetFonts();
        faces_.reset();
    }
    // Reads the 32-bit pixel at column x of row y, stepping rows by the image pitch in bytes, and
    // masks off the top byte so only RGB is compared.
    static std::uint32_t Pixel(int x, int y) {
        const RaZod::MEMIMG& m = RaZod::GraphicsSys.MainScreenImage;
        return *reinterpret_cast<const std::uint32_t*>(m.pixels + static_cast<std::ptrdiff_t>(y) * m.base->pitch + x * 4) &
               0xFFFFFF;
    }
    // Visits every pixel of the screen; the box grows around each exact match of the colour, also
    // masked to RGB.
    static Box Find(std::uint32_t colour) {
        Box b;
        const RaZod::MEMIMG& m = RaZod::GraphicsSys.MainScreenImage;
        for (int y = 0; y < m.height; ++y)
            for (int x = 0; x < m.width; ++x)
                if (Pixel(x, y) == (colour & 0xFFFFFF)) {
                    b.left = std::min(b.left, x);
                    b.top = std::min(b.top, y);
                    b.right = std::max(b.right, x);
                    b.bottom = std::max(b.bottom, y);
                }
        return b;
    }
    std::unique_ptr<TestSupport::PrivateFaces> faces_;
};

TEST_F(MessagePixels, TextOverItsShadow) {
    FormattedText t;
    // The marker's second byte, 6, is its whole length: the three bytes 0x01, length and code,
    // plus the three payload bytes.
    t.source = "\x01\x06\x21" + std::string("\x0E\x0E\x10") + "X";  // \cE[2]: shadow colour 1
    t.showAll = true;
    t.colorsStale = false;
    t.colors = {RaZod::MakeScreenColorCode(255, 255, 255), RaZod::MakeScreenColorCode(255, 0, 0)};
    t.x = 100;
    t.y = 200;
    // Mode 0 is the layout pass; mode 1 then draws.
    t.DrawMessageText(1.0, 1.0, 0, 0.0);
    t.DrawMessageText(1.0, 1.0, 1, 0.0);
    // Colour 0 is the text (white), colour 1 the shadow (red).
    const Box white = Find(t.colors[0]), red = Find(t.colors[1]);
    ASSERT_GE(white.right, 0);
    ASSERT_GE(red.right, 0);
    // Spans of 9 and 23 mean a bar 10 pixels wide and 24 high, starting exactly at the text's
    // position.
    EXPECT_EQ(white.right - white.left, 9);
    EXPECT_EQ(white.bottom - white.top, 23);
    EXPECT_EQ(white.left, 100);
    EXPECT_EQ(white.top, 200);
    EXPECT_EQ(red.right, white.right + 2);  // the shadow shows right of and below the text
    EXPECT_EQ(red.bottom, white.bottom + 2);
    // The text's top-left pixel is still white, so the text lies over its shadow rather than under
    // it.
    EXPECT_EQ(Pixel(white.left, white.top), 0xFFFFFFu);
}

TEST_F(MessagePixels, HalfSizeGlyphsDrawnDoubleAndDrawScaleTwo) {
    LiveScreenState().MessageTextValue = 0;
    struct Case {
        int glyphScale, drawScale, width, height;
    } cases[] = {{200, 1, 10, 24}, {100, 2, 20, 48}};  // fonts of size 12 drawn double; size 48
    for (const Case& c : cases) {
        // Cleared for each case, so the previous case's bar cannot widen the box.
        RaZod::FillMemImgRect(&RaZod::GraphicsSys.MainScreenImage, nullptr, 0);
        GameFonts.GlyphScale = c.glyphScale;
        ScreenScale = c.drawScale;
        FormattedText t;
        // GCC 12 reports a false overlap (-Wrestrict) inside the inlined standard library code here.
        RAZOD_GCC_STDLIB_FALSE_POSITIVE_BEGIN("-Wrestrict")
        t.source = "X";
        RAZOD_GCC_STDLIB_FALSE_POSITIVE_END
        t.showAll = true;
        t.colorsStale = false;
        t.colors = {RaZod::MakeScreenColorCode(255, 255, 255)};
        t.x = 50;
        t.y = 60;
        t.DrawMessageText(1.0, 1.0, 0, 0.0);
        t.DrawMessageText(1.0, 1.0, 1, 0.0);
        const Box white = Find(t.colors[0]);
        // The scaled blit may soften one more column and row.
        EXPECT_NEAR(white.right - white.left + 1, c.width, 1) << c.glyphScale;
        EXPECT_NEAR(white.bottom - white.top + 1, c.height, 1) << c.glyphScale;
        EXPECT_GE(white.left, 50);
        EXPECT_GE(white.top, 60);
        EXPECT_EQ(t.layoutScale, c.glyphScale == 200 ? 1 : 4);
        // The line width stays 12, the advance of one character in game pixels, whichever way the
        // size is reached.
        EXPECT_EQ(t.lineWidths[0], 12);  // in game pixels either way
    }
}

}  // namespace
