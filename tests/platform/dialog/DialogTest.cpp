// Tests of the debug dialog stand-in, the window manager's maximise as a system command, and the file opener.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/Win32/user/Dialog.h"
#include "Platform/Win32/shell/Shell.h"
#include "Platform/Win32/user/User32.h"
#include "tests/common/PrivateRuntimeFolder.h"

using namespace Win32;

namespace {

// The call runs during static initialisation, before any test body creates a dialog.
const bool g_privateRuntimeFolder = TestSupport::UsePrivateRuntimeFolder();

// Every message the dialog procedure receives, in order of arrival. SetUp and the tests clear it
// before the step they check, so an index such as [0] refers to that step alone.
std::vector<MSG> g_dialogMessages;

// Records each message and returns 0 for all of them. On WM_CLOSE it destroys the dialog, which
// lets the close-box test find the dialog and its controls gone once the queue is drained.
LONG_PTR RecordingDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    g_dialogMessages.push_back(MSG{dialog, message, wParam, lParam, 0, POINT{0, 0}});
    if (message == WM_CLOSE) DestroyWindow(dialog);
    return 0;
}

// Takes every queued message for any window. IsDialogMessageW handles those that belong to the
// dialog, and the rest are dispatched. The loop ends only when the queue is empty, so a message
// posted while another is being dispatched is handled in the same call.
void Drain(HWND dialog) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
        if (!IsDialogMessageW(dialog, &m)) DispatchMessageW(&m);
}

// Each test gets a fresh dialog built from the debug dialog resource. TearDown destroys it only if
// it still exists, because the close-box test destroys it through its own procedure.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_dialogMessages.clear();
        // UTF-8 is set before creation. A test that needs code page 932 switches to it afterwards.
        SetDialogTextCodePage(65001);
        // The creation parameter 7 comes back as the lParam of WM_INITDIALOG, as the first test
        // checks.
        dialog = CreateDialogParamA(nullptr, MakeIntResourceA(DebugDialogResource), nullptr, RecordingDialogProc, 7);
        ASSERT_NE(dialog, nullptr);
    }
    void TearDown() override {
        if (IsWindow(dialog)) DestroyWindow(dialog);
    }
    // The buffer holds 8192 bytes. The longest text these tests set is 3 + 60 × 102 + 4 = 6127
    // bytes, so it comes back whole, cut at the first NUL.
    std::string Text() {
        char buffer[8192];
        SendDlgItemMessageA(dialog, DebugDialogTextBox, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer));
        return buffer;
    }
    HWND dialog = nullptr;
};

TEST_F(DialogTest, TemplateGivesTheWindowAndItsControls) {
    ASSERT_FALSE(g_dialogMessages.empty());
    EXPECT_EQ(g_dialogMessages[0].message, WM_INITDIALOG);
    EXPECT_EQ(g_dialogMessages[0].lParam, 7);
    EXPECT_NE(Stub_GetSdlWindow(dialog), nullptr);  // a window of its own, even without a display
    RECT client{};
    GetClientRect(dialog, &client);
    // 132 x 295 dialog units; the text box spans the width, the static text and the button stand below it.
    RECT textBox = Stub_DialogControlRect(dialog, DebugDialogTextBox);
    RECT label = Stub_DialogControlRect(dialog, DebugDialogStatic);
    RECT button = Stub_DialogControlRect(dialog, DebugDialogSaveButton);
    // The text box spans the full client width, and the label ends where the button begins.
    EXPECT_EQ(textBox.right, client.right);
    EXPECT_LT(textBox.bottom, label.top);
    EXPECT_EQ(label.right, button.left);
    EXPECT_LE(button.bottom, client.bottom);
    // Dialog units follow the font, so the texts fit their controls (" F3:デバッグウィンドウ切換" was cut).
    for (int id : {DebugDialogStatic, DebugDialogSaveButton}) {
        RECT r = Stub_DialogControlRect(dialog, id);
        int width = Stub_DialogControlTextWidth(dialog, id);
        EXPECT_GT(width, 20) << id;
        // Each text must fit inside its control with at least 2 pixels to spare.
        EXPECT_LE(width + 2, r.right - r.left) << id;
    }
    for (int id : {DebugDialogTextBox, DebugDialogStatic, DebugDialogSaveButton}) {
        HWND control = GetDlgItem(dialog, id);
        ASSERT_NE(control, nullptr) << id;
        EXPECT_EQ(Stub_GetSdlWindow(control), nullptr) << id;  // drawn by the dialog
    }
    EXPECT_EQ(GetDlgItem(dialog, 1002), nullptr);
    EXPECT_EQ(CreateDialogParamA(nullptr, MakeIntResourceA(104), nullptr, RecordingDialogProc, 0), nullptr);

    // Shown and painted without a display.
    ShowWindow(dialog, SW_SHOW);
    Drain(dialog);
    EXPECT_TRUE(IsWindow(dialog));
}

