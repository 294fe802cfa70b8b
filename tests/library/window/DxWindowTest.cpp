// Tests of the library's life cycle, main window, window procedure, pump, lock and clipboard text.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Library/Main/DxChar.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/Kernel32.h"
#include "tests/common/PrivateRuntimeFolder.h"
#include "Platform/Win32/Modules.h"
#include "Platform/Win32/User32.h"

using namespace RaZod;
using namespace Win32;

namespace {

// The window's instance lock lives in the runtime folder: a private one keeps these windows apart from any
// other copy of the program this user runs meanwhile.
const bool g_privateRuntimeFolder = TestSupport::UsePrivateRuntimeFolder();

std::mutex g_logLock;
std::u16string g_log;

void CaptureLog(const char16_t* text) {
    std::lock_guard<std::mutex> guard(g_logLock);
    g_log += text;
}

bool LogHas(const std::u16string& text) {
    std::lock_guard<std::mutex> guard(g_logLock);
    return g_log.find(text) != std::u16string::npos;
}

std::vector<int> g_typed;
int PutChar(int c) {
    g_typed.push_back(c);
    return 0;
}

WPARAM ActivationWord(int active, int minimized) { return static_cast<WPARAM>((active & 0xFFFF) | (minimized << 16)); }

// Posts a message to the window from another thread after a pause, as the system would while the pump waits.
std::thread PostLater(HWND window, UINT message, WPARAM wParam, LPARAM lParam, std::atomic<bool>* posted, int ms = 150) {
    return std::thread([=] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        posted->store(true);
        PostMessageW(window, message, wParam, lParam);
    });
}

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        {
            std::lock_guard<std::mutex> guard(g_logLock);
            g_log.clear();
        }
        Stub_SetDebugOutputHook(CaptureLog);
        SetNarrowCharCodeFormat(DX_CHARCODEFORMAT_UTF8);
        g_typed.clear();
        SetRunWhileInactiveFlag(0);
        SetWindowProcHook(nullptr);
        ChangeWindowMode(1);
        SetWindowResizable(1, 1);
        SetWindowMagnification(1, 1);
    }
    void TearDown() override {
        TerminateLibrary();
        Stub_ResetModuleControls();
        Window_SetInputHooks(nullptr);
        Stub_SetDebugOutputHook(nullptr);
    }
    // Starts the library and pumps once so that the window has settled.
    void Start() {
        ASSERT_EQ(InitializeLibrary(), 0);
        // The key-input module takes the typed characters at start-up; the tests watch them instead.
        WindowInputHooks hooks{PutChar, nullptr, nullptr};
        Window_SetInputHooks(&hooks);
        ASSERT_NE(GetMainWindowHandle(), nullptr);
        ASSERT_EQ(PumpWindowMessages(), 0);
    }
    static Win32::RECT Client() {
        Win32::RECT r{};
        GetClientRect(GetMainWindowHandle(), &r);
        return r;
    }
};

TEST_F(LibraryTest, TerminateBeforeStartDoesNothingAndStartTwiceIsHarmless) {
    EXPECT_EQ(TerminateLibrary(), 0);
    EXPECT_EQ(LibraryLockData.EventsCreatedFlag, 0);
    Start();
    g_log.clear();
    EXPECT_EQ(InitializeLibrary(), 0);
    EXPECT_FALSE(LogHas(u"初期化処理開始"));
}

