// Tests of the library's life cycle, main window, window procedure, pump, lock and clipboard text.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Library/Main/DiVivizIdedod.h"
#include "Library/Main/DxChar.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/Windows/DxIME.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "tests/common/PrivateRuntimeFolder.h"
#include "Platform/Win32/kernel/Modules.h"
#include "Platform/Win32/user/User32.h"
#include "tests/common/SystemFunctionOverride.h"

using namespace RaZod;
using namespace Win32;

namespace {

// The window's instance lock lives in the runtime folder: a private one keeps these windows apart from any
// other copy of the program this user runs meanwhile.
const bool g_privateRuntimeFolder = TestSupport::UsePrivateRuntimeFolder();

std::mutex g_logLock;
std::u16string g_log;

// Every debug-output line the library writes is appended to g_log under g_logLock, so LogHas may
// read while another thread writes.
void CaptureLog(const char16_t* text) {
    std::lock_guard<std::mutex> guard(g_logLock);
    g_log += text;
}

bool LogHas(const std::u16string& text) {
    std::lock_guard<std::mutex> guard(g_logLock);
    return g_log.find(text) != std::u16string::npos;
}

// Characters that reach the key-input hook, in order of arrival; each case of the typing test
// clears the list first.
std::vector<int> g_typed;
int PutChar(int c) {
    g_typed.push_back(c);
    return 0;
}

// Builds a WM_ACTIVATE wParam with the state in the low word and the minimised flag in the high
// word, so (WA_ACTIVE, 0) gives 1 and (WA_INACTIVE, 0) gives 0.
WPARAM ActivationWord(int active, int minimized) { return static_cast<WPARAM>((active & 0xFFFF) | (minimized << 16)); }

// Posts a message to the window from another thread after a pause, as the system would while the pump waits.
std::thread PostLater(HWND window, UINT message, WPARAM wParam, LPARAM lParam, std::atomic<bool>* posted, int ms = 150) {
    // The flag is set before the post, so a pump that returned after handling the message always
    // finds it true, while a pump that returned early finds it false.
    return std::thread([=] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        posted->store(true);
        PostMessageW(window, message, wParam, lParam);
    });
}

class LibraryTest : public ::testing::Test {
protected:
    // Settings are reset before each test so that no test inherits another's choices: windowed,
    // resizable, magnification 1, no procedure hook, UTF-8 narrow text and no running while
    // inactive.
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
        // TearDown ends the library even after a failed assertion, so no window or thread is left
        // for the next test.
        TerminateLibrary();
        Stub_ResetModuleControls();
        Window_SetInputHooks(nullptr);
        Stub_SetDebugOutputHook(nullptr);
    }
    // Starts the library and pumps once so that the window has settled.
    void Start() {
        // A failed ASSERT here returns from Start only, and the calling test goes on.
        ASSERT_EQ(InitializeLibrary(), 0);
        // The key-input module takes the typed characters at start-up; the tests watch them instead.
        WindowInputHooks hooks{PutChar, nullptr, nullptr};
        Window_SetInputHooks(&hooks);
        ASSERT_NE(GetMainWindowHandle(), nullptr);
        ASSERT_EQ(PumpWindowMessages(), 0);
    }
    // The client rectangle starts at 0,0, so its right and bottom are the client width and height.
    static Win32::RECT Client() {
        Win32::RECT r{};
        GetClientRect(GetMainWindowHandle(), &r);
        return r;
    }
};

