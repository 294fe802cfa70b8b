// The "ddraw.dll" stand-in: a DirectDraw 7 object that serves only vertical-blank waits and the refresh rate.
//
// Nothing needs to be called first. DirectDrawCreateEx gives a new object with one reference; its waits sleep
// to the display's next refresh tick (SDL's refresh rate of the first display, 60 Hz when it is unknown or
// video is not running), counted on the monotonic clock. Any thread may use an object; Release it when done.
#pragma once

#include "Platform/Win32/WinTypes.h"

namespace Win32 {

constexpr DWORD DDWAITVB_BLOCKBEGIN = 1;
constexpr HRESULT DDERR_UNSUPPORTED = E_NOTIMPL;

extern const GUID IID_IDirectDraw7;

class IDirectDraw7 {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    // Blocks until the next refresh tick begins. Only DDWAITVB_BLOCKBEGIN is served; the event must be null.
    virtual HRESULT WaitForVerticalBlank(DWORD flags, HANDLE event) = 0;
    virtual HRESULT GetMonitorFrequency(DWORD* hertz) = 0;

protected:
    virtual ~IDirectDraw7() = default;
};

// driver: null for the primary display; interfaceId must be IID_IDirectDraw7; outer must be null.
HRESULT DirectDrawCreateEx(const GUID* driver, void** out, const GUID& interfaceId, void* outer);

}  // namespace Win32