TEST_F(LibraryTest, DefaultWindowIsTitledAndSizedAndEndsCleanly) {
    Start();
    HWND window = GetMainWindowHandle();
    char16_t title[64];
    GetWindowTextW(window, title, 64);
    EXPECT_EQ(std::u16string(title), u"RaZod");
    EXPECT_EQ(FindWindowW(u"R438170A", nullptr), window);
    EXPECT_EQ(Client().right, 640);
    EXPECT_EQ(Client().bottom, 480);
    EXPECT_EQ(IsWindowActive(), 1);
    EXPECT_TRUE(LogHas(u"VUrerezの初期化処理終了"));
    EXPECT_EQ(TerminateLibrary(), 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(LibraryLockData.EventsCreatedFlag, 0);
    EXPECT_TRUE(LogHas(u"ウィンドウ関連の終了処理"));
}

TEST_F(LibraryTest, TitleSetBeforeStartNamesTheClass) {
    char16_t keptClass[256];
    std::copy(std::begin(WindowData.ClassName), std::end(WindowData.ClassName), keptClass);
    WindowData.ClassName[0] = 0;
    SetMainWindowTitle("テスト / 1");
    Start();
    EXPECT_EQ(std::u16string(WindowData.ClassName), u"テスト / 1");
    EXPECT_EQ(FindWindowW(u"テスト / 1", nullptr), GetMainWindowHandle());
    TerminateLibrary();
    std::copy(std::begin(keptClass), std::end(keptClass), WindowData.ClassName);
    WindowData.TitleSetFlag = 0;
}

TEST_F(LibraryTest, InstanceLockFileNameIsOneSafeComponent) {
    for (const char16_t* name : {u"../../etc/passwd", u"a/b\\c", u"..", u"R438170A", u"ゲーム"}) {
        std::string path = Stub_InstanceLockFileName(name);
        ASSERT_FALSE(path.empty());
        std::string file = path.substr(path.rfind('/') + 1);
        EXPECT_EQ(file.find(".."), std::string::npos) << file;
        EXPECT_EQ(file.find('\\'), std::string::npos) << file;
        EXPECT_EQ(path.substr(0, path.rfind('/')), Stub_InstanceLockFileName(u"x").substr(0, path.rfind('/'))) << file;
    }
    EXPECT_NE(Stub_InstanceLockFileName(u"a/b"), Stub_InstanceLockFileName(u"a_b"));
}

TEST_F(LibraryTest, SecondInstanceIsRefused) {
    ASSERT_TRUE(Stub_HoldInstanceLock(u"R438170A", true));
    EXPECT_EQ(InitializeLibrary(), -1);
    EXPECT_EQ(WindowData.QuitFlag, 1);
    EXPECT_EQ(System_GetEndRequestFlag(), 1);
    EXPECT_TRUE(LogHas(u"二重起動されています"));
    BOOL screenSaver = FALSE;
    SystemParametersInfoW(SPI_GETSCREENSAVEACTIVE, 0, &screenSaver, 0);
    EXPECT_TRUE(screenSaver) << "a refused start left the screen saver off";
    Stub_HoldInstanceLock(u"R438170A", false);
    Start();  // the first copy has gone: starting again works
}

TEST_F(LibraryTest, DesktopAt24BitsRefusesAWindowedStart) {
    static int (*fake)(HDC, int) = [](HDC, int index) { return index == BITSPIXEL ? 24 : 96; };
    WinAPI_FreeFunctions();
    Stub_OverrideFunction("gdi32.dll", "GetDeviceCaps", reinterpret_cast<void*>(fake));
    EXPECT_EQ(InitializeLibrary(), -1);
    EXPECT_EQ(FindWindowW(u"R438170A", nullptr), nullptr);
    EXPECT_TRUE(LogHas(u"２４ビットカラーモードに対応していません"));
    Stub_ResetModuleControls();
    WinAPI_FreeFunctions();
}

TEST_F(LibraryTest, InactiveWindowPausesThePumpUntilActiveAgain) {
    Start();
    HWND window = GetMainWindowHandle();
    PostMessageW(window, WM_ACTIVATE, ActivationWord(WA_INACTIVE, 0), 0);
    EXPECT_EQ(PumpWindowMessages(), 0);  // replays the deactivation
    EXPECT_EQ(IsWindowActive(), 0);
    EXPECT_EQ(IsWaitForActivationNeeded(), 1);

    std::atomic<bool> posted{false};
    std::thread t = PostLater(window, WM_ACTIVATE, ActivationWord(WA_ACTIVE, 0), 0, &posted);
    EXPECT_EQ(PumpWindowMessages(), 0);
    EXPECT_TRUE(posted.load()) << "the pump returned while the window was inactive";
    EXPECT_EQ(IsWindowActive(), 1);
    t.join();

    // The waits of the drawing and input functions do the same.
    PostMessageW(window, WM_ACTIVATE, ActivationWord(WA_INACTIVE, 0), 0);
    PumpWindowMessages();
    posted = false;
    t = PostLater(window, WM_ACTIVATE, ActivationWord(WA_ACTIVE, 0), 0, &posted);
    EXPECT_EQ(WaitWhileInactive(), 0);
    EXPECT_TRUE(posted.load());
    t.join();
}

TEST_F(LibraryTest, RunWhileInactiveKeepsThePumpGoing) {
    Start();
    SetRunWhileInactiveFlag(1);
    PostMessageW(GetMainWindowHandle(), WM_ACTIVATE, ActivationWord(WA_INACTIVE, 0), 0);
    EXPECT_EQ(PumpWindowMessages(), 0);
    EXPECT_EQ(IsWindowActive(), 0);
    EXPECT_EQ(IsWaitForActivationNeeded(), 0);
    EXPECT_EQ(PumpWindowMessages(), 0);  // returns at once although inactive
    EXPECT_EQ(WaitWhileInactive(), 0);
}

TEST_F(LibraryTest, MinimisedWindowWaitsAndRestoresToItsSize) {
    Start();
    HWND window = GetMainWindowHandle();
    ShowWindow(window, SW_MINIMIZE);
    EXPECT_EQ(PumpWindowMessages(), 0);
    EXPECT_EQ(WindowData.MinimizedFlag, 1);
    EXPECT_EQ(IsWaitForActivationNeeded(), 1);

    std::atomic<bool> posted{false};
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        posted = true;
        PostMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);  // the user restores the window
    });
    EXPECT_EQ(PumpWindowMessages(), 0);
    t.join();
    EXPECT_TRUE(posted.load());
    EXPECT_EQ(WindowData.MinimizedFlag, 0);
    EXPECT_EQ(IsWindowActive(), 1);
    EXPECT_EQ(Client().right, 640);
    EXPECT_EQ(Client().bottom, 480);
}

