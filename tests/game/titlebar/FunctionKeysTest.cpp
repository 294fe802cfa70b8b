// The runtime's own keys: permissions, test-play differences and the screenshot, its file read back (the window
// keys against the running library are in WindowKeysTest).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/Windows/DxWindow.h"
#include "game/data/GameInfo.h"
#include "game/screen/ScreenSystem.h"
#include "game/shell/DebugWindow.h"
#include "game/shell/FunctionKeys.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/shell/TitleBar.h"
#include "game/state/InputState.h"
#include "game/state/MapShellFlags.h"
#include "game/state/SceneHooks.h"
#include "game/state/ScreenState.h"
#include "game/state/SystemVariables.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/Modules.h"
#include "tests/common/ImageFiles.h"
#include "tests/common/SoftwareScreen.h"
#include "tests/common/SystemFunctionOverride.h"
#include "tests/game/debugscreens/ScreenPages.h"
#include "tests/game/input/SystemKeys.h"

using namespace Game;
using DebugScreenTests::Rgb;
using InputTestSupport::SystemKeys;
namespace Vk = InputTestSupport::Vk;

namespace {

// Records the name of each service callback in the order it runs; tests compare it whole or search
// it with Logged.
std::vector<std::string> Log;

// Gives GetLocalTime a fixed result, so screenshot names are predictable. Fields not set here stay
// zero from the reset on the first line.
void FixedLocalTime(Win32::SYSTEMTIME* time) {
    *time = Win32::SYSTEMTIME{};
    time->wYear = 2026;
    time->wMonth = 3;
    time->wDay = 4;
    time->wHour = 5;
    time->wMinute = 6;
    time->wSecond = 7;
}

class FunctionKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log.clear();
        windowMaximized = 0;
        windowsKeySeen = 0;
        LiveInputState().Reset();
        LiveInputState().functionKeys = FunctionKeyFlags();
        // 35 bytes, all set to 1, so every key gated by a game setting is allowed unless a test
        // clears its byte.
        GameInfo.ByteSettings.assign(35, 1);
        TestPlayFlag = 0;
        WindowModeFlag = 1;
        ScreenWidth = 320;
        ScreenHeight = 240;
        ScreenScale = 1;
        ChipSize = 16;
        SceneMode = 1;
        SceneReinitRequested = false;
        F12_Reset = 1;
        ScreenShotFlag = 1;
        CaptionMode = 0;
        UiLanguage = 1;
        SetFpsMode(0);
        // The cursor lock is disallowed by default, so F9 outside test play does nothing until a
        // test allows it.
        LiveScreenSystem().MouseClipAllowed = 0;

        // The keys of the system: decide held on every poll. The screenshot key acts only in the active window,
        // which the library's input without a window is.
        SystemKeys::Install();
        SystemKeys::HoldAlways({Vk::Return});
        // The system's local time, as the library reads it: 2026-03-04 05:06:07.
        localTime_.emplace(SYSTEM_STAND_IN(GetLocalTime, &FixedLocalTime));

        // Starts from empty actions and sets only logging callbacks, so any key that reaches a
        // service shows up in Log.
        FunctionKeyServices = FunctionKeyActions();
        FunctionKeyServices.ReloadCommonEventsAndMap = [] { Log.push_back("reload data"); };
        FunctionKeyServices.ResetForTitle = [] { Log.push_back("reset"); };
        FunctionKeyServices.OpenDebugWindow = [] { Log.push_back("open debug"); };
        FunctionKeyServices.ShowPictureList = [] { Log.push_back("picture list"); };
        FunctionKeyServices.ShowVariableViewer = [] { Log.push_back("viewer"); };
    }
    void TearDown() override {
        // The time override ends first. The screen is stopped only when a test started one, as
        // recorded in screen_.
        localTime_.reset();
        SystemKeys::Remove();
        if (screen_) TestSupport::StopSoftwareScreen();
        FunctionKeyServices = FunctionKeyActions();
        LiveInputState().Reset();
        UiLanguage = 0;
        TestPlayFlag = 0;
    }
    // Clears every flag and then sets just the one member named by the pointer-to-member, so each
    // call acts as exactly one key press.
    static void Press(std::uint8_t FunctionKeyFlags::*key) {
        LiveInputState().functionKeys = FunctionKeyFlags();
        LiveInputState().functionKeys.*key = 1;
        HandleFunctionKeys();
    }
    static bool Logged(const std::string& entry) {
        for (const auto& e : Log)
            if (e == entry) return true;
        return false;
    }
    // A 640 x 480 back screen of one colour.
    bool StartScreen(int r, int g, int b) {
        if (!TestSupport::StartSoftwareScreen(640, 480)) return false;
        // Set so that TearDown stops the screen.
        screen_ = true;
        // Draws onto the back screen, which Screen() copies.
        RaZod::SetDrawTarget(RaZod::DrawTarget_BackScreen);
        DebugScreenTests::PaintScreen(640, 480, r, g, b);
        return true;
    }
    static DebugScreenTests::ScreenCopy Screen() { return DebugScreenTests::CopyScreen(640, 480); }
    bool screen_ = false;
    std::optional<TestSupport::SystemFunctionOverride> localTime_;
};

