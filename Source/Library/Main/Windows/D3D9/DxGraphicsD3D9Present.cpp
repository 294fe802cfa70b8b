// The Direct3D 9 back end's present: the sub back buffer, its copy into the back buffer (one to one, or scaled
// into the full-screen fit rectangle), the swap chain's present with rectangles and the border paint.
#include <algorithm>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/DxModel.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9State.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Textures.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/gdi/Gdi32Window.h"

namespace RaZod {

using namespace Win32;

// This state is shared by the functions below: the sub back buffer surface, its texture when it
// was made as one, that texture's size, and the border paint countdown.
D3D9PresentState D3D9Present;

namespace {

bool Windowed() { return IsWindowedMode() != 0; }
int ResolutionMode() { return GetEffectiveFullScreenResolutionMode(); }

// Queued vertices and pending model draws go out before a scene ends or a target changes, so they
// land in the target they were drawn for.
void DrawOutBatch() {
    Graphics_D3D9_FlushVertexBatch(0);
    MV1_FlushPendingModelDraw();
}

// The background bytes are read as red, green, blue, alpha and packed as ARGB, so {0x10, 0x20,
// 0x30, 0xFF} gives 0xFF102030.
D3DCOLOR BackgroundArgb() {
    const std::uint8_t* b = GraphicsSys.BackgroundColor;
    return static_cast<D3DCOLOR>(b[3]) << 24 | static_cast<D3DCOLOR>(b[0]) << 16 | static_cast<D3DCOLOR>(b[1]) << 8 |
           b[2];
}

// This returns the smallest power of two not below value, stopping at 1 << 30. For example, 640
// gives 1024, 512 stays 512, and any value up to 1 gives 1.
int PowerOfTwoAtLeast(int value) {
    int p = 1;
    while (p < value && p < (1 << 30)) p <<= 1;
    return p;
}

// What a scaled copy changes and puts back: the render targets, the viewport, sampler 0's filters, Z testing.
struct SavedTargets {
    IDirect3DSurface9* Targets[8];
    D3DVIEWPORT9 Viewport;
    int MagFilter, MinFilter, FilterMode, ZEnable;

