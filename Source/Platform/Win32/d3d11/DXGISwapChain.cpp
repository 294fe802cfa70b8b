// The "dxgi.dll" stand-in's swap chains and outputs: the buffer as a 2D texture of the device, present onto the
// window (or its offscreen framebuffer object), resize, SDL's desktop full screen and the vertical-blank waits.
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "Platform/Win32/d3d11/D3D11Objects.h"
#include "Platform/Win32/d3d11/DXGIInternal.h"
#include "Platform/Win32/gl/GlStateShadow.h"
#include "Platform/Win32/user/SdlVideo.h"
#include "Platform/Win32/user/VBlankClock.h"

namespace Win32 {

namespace Dxgi {

namespace {

DXGITestCounts& Counts() {
    static DXGITestCounts counts{};
    return counts;
}

SDL_Window* SdlWindowOf(HWND window) {
    if (window == nullptr) return nullptr;
    std::lock_guard<std::recursive_mutex> hold(Sdl::RegistryLock());
    return Sdl::IsLiveLocked(window) ? window->Sdl : nullptr;
}

// A software rasteriser shows nothing on a display of its own (Xvfb, offscreen): its swap interval is no
// vertical blank, so waits go by the clock there.
bool DriverHasVBlank() {
    if (Gl::IsOffscreen() || Gl::Current() == nullptr) return false;
    const auto* renderer = reinterpret_cast<const char*>(D3D11::GL().glGetString(GL_RENDERER));
    if (renderer == nullptr) return false;
    for (const char* soft : {"llvmpipe", "softpipe", "swrast"})
        if (std::strstr(renderer, soft) != nullptr) return false;
    return true;
}

class Output final : public ComObject<Output, IDXGIOutput1> {
public:
    static bool Answers(REFIID id) { return IsEqualGUID(id, IID_IDXGIOutput1); }
    explicit Output(const DXGI_OUTPUT_DESC& desc) : m_desc(desc) {}
    HRESULT GetDesc(DXGI_OUTPUT_DESC* desc) override {
        if (desc == nullptr) return E_INVALIDARG;
        *desc = m_desc;
        return S_OK;
    }
    HRESULT WaitForVBlank() override {
        ++Counts().VBlankWaits;
        VBlankClock_WaitForNextTick();
        return S_OK;
    }

private:
    DXGI_OUTPUT_DESC m_desc;
};

class SwapChain final : public ComObject<SwapChain, IDXGISwapChain1> {
public:
    static bool Answers(REFIID) { return false; }
    SwapChain(ID3D11Device* device, const DXGI_SWAP_CHAIN_DESC& desc, ID3D11Texture2D* buffer)
        : m_device(device), m_desc(desc), m_buffer(buffer) {
        m_device->AddRef();
    }
    ~SwapChain() {
        if (m_fullscreen) {
            // Releasing a chain in full-screen state is the caller's error; the window is put back all the same.
            ++Counts().ReleasedWhileFullscreen;
            if (SDL_Window* sdl = SdlWindowOf(m_desc.OutputWindow)) SDL_SetWindowFullscreen(sdl, 0);
        }
        if (m_readFramebuffer != 0 && Gl::Current() != nullptr) Gl::Shadow().DeleteFramebuffer(m_readFramebuffer);
        if (m_buffer != nullptr) m_buffer->Release();
        m_device->Release();
    }

