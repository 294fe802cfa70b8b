// Tests of the SDL-backed User32 stand-ins: queues, translation, timers, geometry, lookup, message box, clipboard.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Win32/kernel/Kernel32.h"
#include "tests/common/PrivateRuntimeFolder.h"
#include "Platform/Win32/user/User32.h"

using namespace Win32;

namespace {

// Runs TestSupport::UsePrivateRuntimeFolder at static initialisation, before any test body in this
// program.
const bool g_privateRuntimeFolder = TestSupport::UsePrivateRuntimeFolder();

// Every message that reaches RecordingProc, in the order it arrived. SetUp clears it after
// draining, so each test sees only the messages it caused.
std::vector<MSG> g_seen;

// Records the message, then hands it to DefWindowProcW. Default handling, such as Alt+F4 closing
// the window, still happens, and the messages that follow from it are recorded too.
LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    g_seen.push_back(MSG{window, message, wParam, lParam, 0, POINT{0, 0}});
    return DefWindowProcW(window, message, wParam, lParam);
}

bool Saw(UINT message) {
    for (const MSG& m : g_seen)
        if (m.message == message) return true;
    return false;
}

// Dispatches until nothing is left, so messages from creating or destroying a window do not reach
// the next test.
void DrainQueue() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

class User32Test : public ::testing::Test {
protected:
    void SetUp() override {
        // The static initialiser registers the class once per process, whatever number of tests
        // use the fixture.
        static bool registered = [] {
            WNDCLASSEXW c{};
            c.cbSize = sizeof c;
            c.lpfnWndProc = RecordingProc;
            c.lpszClassName = u"TestWindowClass";
            return RegisterClassExW(&c) != 0;
        }();
        ASSERT_TRUE(registered);
        // The class is registered as "TestWindowClass" but named here in lower case, so creation
        // also checks that class names match without regard to case. The position 10,20 is what
        // GeometryFollowsTheFrameOfTheStyle expects back.
        window = CreateWindowExW(0, u"testwindowclass", u"テスト", WS_POPUP | WS_CAPTION | WS_SYSMENU, 10, 20, 646, 509,
                                 nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        // Creation messages are dispatched first, and only then is the record cleared.
        DrainQueue();
        g_seen.clear();
    }
    void TearDown() override {
        // A test may already have destroyed the window, as AltF4ClosesTheWindow does, so it is
        // destroyed only while it still exists.
        if (IsWindow(window)) DestroyWindow(window);
        DrainQueue();
    }
    HWND window = nullptr;
};

// With no display to open and no driver named, a window is refused rather than made where nobody sees it (SDL
// would quietly take its offscreen driver); a driver without a screen still serves when it is named.
TEST(User32NoDisplay, NoWindowWithoutADisplayUnlessAHeadlessDriverIsNamed) {
    // The threadsafe style runs the test program again for each death test, so each child starts
    // without the video state that earlier tests set up.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto tryWindow = [](const char* driver) {
        if (driver) setenv("SDL_VIDEODRIVER", driver, 1);
        else unsetenv("SDL_VIDEODRIVER");
        // DISPLAY names an X display that nothing serves, and WAYLAND_DISPLAY is removed, so no
        // real display can be reached.
        setenv("DISPLAY", ":65000", 1);  // nothing listens there
        unsetenv("WAYLAND_DISPLAY");
        WNDCLASSEXW c{};
        c.cbSize = sizeof c;
        c.lpfnWndProc = DefWindowProcW;
        c.lpszClassName = u"NoDisplay";
        RegisterClassExW(&c);
        HWND w = CreateWindowExW(0, u"NoDisplay", u"", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
        // The exit code carries the answer out of the death-test child: 3 when the window was
        // refused, 4 when it was made.
        std::_Exit(w == nullptr ? 3 : 4);
    };
    // With no driver named the window is refused; with "offscreen" named it is made.
    EXPECT_EXIT(tryWindow(nullptr), ::testing::ExitedWithCode(3), "");
    EXPECT_EXIT(tryWindow("offscreen"), ::testing::ExitedWithCode(4), "");
}

TEST_F(User32Test, QueueFiltersAndQuitComesLast) {
    // WM_QUIT is posted first, yet it comes out after both later messages: the queue hands it over
    // only once nothing else is waiting.
    PostQuitMessage(3);
    PostThreadMessageW(GetCurrentThreadId(), WM_USER + 1, 1, 0);
    PostMessageW(window, WM_USER + 2, 2, 0);
    MSG m;
    // HWND_THREAD_MESSAGES matches only messages posted without a window, so the thread message is
    // seen first, and PM_NOREMOVE leaves it queued.
    ASSERT_TRUE(PeekMessageW(&m, HWND_THREAD_MESSAGES, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_USER + 1u);
    // Filtering by window and by message range takes the window message out ahead of the earlier
    // thread message.
    ASSERT_TRUE(PeekMessageW(&m, window, WM_USER + 2, WM_USER + 2, PM_REMOVE));
    EXPECT_EQ(m.hwnd, window);
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 1u);
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
    // With WM_QUIT removed nothing is left, even for a filter on WM_QUIT itself.
    EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST_F(User32Test, ControlKeysBecomeCharactersAheadOfLaterMessages) {
    // The lParam carries a repeat count of 1 and a scan code in bits 16 to 23. The key-up also
    // sets bits 30 and 31, the previous-state and transition flags of the Win32 keystroke layout.
    PostMessageW(window, WM_KEYDOWN, VK_RETURN, 1 | (0x1C << 16));
    PostMessageW(window, WM_KEYUP, VK_RETURN, 1 | (0x1C << 16) | (3 << 30));
    MSG m;
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    // Translating the key-down queues a WM_CHAR for Return (0x0D) and answers TRUE. That character
    // comes out ahead of the key-up that was already waiting.
    EXPECT_TRUE(TranslateMessage(&m));
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_CHAR);
    EXPECT_EQ(m.wParam, 0x0Du);
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_KEYUP);
    // A key-up makes no character, so TranslateMessage answers FALSE.
    EXPECT_FALSE(TranslateMessage(&m));
}

