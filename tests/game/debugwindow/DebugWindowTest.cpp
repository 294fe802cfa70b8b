// Tests of the test-play debug window, the maximise hook, the debug log file, the picture-file-name query and
// the clipboard copy.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/user/Dialog.h"
#include "Platform/Win32/shell/Shell.h"
#include "Platform/Win32/user/User32.h"
#include "game/catalogue/MessageCatalog.h"
#include "game/data/GameFiles.h"
#include "game/data/TextHelpers.h"
#include "game/pictures/PictureTable.h"
#include "game/shell/DebugWindow.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/shell/TestPlayServices.h"
#include "game/state/SceneHooks.h"
#include "tests/common/PrivateRuntimeFolder.h"

using namespace Game;
namespace fs = std::filesystem;

namespace {

// Runs during static initialisation, so the runtime folder is switched before any test in this
// file starts.
const bool g_privateRuntimeFolder = TestSupport::UsePrivateRuntimeFolder();

Win32::LRESULT PlainProc(Win32::HWND window, Win32::UINT message, Win32::WPARAM wParam, Win32::LPARAM lParam) {
    return Win32::DefWindowProcW(window, message, wParam, lParam);
}

// Drains the thread's queue; each message goes first to IsDialogMessageW with the current debug
// window, so the dialog's own keyboard and close handling runs. Tests call it after posting or
// destroying so that queued messages take effect before the checks.
void Pump() {
    Win32::MSG m;
    while (Win32::PeekMessageW(&m, nullptr, 0, 0, Win32::PM_REMOVE))
        if (!Win32::IsDialogMessageW(DebugWindowHandle(), &m)) Win32::DispatchMessageW(&m);
}

// Every test starts with a 640 x 480 popup as the main window and the debug window already open
// beside it.
class DebugWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The class is registered once per process through a static local, because registering the
        // same class name a second time fails; the stored result is asserted on every SetUp.
        static bool registered = [] {
            Win32::WNDCLASSEXW c{};
            c.cbSize = sizeof c;
            c.lpfnWndProc = PlainProc;
            c.lpszClassName = u"DebugWindowTestMain";
            return Win32::RegisterClassExW(&c) != 0;
        }();
        ASSERT_TRUE(registered);
        // The game window with its right edge at 1900 on a 1920-pixel monitor.
        main = Win32::CreateWindowExW(0, u"DebugWindowTestMain", u"main", Win32::WS_POPUP, 1260, 40, 640, 480, nullptr,
                                      nullptr, nullptr, nullptr);
        ASSERT_NE(main, nullptr);
        // OpenDebugWindow places itself from RaZod::WindowData.MainWindow and ChosenMonitorRect,
        // so both must be set before it is called.
        RaZod::WindowData.MainWindow = main;
        ChosenMonitorRect = Win32::RECT{0, 0, 1920, 1080};
        // Non-empty on purpose: the first test checks that opening the window empties this text.
        DebugLogText = "old text";
        OpenDebugWindow(nullptr);
        ASSERT_NE(DebugWindowHandle(), nullptr);
    }
    void TearDown() override {
        // Guarded because some tests close the window themselves; the Pump that follows flushes
        // the destroy messages before the main window goes.
        if (DebugWindowOpen) DestroyDebugWindow();
        Pump();
        RaZod::WindowData.MainWindow = nullptr;
        Win32::DestroyWindow(main);
    }
    std::string Shown() { return Win32::Stub_DialogTextBoxText(DebugWindowHandle()); }
    Win32::HWND Box() { return Win32::GetDlgItem(DebugWindowHandle(), Win32::DebugDialogTextBox); }
    Win32::HWND main = nullptr;
};

TEST_F(DebugWindowTest, OpensRightOfTheGameWindowWithAnEmptyText) {
    EXPECT_EQ(DebugWindowOpen, 1);
    EXPECT_EQ(DebugWindowRefreshRequested, 1);
    EXPECT_TRUE(DebugLogText.empty());
    Win32::RECT r{};
    Win32::GetWindowRect(DebugWindowHandle(), &r);
    // Worked: the main window's right edge is 1260 + 640 = 1900, so the plain spot 1902 would
    // overrun the monitor's 1920 edge, and the window is pulled back to 1720.
    EXPECT_EQ(r.left, 1720);  // 1920 - 200, not 1902
    EXPECT_EQ(r.top, 40);

    // Next to a window that leaves room, it sits 2 pixels right of it.
    DestroyDebugWindow();
    Win32::SetWindowPos(main, nullptr, 100, 50, 0, 0, Win32::SWP_NOSIZE | Win32::SWP_NOZORDER);
    OpenDebugWindow(nullptr);
    Win32::GetWindowRect(DebugWindowHandle(), &r);
    // Here 100 + 640 + 2 = 742 leaves room, so no pull-back happens.
    EXPECT_EQ(r.left, 100 + 640 + 2);
    EXPECT_EQ(r.top, 50);
}