TEST_F(LibraryTest, TerminateBeforeStartDoesNothingAndStartTwiceIsHarmless) {
    // A terminate before any start does nothing and creates no events. A second InitializeLibrary
    // returns 0 without running the start-up again, since its start log line does not reappear.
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
    // The default client area is 640 by 480, and the window is found under the class R438170A.
    // After termination the window is gone and the events are released.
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

// Start-up reports the physical memory (through the older query when the newer one is missing), and a full
// screen at a chosen resolution starts without the cursor.
TEST_F(LibraryTest, StartUpReportsTheMemoryAndHidesTheCursorOnlyInFullScreen) {
    // Picks the memory line out of the log without its line end, or returns an empty text when
    // there is none.
    const auto memoryLine = [] {
        std::lock_guard<std::mutex> guard(g_logLock);
        const std::size_t at = g_log.find(u"メモリ総量:");
        if (at == std::u16string::npos) return std::u16string();
        std::u16string line = g_log.substr(at, g_log.find(u'\n', at) - at);
        if (!line.empty() && line.back() == u'\r') line.pop_back();
        return line;
    };
    // "メモリ総量:<total>MB  空きメモリ領域:<free>MB " with two decimals each, free at most total.
    const auto expectReport = [](const std::u16string& line) {
        // Each unit is narrowed one to one, so positions found in the UTF-16 line hold in the
        // narrow copy too.
        const std::string narrow(line.begin(), line.end());  // the figures are ASCII
        const std::size_t first = line.find(u':'), second = line.find(u':', first + 1);
        ASSERT_NE(second, std::u16string::npos);
        const double total = std::strtod(narrow.c_str() + first + 1, nullptr);
        const double available = std::strtod(narrow.c_str() + second + 1, nullptr);
        EXPECT_GT(total, 1.0);
        EXPECT_GE(available, 0.0);
        EXPECT_LE(available, total);
        EXPECT_EQ(line.substr(line.size() - 3), u"MB ");
        // The first dot is the total's decimal point. Three units after it, past the two decimals,
        // comes 'MB  ', as in ':8192.00MB  '.
        const std::size_t dot = line.find(u'.');
        EXPECT_EQ(line.substr(dot + 3, 4), u"MB  ");
    };
    Start();
    expectReport(memoryLine());
    EXPECT_FALSE(LogHas(u"カーソルを不可視にしました"));
    TerminateLibrary();

    g_log.clear();
    // The table is emptied so that the next start loads it again without GlobalMemoryStatusEx,
    // which sends the report through the older query. Afterwards the controls are reset and the
    // table is emptied again for the later starts.
    WinAPI_FreeFunctions();
    Stub_HideFunction("kernel32.dll", "GlobalMemoryStatusEx", true);
    Start();
    expectReport(memoryLine());
    TerminateLibrary();
    Stub_ResetModuleControls();
    WinAPI_FreeFunctions();

    g_log.clear();
    // A full screen with resolution policy 1 logs that the cursor was hidden. Both settings are
    // put back at the end.
    ChangeWindowMode(0);
    SelectFullScreenResolutionPolicy(1);
    SetRunWhileInactiveFlag(1);
    Start();
    EXPECT_TRUE(LogHas(u"カーソルを不可視にしました"));
    TerminateLibrary();
    SelectFullScreenResolutionPolicy(0);
    ChangeWindowMode(1);
}

TEST_F(LibraryTest, TitleSetBeforeStartNamesTheClass) {
    char16_t keptClass[256];
    // The class name is saved and put back afterwards, and TitleSetFlag is cleared, so later tests
    // get the default class and title.
    std::copy(std::begin(WindowData.ClassName), std::end(WindowData.ClassName), keptClass);
    // An empty title leaves the class its default name, so that the window can still be made.
    const struct {
        const char* title;
        const char16_t* className;
        const char16_t* shownTitle;
    } cases[] = {{"テスト / 1", u"テスト / 1", u"テスト / 1"}, {"", u"R438170A", u""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Clearing the class name lets the title set next decide it.
        WindowData.ClassName[0] = 0;
        SetMainWindowTitle(c.title);
        Start();
        EXPECT_EQ(std::u16string(WindowData.ClassName), c.className);
        EXPECT_EQ(FindWindowW(c.className, nullptr), GetMainWindowHandle());
        // The buffer starts as '?', so an empty result shows that the window text was really read.
        char16_t title[64] = u"?";
        GetWindowTextW(GetMainWindowHandle(), title, 64);
        EXPECT_EQ(std::u16string(title), c.shownTitle);
        TerminateLibrary();
    }
    std::copy(std::begin(keptClass), std::end(keptClass), WindowData.ClassName);
    WindowData.TitleSetFlag = 0;
}

TEST_F(LibraryTest, InstanceLockFileNameIsOneSafeComponent) {
    for (const char16_t* name : {u"../../etc/passwd", u"a/b\\c", u"..", u"R438170A", u"ゲーム"}) {
        // For each name, the file part must hold no dot-dot and no backslash, and the folder part
        // must match the one for a plain name. Every name therefore yields a single file in the
        // same folder.
        std::string path = Stub_InstanceLockFileName(name);
        ASSERT_FALSE(path.empty());
        std::string file = path.substr(path.rfind('/') + 1);
        EXPECT_EQ(file.find(".."), std::string::npos) << file;
        EXPECT_EQ(file.find('\\'), std::string::npos) << file;
        EXPECT_EQ(path.substr(0, path.rfind('/')), Stub_InstanceLockFileName(u"x").substr(0, path.rfind('/'))) << file;
    }
    // Replacing a separator must not make two names share one file.
    EXPECT_NE(Stub_InstanceLockFileName(u"a/b"), Stub_InstanceLockFileName(u"a_b"));
}

TEST_F(LibraryTest, SecondInstanceIsRefused) {
    // Holding the lock for the default class makes the start find another copy running.
    ASSERT_TRUE(Stub_HoldInstanceLock(u"R438170A", true));
    EXPECT_EQ(InitializeLibrary(), -1);
    EXPECT_EQ(WindowData.QuitFlag, 1);
    EXPECT_EQ(System_GetEndRequestFlag(), 1);
    EXPECT_TRUE(LogHas(u"二重起動されています"));
    static LastErrorRecord error;
    System_GetLastError(&error);
    EXPECT_EQ(error.Code, LibraryError_SecondInstance);
    BOOL screenSaver = FALSE;
    SystemParametersInfoW(SPI_GETSCREENSAVEACTIVE, 0, &screenSaver, 0);
    EXPECT_TRUE(screenSaver) << "a refused start left the screen saver off";
    Stub_HoldInstanceLock(u"R438170A", false);
    Start();  // the first copy has gone: starting again works
}

TEST_F(LibraryTest, DesktopAt24BitsRefusesAWindowedStart) {
    // GetDeviceCaps answers 24 for the colour depth and 96 for any other index.
    static int (*fake)(HDC, int) = [](HDC, int index) { return index == BITSPIXEL ? 24 : 96; };
    auto caps = SYSTEM_FUNCTION_OVERRIDE(GetDeviceCaps, fake);
    EXPECT_EQ(InitializeLibrary(), -1);
    EXPECT_EQ(FindWindowW(u"R438170A", nullptr), nullptr);
    EXPECT_TRUE(LogHas(u"２４ビットカラーモードに対応していません"));
}

// A 24-bit desktop is refused in a window and in a desktop-sized full screen alike, with the colour-depth code.
TEST_F(LibraryTest, DesktopAt24BitsRefusesWindowedAndDesktopFullScreenStarts) {
    static int (*fake)(HDC, int) = [](HDC, int index) { return index == BITSPIXEL ? 24 : 96; };
    for (int windowed : {1, 0}) {
        SCOPED_TRACE(windowed ? "windowed" : "full screen");
        ChangeWindowMode(windowed);
        auto caps = SYSTEM_FUNCTION_OVERRIDE(GetDeviceCaps, fake);
        // The last error is cleared first so that the code read afterwards comes from this start.
        // The override is made inside the loop and ends with each pass.
        System_SetLastError(0, nullptr);
        EXPECT_EQ(InitializeLibrary(), -1);
        EXPECT_EQ(GetMainWindowHandle(), nullptr);
        static LastErrorRecord error;
        System_GetLastError(&error);
        EXPECT_EQ(error.Code, LibraryError_ColorDepth24);
    }
    ChangeWindowMode(1);
}

// A start-up that fails in the window's part ends with the window's code, leaves no window behind, and a
// later start-up works.
TEST_F(LibraryTest, WindowStartFailuresCarryTheirCodes) {
    static HWND (*noWindow)(DWORD, LPCWSTR, LPCWSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, void*) =
        [](DWORD, LPCWSTR, LPCWSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, void*) -> HWND {
        return nullptr;
    };
    static HANDLE (*noThread)(SECURITY_ATTRIBUTES*, SIZE_T, LPTHREAD_START_ROUTINE, void*, DWORD, DWORD*) =
        [](SECURITY_ATTRIBUTES*, SIZE_T, LPTHREAD_START_ROUTINE, void*, DWORD, DWORD*) -> HANDLE { return nullptr; };
    // Each case makes one system call fail while the optional holds the override. Resetting it
    // before Start lets the clean start that follows use the real call.
    struct Case {
        const char* Function;
        TestSupport::SystemStandIn Fake;
        int Code;
        const char16_t* Text;
    };
    const Case cases[] = {
        {"CreateWindowExW", SYSTEM_STAND_IN(CreateWindowExW, noWindow), LibraryError_WindowCreation,
         u"ウインドウの作成に失敗しました"},
        {"CreateThread", SYSTEM_STAND_IN(CreateThread, noThread), LibraryError_LoadingThreads,
         u"非同期読み込み処理を行うスレッドの立ち上げに失敗しました"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Function);
        std::optional<TestSupport::SystemFunctionOverride> failing;
        failing.emplace(c.Fake);
        System_SetLastError(0, nullptr);
        EXPECT_EQ(InitializeLibrary(), -1);
        static LastErrorRecord error;
        System_GetLastError(&error);
        EXPECT_EQ(error.Code, c.Code);
        EXPECT_TRUE(LogHas(c.Text));
        EXPECT_TRUE(LogHas(u"VUrerezの初期化処理失敗"));
        EXPECT_EQ(WindowData.QuitFlag, 1);
        EXPECT_EQ(System_GetEndRequestFlag(), 1);
        EXPECT_EQ(FindWindowW(u"R438170A", nullptr), nullptr);
        failing.reset();
        Start();
        TerminateLibrary();
    }
}

TEST_F(LibraryTest, InactiveWindowPausesThePumpUntilActiveAgain) {
    Start();
    HWND window = GetMainWindowHandle();
    PostMessageW(window, WM_ACTIVATE, ActivationWord(WA_INACTIVE, 0), 0);
    EXPECT_EQ(PumpWindowMessages(), 0);  // replays the deactivation
    EXPECT_EQ(IsWindowActive(), 0);
    EXPECT_EQ(IsWaitForActivationNeeded(), 1);

    std::atomic<bool> posted{false};
    // The posting thread waits 150 ms. A pump that returns only after the activation shows that it
    // waited while the window was inactive.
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
    // With the flag set, a deactivation still clears the active flag but asks for no wait, so each
    // pump and wait that follows returns at once.
    SetRunWhileInactiveFlag(1);
    PostMessageW(GetMainWindowHandle(), WM_ACTIVATE, ActivationWord(WA_INACTIVE, 0), 0);
    EXPECT_EQ(PumpWindowMessages(), 0);
    EXPECT_EQ(IsWindowActive(), 0);
    EXPECT_EQ(IsWaitForActivationNeeded(), 0);
    EXPECT_EQ(PumpWindowMessages(), 0);  // returns at once although inactive
    EXPECT_EQ(WaitWhileInactive(), 0);
}

// WM_ACTIVATEAPP reaching the pump sets the active flag in a window and in a desktop-sized full screen.
TEST_F(LibraryTest, ApplicationActivationSetsTheActiveFlagInBothModes) {
    for (int windowed : {1, 0}) {
        SCOPED_TRACE(windowed ? "windowed" : "full screen");
        ChangeWindowMode(windowed);
        Start();
        // Running while inactive keeps the pump from blocking after the deactivation. A
        // WM_ACTIVATEAPP with wParam 1 then marks the window active again.
        SetRunWhileInactiveFlag(1);
        HWND window = GetMainWindowHandle();
        PostMessageW(window, WM_ACTIVATE, ActivationWord(WA_INACTIVE, 0), 0);
        EXPECT_EQ(PumpWindowMessages(), 0);
        ASSERT_EQ(IsWindowActive(), 0);
        PostMessageW(window, WM_ACTIVATEAPP, 1, 0);
        EXPECT_EQ(PumpWindowMessages(), 0);
        EXPECT_EQ(IsWindowActive(), 1);
        SetRunWhileInactiveFlag(0);
        TerminateLibrary();
    }
    ChangeWindowMode(1);
}

// The SDL window behind the main window (found by its title).
Uint32 MainSdlWindowId() {
    // Scans SDL window IDs 1 to 4095 for the one titled RaZod, the default title, and returns 0
    // when none matches.
    for (Uint32 id = 1; id < 4096; ++id) {
        SDL_Window* sdl = SDL_GetWindowFromID(id);
        if (sdl && std::string(SDL_GetWindowTitle(sdl)) == "RaZod") return id;
    }
    return 0;
}

void PushFocusEvent(Uint32 id, bool gained) {
    // Queues an SDL focus event for that window, as the desktop would, and the next pump turns it
    // into the activation change.
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
    e.window.windowID = id;
    SDL_PushEvent(&e);
}

// Focus lost and regained on the desktop run the whole activation change: a desktop-sized full screen stops
// being topmost while inactive and becomes topmost again.
TEST_F(LibraryTest, FocusChangesRunTheActivationSteps) {
    ChangeWindowMode(0);
    Start();
    SetRunWhileInactiveFlag(1);
    HWND window = GetMainWindowHandle();
    Uint32 id = MainSdlWindowId();
    ASSERT_NE(id, 0u);
    // A desktop-sized full screen keeps WS_EX_TOPMOST while it is active.
    auto topmost = [&] { return (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; };
    ASSERT_TRUE(topmost());

    PushFocusEvent(id, false);
    EXPECT_EQ(PumpWindowMessages(), 0);
    EXPECT_EQ(IsWindowActive(), 0);
    EXPECT_FALSE(topmost()) << "the deactivation steps did not run";

    PushFocusEvent(id, true);
    EXPECT_EQ(PumpWindowMessages(), 0);
    EXPECT_EQ(IsWindowActive(), 1);
    EXPECT_TRUE(topmost()) << "the activation steps did not run";
    ChangeWindowMode(1);
}

// In exclusive full screen the software screen gives the display mode back and the window is minimised when the
// focus goes; restored, the window takes its display mode again.
TEST_F(LibraryTest, ExclusiveFullScreenGivesTheDisplayModeBackWhileTheWindowIsAway) {
    ChangeWindowMode(0);
    SelectFullScreenResolutionPolicy(1);
    int width = 0, height = 0, depth = 0;
    // The present mode is saved so that it can be restored at the end.
    GetScreenModeValues(&width, &height, &depth);
    ASSERT_EQ(ChangeScreenMode(1024, 768, 32, -1), 0);  // the dummy display's one mode
    Start();
    ASSERT_NE(GetEffectiveFullScreenResolutionMode(), 0);
    HWND window = GetMainWindowHandle();
    SDL_Window* sdl = SDL_GetWindowFromID(MainSdlWindowId());
    ASSERT_NE(sdl, nullptr);
    // SDL_WINDOW_FULLSCREEN_DESKTOP includes the SDL_WINDOW_FULLSCREEN bit. Masking with it and
    // finding only that bit means exclusive full screen rather than desktop-sized.
    auto exclusive = [&] { return (SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN; };
    ASSERT_TRUE(exclusive());

    // Deactivating directly leaves exclusive mode and minimises the window. Restoring and pumping
    // activates the window, and it takes the mode again.
    ASSERT_EQ(ProcessActivationChange(0), 0);
    EXPECT_FALSE(exclusive());
    EXPECT_NE(GetWindowLongW(window, GWL_STYLE) & WS_MINIMIZE, 0);

    ShowWindow(window, SW_RESTORE);
    EXPECT_EQ(PumpWindowMessages(), 0);
    EXPECT_EQ(IsWindowActive(), 1);
    EXPECT_TRUE(exclusive());
    SelectFullScreenResolutionPolicy(0);
    ChangeWindowMode(1);
    TerminateLibrary();
    ASSERT_EQ(ChangeScreenMode(width, height, depth, -1), 0);
}

TEST_F(LibraryTest, MinimisedWindowWaitsAndRestoresToItsSize) {
    Start();
    HWND window = GetMainWindowHandle();
    ShowWindow(window, SW_MINIMIZE);
    EXPECT_EQ(PumpWindowMessages(), 0);
    EXPECT_EQ(WindowData.MinimizedFlag, 1);
    EXPECT_EQ(IsWaitForActivationNeeded(), 1);

    std::atomic<bool> posted{false};
    // The restore command arrives 150 ms later from another thread while the pump waits on the
    // minimised window.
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
    // Maximised, the client area is at least the default size; restored, it is exactly 640 by 480
    // again.
    EXPECT_GE(Client().right, 640);
    EXPECT_GE(Client().bottom, 480);
    ShowWindow(window, SW_RESTORE);
    EXPECT_EQ(PumpWindowMessages(), 0);
    EXPECT_EQ(WindowData.MaximizedFlag, 0);
    EXPECT_EQ(Client().right, 640);
    EXPECT_EQ(Client().bottom, 480);
}

// One drag of a sizing edge: the client size the user dragged to, with the corrected client size
// and horizontal magnification expected.
struct SizingCase {
    int Edge;
    int ProposedW, ProposedH;  // client size the user dragged to
    int ExpectW, ExpectH;
    double ExpectMagnification;
};

TEST_F(LibraryTest, SizingKeepsTheScreenAspect) {
    // At 4:3 the dragged side sets the other, so 800 wide gives 800 * 3 / 4 = 600 high and a
    // magnification of 1.25. A corner takes the larger of the two fits, so 700 by 700 becomes 933
    // by 700 rather than 700 by 525. The last case is held to a smaller side of 16.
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
        // The proposed rectangle includes the frame, so the frame insets are added on here and
        // taken off again when comparing client sizes.
        Win32::RECT frame = Stub_FrameInsets(WS_THICKFRAME | 0x80CA0000u, 0x100);
        Win32::RECT r{100, 100, 100 + c.ProposedW + frame.left + frame.right, 100 + c.ProposedH + frame.top + frame.bottom};
        ASSERT_EQ(CorrectSizingRect(c.Edge, &r), 0);
        int cw = r.right - r.left - frame.left - frame.right, ch = r.bottom - r.top - frame.top - frame.bottom;
        EXPECT_EQ(cw, c.ExpectW) << "edge " << c.Edge << " proposed " << c.ProposedW << "x" << c.ProposedH;
        EXPECT_EQ(ch, c.ExpectH) << "edge " << c.Edge << " proposed " << c.ProposedW << "x" << c.ProposedH;
        EXPECT_NEAR(WindowData.MagnificationX, c.ExpectMagnification, 1e-9) << "edge " << c.Edge;
        // Dragging the left edge moves the left side and keeps the right one; every other edge
        // here keeps the left side.
        if (c.Edge == WMSZ_LEFT) {
            EXPECT_EQ(r.right, 100 + c.ProposedW + frame.left + frame.right) << "the right edge stays";
        } else {
            EXPECT_EQ(r.left, 100) << "the left edge stays";
        }
    }
}

TEST_F(LibraryTest, UserResizeIsCorrectedToTheAspect) {
    Start();
    // A user resize to 800 by 480 is corrected to 4:3 at 800 by 600, with a magnification of 1.25
    // both ways.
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
    // After WM_CLOSE the pump answers -1 and keeps answering -1; the close request is recorded and
    // the window is destroyed.
    EXPECT_EQ(PumpWindowMessages(), -1);
    EXPECT_EQ(CheckWindowCloseRequest(0), 1);
    EXPECT_EQ(WindowData.WindowDestroyed, 1);
    EXPECT_EQ(PumpWindowMessages(), -1);
    EXPECT_TRUE(LogHas(u"ウインドウを閉じようとしています"));
    EXPECT_EQ(TerminateLibrary(), 0);
}

TEST_F(LibraryTest, QuitMessageEndsThePumpForGood) {
    Start();
    // WM_QUIT likewise ends the pump for good and raises the end request.
    PostQuitMessage(0);
    EXPECT_EQ(PumpWindowMessages(), -1);
    EXPECT_EQ(PumpWindowMessages(), -1);
    EXPECT_EQ(System_GetEndRequestFlag(), 1);
}

// Marking WM_CLOSE as handled keeps the library's own handling from running, so the window stays.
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
    // Shutdown must end within four of its wait limits, and it still destroys the window.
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
    // The cases run in order and depend on it: the second 'a' comes within 40 ms of the first and
    // is dropped. A line feed becomes a carriage return, control 0x02 is dropped and Escape
    // passes. Arrow and Delete key-downs give 0x1D and 0x10, a letter key-down gives nothing, and
    // a non-ASCII character passes.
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
        // SendMessageW returns only after the window procedure has run, so g_typed is complete
        // here.
        SendMessageW(window, c.Message, c.Key, 0);
        EXPECT_EQ(g_typed, c.Expect) << "message " << c.Message << " key " << c.Key;
    }
}

TEST_F(LibraryTest, WheelReportsOnlyTheNewDirection) {
    Start();
    HWND window = GetMainWindowHandle();
    WindowData.WheelDelta = 0;
    // The delta sits in the high word of wParam. Two notches of +120 add up to 240, and a notch
    // the other way replaces the total with -120.
    SendMessageW(window, WM_MOUSEWHEEL, static_cast<WPARAM>(120) << 16, 0);
    SendMessageW(window, WM_MOUSEWHEEL, static_cast<WPARAM>(120) << 16, 0);
    EXPECT_EQ(WindowData.WheelDelta, 240);
    SendMessageW(window, WM_MOUSEWHEEL, static_cast<WPARAM>(static_cast<std::uint16_t>(-120)) << 16, 0);
    EXPECT_EQ(WindowData.WheelDelta, -120);
}

TEST_F(LibraryTest, RightClickOnTheFramePausesUntilTheMouseMoves) {
    Start();
    HWND window = GetMainWindowHandle();
    // A right-button press on the frame with hit-test value 2 marks the window inactive and asks
    // for a wait. The WM_SETCURSOR posted before the pump lets the window become active again.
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
    // WM_SYSCHAR with a carriage return is answered 0. Screen-saver and monitor-power commands are
    // answered 1 and refused, and the window stays.
    EXPECT_EQ(SendMessageW(window, WM_SYSCHAR, 0x0D, 0), 0);
    EXPECT_EQ(SendMessageW(window, WM_SYSCOMMAND, SC_SCREENSAVE, 0), 1);
    EXPECT_EQ(SendMessageW(window, WM_SYSCOMMAND, SC_MONITORPOWER | 2, 0), 1);
    EXPECT_TRUE(IsWindow(window));
}

TEST_F(LibraryTest, SettingsCheckTheirArguments) {
    // Style mode 12 is refused with -1 and the mode stays 0. A zero vertical magnification takes
    // the horizontal one, and negative values fall back to 1.
    EXPECT_EQ(SetWindowStyleMode(12), -1);
    EXPECT_EQ(WindowData.StyleMode, 0);
    SetWindowMagnification(2, 0);
    EXPECT_EQ(WindowData.MagnificationX, 2);
    EXPECT_EQ(WindowData.MagnificationY, 2);
    SetWindowMagnification(-1, -1);
    EXPECT_EQ(WindowData.MagnificationX, 1);
    EXPECT_EQ(WindowData.MagnificationY, 1);
}

// On a 120-DPI display a game that set no magnification gets its screen scaled by 1.25.
TEST_F(LibraryTest, HighDpiDisplayScalesAnUnsetMagnification) {
    // Reports colour depth 32 and 120 DPI both ways. Since 120 / 96 = 1.25, the unset
    // magnification becomes 1.25 and 640 by 480 becomes 800 by 600.
    static int (*fake)(HDC, int) = [](HDC, int index) {
        return index == BITSPIXEL ? 32 : (index == LOGPIXELSX || index == LOGPIXELSY) ? 120 : 0;
    };
    // Zero magnification with the set flag cleared is what counts as unset.
    WindowData.MagnificationX = WindowData.MagnificationY = 0;
    WindowData.MagnificationSetFlag = 0;
    auto caps = SYSTEM_FUNCTION_OVERRIDE(GetDeviceCaps, fake);
    Start();
    EXPECT_EQ(Client().right, 800);
    EXPECT_EQ(Client().bottom, 600);
    double h = 0, v = 0;
    GetWindowMagnification(&h, &v);
    EXPECT_DOUBLE_EQ(h, 1.25);
    EXPECT_DOUBLE_EQ(v, 1.25);
    TerminateLibrary();
}

// A long wait keeps the window responsive and ends as soon as the window is closed.
TEST_F(LibraryTest, WaitEndsEarlyWhenTheWindowCloses) {
    Start();
    std::atomic<bool> posted{false};
    // The close arrives 100 ms into a 60-second wait. The wait returns 0, the quit flag is set,
    // and later pumps answer -1.
    std::thread t = PostLater(GetMainWindowHandle(), WM_CLOSE, 0, 0, &posted, 100);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitMilliseconds(60000), 0);
    auto waited = std::chrono::steady_clock::now() - start;
    t.join();
    EXPECT_TRUE(posted.load());
    EXPECT_EQ(WindowData.QuitFlag, 1);
    EXPECT_LT(waited, std::chrono::seconds(30)) << "the wait did not notice the closed window";
    EXPECT_EQ(PumpWindowMessages(), -1);
}