TEST_F(User32Test, AltF4ClosesTheWindow) {
    // Bit 29 of lParam marks Alt as held. The message is sent, not posted, so the close and the
    // destroy have already been recorded when SendMessageW returns.
    SendMessageW(window, WM_SYSKEYDOWN, VK_F1 + 3, 1 | (0x3E << 16) | (1 << 29));
    EXPECT_TRUE(Saw(WM_CLOSE));
    EXPECT_TRUE(Saw(WM_DESTROY));
    EXPECT_FALSE(IsWindow(window));
    // A handle of a window that is gone is refused everywhere.
    RECT r;
    EXPECT_FALSE(GetWindowRect(window, &r));
    EXPECT_FALSE(PostMessageW(window, WM_USER, 0, 0));
    EXPECT_FALSE(SetWindowPos(window, nullptr, 0, 0, 10, 10, 0));
    EXPECT_FALSE(DestroyWindow(window));
}

TEST_F(User32Test, TimersArriveAndStop) {
    // A timer with id 7 that fires every 10 ms; the id comes back as wParam of each WM_TIMER.
    ASSERT_NE(SetTimer(window, 7, 10, nullptr), 0u);
    MSG m{};
    // GetMessageW, filtered to WM_TIMER on this window, waits for the first tick.
    ASSERT_TRUE(GetMessageW(&m, window, WM_TIMER, WM_TIMER));
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_TRUE(KillTimer(window, 7));
    // The timer is already gone, so a second kill of the same id fails.
    EXPECT_FALSE(KillTimer(window, 7));
    // After three periods without a timer, no tick is found: KillTimer stopped any further ticks.
    Sleep(30);
    EXPECT_FALSE(PeekMessageW(&m, window, WM_TIMER, WM_TIMER, PM_REMOVE));
}