TEST_F(DialogTest, TextBoxTakesCodePageTextAndScrolls) {
    SetDialogTextCodePage(932);
    // "あ" in code page 932, then lines of 100 characters.
    std::string text = "\x82\xA0\r\n";
    for (int i = 0; i < 60; ++i) text += std::string(100, 'x') + "\r\n";
    text += "last";
    SendDlgItemMessageA(dialog, DebugDialogTextBox, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    // The box keeps the text converted from code page 932 to UTF-8. Text() converts it back, so
    // the round trip returns the bytes that were sent.
    EXPECT_EQ(Stub_DialogTextBoxText(dialog).substr(0, 5), "\xE3\x81\x82\r\n");
    EXPECT_EQ(Text(), text);  // back in the same code page

    HWND box = GetDlgItem(dialog, DebugDialogTextBox);
    // wParam scrolls by 7 characters across and lParam by 65535 lines down. The expected 42 pixels
    // means 6 pixels per character, and the vertical scroll stops at the last line.
    EXPECT_EQ(SendMessageW(box, EM_LINESCROLL, 7, 65535), TRUE);
    EXPECT_EQ(GetScrollPos(box, SB_HORZ), 42);
    EXPECT_GT(SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    SetScrollPos(box, SB_HORZ, 100000, TRUE);  // limited to the widest line
    RECT client{};
    GetClientRect(dialog, &client);
    // The limit is the widest line, 100 × 6 = 600 pixels, minus the box's visible width, which is
    // the client width less 2 and 17. With a client width of 200, for example, that is 600 − 181 =
    // 419.
    EXPECT_EQ(GetScrollPos(box, SB_HORZ), 100 * 6 - (client.right - 2 - 17));
    SetScrollPos(box, SB_HORZ, -5, TRUE);
    EXPECT_EQ(GetScrollPos(box, SB_HORZ), 0);

    // New text starts at the top left again.
    SendDlgItemMessageA(dialog, DebugDialogTextBox, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("short"));
    EXPECT_EQ(SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    EXPECT_EQ(GetScrollPos(box, SB_HORZ), 0);
    // The call still reports success, but nothing is wider than the box, so the position stays at
    // 0.
    EXPECT_EQ(SendMessageW(box, EM_LINESCROLL, 3, 0), TRUE);
    EXPECT_EQ(GetScrollPos(box, SB_HORZ), 0);  // nothing wider than the box
}

TEST_F(DialogTest, CutCharacterShowsAsReplacement) {
    // Under code page 65001 these two bytes have no lead byte before them. The test expects a
    // replacement character to be shown and the valid "abc" after it to survive.
    std::string text = "\x81\x82" "abc";  // the tail of a UTF-8 character, then text
    SendDlgItemMessageA(dialog, DebugDialogTextBox, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    std::string shown = Stub_DialogTextBoxText(dialog);
    EXPECT_NE(shown.find("\xEF\xBF\xBD"), std::string::npos);
    EXPECT_EQ(shown.substr(shown.size() - 3), "abc");
}

TEST_F(DialogTest, ButtonAndCloseBoxReachTheProcedure) {
    RECT button = Stub_DialogControlRect(dialog, DebugDialogSaveButton);
    g_dialogMessages.clear();
    // The click lands 3 pixels inside the button's top-left corner.
    Stub_ClickDialog(dialog, button.left + 3, button.top + 3);
    bool clicked = false;
    for (const MSG& m : g_dialogMessages)
        if (m.message == WM_COMMAND && (m.wParam & 0xFFFF) == DebugDialogSaveButton && (m.wParam >> 16) == BN_CLICKED)
            clicked = true;
    EXPECT_TRUE(clicked);

    // Pressed on the button, let go elsewhere: no command.
    g_dialogMessages.clear();
    // The mouse lParam packs y in the high word and x in the low word. The release at (5, 5) falls
    // away from the button, so no WM_COMMAND follows.
    SendMessageW(dialog, WM_LBUTTONDOWN, MK_LBUTTON, (button.top + 3) << 16 | (button.left + 3));
    SendMessageW(dialog, WM_LBUTTONUP, 0, 5 << 16 | 5);
    for (const MSG& m : g_dialogMessages) EXPECT_NE(m.message, WM_COMMAND);

    // The close box: WM_CLOSE through the queue; the procedure destroys the dialog and its controls.
    HWND box = GetDlgItem(dialog, DebugDialogTextBox);
    PostMessageW(dialog, WM_CLOSE, 0, 0);
    Drain(dialog);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_FALSE(IsWindow(box));
    EXPECT_EQ(GetDlgItem(dialog, DebugDialogTextBox), nullptr);
}

TEST_F(DialogTest, RedrawOffKeepsTheWindowUnpainted) {
    ShowWindow(dialog, SW_SHOW);
    Drain(dialog);
    HWND box = GetDlgItem(dialog, DebugDialogTextBox);
    // With redraw off, the WM_SETTEXT below queues no WM_PAINT for the dialog. PM_NOREMOVE only
    // peeks, so turning redraw back on can be seen to queue one.
    SendMessageW(box, WM_SETREDRAW, 0, 0);
    SendDlgItemMessageA(dialog, DebugDialogTextBox, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("a"));
    MSG m;
    EXPECT_FALSE(PeekMessageW(&m, dialog, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    SendMessageW(box, WM_SETREDRAW, 1, 0);
    EXPECT_TRUE(PeekMessageW(&m, dialog, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    Drain(dialog);
}

std::vector<WPARAM> g_commands;

// The low four bits of a WM_SYSCOMMAND wParam are masked off, leaving only the command itself.
LRESULT CommandProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SYSCOMMAND) g_commands.push_back(wParam & 0xFFF0);
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST(WindowManagerState, MaximiseAndRestoreArriveAsSystemCommands) {
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = CommandProc;
    c.lpszClassName = u"SysCommandTestClass";
    ASSERT_NE(RegisterClassExW(&c), 0);
    HWND window = CreateWindowExW(0, u"SysCommandTestClass", u"t", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME,
                                  0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    // Cleared after the messages from showing the window, so that only the simulated
    // window-manager changes are counted.
    g_commands.clear();
    // A maximise reported by the window manager must arrive as SC_MAXIMIZE, and the later
    // un-maximise as SC_RESTORE.
    Stub_SimulateWindowManagerState(window, true);
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    Stub_SimulateWindowManagerState(window, false);
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    EXPECT_EQ(g_commands, (std::vector<WPARAM>{SC_MAXIMIZE, SC_RESTORE}));
    // After the restore, the style no longer carries WS_MAXIMIZE.
    EXPECT_EQ(GetWindowLongW(window, GWL_STYLE) & WS_MAXIMIZE, 0u);

    // A maximise the program asked for is not announced a second time.
    g_commands.clear();
    // The program maximises the window itself first. The window manager's matching report then
    // finds it already maximised and sends no command.
    ShowWindow(window, SW_MAXIMIZE);
    Stub_SimulateWindowManagerState(window, true);
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    EXPECT_TRUE(g_commands.empty());
    DestroyWindow(window);
}

TEST(ShellOpen, OpensTheFullPathAsTheOneArgument) {
    namespace fs = std::filesystem;
    // The folder is named after the run's random seed, so that it is kept apart from other runs'
    // folders.
    fs::path folder = fs::temp_directory_path() / ("shellopen-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::create_directories(folder);
    // The name starts with a dash. It must reach the opener as a full path, where it cannot be
    // read as an option.
    fs::path file = folder / "-DebugLog.txt";
    std::ofstream(file) << "x";
    std::vector<std::string> seen;
    // The opener records its arguments into the local seen and reports success without starting
    // anything.
    Stub_SetShellOpener([&](const std::vector<std::string>& arguments) {
        seen = arguments;
        return true;
    });
    fs::path previous = fs::current_path();
    // A relative file name is resolved against the working directory, so the folder is made
    // current for the call.
    fs::current_path(folder);
    HINSTANCE result = ShellExecuteA(nullptr, nullptr, "-DebugLog.txt", "", nullptr, SW_SHOWNORMAL);
    // ShellExecuteA signals success with a value greater than 32.
    EXPECT_GT(reinterpret_cast<std::uintptr_t>(result), 32u);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "xdg-open");
    EXPECT_EQ(fs::path(seen[1]), fs::canonical(file));

    // Parameters, another verb or a missing file start nothing.
    seen.clear();
    // The last argument 1 is SW_SHOWNORMAL.
    EXPECT_LE(reinterpret_cast<std::uintptr_t>(ShellExecuteA(nullptr, nullptr, "-DebugLog.txt", "--x", nullptr, 1)), 32u);
    EXPECT_LE(reinterpret_cast<std::uintptr_t>(ShellExecuteA(nullptr, "print", "-DebugLog.txt", nullptr, nullptr, 1)), 32u);
    EXPECT_LE(reinterpret_cast<std::uintptr_t>(ShellExecuteA(nullptr, nullptr, "missing.txt", nullptr, nullptr, 1)), 32u);
    EXPECT_TRUE(seen.empty());

    // No opener to start: a failure, nothing else.
    Stub_SetShellOpener([](const std::vector<std::string>&) { return false; });
    // When the opener reports failure, ShellExecuteA returns a failure code as well.
    EXPECT_LE(reinterpret_cast<std::uintptr_t>(ShellExecuteA(nullptr, nullptr, "-DebugLog.txt", nullptr, nullptr, 1)), 32u);
    // The recording opener holds a reference to the local seen. It is replaced by an empty one
    // before the test returns.
    Stub_SetShellOpener({});
    // The old working directory is restored before the folder is removed.
    fs::current_path(previous);
    fs::remove_all(folder);
}

}  // namespace
