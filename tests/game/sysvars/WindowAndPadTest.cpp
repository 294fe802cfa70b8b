// System variables and strings against the running library: the window stand-in receives the window commands,
// and the joypad strings name a virtual pad.
#include <gtest/gtest.h>

#include <vector>

#include "Library/Main/Windows/DxWindow.h"
#include "game/shell/ShellSettings.h"
#include "game/state/SystemVariables.h"
#include "game/state/VariableStore.h"
#include "tests/game/input/InputDevices.h"

using namespace Game;

namespace {

std::vector<Win32::WPARAM> g_systemCommands;

Win32::LRESULT RecordSystemCommands(Win32::HWND, Win32::UINT message, Win32::WPARAM wParam, Win32::LPARAM) {
    if (message == Win32::WM_SYSCOMMAND) g_systemCommands.push_back(wParam & 0xFFF0);
    return 0;
}

class LibrarySystemVariablesTest : public InputTestSupport::InputDevices {
protected:
    void SetUp() override {
        InputDevices::SetUp();
        ResetSystemWindowCalls();
        g_systemCommands.clear();
        RaZod::SetWindowProcHook(RecordSystemCommands);
    }
    void TearDown() override {
        RaZod::SetWindowProcHook(nullptr);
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