TEST_F(User32Test, GeometryFollowsTheFrameOfTheStyle) {
    RECT client, outer;
    ASSERT_TRUE(GetClientRect(window, &client));
    ASSERT_TRUE(GetWindowRect(window, &outer));
    // The outer rectangle must be the client size grown by the frame of the window's style.
    // expected.left and expected.top keep the frame's offset from the client origin, which is used
    // again below.
    RECT expected{0, 0, client.right, client.bottom};
    AdjustWindowRectEx(&expected, WS_POPUP | WS_CAPTION | WS_SYSMENU, FALSE, 0);
    EXPECT_EQ(outer.right - outer.left, expected.right - expected.left);
    EXPECT_EQ(outer.bottom - outer.top, expected.bottom - expected.top);
    EXPECT_EQ(outer.left, 10);
    EXPECT_EQ(outer.top, 20);

    // Moves the window to 30,40 and grows its outer size by 100 by 50. The frame stays the same,
    // so the client area grows by the same amounts.
    MoveWindow(window, 30, 40, outer.right - outer.left + 100, outer.bottom - outer.top + 50, TRUE);
    ASSERT_TRUE(Saw(WM_SIZE));
    for (const MSG& m : g_seen) {
        if (m.message == WM_SIZE) {
            // WM_SIZE packs the client width into the low 16 bits of lParam and the height into
            // the high 16. For example, a client of 640 by 480 grown this way would give 740 |
            // (530 << 16).
            EXPECT_EQ(m.lParam, (client.right + 100) | ((client.bottom + 50) << 16));
        }
    }
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    // The client origin on screen is the outer position less the frame offset from
    // AdjustWindowRectEx.
    EXPECT_EQ(origin.x, 30 - expected.left);
    EXPECT_EQ(origin.y, 40 - expected.top);
}

TEST_F(User32Test, WindowLongsKeepProcedurePointersWhole) {
    // The 32-bit setter answers 0 for the procedure and changes nothing, as the full pointer read
    // back shows.
    EXPECT_EQ(SetWindowLongW(window, GWLP_WNDPROC, 1), 0);
    EXPECT_EQ(GetWindowLongPtrW(window, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&RecordingProc));
    // A value wider than 32 bits survives whole in the pointer-sized slot.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0x123456789LL);
    EXPECT_EQ(GetWindowLongPtrW(window, GWLP_USERDATA), 0x123456789LL);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)) & WS_CAPTION, WS_CAPTION);
}

TEST_F(User32Test, FindWindowSeesOwnWindowsAndOtherProcessesThroughTheLock) {
    // Class names match without regard to case. A title, when one is given, must match as well.
    EXPECT_EQ(FindWindowW(u"TESTWINDOWCLASS", nullptr), window);
    EXPECT_EQ(FindWindowW(u"TestWindowClass", u"テスト"), window);
    EXPECT_EQ(FindWindowW(u"TestWindowClass", u"other"), nullptr);
    EXPECT_EQ(FindWindowW(u"Elsewhere", nullptr), nullptr);
    // While the instance lock named after a class is held, FindWindowW answers a handle for that
    // class. IsWindow accepts the handle, but DestroyWindow refuses it.
    ASSERT_TRUE(Stub_HoldInstanceLock(u"Elsewhere", true));
    HWND foreign = FindWindowW(u"Elsewhere", nullptr);
    EXPECT_NE(foreign, nullptr);
    EXPECT_TRUE(IsWindow(foreign));
    EXPECT_FALSE(DestroyWindow(foreign));
    // Once the lock is let go, the class is no longer found.
    Stub_HoldInstanceLock(u"Elsewhere", false);
    EXPECT_EQ(FindWindowW(u"Elsewhere", nullptr), nullptr);
    // Another process's class is found whatever the letter case of either name.
    ASSERT_TRUE(Stub_HoldInstanceLock(u"MyGame", true));
    for (const char16_t* name : {u"MyGame", u"MYGAME", u"mygame"}) EXPECT_NE(FindWindowW(name, nullptr), nullptr);
    Stub_HoldInstanceLock(u"MyGame", false);
}

TEST(User32MessageBox, HeadlessAnswersTheDefaultButton) {
    struct Case {
        UINT Type;
        int Expect;
    };
    // Each case pairs a button set with the button its MB_DEFBUTTONn flag picks; with no such
    // flag, the first button is picked. Headless, that button is the answer.
    const Case cases[] = {{MB_OK, IDOK},
                          {MB_OKCANCEL | MB_ICONERROR, IDOK},
                          {MB_YESNO | MB_DEFBUTTON2, IDNO},
                          {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
                          {MB_RETRYCANCEL | MB_DEFBUTTON3, IDCANCEL},
                          {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY}};
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        // The caption and the text are printed to standard error as "caption: text", which the
        // capture checks.
        int answer = MessageBoxW(nullptr, u"本文", u"Error!", c.Type);
        std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(answer, c.Expect) << "type " << c.Type;
        EXPECT_NE(printed.find("Error!: 本文"), std::string::npos) << printed;
    }
}