TEST_F(FunctionKeysTest, F11InTestPlayReloads) {
    ASSERT_TRUE(StartScreen(0, 0, 0));
    // Window style 0, so 635 can show that F11 in test play leaves the window style alone.
    RaZod::SetWindowStyleMode(0);
    TestPlayFlag = 1;
    // Byte 25 is cleared, yet F11 still reloads in test play; the second half shows the same byte
    // blocks F11 outside test play.
    GameInfo.ByteSettings[25] = 0;
    DebugScreenTests::FlipWatch flips;
    Press(&FunctionKeyFlags::f11Pressed);
    EXPECT_TRUE(Logged("reload data"));
    // The notice: the screen darkened at 180 of 255 (nothing to darken on black) and light blue lines from x 50,
    // the first at row 150, shown before the reload.
    EXPECT_TRUE(flips.Flipped());
    const DebugScreenTests::ScreenCopy notice = Screen();
    // Has looks for the colour inside the rectangle: the notice's colour appears in rows 150 to
    // 166 from x 50, but not left of x 50 or above row 148.
    EXPECT_TRUE(notice.Has(50, 150, 640, 166, Rgb(200, 200, 255)));
    EXPECT_FALSE(notice.Has(0, 0, 50, 480, Rgb(200, 200, 255)));
    EXPECT_FALSE(notice.Has(0, 0, 640, 148, Rgb(200, 200, 255)));
    EXPECT_TRUE(SceneReinitRequested);
    EXPECT_EQ(ScreenClearRequest, 1);
    // Cleared by hand so the request does not carry over into the second half of the test.
    ScreenClearRequest = 0;
    EXPECT_EQ(RaZod::WindowData.StyleMode, 0);  // not made a maximised window
    EXPECT_EQ(WindowModeFlag, 1);

    // Outside test play the game's setting rules.
    TestPlayFlag = 0;
    LiveInputState().shiftHeld = 0;
    Log.clear();
    Press(&FunctionKeyFlags::f11Pressed);
    // Byte 25 is still 0 and shift is released, so F11 does nothing and nothing is drawn.
    EXPECT_TRUE(Log.empty());
    EXPECT_FALSE(flips.Flipped());
    EXPECT_EQ(RaZod::WindowData.StyleMode, 0);
}

TEST_F(FunctionKeysTest, OutsideTestPlayOnlyTheCursorLockOfF9Acts) {
    Press(&FunctionKeyFlags::f3Pressed);
    Press(&FunctionKeyFlags::f7Pressed);
    Press(&FunctionKeyFlags::f9Pressed);
    EXPECT_TRUE(Log.empty());
    // F9 is pressed but the lock is disallowed, so CaptionMode keeps its SetUp value.
    EXPECT_EQ(CaptionMode, 0);  // the lock is not allowed

    LiveScreenSystem().MouseClipAllowed = 1;
    LiveScreenSystem().MouseClipMode = 1;
    Press(&FunctionKeyFlags::f9Pressed);
    EXPECT_EQ(LiveScreenSystem().MouseClipMode, 0);
    // With the lock allowed and on, F9 turns it off and sets CaptionMode to -10.
    EXPECT_EQ(CaptionMode, -10);
    EXPECT_TRUE(Log.empty());

    TestPlayFlag = 1;
    Press(&FunctionKeyFlags::f3Pressed);
    Press(&FunctionKeyFlags::f7Pressed);
    Press(&FunctionKeyFlags::f9Pressed);
    // In test play the three keys call their services in press order. F9 also toggles the lock
    // from 0 back to 1.
    EXPECT_EQ(Log, (std::vector<std::string>{"open debug", "picture list", "viewer"}));
    EXPECT_EQ(LiveScreenSystem().MouseClipMode, 1);
    LiveScreenSystem().MouseClipAllowed = 0;
}

