// The DirectDraw 7 stand-in: vertical-blank waits that sleep to the display's next refresh tick.
#include "Platform/Win32/ddraw/DirectDraw.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "Platform/Win32/kernel/Modules.h"
#include "Platform/Win32/user/SdlVideo.h"

namespace Win32 {

// Our own identifier for the interface.
const GUID IID_IDirectDraw7 = {0x44445237, 0x0007, 0x0001, {'d', 'd', 'r', 'a', 'w', '7', 0, 0}};

namespace {

int RefreshRate() {
    if (Sdl::VideoStarted()) {
        SDL_DisplayMode mode;
        if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0) return mode.refresh_rate;
    }
    return 60;
}

class DirectDraw final : public IDirectDraw7 {
public:
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    HRESULT WaitForVerticalBlank(DWORD flags, HANDLE event) override {
        if (flags != DDWAITVB_BLOCKBEGIN || event != nullptr) return E_INVALIDARG;
        using Clock = std::chrono::steady_clock;
        const auto period = std::chrono::nanoseconds(1000000000LL / RefreshRate());
        const auto now = Clock::now().time_since_epoch();
        const auto next = (now / period + 1) * period;
        std::this_thread::sleep_until(Clock::time_point(std::chrono::duration_cast<Clock::duration>(next)));
        return S_OK;
    }
    HRESULT GetMonitorFrequency(DWORD* hertz) override {
        if (hertz == nullptr) return E_INVALIDARG;
        *hertz = static_cast<DWORD>(RefreshRate());
        return S_OK;
    }

private:
    std::atomic<ULONG> m_refs{1};
};

}  // namespace

HRESULT DirectDrawCreateEx(const GUID* driver, void** out, const GUID& interfaceId, void* outer) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (driver != nullptr || outer != nullptr) return DDERR_UNSUPPORTED;
    if (std::memcmp(&interfaceId, &IID_IDirectDraw7, sizeof(GUID)) != 0) return E_NOINTERFACE;
    *out = static_cast<IDirectDraw7*>(new DirectDraw);
    return S_OK;
}

static ModuleExports s_ddraw{"ddraw.dll", {WIN32_EXPORT(DirectDrawCreateEx)}};

}  // namespace Win32
