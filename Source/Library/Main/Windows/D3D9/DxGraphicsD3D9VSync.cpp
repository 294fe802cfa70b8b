// The vertical-blank DirectDraw object, the measurement of the refresh period, the paced wait of each present
// and the front-screen refresh timer.
#include <cstdlib>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/ddraw/DirectDraw.h"
#include "Platform/Win32/kernel/Kernel32.h"

namespace RaZod {

namespace {

constexpr Win32::UINT_PTR FrontScreenTimerId = 0x7FFF;

Win32::IDirectDraw7* Object() { return static_cast<Win32::IDirectDraw7*>(GraphicsSys.VSyncDirectDraw); }

std::int64_t Now() { return static_cast<std::int64_t>(System_GetPerformanceCount()); }

std::int64_t Milliseconds(int ms) {
    return static_cast<std::int64_t>(System_ConvMillisecondsToPerformanceCount(static_cast<std::uint64_t>(ms)));
}

}  // namespace

int Graphics_CreateVSyncDirectDraw() {
    WinAPI_EnsureLoaded();
    Graphics_ReleaseVSyncDirectDraw();
    GraphicsSys.VSyncPeriod = -1;
    Log_AddTextUtf16(u"DirectDraw オブジェクトの取得を行います....  ");
    void* made = nullptr;
    if (WINAPI_FN(CoCreateInstance)(Win32::CLSID_DirectDraw7, nullptr, Win32::CLSCTX_ALL, Win32::IID_IDirectDraw7,
                                    &made) < 0 ||
        made == nullptr) {
        Log_AddTextUtf16WithErrorCode(0x01020001, u"オブジェクトの取得に失敗しました\n");
        return -1;
    }
    auto* directDraw = static_cast<Win32::IDirectDraw7*>(made);
    Log_AddTextUtf16(u"成功\n");
    Log_AddTextUtf16(u"引き続き初期化処理... ");
    if (directDraw->Initialize(nullptr) < 0) {
        Log_AddTextUtf16WithErrorCode(0x01020002, u"DirectDrawオブジェクトの初期化に失敗しました\n");
        directDraw->Release();
        GraphicsSys.VSyncDirectDraw = nullptr;
        return -1;
    }
    Log_AddTextUtf16(u"初期化に成功しました\n");
    GraphicsSys.VSyncDirectDraw = directDraw;
    directDraw->SetCooperativeLevel(GetMainWindowHandle(), Win32::DDSCL_NORMAL);
    return 0;
}

int Graphics_ReleaseVSyncDirectDraw() {
    if (Win32::IDirectDraw7* directDraw = Object()) directDraw->Release();
    GraphicsSys.VSyncDirectDraw = nullptr;
    return 0;
}

int Graphics_MeasureVSyncPeriod() {
    GraphicsSys.VSyncPeriod = -1;
    if (Win32::IDirectDraw7* directDraw = Object()) {
        WinAPI_EnsureLoaded();
        const std::int64_t tolerance = Milliseconds(1);
        directDraw->WaitForVerticalBlank(Win32::DDWAITVB_BLOCKBEGIN, nullptr);
        std::int64_t previousTime = Now();
        std::int64_t previousInterval = 0;
        std::uint64_t sum = 0;
        int count = 0;
        // Ten intervals in a row, each within 1 ms of the one before, make the period; the first interval never
        // counts (its predecessor is 0), and a run that keeps breaking gives up after 60 passes.
        for (int pass = 0; pass < 60 && count < 10; ++pass) {
            directDraw->WaitForVerticalBlank(Win32::DDWAITVB_BLOCKBEGIN, nullptr);
            const std::int64_t now = Now();
            const std::int64_t interval = now - previousTime;
            if (std::llabs(interval - previousInterval) < tolerance) {
                sum += static_cast<std::uint64_t>(interval);
                ++count;
            } else {
                sum = 0;
                count = 0;
            }
            if (count >= 10) GraphicsSys.VSyncPeriod = static_cast<std::int64_t>(sum / static_cast<std::uint64_t>(count));
            WINAPI_FN(Sleep)(5);
            previousInterval = interval;
            previousTime = now;
        }
    }
    Graphics_WaitVSyncWithDirectDraw();
    return 0;
}

int Graphics_WaitVSyncWithDirectDraw() {
    Win32::IDirectDraw7* directDraw = Object();
    if (directDraw == nullptr) return -1;
    WinAPI_EnsureLoaded();
    const std::int64_t period = GraphicsSys.VSyncPeriod;
    // Sleep through most of the frame and block in the wait only for about its last 3 ms.
    const std::int64_t threshold = period == -1 ? Milliseconds(4) : period - Milliseconds(3);
    if (Now() - GraphicsSys.VSyncLastWaitTime >= threshold) {
        directDraw->WaitForVerticalBlank(Win32::DDWAITVB_BLOCKBEGIN, nullptr);
        GraphicsSys.VSyncLastWaitTime = Now();
        WINAPI_FN(Sleep)(0);
        return 0;
    }
    WINAPI_FN(Sleep)(0);
    // One sleep to the threshold in place of a wake-up every millisecond: it never ends early, and the
    // vertical-blank wait after it ends on the same refresh. The 1-ms steps cover a clock read at another rate.
    const std::int64_t left = threshold - (Now() - GraphicsSys.VSyncLastWaitTime);
    const std::uint64_t tick = System_GetTickMicroseconds();
    if (left > 0 && tick != ~0ull)
        System_SleepUntilMicroseconds(tick + System_ConvPerformanceCountToMicroseconds(static_cast<std::uint64_t>(left)));
    while (Now() - GraphicsSys.VSyncLastWaitTime < threshold) WINAPI_FN(Sleep)(1);
    directDraw->WaitForVerticalBlank(Win32::DDWAITVB_BLOCKBEGIN, nullptr);
    GraphicsSys.VSyncLastWaitTime = Now();
    return 0;
}

int Graphics_D3D9_StartFrontScreenTimer(int flag) {
    WinAPI_EnsureLoaded();
    if (flag != 0) WINAPI_FN(SetTimer)(GetMainWindowHandle(), FrontScreenTimerId, 32, FrontScreenRefreshCallback);
    return 0;
}

int Graphics_StartSoftwareDisplay() {
    // Without the vertical-blank object the software renderer still runs; its flips then do not wait.
    Graphics_CreateVSyncDirectDraw();
    if (!IsWindowedMode() && GraphicsSys.FullScreenResolutionMode != 0 && Graphics_Hardware_ChangeDisplayMode() < 0) {
        Graphics_ReleaseVSyncDirectDraw();
        return -1;
    }
    Graphics_MeasureVSyncPeriod();
    return 0;
}

}  // namespace RaZod