TEST_F(LibraryTest, SetWindowPositionMovesAndKeepsTheSize) {
    Start();
    // The next pump applies the new position and clears the request flag. The client size stays
    // 640 by 480, and null outputs are accepted.
    ASSERT_EQ(SetWindowPosition(50, 60), 0);
    EXPECT_EQ(PumpWindowMessages(), 0);
    int x = -1, y = -1;
    GetMainWindowPosition(&x, &y);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 60);
    RECT r{};
    GetWindowRect(GetMainWindowHandle(), &r);
    EXPECT_EQ(r.left, 50);
    EXPECT_EQ(r.top, 60);
    EXPECT_EQ(Client().right, 640);
    EXPECT_EQ(Client().bottom, 480);
    EXPECT_EQ(WindowData.PositionRequestFlag, 0);
    GetMainWindowPosition(nullptr, nullptr);
}

TEST_F(LibraryTest, MagnificationSizesTheWindow) {
    SetWindowMagnification(1.5, 1.5);
    // Magnification 1.5 gives a client area of 640 * 1.5 = 960 by 480 * 1.5 = 720.
    Start();
    EXPECT_EQ(Client().right, 960);
    EXPECT_EQ(Client().bottom, 720);
}

// The task bar, as the recentring finds it: a window of its own with a rectangle that the test chooses.
HWND const g_taskBar = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x7A5C0));
// The rectangle FakeGetWindowRect answers for the g_taskBar handle; each case sets it before the
// start.
RECT g_taskBarRect{};
// A lookup of class Shell_TrayWnd yields g_taskBar. Any other lookup goes to the real FindWindowW,
// so the library can still find its own windows.
HWND FakeFindWindow(LPCWSTR className, LPCWSTR title) {
    if (className && std::u16string(className) == u"Shell_TrayWnd") return g_taskBar;
    return FindWindowW(className, title);
}
// Only the g_taskBar handle gets the chosen rectangle; every other window, the main window
// included, gets its real one.
BOOL FakeGetWindowRect(HWND window, RECT* rect) {
    if (window != g_taskBar) return GetWindowRect(window, rect);
    *rect = g_taskBarRect;
    return TRUE;
}

