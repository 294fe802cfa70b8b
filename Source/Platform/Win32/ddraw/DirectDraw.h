// The "ddraw.dll" stand-in: the DirectDraw 7 class of the COM class table, serving only vertical-blank waits and
// the refresh rate.
//
// CoCreateInstance (CLSID_DirectDraw7, IID_IDirectDraw7) gives a new object with one reference; Initialize (null
// driver: the primary display) must come first. Its waits sleep to the display's next refresh tick (SDL's refresh
// rate of the first display, 60 Hz when SDL reports 0 or video is not running), counted on the monotonic clock.
// Any thread may use an object; Release it when done.
#pragma once

#include "Platform/Win32/WinTypes.h"
#include "Platform/Win32/shell/Com.h"

namespace Win32 {

constexpr DWORD DDWAITVB_BLOCKBEGIN = 1;
constexpr DWORD DDSCL_NORMAL = 0x8;
constexpr HRESULT DDERR_ALREADYINITIALIZED = static_cast<HRESULT>(0x88760005u);
constexpr HRESULT DDERR_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);

constexpr CLSID CLSID_DirectDraw7 = {0x3C305196, 0x50DB, 0x11D3, {0x9C, 0xFE, 0x00, 0xC0, 0x4F, 0xD9, 0x30, 0xC5}};
constexpr IID IID_IDirectDraw7 = {0x15E65EC0, 0x3B9C, 0x11D2, {0xB9, 0x2F, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B}};

class IDirectDraw7 : public IUnknown {
public:
    // driver: null for the primary display (the only one served). A second call fails.
    virtual HRESULT Initialize(const GUID* driver) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
    // Blocks until the next refresh tick begins. Only DDWAITVB_BLOCKBEGIN is served; the event must be null.
    virtual HRESULT WaitForVerticalBlank(DWORD flags, HANDLE event) = 0;
    virtual HRESULT GetMonitorFrequency(DWORD* hertz) = 0;
};

}  // namespace Win32