TEST(User32Display, DesktopReportsThirtyTwoBitsAndItsMonitors) {
    HDC dc = GetDC(nullptr);
    // The screen context reports 32 bits per pixel and 96 dots per inch.
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 32);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
    ReleaseDC(nullptr, dc);
    EXPECT_GT(GetSystemMetrics(SM_CXSCREEN), 0);
    std::vector<HMONITOR> monitors;
    // The callback adds every monitor handle to the vector passed in through the LPARAM, and
    // answers TRUE so enumeration goes on.
    EnumDisplayMonitors(nullptr, nullptr, [](HMONITOR m, HDC, RECT*, LPARAM data) -> BOOL {
        reinterpret_cast<std::vector<HMONITOR>*>(data)->push_back(m);
        return TRUE;
    }, reinterpret_cast<LPARAM>(&monitors));
    ASSERT_FALSE(monitors.empty());
    MONITORINFO info{};
    EXPECT_FALSE(GetMonitorInfoW(monitors[0], &info));  // cbSize not set
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoW(monitors[0], &info));
    // The first monitor enumerated is the primary one, and its width equals the screen width
    // metric.
    EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
    EXPECT_EQ(info.rcMonitor.right - info.rcMonitor.left, GetSystemMetrics(SM_CXSCREEN));
    // A handle that no enumeration gave out is refused.
    EXPECT_FALSE(GetMonitorInfoW(reinterpret_cast<HMONITOR>(std::uintptr_t{999}), &info));
}

TEST(User32Clipboard, OneOwnerAtATimeAndOnlyGlobalBlocks) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    bool otherOpened = true;
    // A second thread cannot open the clipboard while this thread holds it open.
    std::thread([&] { otherOpened = OpenClipboard(nullptr) != FALSE; }).join();
    EXPECT_FALSE(otherOpened);
    int local = 0;
    // A plain pointer is not a global block, so SetClipboardData refuses it with null.
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, &local), nullptr);
    EmptyClipboard();
    // The five bytes copied into the six-byte block are the UTF-8 form of "hé!" and its NUL, as
    // the check below confirms.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 6);
    std::memcpy(GlobalLock(block), "h\xC3\xA9!", 5);
    GlobalUnlock(block);
    EXPECT_EQ(SetClipboardData(CF_TEXT, block), block);
    // Asking for CF_UNICODETEXT after CF_TEXT was set reads the bytes as UTF-8 and answers the
    // text in UTF-16.
    HANDLE wide = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(GlobalLock(wide))), u"hé!");
    GlobalUnlock(wide);
    EXPECT_TRUE(CloseClipboard());
    // The clipboard is no longer open, so a second close fails.
    EXPECT_FALSE(CloseClipboard());
    // GlobalSize answers 0 for a pointer that is not a global block.
    EXPECT_EQ(GlobalSize(&local), 0u);
}

TEST(User32Queue, AFullQueueRefusesFurtherPosts) {
    // A new thread starts with an empty queue of its own, so the count of accepted posts is exact.
    std::thread([] {
        DWORD self = GetCurrentThreadId();
        int accepted = 0;
        while (accepted < 20000 && PostThreadMessageW(self, WM_USER, 0, 0)) ++accepted;
        // The queue holds 10000 messages: the 10001st post fails and sets the error code checked
        // next.
        EXPECT_EQ(accepted, 10000);
        EXPECT_EQ(GetLastError(), 1816u);
        MSG m;
        // Once the queue is emptied, a post is accepted again. Its message is taken out too, so
        // the thread ends with nothing queued.
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
        EXPECT_TRUE(PostThreadMessageW(self, WM_USER, 0, 0));
        PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE);
    }).join();
}

}  // namespace