TEST_F(FunctionKeysTest, F5CyclesTheFrameRateModeAndF8TheCaption) {
    std::vector<int> modes;
    for (int i = 0; i < 3; ++i) {
        Press(&FunctionKeyFlags::f5Pressed);
        modes.push_back(LiveScreenState().FpsMode);
    }
    // F5 cycles the mode 0, 1, 2 and back to 0.
    EXPECT_EQ(modes, (std::vector<int>{1, 2, 0}));
    GameInfo.ByteSettings[23] = 0;
    Press(&FunctionKeyFlags::f5Pressed);
    // With byte 23 cleared, F5 leaves the mode at 0.
    EXPECT_EQ(LiveScreenState().FpsMode, 0);

    struct Case {
        int before, after;
    } cases[] = {{0, 1}, {1, 0}, {-10, -1}, {-11, 0}};
    for (const Case& c : cases) {
        CaptionMode = c.before;
        Press(&FunctionKeyFlags::f8Pressed);
        EXPECT_EQ(CaptionMode, c.after) << c.before;
    }
}

TEST_F(FunctionKeysTest, F12ResetsOnlyWhenBothSettingsAllowIt) {
    ASSERT_TRUE(StartScreen(30, 60, 90));
    DebugScreenTests::FlipWatch flips;
    // Either gate alone blocks F12: first F12_Reset at 0, then byte 26 at 0.
    F12_Reset = 0;
    Press(&FunctionKeyFlags::f12Pressed);
    EXPECT_TRUE(Log.empty());
    EXPECT_EQ(SceneMode, 1);
    F12_Reset = 1;
    GameInfo.ByteSettings[26] = 0;
    Press(&FunctionKeyFlags::f12Pressed);
    EXPECT_EQ(SceneMode, 1);
    GameInfo.ByteSettings[26] = 1;
    Press(&FunctionKeyFlags::f12Pressed);
    EXPECT_EQ(SceneMode, 0);
    EXPECT_TRUE(SceneReinitRequested);
    EXPECT_EQ(ResetHistory, 1);
    EXPECT_EQ(Log, (std::vector<std::string>{"reset"}));
    // The game screen blacked out and shown before the reset.
    EXPECT_TRUE(flips.Flipped());
    const DebugScreenTests::ScreenCopy shown = Screen();
    // Only the 320 x 240 game area is blacked out; x 320 and row 240 keep the 30, 60, 90 paint.
    EXPECT_EQ(shown.Outline(0, 0, 320, 240, Rgb(0, 0, 0)), "filled at 159,119 (0)");
    EXPECT_TRUE(shown.Is(320, 0, Rgb(30, 60, 90)));
    EXPECT_TRUE(shown.Is(0, 240, Rgb(30, 60, 90)));
}