TEST_F(DebugWindowTest, ShowsTheLast2000BytesWithPlainBackslashes) {
    std::string text;
    for (int i = 0; text.size() < 5000; ++i) text += "line " + std::to_string(i) + "\r\n";
    text.resize(5000);
    DebugLogText = text;
    RefreshDebugWindow();
    EXPECT_EQ(DebugWindowRefreshRequested, 0);
    // The text is 5000 bytes and the box shows only the last 2000, which is substr(3000).
    EXPECT_EQ(Shown(), text.substr(3000));

    // Length is given explicitly: 2 + 3 + 4 + 3 + 5 + 2 = 19 bytes. Each three-byte control run is
    // displayed as a single backslash.
    DebugLogText = std::string("C:\x01\x02\x01" "data\x01\x02\x01" "a.png\r\n", 19);
    RefreshDebugWindow();
    EXPECT_EQ(Shown(), "C:\\data\\a.png\r\n");
    EXPECT_EQ(DebugLogText.size(), 19u);  // the text itself keeps its protected form
}

TEST_F(DebugWindowTest, KeepsTheHorizontalPositionInWholeCharacters) {
    std::string text;
    // Forty lines of 60 characters, wider than the box, so the box has a horizontal scroll range
    // to set.
    for (int i = 0; i < 40; ++i) text += std::string(60, 'a' + i % 26) + "\r\n";  // wider than the box
    DebugLogText = text;
    RefreshDebugWindow();
    Win32::SetScrollPos(Box(), Win32::SB_HORZ, 40, Win32::TRUE);
    ASSERT_EQ(Win32::GetScrollPos(Box(), Win32::SB_HORZ), 40);
    DebugLogText += "more\r\n";
    RefreshDebugWindow();
    // Worked: 40 pixels / 6 = 6 whole characters, 6 x 6 = 36; the partial character is dropped
    // when the position is restored.
    EXPECT_EQ(Win32::GetScrollPos(Box(), Win32::SB_HORZ), 36);  // 40 / 6 characters of 6 pixels
    EXPECT_GT(Win32::SendMessageW(Box(), Win32::EM_GETFIRSTVISIBLELINE, 0, 0), 0);  // scrolled to the end
}

TEST_F(DebugWindowTest, WritersOnlyRequestARefresh) {
    RefreshDebugWindow();
    DebugLogText += "watched value\r\n";
    // Raising the flag alone redraws nothing; the next check proves the box still shows the old
    // text until RefreshDebugWindow runs.
    DebugWindowRefreshRequested = 1;
    EXPECT_EQ(Shown(), "");
    RefreshDebugWindow();
    EXPECT_EQ(Shown(), "watched value\r\n");

    // The error report refreshes at once.
    SceneMode = 1;
    // SceneMode and SceneReinitRequested are process-wide, set here for ReportError and put back
    // at the end of the test.
    SceneReinitRequested = false;
    ReportError(false, "first", "second", "third");
    EXPECT_EQ(DebugWindowRefreshRequested, 0);
    EXPECT_NE(Shown().find("first\r\nsecond\r\nthird"), std::string::npos);
    SceneMode = 0;
}

TEST_F(DebugWindowTest, CloseBoxThenReopenGivesAnEmptyText) {
    DebugLogText = "something\r\n";
    RefreshDebugWindow();
    Win32::HWND first = DebugWindowHandle();
    // Posting WM_CLOSE and pumping exercises the dialog's own close path, which must clear
    // DebugWindowOpen and destroy the window.
    Win32::PostMessageW(first, Win32::WM_CLOSE, 0, 0);
    Pump();
    EXPECT_EQ(DebugWindowOpen, 0);
    EXPECT_FALSE(Win32::IsWindow(first));
    // Writers go on while the window is closed; a refresh then touches nothing.
    DebugLogText += "while closed\r\n";
    // With no window, a refresh only clears the request flag.
    RefreshDebugWindow();
    EXPECT_EQ(DebugWindowRefreshRequested, 0);

    OpenDebugWindow(nullptr);
    EXPECT_EQ(DebugWindowOpen, 1);
    RefreshDebugWindow();
    // Reopening empties DebugLogText, so the text written while closed is not shown.
    EXPECT_EQ(Shown(), "");
}