struct TaskBarCase {
    const char* Name;
    RECT Bar;          // in desktop coordinates; w and h stand for the desktop size (filled in below)
    int FreeLeft, FreeTop, FreeWidth, FreeHeight;  // the desktop part the window is centred in (-1: unchanged)
};

TEST_F(LibraryTest, RecentringKeepsClearOfTheTaskBar) {
    // In each case the free area is the desktop less the bar, and applying the window style
    // recentres the window there. With a 40-pixel bar at the bottom, for example, top = (dh - 40 -
    // wh) / 2.
    const int dw = GetSystemMetrics(SM_CXSCREEN), dh = GetSystemMetrics(SM_CYSCREEN);
    ASSERT_GT(dw, 700);
    ASSERT_GT(dh, 560);
    const TaskBarCase cases[] = {
        {"bottom", {0, dh - 40, dw, dh}, 0, 0, dw, dh - 40},
        {"top", {0, 0, dw, 30}, 0, 30, dw, dh - 30},
        {"right", {dw - 50, 0, dw, dh}, 0, 0, dw - 50, dh},
        {"left", {0, 0, 60, dh}, 60, 0, dw - 60, dh},
    };
    for (const TaskBarCase& c : cases) {
        SCOPED_TRACE(c.Name);
        g_taskBarRect = c.Bar;
        // The overrides last for one pass, across Start, ApplyWindowStyle and the termination.
        auto findWindow = SYSTEM_FUNCTION_OVERRIDE(FindWindowW, FakeFindWindow);
        auto windowRect = SYSTEM_FUNCTION_OVERRIDE(GetWindowRect, FakeGetWindowRect);
        Start();
        ASSERT_EQ(ApplyWindowStyle(1), 0);
        RECT r{};
        GetWindowRect(GetMainWindowHandle(), &r);
        int ww = r.right - r.left, wh = r.bottom - r.top;
        EXPECT_EQ(r.left, c.FreeLeft + (c.FreeWidth - ww) / 2);
        EXPECT_EQ(r.top, c.FreeTop + (c.FreeHeight - wh) / 2);
        TerminateLibrary();
    }
}