TEST_F(FunctionKeysTest, ScreenshotNamesComeFromTheLocalTimeAndNeverOverwrite) {
    const std::string first = "ScreenShot_2026_0304_05_06_07.png", second = "ScreenShot_2026_0304_05_06_07_2.png",
                      third = "ScreenShot_2026_0304_05_06_07_3.png";
    for (const std::string& name : {first, second, third}) std::remove(name.c_str());
    // Each field is zero-padded to two digits.
    EXPECT_EQ(ScreenshotFileName(2026, 3, 4, 5, 6, 7), first);
    // No file with that name exists yet, so it is returned as it is.
    EXPECT_EQ(UnusedScreenshotFileName(first), first);
    std::ofstream(first).put('x');
    std::ofstream(second).put('x');
    // The base name and _2 both exist, so the next free suffix is _3.
    EXPECT_EQ(UnusedScreenshotFileName(first), third);

    // The back screen: dark blue with a red corner.
    ASSERT_TRUE(TestSupport::StartSoftwareScreen(320, 240));
    screen_ = true;
    RaZod::SetDrawTarget(RaZod::DrawTarget_BackScreen);
    RaZod::DrawBoxShape(0, 0, 320, 240, RaZod::MakeScreenColorCode(10, 20, 60), 1);
    RaZod::DrawBoxShape(0, 0, 20, 10, RaZod::MakeScreenColorCode(250, 0, 0), 1);
    // The count is taken before the screenshot, so 778 can show it made no lasting graphs.
    const int graphs = RaZod::CountGraphHandles();
    // Sets the held flag directly, without Press, so the screenshot path runs without any
    // function-key flag.
    LiveInputState().screenshotKeyHeld = 1;
    // Decide is pressed on the second poll only.
    SystemKeys::HoldOnPoll(2, {Vk::Return});
    DebugScreenTests::FlipWatch flips;
    HandleFunctionKeys();
    // The confirmation wait polls until decide is pressed, which happens on poll 2.
    EXPECT_EQ(SystemKeys::polls, 2);

    // The file holds the screen as it was.
    int w = 0, h = 0;
    std::vector<std::uint8_t> rgb;
    ASSERT_TRUE(TestSupport::ReadPngRgb(third, &w, &h, &rgb));
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 240);
    auto at = [&](int x, int y) {
        // The decoded PNG holds 3 bytes per pixel row by row, so pixel (x, y) starts at (y * w +
        // x) * 3.
        const std::uint8_t* p = &rgb[static_cast<std::size_t>((y * w + x) * 3)];
        return static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
    };
    // 250, 0, 0 is 0xFA0000. The red box covers x 0 to 19 and y 0 to 9, so (20, 9) is already dark
    // blue, 0x0A143C.
    EXPECT_EQ(at(0, 0), 0xFA0000u);
    EXPECT_EQ(at(19, 9), 0xFA0000u);
    EXPECT_EQ(at(20, 9), 0x0A143Cu);
    EXPECT_EQ(at(319, 239), 0x0A143Cu);
    // The notice: a band, then two white lines centred on the screen, 12 rows apart from row 104
    // (d = -10 for 16-pixel chips at scale 1; d + trunc(240 / 2.1) and d + trunc(240 / 1.9)).
    // The band: green at 180 of 255 from row 96 to 143 across the screen.
    const DebugScreenTests::ScreenCopy shown = DebugScreenTests::CopyScreen(320, 240);
    const std::uint32_t band = DebugScreenTests::Blended(0x0A143C, 180, Rgb(0, 90, 0));
    EXPECT_TRUE(shown.Is(0, 96, band)) << shown.Where(0, 96);
    EXPECT_TRUE(shown.Is(319, 143, band)) << shown.Where(319, 143);
    EXPECT_TRUE(shown.Is(0, 95, 0x0A143C)) << shown.Where(0, 95);
    EXPECT_TRUE(shown.Is(319, 144, 0x0A143C)) << shown.Where(319, 144);
    // Bounds of the pure white pixels. They start beyond the screen edges, so right stays -1 when
    // no white is drawn.
    int left = 320, right = -1, top = 240, bottom = -1;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            if ((static_cast<std::uint32_t>(RaZod::GetDrawTargetPixel(x, y)) & 0xFFFFFFu) == 0xFFFFFFu) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, 0) << "no text drawn";
    EXPECT_GE(top, 104);
    // The second line starts at row 116; this allows 16 rows below it.
    EXPECT_LT(bottom, 116 + 16);
    // The text's horizontal midpoint must fall within 3 pixels of 160, half the width.
    EXPECT_NEAR((left + right) / 2.0, 160, 3);
    EXPECT_TRUE(flips.Flipped());
    // Whether or not the screenshot is saved, CaptionMode ends at -10.
    EXPECT_EQ(CaptionMode, -10);
    // The copy and the font are given back.
    EXPECT_EQ(RaZod::CountGraphHandles(), graphs);
    for (const std::string& name : {first, second, third}) std::remove(name.c_str());
}

TEST_F(FunctionKeysTest, AFailedScreenshotShowsNoConfirmation) {
    // Without a screen to copy nothing can be saved.
    const std::string name = "ScreenShot_2026_0304_05_06_07.png";
    std::remove(name.c_str());
    // The log is removed first, so the file name found in it comes from this call.
    std::remove("Game_ErrorLog.txt");
    LiveInputState().screenshotKeyHeld = 1;
    DebugScreenTests::FlipWatch flips;
    // No software screen was started here, so the copy fails.
    HandleFunctionKeys();
    std::ifstream in(name);
    EXPECT_FALSE(in.good());
    std::ifstream log("Game_ErrorLog.txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(text.find(name), std::string::npos) << text;
    EXPECT_FALSE(flips.Flipped());  // no band shown
    // No polls show that the confirmation wait never started.
    EXPECT_EQ(SystemKeys::polls, 0);
    EXPECT_EQ(CaptionMode, -10);
}

}  // namespace
