// System variables and strings against the running library: the window stand-in receives the window commands and
// takes the sizes, the pointer moves are recorded at the system call, and the joypad strings name a virtual pad.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "Library/Main/Windows/DxWinAPI.h"
#include "Library/Main/Windows/DxWindow.h"
#include "game/shell/ShellSettings.h"
#include "game/state/SystemVariables.h"
#include "game/state/VariableStore.h"
#include "tests/common/SystemFunctionOverride.h"
#include "tests/game/input/InputDevices.h"

using namespace Game;

namespace {

std::vector<Win32::WPARAM> g_systemCommands;
std::vector<std::string> g_log;  // system commands, client sizes and the game's own calls, in their order

Win32::LRESULT RecordSystemCommands(Win32::HWND, Win32::UINT message, Win32::WPARAM wParam, Win32::LPARAM lParam) {
    if (message == Win32::WM_SYSCOMMAND) {
        g_systemCommands.push_back(wParam & 0xFFF0);
        g_log.push_back((wParam & 0xFFF0) == Win32::SC_MAXIMIZE ? "maximize" : (wParam & 0xFFF0) == Win32::SC_RESTORE ? "restore" : "command");
    }
    if (message == Win32::WM_MOVE)
        g_log.push_back("move " + std::to_string(static_cast<short>(lParam & 0xFFFF)) + "," + std::to_string(static_cast<short>((lParam >> 16) & 0xFFFF)));
    if (message == Win32::WM_SIZE)
        g_log.push_back("size " + std::to_string(lParam & 0xFFFF) + "x" + std::to_string((lParam >> 16) & 0xFFFF));
    return 0;
}

// The log without the window's moves (where the window is placed follows its size).
std::vector<std::string> Seen() {
    std::vector<std::string> seen;
    for (const std::string& line : g_log)
        if (line.rfind("move", 0) != 0) seen.push_back(line);
    return seen;
}

// Where the pointer was put, in desktop pixels.
std::vector<std::pair<int, int>> g_cursorMoves;
Win32::BOOL RecordCursorMove(int x, int y) {
    g_cursorMoves.emplace_back(x, y);
    return 1;
}

class LibrarySystemVariablesTest : public InputTestSupport::InputDevices {
protected:
    void SetUp() override {
        InputDevices::SetUp();
        g_log.clear();
        g_systemCommands.clear();
        RaZod::SetWindowProcHook(RecordSystemCommands);
        SystemServices = SystemVariableServices();
        SystemServices.SetDrawTarget = [](int t) { g_log.push_back("draw target " + std::to_string(t)); };
        SystemServices.ReloadGameDataFiles = [] { g_log.push_back("reload"); };
    }
    void TearDown() override {
        RaZod::SetWindowProcHook(nullptr);
        SystemServices = SystemVariableServices();
        // The window back as the suite started it for the next test.
        SendSystemCommandToMainWindow(Win32::SC_RESTORE);
        RaZod::SetWindowMagnification(1.0, -1);
        RaZod::PumpWindowMessages();
        InputDevices::TearDown();
    }
};

TEST_F(LibrarySystemVariablesTest, WindowCommandsReachTheWindow) {
    VariableStore store;
    WindowModeFlag = 1;
    SetSystemVariable(store, 137, 100);
    RaZod::PumpWindowMessages();
    EXPECT_EQ(g_systemCommands, std::vector<Win32::WPARAM>{Win32::SC_RESTORE});
    EXPECT_EQ(RaZod::WindowData.StyleMode, 7);
    EXPECT_EQ(GetSystemVariable(store, 137), 100);
    EXPECT_EQ(GetSystemVariable(store, 136), 1000);

    g_systemCommands.clear();
    SetSystemVariable(store, 138, 1);
    RaZod::PumpWindowMessages();
    EXPECT_EQ(g_systemCommands, std::vector<Win32::WPARAM>{Win32::SC_MAXIMIZE});
    EXPECT_EQ(RaZod::WindowData.StyleMode, 2);

    g_systemCommands.clear();
    SetSystemVariable(store, 138, 0);
    RaZod::PumpWindowMessages();
    EXPECT_EQ(g_systemCommands, std::vector<Win32::WPARAM>{Win32::SC_RESTORE});
    EXPECT_EQ(RaZod::WindowData.StyleMode, 7);
    EXPECT_EQ(GetSystemVariable(store, 138), 0);
}

// The client size the window takes at magnification `m` of the 640 x 480 screen, as its size message says.
std::string Size(double m) {
    return "size " + std::to_string(static_cast<int>(640 * m)) + "x" + std::to_string(static_cast<int>(480 * m));
}

TEST_F(LibrarySystemVariablesTest, WindowMagnificationFollowsTheWorkArea) {
    VariableStore store;
    // At most the work area's width and height over the screen's, in thousandths (136) or percent (137).
    const std::int64_t areaW = DesktopWorkAreaWidth(), areaH = DesktopWorkAreaHeight();
    ASSERT_GT(areaW, 640);
    ASSERT_GT(areaH, 480);
    auto largest = [&](std::int64_t k) { return std::min(areaW * k / 640, areaH * k / 480); };
    const struct {
        int index;
        std::int32_t written;
        std::int64_t stored;  // thousandths or percent
    } cases[] = {
        {136, 3000, largest(1000)}, {136, 1500, 1500}, {136, 50, 100},
        {137, 300, largest(100)},   {137, 10, 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("index " + std::to_string(c.index) + " written " + std::to_string(c.written));
        RaZod::ChangeWindowMode(1);
        RaZod::SetWindowMagnification(1.0, -1);
        RaZod::SetWindowStyleMode(0);
        RaZod::PumpWindowMessages();
        g_log.clear();
        SetSystemVariable(store, c.index, c.written);
        RaZod::PumpWindowMessages();
        std::vector<std::string> expected = {"restore"};
        if (c.index == 136) {
            expected.push_back(Size(c.stored / 1000.0));
        } else {  // a step past the size first, so that the window is sized again
            expected.push_back(Size(c.stored / 100.0 + 0.01));
            expected.push_back(Size(c.stored / 100.0));
        }
        EXPECT_EQ(Seen(), expected);
        EXPECT_EQ(RaZod::WindowData.StyleMode, 7);
        if (c.index == 136) {
            EXPECT_EQ(GetSystemVariable(store, 136), c.stored);
        } else {
            EXPECT_EQ(GetSystemVariable(store, 137), c.stored);
        }
    }
    RaZod::SetWindowMagnification(0.2999999, -1);
    EXPECT_EQ(GetSystemVariable(store, 136), 300);
    EXPECT_EQ(GetSystemVariable(store, 137), 30);
    RaZod::SetWindowMagnification(1.0, -1);
}

TEST_F(LibrarySystemVariablesTest, ScreenModeSizesTheWindow) {
    VariableStore store;
    using Log = std::vector<std::string>;
    const struct {
        int oldFlag;
        int maximised;
        int windowY;
        std::int32_t written;
        Log seen;  // while the write runs; the moves of the window left out
        int newFlag, style, windowed, cursor;
    } cases[] = {
        // Windowed: restored, sized at its magnification (a step past it first).
        {1, 0, -10, 0, {"draw target -2", "restore", "size 966x724", "size 960x720"}, 1, 7, 1, 0},
        // From full screen, or from a maximised window: magnification 1; the data reloaded after full screen.
        {0, 0, 5, 0, {"size 960x720", "draw target -2", "restore", "reload", "size 646x484", "size 640x480"}, 1, 7, 1, 0},
        {1, 1, 0, 0, {"draw target -2", "restore", "size 646x484", "size 640x480"}, 1, 7, 1, 0},
        // Maximised window.
        {1, 0, 0, 1, {"draw target -2", "maximize"}, 1, 2, 1, 0},
        {0, 0, 0, 1, {"size 960x720", "draw target -2", "maximize", "reload"}, 1, 2, 1, 0},
        // Full screen.
        {1, 0, 0, 2, {"size 1024x768", "draw target -2", "reload"}, 0, 7, 0, 0},
        // Other values change nothing.
        {1, 0, 0, 3, {}, 1, 7, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("old flag " + std::to_string(c.oldFlag) + " maximised " + std::to_string(c.maximised) +
                     " written " + std::to_string(c.written));
        // The window as the old flag says, at magnification 1.5, maximised or placed at (70, windowY); the
        // game hides the cursor, the window shows it.
        WindowModeFlag = 1;
        SendSystemCommandToMainWindow(Win32::SC_RESTORE);
        RaZod::ChangeWindowMode(1);
        RaZod::SetWindowStyleMode(7);
        RaZod::SetWindowMagnification(1.5, -1);
        RaZod::SetWindowPosition(70, c.windowY);
        if (c.maximised) SendSystemCommandToMainWindow(Win32::SC_MAXIMIZE);
        if (c.oldFlag == 0) RaZod::ChangeWindowMode(0);
        WindowModeFlag = c.oldFlag;
        LiveScreenState().MouseCursorShown = 0;
        RaZod::SetMouseCursorVisible(1);
        RaZod::PumpWindowMessages();
        g_log.clear();
        SetSystemVariable(store, 138, c.written);
        Log seen = Seen();
        // Out of a maximised window the system reports the size it had before, whenever it gets to it.
        if (c.maximised) seen.erase(std::remove(seen.begin(), seen.end(), "size 960x720"), seen.end());
        EXPECT_EQ(seen, c.seen);
        RaZod::PumpWindowMessages();
        EXPECT_EQ(WindowModeFlag, c.newFlag);
        EXPECT_EQ(RaZod::WindowData.StyleMode, c.style);
        EXPECT_EQ(RaZod::WindowData.WindowedFlag, c.windowed);
        EXPECT_EQ(RaZod::WindowData.CursorVisibleSetting, c.cursor);
        EXPECT_EQ(GetSystemVariable(store, 138), c.written == 3 ? 0 : c.written);
        int x = 0, y = 0;
        RaZod::GetMainWindowPosition(&x, &y);
        EXPECT_GE(y, 0);  // the top edge on the desktop
    }
}

TEST_F(LibrarySystemVariablesTest, MouseCursorFollowsTheInputAndTheWindow) {
    VariableStore liveStore, saveStore;
    ScreenState saveState;
    saveStore.owner = &saveState;
    InputState& input = LiveInputState();
    const struct {
        int rawMouseY;
        bool active;
        VariableStore* store;
        std::int32_t written;
        int cursor;
    } cases[] = {
        {10, true, &liveStore, 0, 0},
        {10, true, &liveStore, 3, 1},
        {-2, true, &liveStore, 0, 1},  // above the game screen
        {10, false, &liveStore, 0, 1},  // inactive window
        {10, true, &saveStore, 0, 1},  // the live flag decides, and it is still 1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("raw y " + std::to_string(c.rawMouseY) + " active " + std::to_string(c.active) + " written " +
                     std::to_string(c.written));
        LiveScreenState().MouseCursorShown = 1;
        SetActive(c.active);
        RaZod::SetMouseCursorVisible(c.cursor == 0 ? 1 : 0);  // the opposite of what the write must leave
        input.rawMouseY = c.rawMouseY;
        SetSystemVariable(*c.store, 74, c.written);
        EXPECT_EQ(RaZod::WindowData.CursorVisibleSetting, c.cursor);
    }
    SetActive(true);
    EXPECT_EQ(saveState.MouseCursorShown, 0);

    // 71 and 72 move the pointer in screen pixels (base scale 2) and become the current and previous position.
    // The system's pointer move is recorded in desktop pixels. Only that entry of the library's function table is
    // swapped: the library's threads (the sound timer among them) call through the rest of it all the while.
    auto recordMoves = SYSTEM_FUNCTION_OVERRIDE(SetCursorPos, &RecordCursorMove);
    g_cursorMoves.clear();
    ScreenScale = 2;
    input.mouseX = 30;
    input.mouseY = 50;
    SetSystemVariable(saveStore, 71, 100);
    SetSystemVariable(liveStore, 72, 60);
    Win32::POINT first{200, 100}, second{200, 120};
    Win32::ClientToScreen(RaZod::GetMainWindowHandle(), &first);
    Win32::ClientToScreen(RaZod::GetMainWindowHandle(), &second);
    EXPECT_EQ(g_cursorMoves, (std::vector<std::pair<int, int>>{{first.x, first.y}, {second.x, second.y}}));
    EXPECT_EQ(GetSystemVariable(liveStore, 71), 100);
    EXPECT_EQ(input.prevMouseX, 100);
    EXPECT_EQ(GetSystemVariable(liveStore, 72), 60);
    EXPECT_EQ(input.prevMouseY, 60);
    recordMoves.Restore();
    ScreenScale = 1;
}

TEST_F(LibrarySystemVariablesTest, JoypadStrings) {
    ASSERT_EQ(RaZod::GetJoypadCount(), 0);
    EXPECT_EQ(GetSystemString(70), "");
    EXPECT_EQ(GetSystemString(71), "");

    AttachPad(0x054C, 0x05C4);  // taken for a DualShock 4
    EXPECT_EQ(GetSystemString(70), "Test pad");
    EXPECT_EQ(GetSystemString(71), "PS_DUAL_SHOCK_4");
    DetachPad();

    AttachPad();  // an unknown product
    EXPECT_EQ(GetSystemString(71), "UNKNOWN");
    DetachPad();
}

}  // namespace