// The window is created with the IME enabled exactly when the game asked for the IME before start-up.
TEST_F(LibraryTest, ImeUseSetBeforeStartEnablesTheWindowIme) {
    for (int use : {1, 0}) {
        SCOPED_TRACE(use);
        // The IME setting is made before Start. WINNLSEnableIME answers the earlier state, so
        // enabling with the same value reads that state without changing it. The setting is
        // cleared at the end.
        SetImeUseFlag(use);
        Start();
        HWND window = GetMainWindowHandle();
        BOOL enabled = WINNLSEnableIME(window, use ? TRUE : FALSE);  // answers the state it found
        EXPECT_EQ(enabled, use ? TRUE : FALSE);
        TerminateLibrary();
    }
    SetImeUseFlag(0);
}

TEST_F(LibraryTest, KeyInputFieldsEndWithTheWindow) {
    Start();
    // A field made while the library runs is invalid (-1) after termination, and it stays invalid
    // after a new start.
    int field = KeyInput_Create(16, 1, 0, 0, 0, 0);
    ASSERT_GT(field, 0);
    EXPECT_EQ(KeyInput_GetState(field), 0);
    TerminateLibrary();
    EXPECT_EQ(KeyInput_GetState(field), -1) << "a key-input field outlived the library";
    Start();
    EXPECT_EQ(KeyInput_GetState(field), -1);
}

