// Test support: the library's software renderer started headless with a 32-bit back screen (640 x 480 unless
// asked otherwise), as the game's headless runs start it, and stopped again.
//
// Main thread only; start once per test (in SetUp) and stop in TearDown. Narrow texts are UTF-8 afterwards.
#pragma once

#include "Library/Main/DxChar.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/DxSystemWin.h"

namespace TestSupport {

// True when the loading manager and the software renderer started.
inline bool StartSoftwareScreen(int width = 640, int height = 480) {
    if (RaZod::ASyncLoad_Initialize(RaZod::System_GetCurrentThreadId()) != 0) return false;
    RaZod::ASyncLoad_SetUseFlag(0);
    RaZod::GraphicsSys = RaZod::GraphicsSystemState{};
    RaZod::GraphicsSys.SoftwareRequest = 1;
    RaZod::GraphicsSys.ColorBitDepth = 32;
    RaZod::StoreScreenSize(width, height);
    if (RaZod::StartGraphicsSystem() != 0) return false;
    RaZod::SetNarrowCharCodeFormat(RaZod::DX_CHARCODEFORMAT_UTF8);
    return true;
}

// The same with a 16-bit back screen of the size the graphics system starts with (640 x 480), as the headless runs
// of the demo game start it.
inline bool StartSixteenBitSoftwareScreen() {
    if (RaZod::ASyncLoad_Initialize(RaZod::System_GetCurrentThreadId()) != 0) return false;
    RaZod::ASyncLoad_SetUseFlag(0);
    RaZod::GraphicsSys = RaZod::GraphicsSystemState{};
    RaZod::GraphicsSys.SoftwareRequest = 1;
    RaZod::GraphicsSys.ColorBitDepth = 16;
    if (RaZod::StartGraphicsSystem() != 0) return false;
    RaZod::SetNarrowCharCodeFormat(RaZod::DX_CHARCODEFORMAT_UTF8);
    return true;
}

inline void StopSoftwareScreen() {
    RaZod::ShutDownGraphicsSystem();
    RaZod::ASyncLoad_Terminate();
}

}  // namespace TestSupport
