// The Direct3D 11 back end's output windows: the slot table, swap-chain creation on both factory paths, the
// back-buffer views, resize, re-creation, removal, the full-screen state and the multisample correction.
#include <cstring>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Output.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11State.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Library/Main/Windows/DxWindow.h"

namespace RaZod {

using namespace Win32;

// Keeps one slot per output window in D3D11OutputWindows, each holding its swap chain, containing
// output, and the back buffer with its shader-resource and render-target views. AddOutputWindow
// reuses the slot of a known window, or fills a free one by creating the swap chain and then the
// back-buffer objects; a slot counts as in use only when both steps succeed. Resize, re-creation
// and removal first unbind the back buffer from any render-target slot of the state cache, since
// the buffer is released, and resize and re-creation bind the new buffer to the same slot
// afterwards. FullScreenState is one flag for the whole table, set by swap-chain creation, removal
// and SetFullscreenState.
D3D11OutputWindowTable D3D11OutputWindows;

namespace {

// Out-of-range indices give null, which every caller here turns into -1.
D3D11OutputWindow* SlotOf(int slot) {
    if (slot < 0 || slot >= D3D11_MAX_OUTPUT_WINDOWS) return nullptr;
    return &D3D11OutputWindows.Windows[slot];
}

template <class T>
void Drop(T*& object) {
    if (object != nullptr) Graphics_D3D_ReleaseObject(object);
    object = nullptr;
}

// Releases the views, the back buffer, the outputs and the swap chain of a slot.
void ReleaseSlotObjects(D3D11OutputWindow& w, int slot) {
    // Back-buffer objects go first, then both outputs, and last the swap chain they came from.
    Graphics_D3D11_ReleaseOutputBuffers(slot);
    Drop(w.Output1);
    Drop(w.Output);
    Drop(w.SwapChain);
}

// The render-target slot (0-7) of the state cache that holds the window's back buffer, or -1.
int BoundTargetIndex(const D3D11OutputWindow& w) {
    // Returns the first matching slot only; a window without a back buffer is never bound.
    if (w.BackBuffer == nullptr) return -1;
    for (int i = 0; i < D3D11_RENDER_TARGET_SLOTS; ++i)
        if (D3D11RenderStateCache.RenderTargetTextures[i] == w.BackBuffer) return i;
    return -1;
}

void Unbind(int index) {
    if (index >= 0) Graphics_D3D11_ApplyRenderTarget(nullptr, nullptr, index);
}

void Rebind(const D3D11OutputWindow& w, int index) {
    if (index >= 0) Graphics_D3D11_ApplyRenderTarget(w.BackBuffer, w.BackBufferRTV, index);
}

// The sample count and quality of new swap chains: one sample below a count of 2 or below level 10_0, else
// corrected by the device and written back to the front end's words.
DXGI_SAMPLE_DESC ChooseSamples() {
    GraphicsSystemState& g = GraphicsSys;
    if (g.MultiSampleType < 2 || D3D11DeviceInfo.FeatureLevel < static_cast<int>(D3D_FEATURE_LEVEL_10_0)) return DXGI_SAMPLE_DESC{1, 0};
    int samples = g.MultiSampleType, quality = g.MultiSampleQuality;
    // The check may change both numbers in place. The result is clamped to at least one sample and
    // a quality of 0 or more, then written back so later chains use the same values.
    D3D11Dev_CheckMultisampleQuality(DXGI_FORMAT_R8G8B8A8_UNORM, &samples, &quality, 0);
    if (samples < 1) samples = 1;
    if (quality < 0) quality = 0;
    g.MultiSampleType = samples;
    g.MultiSampleQuality = quality;
    return DXGI_SAMPLE_DESC{static_cast<UINT>(samples), static_cast<UINT>(quality)};
}

}  // namespace

int Graphics_D3D11_AddOutputWindow(HWND window, int mainTarget) {
    WinAPI_EnsureLoaded();
    D3D11OutputWindowTable& t = D3D11OutputWindows;
    int unused = -1, seen = 0;
    // The scan stops once Count in-use slots have been seen. A window already in the table gets
    // its slot back without a second swap chain, and unused keeps the last free slot passed on the
    // way.
    for (int i = 0; i < D3D11_MAX_OUTPUT_WINDOWS && seen < t.Count; ++i) {
        const D3D11OutputWindow& w = t.Windows[i];
        if (!w.InUse) {
            unused = i;
            continue;
        }
        ++seen;
        if (w.Window == window) return i;
    }
    // Windows that were destroyed since they were added give their slots back now.
    for (int i = 0; i < D3D11_MAX_OUTPUT_WINDOWS; ++i)
        if (t.Windows[i].InUse && !WINAPI_FN(IsWindow)(t.Windows[i].Window)) Graphics_D3D11_RemoveOutputWindow(nullptr, i);
    // The table counts as full only after the pruning above has freed what it could.
    if (t.Count >= D3D11_MAX_OUTPUT_WINDOWS) return -1;
    // The free-slot search restarts from the beginning when the first scan passed none or its slot
    // is now taken.
    if (unused < 0 || t.Windows[unused].InUse)
        for (int i = 0; i < D3D11_MAX_OUTPUT_WINDOWS; ++i)
            if (!t.Windows[i].InUse) {
                unused = i;
                break;
            }
    if (unused < 0) return -1;
    D3D11OutputWindow& w = t.Windows[unused];
    // The slot is cleared before use, so no field of a former window survives.
    w = D3D11OutputWindow{};
    w.Window = window;
    w.MainTarget = mainTarget;
    // On failure, every object made so far is released and the slot is cleared again without being
    // counted.
    if (Graphics_D3D11_CreateSwapChain(unused) < 0 || Graphics_D3D11_SetupOutputBuffers(unused) < 0) {
        ReleaseSlotObjects(w, unused);
        w = D3D11OutputWindow{};
        return -1;
    }
    w.InUse = 1;
    ++t.Count;
    return unused;
}

int Graphics_D3D11_CreateSwapChain(int slot) {
    D3D11OutputWindow* found = SlotOf(slot);
    if (found == nullptr || D3D11DeviceInfo.Device == nullptr) return -1;
    D3D11OutputWindow& w = *found;
    GraphicsSystemState& g = GraphicsSys;
    WinAPI_EnsureLoaded();
    int width = 0, height = 0;
    // Reset here so a re-created chain starts windowed unless the mode check below picks full
    // screen.
    w.FullScreen = 0;
    // The main window takes its size from the chosen full-screen mode or from the screen size. Any
    // other window uses its client area, with its frame rectangle used only for the log.
    if (w.MainTarget) {
        if (IsWindowedMode() != 1 && GetEffectiveFullScreenResolutionMode() != 0) {
            ChooseFullScreenDisplayMode();
            width = g.FullScreenModeWidth;
            height = g.FullScreenModeHeight;
            w.FullScreen = 1;
            D3D11OutputWindows.FullScreenState = 1;
            Log_AddFormatUtf16(u"[フルスクリーンモード %dx%d]", width, height);
        } else {
            width = g.ScreenWidth;
            height = g.ScreenHeight;
            D3D11OutputWindows.FullScreenState = 0;
            const RECT& r = WindowData.WindowRect;
            Log_AddFormatUtf16(u"[ウインドウモード %dx%d ( %d, %d )-( %d, %d )]", width, height, r.left, r.top, r.right,
                               r.bottom);
        }
    } else {
        RECT client{}, frame{};
        WINAPI_FN(GetClientRect)(w.Window, &client);
        WINAPI_FN(GetWindowRect)(w.Window, &frame);
        width = client.right - client.left;
        height = client.bottom - client.top;
        // A non-main window's chain also sets the table-wide FullScreenState to 0.
        D3D11OutputWindows.FullScreenState = 0;
        Log_AddFormatUtf16(u"[ウインドウモード %dx%d ( %d, %d )-( %d, %d ) Not Main Target]", width, height, frame.left,
                           frame.top, frame.right, frame.bottom);
    }
    const DXGI_SAMPLE_DESC samples = ChooseSamples();
    // A refresh rate of 0 becomes 60 Hz, expressed as 60 over a denominator of 1.
    const UINT refresh = g.RefreshRate != 0 ? static_cast<UINT>(g.RefreshRate) : 60u;
    const UINT usage = DXGI_USAGE_SHADER_INPUT | DXGI_USAGE_RENDER_TARGET_OUTPUT;
    HRESULT result = 0;
    const char16_t* resultText = nullptr;
    // With a DXGI 1.2 factory, the chain is made for the window through the newer descriptions;
    // the last field of the full-screen description is the Windowed flag, TRUE unless this is a
    // full-screen main window. Both paths ask for two R8G8B8A8 buffers, discard swapping and mode
    // switching.
    if (D3D11DeviceInfo.Factory2 != nullptr) {
        Log_AddTextUtf16(u"IDXGISwapChain2 を作成します.... ");
        const DXGI_SWAP_CHAIN_DESC1 desc{static_cast<UINT>(width), static_cast<UINT>(height),
                                         DXGI_FORMAT_R8G8B8A8_UNORM, FALSE, samples, usage, 2, 0,
                                         DXGI_SWAP_EFFECT_DISCARD, 0, DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH};
        const DXGI_SWAP_CHAIN_FULLSCREEN_DESC fullscreen{{refresh, 1}, 0, 0, w.FullScreen ? FALSE : TRUE};
        IDXGISwapChain1* chain = nullptr;
        result = DXGIFactory2_CreateSwapChainForHwnd(D3D11DeviceInfo.Device, w.Window, &desc, &fullscreen, nullptr,
                                                     &chain);
        w.SwapChain = result >= 0 ? chain : nullptr;
        resultText = u"IDXGIFactory2->CreateSwapChainForHwnd の戻り値：0x%08x";
    } else {
        Log_AddTextUtf16(u"IDXGISwapChain を作成します.... ");
        DXGI_SWAP_CHAIN_DESC desc{};
        desc.BufferDesc = DXGI_MODE_DESC{static_cast<UINT>(width), static_cast<UINT>(height), {refresh, 1},
                                         DXGI_FORMAT_R8G8B8A8_UNORM, 0, 0};
        desc.SampleDesc = samples;
        desc.BufferUsage = usage;
        desc.BufferCount = 2;
        desc.OutputWindow = w.Window;
        desc.Windowed = w.FullScreen ? FALSE : TRUE;
        desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
        desc.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
        IDXGISwapChain* chain = nullptr;
        result = DXGIFactory_CreateSwapChain(D3D11DeviceInfo.Device, &desc, &chain);
        w.SwapChain = result >= 0 ? chain : nullptr;
        resultText = u"IDXGIFactory->CreateSwapChain の戻り値：0x%08x";
    }
    if (w.SwapChain != nullptr) {
        // DXGI is told not to react to window changes or Alt+Enter for this window, so it does not
        // switch modes on its own.
        DXGIFactory_MakeWindowAssociation(w.Window, DXGI_MWA_NO_WINDOW_CHANGES | DXGI_MWA_NO_ALT_ENTER);
        Log_AddTextUtf16(u"成功\n");
        Log_AddFormatUtf16(resultText, static_cast<unsigned>(result));
        DXGISwapChain_GetDesc(w.SwapChain, &w.SwapChainDesc);
        Log_AddTextUtf16(u"IDXGIOutput を取得します.... ");
        result = DXGISwapChain_GetContainingOutput(w.SwapChain, &w.Output);
        if (result >= 0 && w.Output != nullptr) {
            void* output1 = nullptr;
            // IDXGIOutput1 is optional: if the query fails, Output1 stays null and creation still
            // succeeds.
            if (w.Output->QueryInterface(IID_IDXGIOutput1, &output1) >= 0) w.Output1 = static_cast<IDXGIOutput1*>(output1);
            Log_AddTextUtf16(u"成功\n");
            return 0;
        }
        // A failed output lookup fails the whole creation.
        w.Output = nullptr;
    }
    Log_AddFormatUtf16(u"失敗 エラーコード：0x%08x", static_cast<unsigned>(result));
    // The slot's objects are released, but clearing the slot itself is left to the caller.
    ReleaseSlotObjects(w, slot);
    return -1;
}

int Graphics_D3D11_SetupOutputBuffers(int slot) {
    D3D11OutputWindow* found = SlotOf(slot);
    if (found == nullptr || found->SwapChain == nullptr) return -1;
    D3D11OutputWindow& w = *found;
    // Buffer 0 is the back buffer that rendering draws into.
    if (DXGISwapChain_GetBuffer(w.SwapChain, 0, &w.BackBuffer) < 0 || w.BackBuffer == nullptr) {
        w.BackBuffer = nullptr;
        Log_AddTextUtf16(u"スワップチェインのバッファの ID3D11Texture2D の取得に失敗しました\n");
        return -1;
    }
    D3D11Tex2D_GetDesc(w.BackBuffer, &w.BackBufferDesc);
    // Both views are made with null descriptions, so they cover the whole texture in its own
    // format. A failure returns -1, leaving the earlier objects for the caller to release.
    if (D3D11Dev_CreateShaderResourceView(w.BackBuffer, nullptr, &w.BackBufferSRV) < 0) {
        w.BackBufferSRV = nullptr;
        Log_AddTextUtf16(u"スワップチェインのバッファの ID3D11ShaderResourceView の作成に失敗しました\n");
        return -1;
    }
    if (D3D11Dev_CreateRenderTargetView(w.BackBuffer, nullptr, &w.BackBufferRTV) < 0) {
        w.BackBufferRTV = nullptr;
        Log_AddTextUtf16(u"スワップチェインのバッファの ID3D11RenderTargetView の作成に失敗しました\n");
        return -1;
    }
    return 0;
}

int Graphics_D3D11_ReleaseOutputBuffers(int slot) {
    D3D11OutputWindow* found = SlotOf(slot);
    if (found == nullptr) return -1;
    D3D11OutputWindow& w = *found;
    // Views are released before the texture they were made from, and every pointer ends up null.
    if (w.BackBufferSRV != nullptr) D3D11Obj_ReleaseShaderResourceView(w.BackBufferSRV);
    if (w.BackBufferRTV != nullptr) D3D11Obj_ReleaseRenderTargetView(w.BackBufferRTV);
    if (w.BackBuffer != nullptr) D3D11Obj_ReleaseTexture2D(w.BackBuffer);
    w.BackBufferSRV = nullptr;
    w.BackBufferRTV = nullptr;
    w.BackBuffer = nullptr;
    return 0;
}

int Graphics_D3D11_ResizeOutputBuffers(int slot, int width, int height) {
    D3D11OutputWindow* found = SlotOf(slot);
    if (found == nullptr || width <= 0 || height <= 0 || found->SwapChain == nullptr) return -1;
    D3D11OutputWindow& w = *found;
    // DXGI's ResizeBuffers fails while references to the back buffer are alive, so the buffer is
    // unbound and released, along with its views, first.
    const int bound = BoundTargetIndex(w);
    Unbind(bound);
    Graphics_D3D11_ReleaseOutputBuffers(slot);
    // Keeps two R8G8B8A8 buffers at the new size. If this or the view setup fails, -1 is returned
    // and the slot stays unbound.
    if (DXGISwapChain_ResizeBuffers(w.SwapChain, 2, static_cast<UINT>(width), static_cast<UINT>(height),
                                    DXGI_FORMAT_R8G8B8A8_UNORM, 0) < 0) {
        Log_AddTextUtf16(u"バックバッファのサイズ変更に失敗しました\n");
        return -1;
    }
    if (Graphics_D3D11_SetupOutputBuffers(slot) < 0) return -1;
    // The description is read again so it reports the new size.
    DXGISwapChain_GetDesc(w.SwapChain, &w.SwapChainDesc);
    Rebind(w, bound);
    return 0;
}

int Graphics_D3D11_RecreateOutputWindow(int slot) {
    D3D11OutputWindow* found = SlotOf(slot);
    if (found == nullptr) return -1;
    D3D11OutputWindow& w = *found;
    // Unbound first because the whole slot, back buffer included, is released and rebuilt.
    const int bound = BoundTargetIndex(w);
    Unbind(bound);
    // A swap chain is never released in full-screen state.
    if (w.FullScreen && w.SwapChain != nullptr) DXGISwapChain_SetFullscreenState(w.SwapChain, FALSE, nullptr);
    ReleaseSlotObjects(w, slot);
    // CreateSwapChain chooses the size and full-screen state afresh from the current settings.
    if (Graphics_D3D11_CreateSwapChain(slot) < 0) {
        ReleaseSlotObjects(w, slot);
        return -1;
    }
    if (Graphics_D3D11_SetupOutputBuffers(slot) < 0) return -1;
    Rebind(w, bound);
    return 0;
}

int Graphics_D3D11_RemoveOutputWindow(HWND window, int slot) {
    D3D11OutputWindowTable& t = D3D11OutputWindows;
    // A window handle takes precedence over the slot argument; an unknown window gives -1.
    if (window != nullptr) {
        slot = -1;
        for (int i = 0; i < D3D11_MAX_OUTPUT_WINDOWS; ++i)
            if (t.Windows[i].InUse && t.Windows[i].Window == window) {
                slot = i;
                break;
            }
    }
    D3D11OutputWindow* found = SlotOf(slot);
    if (found == nullptr || !found->InUse) return -1;
    D3D11OutputWindow& w = *found;
    Unbind(BoundTargetIndex(w));
    // Full screen is left only for the main window while the table still reports full screen, and
    // the flag is cleared with it.
    if (w.FullScreen && w.SwapChain != nullptr && w.MainTarget && t.FullScreenState) {
        DXGISwapChain_SetFullscreenState(w.SwapChain, FALSE, nullptr);
        t.FullScreenState = 0;
    }
    ReleaseSlotObjects(w, slot);
    // The slot is cleared and uncounted so AddOutputWindow can reuse it.
    w = D3D11OutputWindow{};
    --t.Count;
    return 0;
}

int Graphics_D3D11_SetFullscreenState(int on) {
    D3D11OutputWindowTable& t = D3D11OutputWindows;
    D3D11OutputWindow& w = t.Windows[t.MainIndex];
    const int state = on ? 1 : 0;
    // Nothing happens without a swap chain or when the requested state is already set; any
    // non-zero value of on counts as 1.
    if (w.SwapChain == nullptr || t.FullScreenState == state) return 0;
    // Going full screen targets the output that contains the window; leaving it passes null.
    DXGISwapChain_SetFullscreenState(w.SwapChain, state ? TRUE : FALSE, state ? w.Output : nullptr);
    t.FullScreenState = state;
    return 0;
}

}  // namespace RaZod