    HRESULT Present(UINT syncInterval, UINT) override {
        if (syncInterval > 4) return DXGI_ERROR_INVALID_CALL;
        if (m_buffer == nullptr) return DXGI_ERROR_INVALID_CALL;
        DXGITestCounts& counts = Counts();
        ++counts.Presents;
        counts.LastSyncInterval = syncInterval;
        HWND window = m_desc.OutputWindow;
        SDL_Window* sdl = SdlWindowOf(window);
        const bool swapWaits = syncInterval > 0 && sdl != nullptr && DriverHasVBlank() &&
                               SDL_GL_SetSwapInterval(1) == 0;
        if (!swapWaits) {
            if (sdl != nullptr && !Gl::IsOffscreen()) SDL_GL_SetSwapInterval(0);
            // Shown on the clock's ticks; the call holds the caller back only when it runs ahead of them, as a
            // present waits only on a full flip queue: a caller pacing itself at the refresh rate is not made to
            // wait a tick each frame on top of its own wait.
            if (syncInterval > 0) VBlankClock_QueuePresent(&m_shownAt, syncInterval);
        }
        if (syncInterval > 0) counts.VBlankWaits += static_cast<int>(syncInterval);
        if (Gl::Current() == nullptr) return S_OK;
        // A minimised or hidden window shows nothing: the picture is not copied out (the pacing above holds).
        if (window != nullptr && !Sdl::WindowShown(window)) return S_OK;
        D3D11::Storage* store = D3D11::StorageOf(m_buffer);
        RECT client{0, 0, store->Width, store->Height};
        if (window != nullptr) GetClientRect(window, &client);
        const int width = std::max<LONG>(1, client.right - client.left);
        const int height = std::max<LONG>(1, client.bottom - client.top);
        const GLuint target = Gl::BeginPresent(sdl, window, width, height);
        if (!Gl::IsOffscreen() && sdl == nullptr) return S_OK;  // nothing to show on
        if (window != nullptr) Sdl::MarkGlPresented(window);
        const Gl::Functions& gl = D3D11::GL();
        Gl::StateShadow& shadow = Gl::Shadow();
        if (m_readFramebuffer == 0) {
            gl.glGenFramebuffers(1, &m_readFramebuffer);
            m_attached = 0;
        }
        shadow.BindFramebuffer(GL_READ_FRAMEBUFFER, m_readFramebuffer);
        if (m_attached != store->Name) {
            gl.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, store->Name, 0);
            m_attached = store->Name;
        }
        shadow.BindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
        // The scissor test would cut the blit; the pipeline's own setting is put back after it.
        GLint scissor = 0;
        gl.glGetIntegerv(GL_SCISSOR_TEST, &scissor);
        if (scissor != 0) gl.glDisable(GL_SCISSOR_TEST);
        // The buffer's rows run top-down, a window framebuffer's bottom-up: the blit turns them over once, and
        // stretches the buffer over the whole client area.
        const bool scaled = width != store->Width || height != store->Height;
        gl.glBlitFramebuffer(0, 0, store->Width, store->Height, 0, height, width, 0, GL_COLOR_BUFFER_BIT,
                             scaled ? GL_LINEAR : GL_NEAREST);
        if (scissor != 0) gl.glEnable(GL_SCISSOR_TEST);
        shadow.BindFramebuffer(GL_FRAMEBUFFER, 0);
        Gl::SwapWindow(sdl);
        return S_OK;
    }
    HRESULT ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format, UINT) override {
        if (count > 16) return DXGI_ERROR_INVALID_CALL;
        // Every reference the caller took on the buffer (views included) must be gone, as DXGI demands.
        if (m_buffer != nullptr) {
            m_buffer->AddRef();
            if (m_buffer->Release() > 1) return DXGI_ERROR_INVALID_CALL;
        }
        DXGI_SWAP_CHAIN_DESC desc = m_desc;
        desc.BufferDesc.Width = width;
        desc.BufferDesc.Height = height;
        if (format != DXGI_FORMAT_UNKNOWN) desc.BufferDesc.Format = format;
        if (count != 0) desc.BufferCount = count;
        ID3D11Texture2D* buffer = nullptr;
        const HRESULT made = MakeBuffer(m_device, &desc, &buffer);
        if (made < 0) return made;
        if (m_buffer != nullptr) m_buffer->Release();
        m_buffer = buffer;
        m_desc = desc;
        ++Counts().Resizes;
        return S_OK;
    }
    HRESULT GetBuffer(UINT index, REFIID interfaceId, void** out) override {
        if (out == nullptr) return E_INVALIDARG;
        *out = nullptr;
        if (index != 0 || m_buffer == nullptr) return DXGI_ERROR_INVALID_CALL;
        return m_buffer->QueryInterface(interfaceId, out);
    }
    HRESULT SetFullscreenState(BOOL fullscreen, IDXGIOutput*) override {
        const bool on = fullscreen != 0;
        if (on == m_fullscreen) return S_OK;
        if (SDL_Window* sdl = SdlWindowOf(m_desc.OutputWindow))
            if (SDL_SetWindowFullscreen(sdl, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0)
                return DXGI_ERROR_UNSUPPORTED;
        m_fullscreen = on;
        m_desc.Windowed = on ? FALSE : TRUE;
        ++Counts().FullscreenChanges;
        return S_OK;
    }
    HRESULT GetFullscreenState(BOOL* fullscreen, IDXGIOutput** target) override {
        if (fullscreen != nullptr) *fullscreen = m_fullscreen ? TRUE : FALSE;
        if (target != nullptr) {
            *target = nullptr;
            if (m_fullscreen) GetContainingOutput(target);
        }
        return S_OK;
    }
    HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) override {
        if (desc == nullptr) return E_INVALIDARG;
        *desc = m_desc;
        return S_OK;
    }
    HRESULT GetContainingOutput(IDXGIOutput** output) override {
        if (output == nullptr) return E_INVALIDARG;
        *output = nullptr;
        RECT window{};
        GetWindowRect(m_desc.OutputWindow, &window);
        const LONG x = (window.left + window.right) / 2, y = (window.top + window.bottom) / 2;
        const std::vector<DXGI_OUTPUT_DESC> outputs = GlAdapterOutputs();
        for (const DXGI_OUTPUT_DESC& o : outputs) {
            const RECT& r = o.DesktopCoordinates;
            if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
                *output = MakeOutput(o);
                return S_OK;
            }
        }
        if (outputs.empty()) return DXGI_ERROR_NOT_FOUND;
        *output = MakeOutput(outputs.front());
        return S_OK;
    }

