// The DirectDraw 7 stand-in: a COM class whose vertical-blank waits sleep to the display's next refresh tick.
#include "Platform/Win32/ddraw/DirectDraw.h"

#include <atomic>

#include "Platform/Win32/user/VBlankClock.h"

namespace Win32 {

namespace {

class DirectDraw final : public ComObject<DirectDraw, IDirectDraw7> {
public:
    static bool Answers(REFIID interfaceId) { return IsEqualGUID(interfaceId, IID_IDirectDraw7); }
    HRESULT Initialize(const GUID* driver) override {
        if (driver != nullptr) return E_INVALIDARG;
        // exchange lets only the first call succeed, even when two threads call at once.
        if (m_initialized.exchange(true)) return DDERR_ALREADYINITIALIZED;
        return S_OK;
    }
    HRESULT SetCooperativeLevel(HWND, DWORD) override { return m_initialized ? S_OK : DDERR_NOTINITIALIZED; }
    HRESULT WaitForVerticalBlank(DWORD flags, HANDLE event) override {
        if (!m_initialized) return DDERR_NOTINITIALIZED;
        // Other flags, or an event to signal, are refused rather than ignored.
        if (flags != DDWAITVB_BLOCKBEGIN || event != nullptr) return E_INVALIDARG;
        VBlankClock_WaitForNextTick();
        return S_OK;
    }
    HRESULT GetMonitorFrequency(DWORD* hertz) override {
        if (!m_initialized) return DDERR_NOTINITIALIZED;
        if (hertz == nullptr) return E_INVALIDARG;
        *hertz = static_cast<DWORD>(VBlankClock_RefreshRate());
        return S_OK;
    }

private:
    std::atomic<bool> m_initialized{false};
};

HRESULT CreateDirectDraw(REFIID interfaceId, void** out) {
    auto* made = new DirectDraw;
    // QueryInterface takes the caller's reference. Dropping the creation's reference then leaves
    // the caller's as the only one, or frees the object when the query fails.
    const HRESULT result = made->QueryInterface(interfaceId, out);
    made->Release();
    return result;
}

// Ties CLSID_DirectDraw7 to CreateDirectDraw in the COM class table while this file's statics are
// initialised.
const ComClassRegistration s_directDrawClass{CLSID_DirectDraw7, CreateDirectDraw};

}  // namespace

}  // namespace Win32
