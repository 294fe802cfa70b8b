// The library's start-up and shutdown order, the message pump and its per-frame steps, and the library lock.
#include "Library/Main/DxSystem.h"

#include <atomic>
#include <cstddef>
#include <cstring>

#include "Library/Main/DxBaseFunc.h"
#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxChar.h"
#include "Library/Main/DxHandle.h"
#include "Library/Main/DxArchive_Reader.h"
#include "Library/Main/DxFile.h"
#include "Library/Main/DiVivizIdedod.h"
#include "Library/Main/DxLive2DCubism4.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/DxModel.h"
#include "Library/Main/DxSoundConvert.h"
#include "Library/Main/DxSoundHandle.h"
#include "Library/Main/DxSoundSystem.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/Movie/DxMovieWin.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Library/Main/Windows/DxInput.h"
#include "Library/Main/Windows/DxSoundWinOutput.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Library/Main/ZaZorovez.h"
#include "Platform/Win32/gl/GlWindows.h"
#include "Platform/Win32/kernel/Kernel32.h"

namespace RaZod {

LibraryLock LibraryLockData;

namespace {

int s_initialized = 0;
int s_startupInProgress = 0;
// Read by conversions that wait on other threads too.
std::atomic<int> s_endRequest{0};
int s_pumpRunning = 0;
int s_keyInputGuard = 0;
int s_asyncLoadUse = 0;

// The current directory at start-up, restored at shutdown (3072 bytes).
char16_t s_startDirectory[3072 / sizeof(char16_t)];

// Windowed mode, or full screen at resolution mode 0 (a desktop-sized window): both behave as a window.
int IsWindowedLike() { return WindowData.WindowedFlag || Window_GetFullScreenResolutionMode() == 0; }

// The shutdown that a fatal error runs before the process ends.
void FatalShutdown() { TerminateLibraryUnlocked(); }

// The steps every pump call runs after the window messages: deferred deletes and main-thread requests.
void RunHandleAndLoaderSteps() {
    Handle_ProcessDeferredDeletes(0);
    ASyncLoad_ProcessMainThreadRequests();
}

}  // namespace

int System_RequestEnd() {
    s_endRequest = 1;
    return 0;
}
int System_ClearEndRequest() {
    s_endRequest = 0;
    return 0;
}
int System_GetEndRequestFlag() { return s_endRequest.load(); }

int ASyncLoad_SetUseFlag(int flag) {
    s_asyncLoadUse = flag ? 1 : 0;
    return 0;
}
int ASyncLoad_GetUseFlag() { return s_asyncLoadUse; }

int System_IsLibraryInitialized() { return s_initialized; }
int System_IsStartupInProgress() { return s_startupInProgress; }
int System_IsPumpRunning() { return s_pumpRunning; }

// ---- Library lock ----

void LockLibrary() {
    WinAPI_EnsureLoaded();
    LibraryLock& l = LibraryLockData;
    if (!l.EventsCreatedFlag) {
        l.EventsCreatedFlag = 1;
        for (int i = 0; i < LibraryLockWaiterMax; ++i) {
            l.Waiters[i].ThreadId = 0;
            l.Waiters[i].Event = WINAPI_FN(CreateEventA)(nullptr, Win32::TRUE, Win32::FALSE, nullptr);
        }
        l.OwnerThreadId = -1;
        System_InitializeCriticalSection(&l.Section);
    }
    int self = static_cast<int>(WINAPI_FN(GetCurrentThreadId)());
    for (;;) {
        System_LockCriticalSection(&l.Section, "DxWindow", 1674);
        int n = l.WaiterCount;
        bool acquire = false;
        if (l.HeldFlag) {
            acquire = l.OwnerThreadId == self;
        } else if (n == 0) {
            acquire = true;
        } else if (l.Waiters[0].ThreadId == self) {
            // Woken as the head of the queue: leave the queue, keeping the head's event for the last slot.
            Win32::HANDLE kept = l.Waiters[0].Event;
            for (int i = 1; i < n; ++i) l.Waiters[i - 1] = l.Waiters[i];
            l.Waiters[n - 1].Event = kept;
            l.Waiters[n - 1].ThreadId = 0;
            --l.WaiterCount;
            acquire = true;
        }
        if (acquire) {
            ++l.RecursionCount;
            l.HeldFlag = 1;
            l.OwnerThreadId = self;
            System_UnlockCriticalSection(&l.Section);
            return;
        }
        if (n == LibraryLockWaiterMax) {
            System_UnlockCriticalSection(&l.Section);
            WINAPI_FN(Sleep)(1);
            continue;
        }
        l.Waiters[n].ThreadId = self;
        Win32::HANDLE event = l.Waiters[n].Event;
        ++l.WaiterCount;
        System_UnlockCriticalSection(&l.Section);
        WINAPI_FN(WaitForSingleObject)(event, Win32::INFINITE);
        WINAPI_FN(ResetEvent)(event);
    }
}

void UnlockLibrary() {
    WinAPI_EnsureLoaded();
    LibraryLock& l = LibraryLockData;
    if (!l.EventsCreatedFlag) return;
    System_LockCriticalSection(&l.Section, "DxWindow", 1850);
    bool wake = false;
    if (l.RecursionCount == 1) {
        l.HeldFlag = 0;
        l.OwnerThreadId = -1;
        wake = l.WaiterCount > 0;
    }
    if (l.RecursionCount > 0) --l.RecursionCount;
    Win32::HANDLE head = l.Waiters[0].Event;
    System_UnlockCriticalSection(&l.Section);
    if (wake) {
        WINAPI_FN(SetEvent)(head);
        WINAPI_FN(Sleep)(0);
    }
}

int System_ReleaseLibraryLockObjects() {
    WinAPI_EnsureLoaded();
    LibraryLock& l = LibraryLockData;
    if (!l.EventsCreatedFlag) return 0;
    l.EventsCreatedFlag = 0;
    for (int i = 0; i < LibraryLockWaiterMax; ++i) {
        if (l.Waiters[i].Event) WINAPI_FN(CloseHandle)(l.Waiters[i].Event);
        l.Waiters[i].Event = nullptr;
        l.Waiters[i].ThreadId = 0;
    }
    System_DeleteCriticalSection(&l.Section);
    l.RecursionCount = 0;
    l.HeldFlag = 0;
    l.OwnerThreadId = -1;
    l.WaiterCount = 0;
    return 0;
}

// ---- Public entries ----

int InitializeLibrary() {
    WinAPI_EnsureLoaded();
    if (s_initialized) return 0;
    LockLibrary();
    int result = InitializeLibraryUnlocked();
    UnlockLibrary();
    return result;
}

int TerminateLibrary() {
    WinAPI_EnsureLoaded();
    if (!s_initialized) return 0;
    LockLibrary();
    int result = TerminateLibraryUnlocked();
    UnlockLibrary();
    System_ReleaseLibraryLockObjects();
    return result;
}

int PumpWindowMessages() {
    WinAPI_EnsureLoaded();
    LockLibrary();
    int result = PumpWindowMessagesUnlocked();
    UnlockLibrary();
    return result;
}

// ---- System information ----

namespace {

struct VersionWord {
    const char16_t* Word;
    int Code;
};

}  // namespace

int LogSystemInformation() {
    WinAPI_EnsureLoaded();
    Log_AddTextUtf16(u"システムの情報を出力します\n");
    Log_IncIndent();
    Log_AddFormatUtf16(u"VUrerez Ver%s\n", u"3.24c");

    Win32::SYSTEM_INFO info{};
    if (WINAPI_HAS(GetSystemInfo)) WINAPI_FN(GetSystemInfo)(&info);
    WindowData.ProcessorCount = info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
    Log_AddFormatUtf16(u"論理プロセッサの数 : %d", WindowData.ProcessorCount);

    // The platform version query is not among the stand-ins: the system counts as a current one (the
    // window and input code compare the code against the newest behaviour) and the version word stays empty.
    if (WindowData.OsVersionCode == 0) WindowData.OsVersionCode = 268;
    char16_t text[256] = u"Windows";
    for (int i = 0; i < 256; ++i) WindowData.OsText[i] = text[i];
    Log_AddTextUtf16(u"ＯＳ  ");
    Log_AddFormatUtf16(u"%s", WindowData.OsText);

    // The multimedia timer at its finest period.
    WINAPI_FN(timeBeginPeriod)(1);
    Log_DecIndent();
    return 0;
}

// ---- Start-up and shutdown ----

int CheckFullScreenDisplayMode() {
    WinAPI_EnsureLoaded();
    if (IsWindowedLike()) return 0;
    bool accept32 = false;
    for (bool retried = false;; retried = true) {
        int width = 0, height = 0;
        const int depth = GetScreenColorDepth();
        GetMainScreenSize(&width, &height);
        Log_AddFormatUtf16(u"設定されている画面設定 %dx%d %dbit color", width, height, depth);
        CollectDisplayInformation();
        const GraphicsSystemState& g = GraphicsSys;
        const int display = g.DisplayChosenFlag ? g.DisplayIndex : g.PrimaryDisplayIndex;
        const int count = CountDisplayModes(display);
        for (int i = 0; i < count; ++i) {
            const DisplayModeRecord m = GetEnumeratedDisplayMode(i, display);
            if (m.Width == width && m.Height == height && (m.ColorDepth == depth || (accept32 && m.ColorDepth == 32)))
                return 0;
        }
        Log_AddTextUtf16(u"対応している画面モードなし\n");
        // One more try, for the default mode only: the software renderer draws a 16-bit screen onto a 32-bit
        // display mode as well; otherwise the screen itself becomes 32-bit.
        if (retried || width != 640 || height != 480 || depth != 16) return -1;
        if (g.SoftwareRequest)
            accept32 = true;
        else
            ChangeScreenMode(640, 480, 32, g.RefreshRate);
    }
}

namespace {

// The failure path of start-up once parts of the library were started: the shutdown body ends them.
int FailStartUpAfterStartedParts() {
    s_initialized = 1;
    TerminateLibraryUnlocked();
    Log_DecIndent();
    Log_AddTextUtf16(u"VUrerezの初期化処理失敗\n");
    s_startupInProgress = 0;
    return -1;
}

}  // namespace

int InitializeLibraryUnlocked() {
    WinAPI_EnsureLoaded();
    if (s_initialized) return 0;
    Log_AddTextUtf16(u"VUrerezの初期化処理開始\n");
    Log_IncIndent();
    s_startupInProgress = 1;
    WindowData.QuitFlag = 0;
    System_ClearEndRequest();

    // The waits pump through the window, and a fatal error ends the library before the process ends.
    System_SetMessagePumpFunction(PumpWindowMessagesUnlocked);
    System_SetFatalShutdownFunction(FatalShutdown);
    ASyncLoad_SetMessagePump(PumpWindowMessagesUnlocked);

    InitSineTable();
    BaseImage_Initialize();  // a second start finds the tables already built
    Char_InitDefaultCharCodeFormat();
    Archive_Initialize();
    File_InstallStreamFunctions(nullptr);

    s_startDirectory[0] = 0;
    File_GetCurrentDirectory(s_startDirectory, sizeof s_startDirectory);

    Log_OpenFile();

    CheckFullScreenDisplayMode();

    // Colour depth: a 24-bit desktop in a window cannot be drawn on, nor can a 24-bit screen.
    int depth = 32;
    if (WINAPI_HAS(GetDC) && WINAPI_HAS(GetDeviceCaps)) {
        Win32::HDC dc = WINAPI_FN(GetDC)(nullptr);
        depth = WINAPI_FN(GetDeviceCaps)(dc, Win32::BITSPIXEL);
        if (WINAPI_HAS(ReleaseDC)) WINAPI_FN(ReleaseDC)(nullptr, dc);
    }
    if ((depth == 24 && IsWindowedLike()) || GetScreenColorDepth() == 24) {
        Log_AddTextUtf16WithErrorCode(LibraryError_ColorDepth24, u"VUrerezは２４ビットカラーモードに対応していません\n");
        Log_DecIndent();
        Log_AddTextUtf16WithErrorCode(LibraryError_ColorDepth24, u"VUrerezの初期化処理失敗\n");
        s_startupInProgress = 0;
        return -1;
    }

    System_InitializePerformanceCounter();

    LogSystemInformation();

    InitializeCom();
    // The software renderer makes no device: its window need not carry GL, nor load the GL driver to get it.
    Win32::Gl::SetWindowsWantGl(GraphicsSys.SoftwareRequest == 0);
    PrepareHardwareRendering();
    if (InitializeMainWindow() == -1) {
        TerminateLibraryUnlocked();
        // Nothing is initialised yet, so the shutdown body did nothing: undo the window's part here.
        AbandonMainWindow();
        TerminateCom();
        Log_DecIndent();
        Log_AddTextUtf16(u"VUrerezの初期化処理失敗\n");
        s_startupInProgress = 0;
        return -1;
    }

    if (Input_Initialize() == -1) return FailStartUpAfterStartedParts();
    StartSoundConversionSystem();
    StartSoundSystem();
    InputString_Initialize();
    InitSoftImageSystem();
    StartMovieSystem();

    if (StartGraphicsSystem() == -1) return FailStartUpAfterStartedParts();

    s_initialized = 1;
    Log_InitializeScreenLog();

    if (MV1_InitializeModelSystem() < 0) return FailStartUpAfterStartedParts();
    // Live2D is optional: without its core library the library runs on without it.
    Live2D_Initialize();

    s_startupInProgress = 0;
    Log_DecIndent();
    Log_AddTextUtf16(u"VUrerezの初期化処理終了\n");
    return 0;
}

namespace {

// Repeats step() until done() holds or the shutdown wait limit passes; logs what was given up.
template <class Done, class Step>
void BoundedShutdownWait(const char16_t* what, Done done, Step step) {
    int start = System_GetTickMilliseconds();
    while (!done()) {
        int elapsed = System_GetTickMilliseconds() - start;
        if (elapsed < 0) elapsed += 0x7FFFFFFF;  // the clock wrapped
        if (elapsed >= ShutdownWaitLimitMilliseconds) {
            Log_AddFormatUtf16(u"終了処理の待機を %d ms で打ち切りました : %s", ShutdownWaitLimitMilliseconds, what);
            return;
        }
        step();
    }
}

}  // namespace

int TerminateLibraryUnlocked() {
    WinAPI_EnsureLoaded();
    if (!s_initialized) return 0;
    ASyncLoad_SetUseFlag(0);
    // Queued loads get a bounded time to finish; what is left is logged and dropped with the loader.
    ASyncLoad_WaitAllDataProcessed(ShutdownWaitLimitMilliseconds);
    Handle_ProcessDeferredDeletes(1);
    WindowData.CloseState = 1;
    Log_TerminateScreenLog();
    // Live2D and the models hold graphics resources: they end before the graphics layer does.
    Live2D_Terminate();
    MV1_TerminateModelSystem();
    ShutDownGraphicsSystem();
    TerminateSoftImageSystem();  // deletes every soft image
    EndMovieSystem();
    Network_Terminate();
    StopCurrentMusic();
    Input_Terminate();
    InputString_Terminate();
    ShutdownSoundSystem();
    EndSoundConversionSystem();
    TerminateMainWindow();
    Win32::Gl::SetWindowsWantGl(true);  // windows made outside the library are as they were before its start
    TerminateCom();
    s_initialized = 0;

    BoundedShutdownWait(
        u"ウインドウの破棄",
        [] { return WindowData.QuitFlag || WindowData.WindowDestroyed || WindowData.MainWindow == nullptr; },
        [] {
            if (PumpWindowMessagesUnlocked() != 0) WindowData.QuitFlag = 1;
        });

    if (WINAPI_HAS(UnregisterClassW)) WINAPI_FN(UnregisterClassW)(WindowData.ClassName, WindowData.Instance);

    if (WindowData.MainWindow != nullptr && WINAPI_HAS(FindWindowW)) {
        BoundedShutdownWait(
            u"ウインドウの破棄",
            [] { return WINAPI_FN(FindWindowW)(WindowData.ClassName, nullptr) != WindowData.MainWindow; },
            [] {
                WINAPI_FN(DestroyWindow)(WindowData.MainWindow);
                WINAPI_FN(Sleep)(100);
            });
        // The class could not go while its window still existed; without this a later start-up could not
        // register it again.
        if (WINAPI_HAS(UnregisterClassW)) WINAPI_FN(UnregisterClassW)(WindowData.ClassName, WindowData.Instance);
    }

    // The window's end posted a quit message that nobody took; left there it would end the next start-up's
    // first pump at once.
    Win32::MSG quit;
    while (WINAPI_FN(PeekMessageW)(&quit, nullptr, Win32::WM_QUIT, Win32::WM_QUIT, Win32::PM_REMOVE)) {
    }

    if (s_startDirectory[0]) File_SetCurrentDirectory(s_startDirectory);
    BaseImage_Terminate();
    Archive_Terminate();
    WindowData.MainWindow = nullptr;
    Memory_DumpAllocations();
    Log_CloseFile();
    Memory_Terminate();
    // A thread the end of a fatal error left running still calls through the table: it stays for it.
    if (WinAPI_WaitForThreadsToEnd(ShutdownWaitLimitMilliseconds) == 0) WinAPI_FreeFunctions();
    return 0;
}

// ---- The pump ----

int PumpWindowMessagesUnlocked() {
    WinAPI_EnsureLoaded();
    if (s_keyInputGuard) return 0;
    s_pumpRunning = 1;
    MainWindowState& w = WindowData;
    if (w.MainWindow == nullptr) {
        s_pumpRunning = 0;
        return w.QuitFlag ? -1 : 0;
    }

    int passes = 0;
    int previousFoundNone = 0;
    int self = static_cast<int>(WINAPI_FN(GetCurrentThreadId)());
    for (;;) {
        bool waiting = (!w.ActiveFlag || w.MinimizedFlag) && !w.RunWhileInactive;
        if (w.CloseMessagePosted || w.Activation.Count > 0 || w.RunWhileInactive || (w.ActiveFlag && !w.MinimizedFlag)) {
            if (previousFoundNone || w.QuitFlag) break;
            waiting = false;
        }
        if (waiting) {
            WINAPI_FN(Sleep)(1);
            if (w.RepaintPendingFlag) {
                int now = System_GetTickMilliseconds();
                if (now - w.RepaintTime > 64) {
                    w.RepaintTime = now;
                    w.RepaintPendingFlag = 0;
                    PresentScreen();
                }
            }
        }

        int found = 0;
        bool endLoop = false;
        for (;;) {
            Win32::MSG msg;
            bool got = false;
            if (WINAPI_FN(PeekMessageW)(&msg, nullptr, 0, 0, Win32::PM_NOREMOVE))
                got = WINAPI_FN(PeekMessageW)(&msg, nullptr, 0, 0, Win32::PM_REMOVE) != 0;
            if (!got) got = WINAPI_FN(PeekMessageW)(&msg, Win32::HWND_THREAD_MESSAGES, 0, 0, Win32::PM_REMOVE) != 0;
            if (!got) got = WINAPI_FN(PeekMessageW)(&msg, w.MainWindow, 0, 0, Win32::PM_REMOVE) != 0;
            if (!got) break;
            found = 1;
            if (w.DialogWindow && WINAPI_HAS(IsDialogMessageW) && WINAPI_FN(IsDialogMessageW)(w.DialogWindow, &msg)) continue;
            if (msg.message == Win32::WM_ACTIVATEAPP && IsWindowedLike()) w.ActiveFlag = (msg.wParam & 0xFFFF) != 0;
            if (w.QuitFlag) {
                endLoop = true;
                break;
            }
            if (msg.message == Win32::WM_QUIT) {
                w.QuitFlag = 1;
                System_RequestEnd();
            }
            WINAPI_FN(TranslateMessage)(&msg);
            WINAPI_FN(DispatchMessageW)(&msg);
        }
        if (endLoop) break;
        previousFoundNone = found ? 0 : 1;

        if (waiting) {
            Memory_Process();
            Network_ProcessMessages(1);
            SoundHandle_RunPumpPasses();
            RunHandleAndLoaderSteps();
            Graphics_Hardware_CollectIdleResources();
            WINAPI_FN(Sleep)(1);
        }
        if (w.QuitFlag || self != w.MainThreadId) break;
        ++passes;
        if (passes >= 10 && w.CloseState != 0) break;
    }

    if (!w.CloseMessagePosted) {
        while (w.Activation.Count > 0) {
            int word = w.Activation.Words[w.Activation.ReadIndex];
            w.Activation.ReadIndex = (w.Activation.ReadIndex + 1) % ActivationQueueSize;
            --w.Activation.Count;
            ProcessActivationChange(word);
        }
    }

    SoundHandle_RunPumpPasses();
    if (!w.QuitFlag) RunHandleAndLoaderSteps();
    SoundHandle_RunPumpMusic();
    Input_UpdateKeyboardGuarded(0);
    Input_ProcessFrame();
    Network_ProcessMessages(1);
    Memory_Process();
    RestartWasapiAfterDeviceChange();
    s_keyInputGuard = 1;
    KeyInput_ProcessFrame();
    s_keyInputGuard = 0;

    s_pumpRunning = 0;
    return w.QuitFlag ? -1 : 0;
}

}  // namespace RaZod