    // Makes the buffer texture for a description: the window's client size where it gives none; a sample count
    // the device refuses fails.
    static HRESULT MakeBuffer(ID3D11Device* device, DXGI_SWAP_CHAIN_DESC* desc, ID3D11Texture2D** out) {
        if (desc->BufferDesc.Width == 0 || desc->BufferDesc.Height == 0) {
            RECT client{0, 0, 640, 480};
            if (desc->OutputWindow != nullptr) GetClientRect(desc->OutputWindow, &client);
            if (desc->BufferDesc.Width == 0) desc->BufferDesc.Width = static_cast<UINT>(std::max<LONG>(1, client.right));
            if (desc->BufferDesc.Height == 0)
                desc->BufferDesc.Height = static_cast<UINT>(std::max<LONG>(1, client.bottom));
        }
        D3D11_TEXTURE2D_DESC texture{desc->BufferDesc.Width, desc->BufferDesc.Height, 1, 1, desc->BufferDesc.Format,
                                     desc->SampleDesc, D3D11_USAGE_DEFAULT,
                                     D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, 0, 0};
        const HRESULT made = device->CreateTexture2D(&texture, nullptr, out);
        if (made < 0) return made == E_INVALIDARG ? DXGI_ERROR_INVALID_CALL : made;
        return S_OK;
    }

private:
    ID3D11Device* m_device;
    DXGI_SWAP_CHAIN_DESC m_desc;
    ID3D11Texture2D* m_buffer;
    bool m_fullscreen = false;
    GLuint m_readFramebuffer = 0;
    GLuint m_attached = 0;
    std::int64_t m_shownAt = 0;  // the clock tick the last present with a sync interval is shown at
};

}  // namespace

IDXGIOutput* MakeOutput(const DXGI_OUTPUT_DESC& desc) { return new Output(desc); }

void ResetCounts() { Counts() = DXGITestCounts{}; }

HRESULT MakeSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC desc, IDXGISwapChain** out) {
    if (out == nullptr || device == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (desc.BufferCount == 0 || desc.BufferCount > 16) return DXGI_ERROR_INVALID_CALL;
    // Only our device is ever given: its own IUnknown is the ID3D11Device.
    auto* d3d = static_cast<ID3D11Device*>(device);
    ID3D11Texture2D* buffer = nullptr;
    const HRESULT made = SwapChain::MakeBuffer(d3d, &desc, &buffer);
    if (made < 0) return made;
    auto* chain = new SwapChain(d3d, desc, buffer);
    if (!desc.Windowed && chain->SetFullscreenState(TRUE, nullptr) < 0) {
        chain->Release();
        return DXGI_ERROR_UNSUPPORTED;
    }
    *out = chain;
    return S_OK;
}

}  // namespace Dxgi

DXGITestCounts DXGITest_Counts() { return Dxgi::Counts(); }

}  // namespace Win32
