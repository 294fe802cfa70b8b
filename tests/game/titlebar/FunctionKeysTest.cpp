// The runtime's own keys: permissions, test-play differences and the screenshot (the window keys against the
// running library are in WindowKeysTest).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Library/Main/Windows/DxWindow.h"
#include "game/data/GameInfo.h"
#include "game/screen/ScreenSystem.h"
#include "game/shell/DebugWindow.h"
#include "game/shell/FunctionKeys.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellScreenCalls.h"
#include "game/shell/ShellSettings.h"
#include "game/shell/TitleBar.h"
#include "game/state/InputState.h"
#include "game/state/MapShellFlags.h"
#include "game/state/SceneHooks.h"
#include "game/state/ScreenState.h"
#include "game/state/SystemVariables.h"

using namespace Game;

namespace {

std::vector<std::string> Log;
std::set<std::string> ExistingFiles;
int SaveResult = 0;
int PollsUntilPress = 0;

class FunctionKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log.clear();
        ExistingFiles.clear();
        SaveResult = 0;
        PollsUntilPress = 0;
        windowMaximized = 0;
        windowsKeySeen = 0;
        LiveInputState().Reset();
        LiveInputState().functionKeys = FunctionKeyFlags();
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
        LiveScreenSystem().MouseClipAllowed = 0;

        // The screenshot key acts only in the active window.
        RaZod::WindowData.ActiveFlag = 1;

        auto& c = ShellScreenCalls;
        c.setBlendMode = [](int, int) { return 0; };
        c.fillBox = [](int x1, int y1, int x2, int y2, int r, int g, int b) {
            Log.push_back("box" + std::to_string(x1) + "," + std::to_string(y1) + "," + std::to_string(x2) + "," +
                          std::to_string(y2) + ":" + std::to_string(r) + "," + std::to_string(g) + "," +
                          std::to_string(b));
            return 0;
        };
        c.drawText = [](int, int, const char*, int, int, int) { return 0; };
        c.flip = [] { Log.push_back("flip"); return 0; };
        c.setDefaultFontSize = [](int) { return 0; };
        c.pollInput = [] {
            InputState& in = LiveInputState();
            in.functionKeys = FunctionKeyFlags();
            in.buttonPressed[0] = --PollsUntilPress <= 0;
        };
        c.createDrawableGraph = [](int, int, int) { return 11; };
        c.copyDrawTargetToGraph = [](int, int, int, int, int) { return 0; };
        c.savePng = [](int, int, int, const char* name, int) {
            Log.push_back(std::string("save ") + name);
            return SaveResult;
        };
        c.releaseGraph = [](int) { return 0; };
        c.createFont = [](int) { return 5; };
        c.fontTextWidth = [](const char*, int) { return 100; };
        c.drawFontText = [](int x, int y, const char* t, int) {
            Log.push_back("text" + std::to_string(x) + "," + std::to_string(y) + ":" + t);
            return 0;
        };
        c.localTime = [](std::tm* t) {
            *t = std::tm{};
            t->tm_year = 126;
            t->tm_mon = 2;
            t->tm_mday = 4;
            t->tm_hour = 5;
            t->tm_min = 6;
            t->tm_sec = 7;
            return true;
        };
        c.fileExists = [](const char* name) { return ExistingFiles.count(name) > 0; };
        c.screenshotKeyDown = [] { return false; };
        SceneClock().pumpMessages = [] { return 0; };
        SceneClock().waitMilliseconds = [](int) {};

        FunctionKeyServices = FunctionKeyActions();
        FunctionKeyServices.ReloadCommonEventsAndMap = [] { Log.push_back("reload data"); };
        FunctionKeyServices.ResetForTitle = [] { Log.push_back("reset"); };
        FunctionKeyServices.OpenDebugWindow = [] { Log.push_back("open debug"); };
        FunctionKeyServices.ShowPictureList = [] { Log.push_back("picture list"); };
        FunctionKeyServices.ShowVariableViewer = [] { Log.push_back("viewer"); };
    }
    void TearDown() override {
        RaZod::WindowData.ActiveFlag = 0;
        ResetShellScreenCalls();
        UseLibrarySceneClock();
        FunctionKeyServices = FunctionKeyActions();
        LiveInputState().Reset();
        UiLanguage = 0;
        TestPlayFlag = 0;
    }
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
};