TEST_F(LibraryTest, MaximisingKeepsAUsableWindow) {
    Start();
    HWND window = GetMainWindowHandle();
    ShowWindow(window, SW_MAXIMIZE);
    EXPECT_EQ(PumpWindowMessages(), 0);
    EXPECT_EQ(WindowData.MaximizedFlag, 1);
    EXPECT_GE(Client().right, 640);
    EXPECT_GE(Client().bottom, 480);
    ShowWindow(window, SW_RESTORE);
    EXPECT_EQ(PumpWindowMessages(), 0);
    EXPECT_EQ(WindowData.MaximizedFlag, 0);
    EXPECT_EQ(Client().right, 640);
    EXPECT_EQ(Client().bottom, 480);
}

struct SizingCase {
    int Edge;
    int ProposedW, ProposedH;  // client size the user dragged to
    int ExpectW, ExpectH;
    double ExpectMagnification;
};

TEST_F(LibraryTest, SizingKeepsTheScreenAspect) {
    const SizingCase cases[] = {
        {WMSZ_RIGHT, 800, 480, 800, 600, 1.25},
        {WMSZ_LEFT, 320, 480, 320, 240, 0.5},
        {WMSZ_BOTTOM, 640, 600, 800, 600, 1.25},
        {WMSZ_BOTTOMRIGHT, 700, 700, 933, 700, 700.0 / 480},
        {WMSZ_BOTTOMRIGHT, 960, 500, 960, 720, 1.5},
        {WMSZ_RIGHT, 10, 480, 22, 16, 22.0 / 640},
    };
    Start();
    for (const SizingCase& c : cases) {
        Win32::RECT frame = Stub_FrameInsets(WS_THICKFRAME | 0x80CA0000u, 0x100);
        Win32::RECT r{100, 100, 100 + c.ProposedW + frame.left + frame.right, 100 + c.ProposedH + frame.top + frame.bottom};
        ASSERT_EQ(CorrectSizingRect(c.Edge, &r), 0);
        int cw = r.right - r.left - frame.left - frame.right, ch = r.bottom - r.top - frame.top - frame.bottom;
        EXPECT_EQ(cw, c.ExpectW) << "edge " << c.Edge << " proposed " << c.ProposedW << "x" << c.ProposedH;
        EXPECT_EQ(ch, c.ExpectH) << "edge " << c.Edge << " proposed " << c.ProposedW << "x" << c.ProposedH;
        EXPECT_NEAR(WindowData.MagnificationX, c.ExpectMagnification, 1e-9) << "edge " << c.Edge;
        if (c.Edge == WMSZ_LEFT) {
            EXPECT_EQ(r.right, 100 + c.ProposedW + frame.left + frame.right) << "the right edge stays";
        } else {
            EXPECT_EQ(r.left, 100) << "the left edge stays";
        }
    }
}