    // Save copies the cache's view, not the device's, so it must run before any target or filter
    // is changed.
    void Save() {
        const D3D9RenderStateCache& c = D3D9RenderState;
        std::copy(std::begin(c.RenderTargets), std::end(c.RenderTargets), Targets);
        Viewport = c.Viewport;
        MagFilter = c.Samplers[0].MagFilter;
        MinFilter = c.Samplers[0].MinFilter;
        FilterMode = c.DrawFilterMode;
        ZEnable = c.ZEnable;
    }
    // The back buffer as the only target.
    void TargetBackBuffer() {
        Graphics_D3D9_ApplyRenderTarget(D3D9DeviceInfo.BackBuffer, 0);
        for (int i = 1; i < 8; ++i) Graphics_D3D9_ApplyRenderTarget(nullptr, i);
    }
    // Targets go back first because setting render target 0 in Direct3D 9 resets the viewport. The
    // filter mode is written to the cache only, with no device call.
    void Restore() {
        for (int i = 0; i < 8; ++i) Graphics_D3D9_ApplyRenderTarget(Targets[i], i);
        Graphics_D3D9_ApplySamplerFilter(0, 16, MagFilter);
        Graphics_D3D9_ApplySamplerFilter(0, 17, MinFilter);
        D3D9RenderState.DrawFilterMode = FilterMode;
        Graphics_D3D9_ApplyZEnable(ZEnable);
        D3D9RenderStateCache& c = D3D9RenderState;
        const int refresh = c.RefreshAll;
        // The forced refresh makes the viewport reach the device even when the cache already holds
        // the same one.
        c.RefreshAll = 1;
        Graphics_D3D9_ApplyViewport(&Viewport);
        c.RefreshAll = refresh;
    }
};

bool FitCoversBackBuffer(const RECT& fit) {
    D3DSURFACE_DESC desc{};
    // With no back buffer or no description, the fit counts as covering and nothing is cleared.
    if (D3D9DeviceInfo.BackBuffer == nullptr || D3D9DeviceInfo.BackBuffer->GetDesc(&desc) < 0) return true;
    return fit.left <= 0 && fit.top <= 0 && fit.right >= static_cast<LONG>(desc.Width) &&
           fit.bottom >= static_cast<LONG>(desc.Height);
}

void ClearAroundFit(const RECT& fit) {
    if (FitCoversBackBuffer(fit)) return;
    // The whole target is cleared to the background before the picture goes into the fit
    // rectangle, and then depth testing is turned off; Restore puts it back.
    D3D9Dev_Clear(0, nullptr, D3DCLEAR_TARGET, BackgroundArgb(), 1.0f, 0);
    Graphics_D3D9_ApplyZEnable(0);
}

// Fills the four strips between the client area and the picture with the background colour (the stock black
// brush when none was chosen or the brush cannot be made).
void PaintBorder(HWND window, const RECT& dest) {
    RECT client{};
    WINAPI_FN(GetClientRect)(window, &client);
    // A picture that fills the client area exactly leaves no border to paint.
    if (client.left == dest.left && client.top == dest.top && client.right == dest.right && client.bottom == dest.bottom)
        return;
    HDC dc = WINAPI_FN(GetDC)(window);
    if (dc == nullptr) return;
    HGDIOBJ made = nullptr;
    // COLORREF puts red in the low byte, the reverse of the ARGB order used for the device clear.
    if (GraphicsSys.BackgroundColorSet && WINAPI_HAS(CreateSolidBrush)) {
        const std::uint8_t* b = GraphicsSys.BackgroundColor;
        made = WINAPI_FN(CreateSolidBrush)(static_cast<DWORD>(b[0]) | static_cast<DWORD>(b[1]) << 8 |
                                           static_cast<DWORD>(b[2]) << 16);
    }
    HBRUSH brush = static_cast<HBRUSH>(made != nullptr ? made : WINAPI_FN(GetStockObject)(BLACK_BRUSH));
    // Top, bottom, left and right strips, each where that edge differs.
    const struct {
        bool Differs;
        RECT Strip;
    } strips[4] = {
        {client.top != dest.top, RECT{client.left, client.top, client.right, dest.top}},
        {client.bottom != dest.bottom, RECT{client.left, dest.bottom, client.right, client.bottom}},
        {client.left != dest.left, RECT{client.left, dest.top, dest.left, dest.bottom}},
        {client.right != dest.right, RECT{dest.right, dest.top, client.right, dest.bottom}},
    };
    // Top and bottom strips span the full client width, while left and right strips stay within
    // the picture's height, so each corner is filled once. A client of 0,0,1920,1080 with a
    // picture at 240,0,1680,1080 fills only x 0..240 and 1680..1920.
    for (const auto& s : strips)
        if (s.Differs) WINAPI_FN(FillRect)(dc, &s.Strip, brush);
    // Only the brush made here is deleted; the stock brush belongs to the system.
    if (made != nullptr) WINAPI_FN(DeleteObject)(made);
    WINAPI_FN(ReleaseDC)(window, dc);
}

}  // namespace

// ---- the sub back buffer ----

void Graphics_D3D9_ReleaseSubBackBuffer() {
    // Releasing a second time finds null pointers and only zeroes the sizes again.
    D3D9PresentState& p = D3D9Present;
    if (p.SubBackBuffer != nullptr) p.SubBackBuffer->Release();
    if (p.SubBackBufferTexture != nullptr) p.SubBackBufferTexture->Release();
    p.SubBackBuffer = nullptr;
    p.SubBackBufferTexture = nullptr;
    p.SubTextureWidth = p.SubTextureHeight = 0;
}

int Graphics_D3D9_EnsureSubBackBuffer() {
    D3D9PresentState& p = D3D9Present;
    const D3D9DeviceState& d = D3D9DeviceInfo;
    // An existing sub back buffer is kept as it is.
    if (p.SubBackBuffer != nullptr) return 0;
    if (d.Device == nullptr) return -1;
    // Pending draws finish into the current target and the scene ends before new targets are
    // created.
    DrawOutBatch();
    Graphics_D3D9_EndScene();
    const GraphicsSystemState& g = GraphicsSys;
    const int sw = std::max(1, g.ScreenWidth), sh = std::max(1, g.ScreenHeight);
    // A texture is tried only without multisampling. With PowerOfTwoRequired, a 640x480 screen
    // gets a 1024x512 texture.
    if (g.MultiSampleType == 0 && g.MultiSampleQuality == 0) {
        const bool pow2 = g.PowerOfTwoRequired != 0;
        const int w = pow2 ? PowerOfTwoAtLeast(sw) : sw, h = pow2 ? PowerOfTwoAtLeast(sh) : sh;
        IDirect3DTexture9* texture = nullptr;
        if (D3D9Dev_CreateTexture_OnMainThread(static_cast<UINT>(w), static_cast<UINT>(h), 1, D3DUSAGE_RENDERTARGET,
                                               d.BackBufferFormat, D3DPOOL_DEFAULT, &texture, nullptr, 0) < 0 ||
            texture == nullptr) {
            // A failed texture is logged and falls through to the plain render target below, since
            // SubBackBuffer is still null.
            Log_AddFormatUtf16(u"サブバックバッファ用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                               static_cast<int>(d.BackBufferFormat), w, h);
        } else {
            p.SubBackBufferTexture = texture;
            p.SubTextureWidth = w;
            p.SubTextureHeight = h;
            // If the texture's surface cannot be fetched, everything is released and the call ends
            // with -1, with no render target fallback.
            if (D3D9Tex_GetSurfaceLevel(texture, 0, &p.SubBackBuffer) < 0 || p.SubBackBuffer == nullptr) {
                Log_AddTextUtf16(u"サブバックバッファ用テクスチャのサーフェスアドレスの取得に失敗しました\n");
                Graphics_D3D9_ReleaseSubBackBuffer();
                return -1;
            }
        }
    }
    if (p.SubBackBuffer == nullptr) {
        // The plain render target takes the screen size and the multisample settings, and it is
        // not lockable.
        if (D3D9Dev_CreateRenderTarget(static_cast<UINT>(sw), static_cast<UINT>(sh), d.BackBufferFormat,
                                       static_cast<D3DMULTISAMPLE_TYPE>(g.MultiSampleType),
                                       static_cast<DWORD>(g.MultiSampleQuality), FALSE, &p.SubBackBuffer, nullptr) < 0 ||
            p.SubBackBuffer == nullptr) {
            p.SubBackBuffer = nullptr;
            Log_AddTextUtf16(u"サブバックバッファの作成に失敗しました\n");
            return -1;
        }
    }
    // What the back buffer shows so far moves into the sub back buffer, which becomes the draw target.
    D3DSURFACE_DESC back{};
    if (d.BackBuffer != nullptr && d.BackBuffer->GetDesc(&back) >= 0) {
        // Only the area shared by the screen and the back buffer is copied, unfiltered, and the
        // back buffer is then filled with colour 0.
        const RECT both{0, 0, std::min<LONG>(sw, static_cast<LONG>(back.Width)),
                        std::min<LONG>(sh, static_cast<LONG>(back.Height))};
        D3D9Dev_StretchRect(d.BackBuffer, &both, p.SubBackBuffer, &both, D3DTEXF_NONE);
        D3D9Dev_ColorFill(d.BackBuffer, nullptr, 0);
    }
    D3D9RenderStateCache& c = D3D9RenderState;
    const int refresh = c.RefreshAll;
    // The forced refresh makes target 0 reach the device even if the cache already names this
    // surface.
    c.RefreshAll = 1;
    Graphics_D3D9_ApplyRenderTarget(p.SubBackBuffer, 0);
    c.RefreshAll = refresh;
    return 0;
}

int Graphics_D3D9_EndFrame() {
    // A full-screen frame with a non-zero resolution mode makes the sub back buffer at frame end.
    // Graphics_D3D9_PresentFrame makes it at present time when windowed and for modes other than
    // 2.
    if (!Windowed() && ResolutionMode() != 0) Graphics_D3D9_EnsureSubBackBuffer();
    return 0;
}

int Graphics_D3D9_PresentFrame() {
    if (Windowed() || ResolutionMode() != 2) Graphics_D3D9_EnsureSubBackBuffer();
    return Graphics_D3D9_PresentFrameCore();
}

// ---- the rectangles ----

void Graphics_D3D9_ComputePresentRects(RECT* source, RECT* dest) {
    const GraphicsSystemState& g = GraphicsSys;
    const MainWindowState& w = WindowData;
    *source = RECT{0, 0, g.ScreenWidth, g.ScreenHeight};
    // Full screen with a non-zero resolution mode presents one to one, because the scaling happens
    // in the sub back buffer copy.
    if (!Windowed() && ResolutionMode() != 0) {
        *dest = *source;
        return;
    }
    double sx = 1.0, sy = 1.0;
    GetWindowMagnification(&sx, &sy);
    int mainW = 0, mainH = 0;
    GetMainScreenSize(&mainW, &mainH);
    // The destination is the main screen size times the window magnification.
    const int width = static_cast<int>(mainW * sx), height = static_cast<int>(mainH * sy);
    const bool fixedSize = !w.ResizableFlag && !w.MagnificationSetFlag;
    if (w.MaximizedFlag && fixedSize) {
        // A maximised window that cannot be resized shows the picture centred; an edge closer than 2 pixels to
        // the client edge goes onto it.
        RECT client{};
        WINAPI_FN(GetClientRect)(GetDrawWindowHandle(), &client);
        // With a 1920x1080 client, a 640x480 screen and magnification 2, left is (1920-1280)/2 =
        // 320 and top is (1080-960)/2 = 60, giving 320,60,1600,1020.
        const int left = static_cast<int>((client.right - g.ScreenWidth * sx - client.left) / 2);
        const int top = static_cast<int>((client.bottom - g.ScreenHeight * sy - client.top) / 2);
        RECT r{left, top, left + width, top + height};
        if (r.left - client.left < 2) r.left = client.left;
        if (r.top - client.top < 2) r.top = client.top;
        if (client.right - r.right < 2) r.right = client.right;
        if (client.bottom - r.bottom < 2) r.bottom = client.bottom;
        *dest = r;
    } else {
        *dest = RECT{0, 0, width, height};
    }
    // No tool bar exists in this window layer: its height is 0 and the rectangle stays where it is.
    if (g.Emulation320x240) {
        *source = RECT{0, 0, 320, 240};
        *dest = RECT{0, 0, static_cast<int>(640 * sx), static_cast<int>(480 * sy)};
    }
}

// ---- present ----

int Graphics_D3D9_CopySubBackBufferScaled(const RECT* sourceRect) {
    D3D9PresentState& p = D3D9Present;
    const D3D9DeviceState& d = D3D9DeviceInfo;
    // The call returns -1 when there is no sub back buffer or no source rectangle.
    if (p.SubBackBuffer == nullptr || sourceRect == nullptr) return -1;
    ComputeFullScreenFitRect();
    const RECT fit = GraphicsSys.FitRect;
    // Scaling filter mode 1 picks point filtering; any other mode picks linear.
    const bool nearest = GraphicsSys.ScalingFilterMode == 1;
    SavedTargets saved{};
    saved.Save();
    // A sub back buffer without a texture is copied with StretchRect. The back buffer is made the
    // target only for the clear around the fit and is restored before the copy.
    if (p.SubBackBufferTexture == nullptr) {
        const D3DTEXTUREFILTERTYPE filter = nearest ? D3DTEXF_POINT : D3DTEXF_LINEAR;
        if (!FitCoversBackBuffer(fit)) {
            saved.TargetBackBuffer();
            ClearAroundFit(fit);
            saved.Restore();
        }
        const HRESULT r = D3D9Dev_StretchRect(p.SubBackBuffer, sourceRect, d.BackBuffer, &fit, filter);
        if (r < 0) {
            Log_AddFormatUtf16(u"Direct3DDevice9 StretchRect 失敗 箇所３ 戻り値 0x%08x", static_cast<unsigned>(r));
            return -1;
        }
        return 0;
    }
    // The sub back buffer as a texture: one opaque quad into the fit rectangle.
    saved.TargetBackBuffer();
    ClearAroundFit(fit);
    Graphics_D3D9_BeginScene();
    const int filter = nearest ? D3DTEXF_POINT : D3DTEXF_LINEAR;
    // Sampler 0's two filters follow the scaling mode for this quad, and Restore sets them back.
    Graphics_D3D9_ApplySamplerFilter(0, 16, filter);
    Graphics_D3D9_ApplySamplerFilter(0, 17, filter);
    Graphics_D3D9_ApplyZEnable(0);
    D3D9Dev_SetVertexShader(nullptr);
    D3D9Dev_SetPixelShader(nullptr);
    D3D9UserBlendInfo blend{};
    blend.StageCount = 1;
    blend.Stages[0].Texture = p.SubBackBufferTexture;
    // The stage takes colour and alpha from the texture alone, so the white vertex colour does not
    // tint the picture.
    blend.Stages[0].Record = D3D9StageRecord{0, 0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1,
                                             D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1};
    Graphics_D3D9_ApplyUserBlendInfo(&blend, 0, 0, 0);
    struct Vertex {
        float X, Y, Z, Rhw;
        DWORD Color;
        float U, V;
    };
    static_assert(sizeof(Vertex) == 28);
    const float tw = static_cast<float>(p.SubTextureWidth), th = static_cast<float>(p.SubTextureHeight);
    // Texture coordinates are the source rectangle divided by the texture size. A source of
    // 0,0,640,480 in a 1024x512 texture gives u up to 0.625 and v up to 0.9375.
    const float u0 = static_cast<float>(sourceRect->left) / tw, u1 = static_cast<float>(sourceRect->right) / tw;
    const float v0 = static_cast<float>(sourceRect->top) / th, v1 = static_cast<float>(sourceRect->bottom) / th;
    // Moving the corners by half a pixel lines up pixel centres with texel centres, as Direct3D 9
    // rasterisation needs for a one-to-one map.
    const float l = static_cast<float>(fit.left) - 0.5f, r = static_cast<float>(fit.right) - 0.5f;
    const float t = static_cast<float>(fit.top) - 0.5f, b = static_cast<float>(fit.bottom) - 0.5f;
    const Vertex quad[4] = {{l, t, 0, 1, 0xFFFFFFFF, u0, v0},
                            {r, t, 0, 1, 0xFFFFFFFF, u1, v0},
                            {l, b, 0, 1, 0xFFFFFFFF, u0, v1},
                            {r, b, 0, 1, 0xFFFFFFFF, u1, v1}};
    Graphics_D3D9_ApplyFVF(0x144);
    D3D9Dev_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
    Graphics_D3D9_EndScene();
    saved.Restore();
    return 0;
}

int Graphics_D3D9_PresentFrameCore() {
    D3D9PresentState& p = D3D9Present;
    const D3D9DeviceState& d = D3D9DeviceInfo;
    // Without a device there is nothing to present, and the call still returns 0.
    if (d.Device == nullptr) return 0;
    RECT source{}, dest{};
    Graphics_D3D9_ComputePresentRects(&source, &dest);
    DrawOutBatch();
    Graphics_D3D9_EndScene();
    // Layered windows (a transparent colour or per-pixel alpha) are not offered by the window layer here, so the
    // present always goes through the swap chain.
    const bool windowed = Windowed();
    const int mode = ResolutionMode();
    // The picture first moves from the sub back buffer to the back buffer: one to one when
    // windowed or in mode 2, and scaled into the fit rectangle otherwise.
    if (p.SubBackBuffer != nullptr) {
        if (windowed || mode == 2) {
            // One to one: the swap chain's present does the scaling (a copy stretched onto the whole back buffer
            // would scale the emulated screen twice).
            const HRESULT r = D3D9Dev_StretchRect(p.SubBackBuffer, &source, d.BackBuffer, &source, D3DTEXF_NONE);
            if (r < 0) {
                Log_AddFormatUtf16(windowed ? u"Direct3DDevice9 StretchRect 失敗 箇所１ 戻り値 0x%08x"
                                            : u"Direct3DDevice9 StretchRect 失敗 箇所２ 戻り値 0x%08x",
                                   static_cast<unsigned>(r));
                return -1;
            }
        } else if (Graphics_D3D9_CopySubBackBufferScaled(&source) < 0) {
            Log_AddTextUtf16(u"サブバックバッファの内容をバックバッファへ転送する処理が失敗しました");
            return -1;
        }
    }
    // Without a swap chain, the copy is all that happens.
    if (d.SwapChain == nullptr) return 0;
    const MainWindowState& w = WindowData;
    HWND window = GetDrawWindowHandle();
    if (!w.MinimizedFlag) {
        // A windowed present passes both rectangles so the swap chain scales source into dest
        // within the window; a full-screen present shows the whole buffer.
        const HRESULT r = windowed ? d.SwapChain->Present(&source, &dest, window, nullptr, 0)
                                   : d.SwapChain->Present(nullptr, nullptr, window, nullptr, 0);
        // A failed present returns -1 before any border paint.
        if (r < 0) return -1;
        // The border around a centred picture is painted on the three presents after each paint message.
        if (windowed && w.MaximizedFlag && !w.ResizableFlag && !w.MagnificationSetFlag) {
            // A paint message restarts the count at 3, and each following present paints the
            // border once until the count reaches 0.
            if (WindowPaintedFlag) {
                WindowPaintedFlag = 0;
                p.BorderPaintCountdown = 3;
            }
            if (p.BorderPaintCountdown > 0) {
                --p.BorderPaintCountdown;
                PaintBorder(window, dest);
            }
        }
    }
    // A minimised program that runs on keeps its frame pace.
    if (GetRunWhileInactiveFlag() && GetFlipWaitsForVSync() && w.MinimizedFlag) Graphics_WaitVSyncWithDirectDraw();
    return 0;
}

}  // namespace RaZod