TEST_F(DebugWindowTest, SecondOpeningReplacesTheWindow) {
    // The first window is marked: a new window may reuse its handle, but never its marks.
    Win32::HWND first = DebugWindowHandle();
    // A mark in GWLP_USERDATA tells the old window apart, since a destroyed handle value can be
    // handed out again.
    constexpr Win32::LONG_PTR Mark = 0x5EED;
    Win32::SetWindowLongPtrW(first, Win32::GWLP_USERDATA, Mark);
    OpenDebugWindow(nullptr);
    EXPECT_FALSE(Win32::IsWindow(first) && Win32::GetWindowLongPtrW(first, Win32::GWLP_USERDATA) == Mark);
    EXPECT_TRUE(Win32::IsWindow(DebugWindowHandle()));

    // Closing a closed window again leaves every other window alone, even one made where the dialog was.
    DestroyDebugWindow();
    Win32::HWND other = Win32::CreateWindowExW(0, u"DebugWindowTestMain", u"other", Win32::WS_POPUP, 0, 0, 50, 50,
                                               nullptr, nullptr, nullptr, nullptr);
    // The dialog is already gone; this second call must not destroy a window that may have
    // received the old handle value.
    DestroyDebugWindow();
    EXPECT_TRUE(Win32::IsWindow(other));
    Win32::DestroyWindow(other);
}

TEST(MainWindowMessageHook, TracksMaximiseAndRestore) {
    struct Case {
        Win32::UINT Message;
        Win32::WPARAM WParam;
        int Before, After;
    };
    // SC_MAXIMIZE | 2 still maximises, so the low bits of the command are ignored; minimise, close
    // and WM_SIZE leave the flag as it was.
    const Case cases[] = {
        {Win32::WM_SYSCOMMAND, Win32::SC_MAXIMIZE, 0, 1},     {Win32::WM_SYSCOMMAND, Win32::SC_MAXIMIZE | 2, 0, 1},
        {Win32::WM_SYSCOMMAND, Win32::SC_RESTORE, 1, 0},      {Win32::WM_SYSCOMMAND, Win32::SC_MINIMIZE, 1, 1},
        {Win32::WM_SYSCOMMAND, Win32::SC_MINIMIZE, 0, 0},     {Win32::WM_SIZE, Win32::SIZE_MAXIMIZED, 0, 0},
        {Win32::WM_SYSCOMMAND, Win32::SC_CLOSE, 1, 1},
    };
    for (const Case& c : cases) {
        // windowMaximized is global, so each case sets its own starting value and the test resets
        // it at the end.
        windowMaximized = c.Before;
        EXPECT_EQ(MainWindowMessageHook(nullptr, c.Message, c.WParam, 0), 0);
        EXPECT_EQ(windowMaximized, c.After) << c.Message << " " << c.WParam;
    }
    windowMaximized = 0;
}

TEST(CollectMonitorRect, FillsUpToTheCapacity) {
    Win32::RECT rects[2];
    MonitorRectList list{rects, 0, 2};
    Win32::RECT a{0, 0, 1920, 1080}, b{1920, 0, 3840, 1080}, c{-1280, 0, 0, 1024};
    // Three monitors against a capacity of 2: the callback still returns true for the third so
    // enumeration continues, but the rectangle is dropped and Count stays 2.
    for (Win32::RECT* r : {&a, &b, &c})
        EXPECT_TRUE(CollectMonitorRect(nullptr, nullptr, r, reinterpret_cast<Win32::LPARAM>(&list)));
    EXPECT_EQ(list.Count, 2);
    EXPECT_EQ(rects[1].left, 1920);
    EXPECT_EQ(rects[1].right, 3840);
}