TEST_F(LibraryTest, UserResizeIsCorrectedToTheAspect) {
    Start();
    Stub_SimulateUserResize(GetMainWindowHandle(), 800, 480);
    EXPECT_EQ(PumpWindowMessages(), 0);
    EXPECT_EQ(Client().right, 800);
    EXPECT_EQ(Client().bottom, 600);
    double h = 0, v = 0;
    GetWindowMagnification(&h, &v);
    EXPECT_DOUBLE_EQ(h, 1.25);
    EXPECT_DOUBLE_EQ(v, 1.25);
    // A shrunken window keeps a 16-pixel smaller side.
    Stub_SimulateUserResize(GetMainWindowHandle(), 5, 600);
    PumpWindowMessages();
    EXPECT_EQ(Client().bottom, 16);
    EXPECT_EQ(Client().right, 22);
}

TEST_F(LibraryTest, ClosingTheWindowEndsThePumpForGood) {
    Start();
    PostMessageW(GetMainWindowHandle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(PumpWindowMessages(), -1);
    EXPECT_EQ(CheckWindowCloseRequest(0), 1);
    EXPECT_EQ(WindowData.WindowDestroyed, 1);
    EXPECT_EQ(PumpWindowMessages(), -1);
    EXPECT_TRUE(LogHas(u"ウインドウを閉じようとしています"));
    EXPECT_EQ(TerminateLibrary(), 0);
}

TEST_F(LibraryTest, QuitMessageEndsThePumpForGood) {
    Start();
    PostQuitMessage(0);
    EXPECT_EQ(PumpWindowMessages(), -1);
    EXPECT_EQ(PumpWindowMessages(), -1);
    EXPECT_EQ(System_GetEndRequestFlag(), 1);
}

LRESULT SwallowClose(HWND, UINT message, WPARAM, LPARAM) {
    if (message == WM_CLOSE) SetWindowProcHookHandled(1);
    return 0;
}

TEST_F(LibraryTest, HookThatHandlesCloseKeepsTheWindowAndShutdownStillEnds) {
    Start();
    SetWindowProcHook(SwallowClose);
    HWND window = GetMainWindowHandle();
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(PumpWindowMessages(), 0);
    EXPECT_TRUE(IsWindow(window));
    // Shutdown asks the window to close; it never does, so the waits give up and say so.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(TerminateLibrary(), 0);
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 4.0 * ShutdownWaitLimitMilliseconds / 1000.0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(LogHas(u"打ち切りました"));
}

TEST_F(LibraryTest, TypedCharactersAreFiltered) {
    Start();
    HWND window = GetMainWindowHandle();
    struct Case {
        UINT Message;
        WPARAM Key;
        std::vector<int> Expect;
    };
    const Case cases[] = {
        {WM_CHAR, 'a', {'a'}},
        {WM_CHAR, 'a', {}},  // the same character again within 40 ms
        {WM_CHAR, 0x0A, {0x0D}},
        {WM_CHAR, 0x02, {}},
        {WM_CHAR, 0x1B, {0x1B}},
        {WM_KEYDOWN, VK_LEFT, {0x1D}},
        {WM_KEYDOWN, VK_DELETE, {0x10}},
        {WM_KEYDOWN, 'A', {}},
        {WM_CHAR, 0x3042, {0x3042}},
    };
    for (const Case& c : cases) {
        g_typed.clear();
        SendMessageW(window, c.Message, c.Key, 0);
        EXPECT_EQ(g_typed, c.Expect) << "message " << c.Message << " key " << c.Key;
    }
}

TEST_F(LibraryTest, WheelReportsOnlyTheNewDirection) {
    Start();
    HWND window = GetMainWindowHandle();
    WindowData.WheelDelta = 0;
    SendMessageW(window, WM_MOUSEWHEEL, static_cast<WPARAM>(120) << 16, 0);
    SendMessageW(window, WM_MOUSEWHEEL, static_cast<WPARAM>(120) << 16, 0);
    EXPECT_EQ(WindowData.WheelDelta, 240);
    SendMessageW(window, WM_MOUSEWHEEL, static_cast<WPARAM>(static_cast<std::uint16_t>(-120)) << 16, 0);
    EXPECT_EQ(WindowData.WheelDelta, -120);
}

TEST_F(LibraryTest, RightClickOnTheFramePausesUntilTheMouseMoves) {
    Start();
    HWND window = GetMainWindowHandle();
    SendMessageW(window, WM_NCRBUTTONDOWN, 2, 0);
    EXPECT_EQ(IsWindowActive(), 0);
    EXPECT_EQ(IsWaitForActivationNeeded(), 1);
    PostMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), 0);
    EXPECT_EQ(PumpWindowMessages(), 0);
    EXPECT_EQ(IsWindowActive(), 1);
}