TEST_F(LibraryTest, DisplayDpiByIndex) {
    const int count = GetSystemMetrics(SM_CMONITORS);
    ASSERT_GE(count, 1);
    struct Case {
        int Display;
        int Result;
    };
    // Index -1 and every index below the monitor count succeed. The count itself and -2 fail and
    // leave the outputs untouched, and null outputs are accepted.
    for (const Case& c : {Case{-1, 0}, Case{0, 0}, Case{count - 1, 0}, Case{count, -1}, Case{-2, -1}}) {
        SCOPED_TRACE(c.Display);
        int x = -7, y = -7;
        EXPECT_EQ(GetDisplayDpi(&x, &y, c.Display), c.Result);
        if (c.Result == 0) {
            EXPECT_GT(x, 0);
            EXPECT_GT(y, 0);
        } else {
            EXPECT_EQ(x, -7);
        }
    }
    EXPECT_EQ(GetDisplayDpi(nullptr, nullptr, -1), 0);
}

TEST(LibraryLockTest, RecursiveForTheOwnerAndFirstComeForOthers) {
    // The test thread takes the lock twice, so the lock stays held until the second unlock.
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
            // WaiterCount is read under the lock's own critical section. Thread i counts as queued
            // once the count reaches i + 1, which fixes the queue order 0 to 3.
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
    // After the second unlock the threads get the lock in the order they queued.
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
    // Sizes are in bytes, so a 3-unit buffer is 6 bytes and holds 'ab' with its terminator.
    char16_t small[3] = {u'x', u'x', u'x'};
    EXPECT_EQ(System_GetClipboardTextWide(small, sizeof small), 0);
    EXPECT_EQ(std::u16string(small), u"ab");
    // A size in bytes that is odd: the terminator stays inside the given bytes.
    struct Case {
        int Size;
        const char16_t* Text;
    };
    // A size of 5 or 4 gives two units, 'a' and the terminator; a size of 3 or 2 gives one unit,
    // the terminator only. Every unit from Size / 2 on keeps its 'x'.
    for (const Case& c : {Case{5, u"a"}, Case{4, u"a"}, Case{3, u""}, Case{2, u""}}) {
        SCOPED_TRACE(c.Size);
        char16_t guarded[4] = {u'x', u'x', u'x', u'x'};
        EXPECT_EQ(System_GetClipboardTextWide(guarded, c.Size), 0);
        EXPECT_EQ(std::u16string(guarded), c.Text);
        for (int unit = c.Size / 2; unit < 4; ++unit) EXPECT_EQ(guarded[unit], u'x') << "unit " << unit;
    }
    // Non-ASCII text makes the same round trip.
    System_SetClipboardTextWide(u"日本語テキスト");
    EXPECT_EQ(System_GetClipboardTextWide(buffer, sizeof buffer), 0);
    EXPECT_EQ(std::u16string(buffer), u"日本語テキスト");
}

}  // namespace

namespace {
TEST_F(LibraryTest, FullScreenStartAndSwitchBack) {
    // Starting in full screen leaves the cursor setting at 0. Switching to a window brings back
    // the 640 by 480 client area, and the cursor setting is kept.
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