TEST_F(FunctionKeysTest, F11InTestPlayReloads) {
    RaZod::SetWindowStyleMode(0);
    TestPlayFlag = 1;
    GameInfo.ByteSettings[25] = 0;
    Press(&FunctionKeyFlags::f11Pressed);
    EXPECT_TRUE(Logged("reload data"));
    EXPECT_TRUE(SceneReinitRequested);
    EXPECT_EQ(ScreenClearRequest, 1);
    ScreenClearRequest = 0;
    EXPECT_EQ(RaZod::WindowData.StyleMode, 0);  // not made a maximised window
    EXPECT_EQ(WindowModeFlag, 1);

    // Outside test play the game's setting rules.
    TestPlayFlag = 0;
    LiveInputState().shiftHeld = 0;
    Log.clear();
    Press(&FunctionKeyFlags::f11Pressed);
    EXPECT_TRUE(Log.empty());
    EXPECT_EQ(RaZod::WindowData.StyleMode, 0);
}

TEST_F(FunctionKeysTest, OutsideTestPlayOnlyTheCursorLockOfF9Acts) {
    Press(&FunctionKeyFlags::f3Pressed);
    Press(&FunctionKeyFlags::f7Pressed);
    Press(&FunctionKeyFlags::f9Pressed);
    EXPECT_TRUE(Log.empty());
    EXPECT_EQ(CaptionMode, 0);  // the lock is not allowed

    LiveScreenSystem().MouseClipAllowed = 1;
    LiveScreenSystem().MouseClipMode = 1;
    Press(&FunctionKeyFlags::f9Pressed);
    EXPECT_EQ(LiveScreenSystem().MouseClipMode, 0);
    EXPECT_EQ(CaptionMode, -10);
    EXPECT_TRUE(Log.empty());

    TestPlayFlag = 1;
    Press(&FunctionKeyFlags::f3Pressed);
    Press(&FunctionKeyFlags::f7Pressed);
    Press(&FunctionKeyFlags::f9Pressed);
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
    EXPECT_EQ(modes, (std::vector<int>{1, 2, 0}));
    GameInfo.ByteSettings[23] = 0;
    Press(&FunctionKeyFlags::f5Pressed);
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
    EXPECT_EQ(Log, (std::vector<std::string>{"box0,0,320,240:0,0,0", "flip", "reset"}));
}

TEST_F(FunctionKeysTest, ScreenshotNamesComeFromTheLocalTimeAndNeverOverwrite) {
    EXPECT_EQ(ScreenshotFileName(2026, 3, 4, 5, 6, 7), "ScreenShot_2026_0304_05_06_07.png");
    EXPECT_EQ(UnusedScreenshotFileName("ScreenShot_2026_0304_05_06_07.png"), "ScreenShot_2026_0304_05_06_07.png");
    ExistingFiles = {"ScreenShot_2026_0304_05_06_07.png", "ScreenShot_2026_0304_05_06_07_2.png"};
    EXPECT_EQ(UnusedScreenshotFileName("ScreenShot_2026_0304_05_06_07.png"), "ScreenShot_2026_0304_05_06_07_3.png");

    LiveInputState().screenshotKeyHeld = 1;
    PollsUntilPress = 2;
    HandleFunctionKeys();
    EXPECT_TRUE(Logged("save ScreenShot_2026_0304_05_06_07_3.png"));
    EXPECT_TRUE(Logged("box0,96,320,144:0,90,0"));
    // d = -10 for 16-pixel chips at scale 1; y = d + trunc(240 / 2.1) and d + trunc(240 / 1.9).
    EXPECT_TRUE(Logged("text110,104:Screenshot taken"));
    EXPECT_TRUE(Logged("text110,116:ScreenShot_2026_0304_05_06_07_3.png"));
    EXPECT_EQ(CaptionMode, -10);
}

TEST_F(FunctionKeysTest, AFailedScreenshotShowsNoConfirmation) {
    SaveResult = -1;
    LiveInputState().screenshotKeyHeld = 1;
    HandleFunctionKeys();
    EXPECT_TRUE(Logged("save ScreenShot_2026_0304_05_06_07.png"));
    for (const auto& e : Log) EXPECT_EQ(e.rfind("box", 0), std::string::npos) << e;
    EXPECT_FALSE(Logged("flip"));
    EXPECT_EQ(CaptionMode, -10);
}

}  // namespace
