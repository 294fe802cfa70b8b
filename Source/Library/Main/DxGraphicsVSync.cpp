// The software renderer's vertical-blank object: made from the "ddraw.dll" module, its refresh period measured
// once, and the waits of the flip.
#include "Library/Main/DxGraphics.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/ddraw/DirectDraw.h"
#include "Platform/Win32/kernel/Modules.h"

namespace RaZod {

namespace {

Win32::HMODULE s_ddrawModule;

Win32::IDirectDraw7* Object() { return static_cast<Win32::IDirectDraw7*>(GraphicsSys.VSyncDirectDraw); }

}  // namespace

int Graphics_CreateVSyncDirectDraw() {
    if (GraphicsSys.VSyncDirectDraw != nullptr) return 0;
    s_ddrawModule = Win32::LoadLibraryA("ddraw.dll");
    if (s_ddrawModule == nullptr) return -1;
    using CreateFunction = Win32::HRESULT (*)(const Win32::GUID*, void**, const Win32::GUID&, void*);
    auto create = reinterpret_cast<CreateFunction>(Win32::GetProcAddress(s_ddrawModule, "DirectDrawCreateEx"));
    void* object = nullptr;
    if (create == nullptr || create(nullptr, &object, Win32::IID_IDirectDraw7, nullptr) != Win32::S_OK ||
        object == nullptr) {
        Win32::FreeLibrary(s_ddrawModule);
        s_ddrawModule = nullptr;
        return -1;
    }
    GraphicsSys.VSyncDirectDraw = object;
    return 0;
}

int Graphics_ReleaseVSyncDirectDraw() {
    if (Win32::IDirectDraw7* dd = Object()) dd->Release();
    GraphicsSys.VSyncDirectDraw = nullptr;
    if (s_ddrawModule != nullptr) Win32::FreeLibrary(s_ddrawModule);
    s_ddrawModule = nullptr;
    return 0;
}

int Graphics_MeasureVSyncPeriod() {
    Win32::IDirectDraw7* dd = Object();
    if (dd == nullptr) return -1;
    // One wait to start on a tick, then two whole periods timed.
    dd->WaitForVerticalBlank(Win32::DDWAITVB_BLOCKBEGIN, nullptr);
    const std::uint64_t start = System_GetPerformanceCount();
    dd->WaitForVerticalBlank(Win32::DDWAITVB_BLOCKBEGIN, nullptr);
    dd->WaitForVerticalBlank(Win32::DDWAITVB_BLOCKBEGIN, nullptr);
    const std::uint64_t elapsed = System_GetPerformanceCount() - start;
    GraphicsSys.VSyncPeriodMicroseconds = static_cast<int>(System_ConvPerformanceCountToMicroseconds(elapsed) / 2);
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

int Graphics_WaitVSyncWithDirectDraw() {
    Win32::IDirectDraw7* dd = Object();
    if (dd == nullptr) return -1;
    return dd->WaitForVerticalBlank(Win32::DDWAITVB_BLOCKBEGIN, nullptr) == Win32::S_OK ? 0 : -1;
}

}  // namespace RaZod