TEST(SaveDebugLog, WritesTheWholeTextAndReportsIt) {
    // A fresh folder named with the run's random seed, removed at the end.
    fs::path folder = fs::temp_directory_path() / ("debuglog-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::create_directories(folder);
    fs::path previous = fs::current_path();
    // SaveDebugLog writes DebugLog.txt into the current directory, which is why the test switches
    // into the folder and back.
    fs::current_path(folder);
    std::vector<std::string> opened;
    // The stub records the shell-open arguments instead of launching anything, and reports
    // success.
    Win32::Stub_SetShellOpener([&](const std::vector<std::string>& arguments) {
        opened = arguments;
        return true;
    });
    // Length is given explicitly: 4 + 3 + 7 = 14 bytes. The tail is padded past 6000 so the file
    // must hold more than the 2000 bytes the window shows.
    std::string text = std::string("a\r\nb\x01\x02\x01" "c\r\r\nd\re", 14);
    const std::size_t head = text.size();
    while (text.size() < 6000) text += "x\r\n";  // more than the window shows
    DebugLogText = text;
    SceneMode = 1;
    SceneReinitRequested = false;
    SaveDebugLog();

    std::ifstream in(folder / "DebugLog.txt", std::ios::binary);
    std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // LF lines reach the file writer, which ends each with CR LF: no doubled CR and no CR lost.
    std::string expected = "a\r\nb\\c\r\nd\re";
    for (std::size_t i = head; i < text.size(); i += 3) expected += "x\r\n";
    EXPECT_EQ(written, expected);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], "xdg-open");
    EXPECT_EQ(fs::path(opened[1]), fs::canonical(folder / "DebugLog.txt"));
    // Only the first line of the report is compared; later lines may carry more.
    EXPECT_EQ(LastErrorText.substr(0, LastErrorText.find('\n')),
              LocalizeTextUtf8(u"デバッグウィンドウの内容をDebugLog.txtにセーブしました"));

    Win32::Stub_SetShellOpener({});
    SceneMode = 0;
    fs::current_path(previous);
    fs::remove_all(folder);
}

TEST(SaveDebugLog, LfLinesFromAnyRunOfCarriageReturns) {
    // A run of CRs before an LF becomes a single LF, a CR not followed by LF is kept, and empty
    // input stays empty.
    EXPECT_EQ(DebugTextWithLfLines("a\r\r\r\nb"), "a\nb");
    EXPECT_EQ(DebugTextWithLfLines("a\rb\r"), "a\rb\r");
    EXPECT_EQ(DebugTextWithLfLines("\r\n\n\r\n"), "\n\n\n");
    EXPECT_EQ(DebugTextWithLfLines(""), "");
}

TEST(GetPictureFileName, AnswersImageNameTextOrNotFound) {
    PictureTable& table = LivePictureTable();
    // The picture table is shared state, so it is cleared before the test and again after it.
    table.Clear(false);
    PictureRecord image;
    image.number = 3;
    image.fileName = "Picture/a.png";
    PictureRecord text;
    text.number = 5;
    text.isString = 1;
    text.fileName = "ignored";
    text.text.source = "Hello";
    table.records = {image, text};
    // Records were assigned directly, so the index must be rebuilt for lookups by number to find
    // them.
    table.RebuildIndex();
    EXPECT_EQ(GetPictureFileName(3), "Picture/a.png");
    // A string picture answers its text source, not its fileName.
    EXPECT_EQ(GetPictureFileName(5), "Hello");
    EXPECT_EQ(GetPictureFileName(4), "<<NotFound>>");
    EXPECT_EQ(GetPictureFileName(99), "<<NotFound>>");
    // Any number without a record gives "<<NotFound>>", whether it falls between existing numbers,
    // lies past them or is negative.
    EXPECT_EQ(GetPictureFileName(-1), "<<NotFound>>");
    table.Clear(false);
}

TEST(CopySelectedTextToClipboard, CopiesTheChoiceOnlyWhenAllowed) {
    auto& calls = SceneCalls();
    calls.ChoiceCursorIndex = [] { return 1; };
    calls.ChoiceText = [](int index) { return index == 1 ? std::string("Second choice") : std::string("other"); };
    // Both ClipBoard_Use and SelectedText_to_ClipBoard_F2 must be 1; each of the first two calls
    // has only one set and leaves "before".
    SelectedText_to_ClipBoard_F2 = 1;
    ClipBoard_Use = 0;
    ASSERT_TRUE(SetClipboardText("before"));
    CopySelectedTextToClipboard();
    EXPECT_EQ(GetClipboardText(), u"before");

    ClipBoard_Use = 1;
    SelectedText_to_ClipBoard_F2 = 0;
    CopySelectedTextToClipboard();
    EXPECT_EQ(GetClipboardText(), u"before");

    SelectedText_to_ClipBoard_F2 = 1;
    CopySelectedTextToClipboard();
    EXPECT_EQ(GetClipboardText(), u"Second choice");

    // No choice selected and no string picture under the mouse: nothing is copied.
    calls.ChoiceCursorIndex = [] { return -1; };
    LivePictureTable().Clear(false);
    ASSERT_TRUE(SetClipboardText("kept"));
    CopySelectedTextToClipboard();
    EXPECT_EQ(GetClipboardText(), u"kept");
    // The hooks and the flag are reset so later tests do not see the replaced callbacks.
    calls.ChoiceCursorIndex = nullptr;
    calls.ChoiceText = nullptr;
    SelectedText_to_ClipBoard_F2 = 0;
}

}  // namespace
