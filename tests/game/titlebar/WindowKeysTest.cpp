// The window keys against the running library: F4 steps the window's magnification, maximises the window once
// the next step would not fit the work area and then goes back to 1; Shift+F11 in test play maximises it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Library/Main/Windows/DxWindow.h"
#include "game/data/GameInfo.h"
#include "game/screen/ScreenSystem.h"
#include "game/shell/DebugWindow.h"
#include "game/shell/FunctionKeys.h"
#include "game/shell/ShellSettings.h"
#include "game/state/InputState.h"
#include "game/state/SceneHooks.h"
#include "game/state/ScreenState.h"
#include "game/state/SystemVariables.h"
#include "tests/game/input/InputDevices.h"

using namespace Game;

namespace {

std::vector<std::string> g_log;  // system commands and client sizes, in their order

// The game's own hook keeps the maximised flag; the test also writes what the window receives.
Win32::LRESULT RecordWindow(Win32::HWND window, Win32::UINT message, Win32::WPARAM wParam, Win32::LPARAM lParam) {
    if (message == Win32::WM_SYSCOMMAND) {
        const Win32::WPARAM command = wParam & 0xFFF0;
        g_log.push_back(command == Win32::SC_MAXIMIZE ? "maximize" : command == Win32::SC_RESTORE ? "restore" : "command");
    }
    if (message == Win32::WM_SIZE)
        g_log.push_back("size " + std::to_string(lParam & 0xFFFF) + "x" + std::to_string((lParam >> 16) & 0xFFFF));
    return MainWindowMessageHook(window, message, wParam, lParam);
}

class WindowKeysTest : public InputTestSupport::InputDevices {
protected:
    void SetUp() override {
        InputDevices::SetUp();
        RaZod::SetWindowProcHook(RecordWindow);
        SendSystemCommandToMainWindow(Win32::SC_RESTORE);
        RaZod::ChangeWindowMode(1);
        RaZod::SetWindowMagnification(1.0, -1);
        RaZod::PumpWindowMessages();
        g_log.clear();
        GameInfo.ByteSettings.assign(35, 1);
        TestPlayFlag = 0;
        WindowModeFlag = 1;
        // The game's screen of 320 x 240 decides what fits; the library's window shows 640 x 480 at 1.
        ScreenWidth = 320;
        ScreenHeight = 240;
        LiveScreenSystem().MouseClipAllowed = 0;
        FunctionKeyServices = FunctionKeyActions();
    }
    void TearDown() override {
        RaZod::SetWindowProcHook(nullptr);
        SendSystemCommandToMainWindow(Win32::SC_RESTORE);
        RaZod::SetWindowMagnification(1.0, -1);
        RaZod::PumpWindowMessages();
        windowMaximized = 0;
        FunctionKeyServices = FunctionKeyActions();
        LiveInputState().Reset();
        TestPlayFlag = 0;
        InputDevices::TearDown();
    }
    static void Press(std::uint8_t FunctionKeyFlags::*key) {
        LiveInputState().functionKeys = FunctionKeyFlags();
        LiveInputState().functionKeys.*key = 1;
        g_log.clear();
        HandleFunctionKeys();
        LiveInputState().functionKeys = FunctionKeyFlags();
    }
};

TEST_F(WindowKeysTest, F4StepsTheMagnificationThenMaximisesThenBackToOne) {
    // Steps 2 and 3 of the 320 x 240 screen fit the work area, step 4 does not.
    const int areaW = DesktopWorkAreaWidth(), areaH = DesktopWorkAreaHeight();
    ASSERT_TRUE(320 * 3.01 <= areaW && 240 * 3.01 <= areaH) << areaW << " x " << areaH;
    ASSERT_TRUE(320 * 4.01 > areaW || 240 * 4.01 > areaH) << areaW << " x " << areaH;
    using Log = std::vector<std::string>;
    const struct {
        Log seen;
        double magnification;
        int style, maximised;
    } steps[] = {
        {{"restore", "size 1280x960"}, 2.0, 7, 0},
        {{"restore", "size 1920x1440"}, 3.0, 7, 0},
        {{"maximize"}, 0.0, 2, 1},
        {{"restore", "size 640x480"}, 1.0, 7, 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.seen.front());
        Press(&FunctionKeyFlags::f4Pressed);
        EXPECT_EQ(g_log, step.seen);
        RaZod::PumpWindowMessages();
        // A maximised window's magnification is what fills the desktop.
        if (!step.maximised) {
            EXPECT_DOUBLE_EQ(MainWindowMagnification(), step.magnification);
        }
        EXPECT_EQ(RaZod::WindowData.StyleMode, step.style);
        EXPECT_EQ(windowMaximized, step.maximised);
        int x = 0, y = 0;
        RaZod::GetMainWindowPosition(&x, &y);
        EXPECT_GE(y, 0);  // the top edge on the desktop
    }
}

TEST_F(WindowKeysTest, ShiftF11InTestPlayMaximisesEvenWhenForbidden) {
    TestPlayFlag = 1;
    GameInfo.ByteSettings[25] = 0;
    LiveInputState().shiftHeld = 1;
    Press(&FunctionKeyFlags::f11Pressed);
    ASSERT_FALSE(g_log.empty());
    EXPECT_EQ(g_log.back(), "maximize");
    EXPECT_EQ(RaZod::WindowData.StyleMode, 2);
    EXPECT_EQ(windowMaximized, 1);
    EXPECT_EQ(WindowModeFlag, 1);

    // Outside test play the game's setting rules: nothing happens.
    SendSystemCommandToMainWindow(Win32::SC_RESTORE);
    RaZod::SetWindowStyleMode(7);
    RaZod::PumpWindowMessages();
    TestPlayFlag = 0;
    LiveInputState().shiftHeld = 0;
    Press(&FunctionKeyFlags::f11Pressed);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(RaZod::WindowData.StyleMode, 7);
    EXPECT_EQ(windowMaximized, 0);
}

}  // namespace