TEST_F(LibraryTest, SystemCharactersAndScreenSaverAreRefused) {
    Start();
    HWND window = GetMainWindowHandle();
    EXPECT_EQ(SendMessageW(window, WM_SYSCHAR, 0x0D, 0), 0);
    EXPECT_EQ(SendMessageW(window, WM_SYSCOMMAND, SC_SCREENSAVE, 0), 1);
    EXPECT_EQ(SendMessageW(window, WM_SYSCOMMAND, SC_MONITORPOWER | 2, 0), 1);
    EXPECT_TRUE(IsWindow(window));
}

TEST_F(LibraryTest, SettingsCheckTheirArguments) {
    EXPECT_EQ(SetWindowStyleMode(12), -1);
    EXPECT_EQ(WindowData.StyleMode, 0);
    SetWindowMagnification(2, 0);
    EXPECT_EQ(WindowData.MagnificationX, 2);
    EXPECT_EQ(WindowData.MagnificationY, 2);
    SetWindowMagnification(-1, -1);
    EXPECT_EQ(WindowData.MagnificationX, 1);
    EXPECT_EQ(WindowData.MagnificationY, 1);
}

TEST_F(LibraryTest, MagnificationSizesTheWindow) {
    SetWindowMagnification(1.5, 1.5);
    Start();
    EXPECT_EQ(Client().right, 960);
    EXPECT_EQ(Client().bottom, 720);
}

TEST(LibraryLockTest, RecursiveForTheOwnerAndFirstComeForOthers) {
    LockLibrary();
    LockLibrary();
    std::vector<int> order;
    std::mutex orderLock;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            LockLibrary();
            {
                std::lock_guard<std::mutex> guard(orderLock);
                order.push_back(i);
            }
            UnlockLibrary();
        });
        // Wait until thread i is queued before starting the next one.
        while (true) {
            System_LockCriticalSection(&LibraryLockData.Section, "test", 0);
            int n = LibraryLockData.WaiterCount;
            System_UnlockCriticalSection(&LibraryLockData.Section);
            if (n == i + 1) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    UnlockLibrary();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
        std::lock_guard<std::mutex> guard(orderLock);
        EXPECT_TRUE(order.empty()) << "the lock was released on the first of two unlocks";
    }
    UnlockLibrary();
    for (auto& t : threads) t.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(LibraryLockData.HeldFlag, 0);
    System_ReleaseLibraryLockObjects();
}

TEST(ClipboardTest, TextRoundTripsAndSizes) {
    ASSERT_EQ(System_SetClipboardTextWide(u"abc"), 0);
    EXPECT_GE(System_GetClipboardTextWide(nullptr, 0), 9);
    char16_t buffer[16] = {};
    EXPECT_EQ(System_GetClipboardTextWide(buffer, sizeof buffer), 0);
    EXPECT_EQ(std::u16string(buffer), u"abc");
    char16_t small[3] = {u'x', u'x', u'x'};
    EXPECT_EQ(System_GetClipboardTextWide(small, sizeof small), 0);
    EXPECT_EQ(std::u16string(small), u"ab");
    System_SetClipboardTextWide(u"日本語テキスト");
    EXPECT_EQ(System_GetClipboardTextWide(buffer, sizeof buffer), 0);
    EXPECT_EQ(std::u16string(buffer), u"日本語テキスト");
}

}  // namespace

namespace {
TEST_F(LibraryTest, FullScreenStartAndSwitchBack) {
    ChangeWindowMode(0);
    Start();
    EXPECT_EQ(PumpWindowMessages(), 0);
    EXPECT_EQ(GetMouseCursorVisibleSetting(), 0);
    EXPECT_EQ(ChangeWindowMode(1), 0);
    EXPECT_EQ(PumpWindowMessages(), 0);
    EXPECT_EQ(Client().right, 640);
    EXPECT_EQ(Client().bottom, 480);
    EXPECT_EQ(GetMouseCursorVisibleSetting(), 0) << "the cursor stays hidden until the game shows it";
}
}  // namespace
