// The Direct3D 11 back end's present: the sub back buffer (multisampled, or in a user screen image's format), the
// present rectangles with the proportional source cut, the border clear, resolve, shader blit and Present.
#include <algorithm>
#include <cstring>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/DxModel.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Draw.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Output.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Shader.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11State.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Library/Main/Windows/DxWindow.h"

namespace RaZod {

using namespace Win32;

// The off-screen draw target kept between frames; a non-null Texture marks it as made, and
// Graphics_D3D11_ReleaseSubBackBuffer resets every field so the next ensure builds it again.
D3D11SubBackBufferState D3D11SubBackBuffer;
// While Pixels is non-null, the sub back buffer is not drawn into: it takes the user's image each
// present, converted first when its format needs that.
D3D11UserScreenImage D3D11UserScreen;
// While Enabled, Rect, clipped to the screen, is the part of the screen that is presented.
D3D11DisplayArea D3D11ScreenDisplayArea;

namespace {

// Pending batched vertices and model draws must land on the current target before that target
// changes or the frame is presented.
void DrawOut() {
    Graphics_D3D11_FlushVertexBatch(-1, 0);
    MV1_FlushPendingModelDraw();
}

// True only when the support query returns 0 and its bits include 2D textures.
bool TextureFormatServed(DXGI_FORMAT format) {
    UINT support = 0;
    return D3D11Dev_CheckFormatSupport(format, &support) == 0 && (support & D3D11_FORMAT_SUPPORT_TEXTURE2D) != 0;
}

// The texture format of a user screen image and whether its pixels need converting first.
DXGI_FORMAT UserImageFormat(int pixelType, bool* convert) {
    // Entries 6 and 10 of the device's format table are the fallbacks for the 16-bit pixel types.
    const DXGI_FORMAT* table = D3D11DeviceInfo.TextureFormats.Formats;
    *convert = true;
    // Worked cases: type 2 with B5G5R5A1 served uploads as it stands, type 1 with the same format
    // converts, type 3 never converts, and other types skip conversion only where B8G8R8A8 is
    // served.
    switch (pixelType) {
        case 0:
            *convert = table[6] != DXGI_FORMAT_B5G6R5_UNORM;
            return table[6];
        case 1:
        case 2: {
            // B5G5R5A1 is preferred, then B5G6R5, then table entry 10.
            const DXGI_FORMAT f = TextureFormatServed(DXGI_FORMAT_B5G5R5A1_UNORM) ? DXGI_FORMAT_B5G5R5A1_UNORM
                                  : TextureFormatServed(DXGI_FORMAT_B5G6R5_UNORM) ? DXGI_FORMAT_B5G6R5_UNORM
                                                                                  : table[10];
            *convert = !(pixelType == 2 && f == DXGI_FORMAT_B5G5R5A1_UNORM);
            return f;
        }
        case 3: *convert = false; return DXGI_FORMAT_R8G8B8A8_UNORM;
        default:
            if (TextureFormatServed(DXGI_FORMAT_B8G8R8A8_UNORM)) {
                *convert = false;
                return DXGI_FORMAT_B8G8R8A8_UNORM;
            }
            return DXGI_FORMAT_R8G8B8A8_UNORM;
    }
}

// The format goes to the log as a plain int, followed by the width and the height.
void LogCreation(const char16_t* text, DXGI_FORMAT format, int width, int height) {
    Log_AddFormatUtf16(text, static_cast<int>(format), width, height);
}

// A null view is skipped, so callers need no check of their own.
void ClearView(ID3D11RenderTargetView* view, const float colour[4]) {
    if (view != nullptr) D3D11Ctx_ClearRenderTargetView_OnMainThread(view, colour, 0);
}

}  // namespace

// ---- the sub back buffer ----

void Graphics_D3D11_ReleaseSubBackBuffer() {
    D3D11SubBackBufferState& s = D3D11SubBackBuffer;
    // Any cache slot still bound to the view is unbound first, so the cache holds no pointer to a
    // released object.
    for (int i = 0; i < D3D11_RENDER_TARGET_SLOTS; ++i)
        if (s.RenderTargetView != nullptr && D3D11RenderStateCache.RenderTargetViews[i] == s.RenderTargetView)
            Graphics_D3D11_ApplyRenderTarget(nullptr, nullptr, i);
    if (s.RenderTargetView != nullptr) D3D11Obj_ReleaseRenderTargetView(s.RenderTargetView);
    if (s.ShaderView != nullptr) D3D11Obj_ReleaseShaderResourceView(s.ShaderView);
    if (s.MultisampleTexture != nullptr) D3D11Obj_ReleaseTexture2D(s.MultisampleTexture);
    if (s.Texture != nullptr) D3D11Obj_ReleaseTexture2D(s.Texture);
    if (s.UploadMemory != nullptr) Memory_Free(s.UploadMemory);
    // Default construction nulls Texture, which is what the ensure call tests.
    s = D3D11SubBackBufferState{};
}

int Graphics_D3D11_EnsureSubBackBuffer() {
    D3D11SubBackBufferState& s = D3D11SubBackBuffer;
    // Already made: nothing to do, success.
    if (s.Texture != nullptr) return 0;
    // Fails without a device, or while start-up step 11 is the one marked as failing.
    if (D3D11DeviceInfo.Device == nullptr || D3D11_FailingStartUpStep == 11) return -1;
    DrawOut();
    const GraphicsSystemState& g = GraphicsSys;
    // Clamped to at least 1, so a zero screen size still gives a 1x1 texture.
    const int width = std::max(1, g.ScreenWidth), height = std::max(1, g.ScreenHeight);
    const bool user = D3D11UserScreen.Pixels != nullptr;
    // A half-made sub back buffer is not kept: the next call would take it for a whole one.
    auto Abandon = [] {
        Graphics_D3D11_ReleaseSubBackBuffer();
        return -1;
    };
    constexpr UINT kDrawBinds = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    // Multisampling only for a sample type of 2 or more, feature level 10.0 or above, and never
    // for a user image.
    if (g.MultiSampleType >= 2 && D3D11DeviceInfo.FeatureLevel >= static_cast<int>(D3D_FEATURE_LEVEL_10_0) && !user) {
        int samples = g.MultiSampleType, quality = g.MultiSampleQuality;
        // The query may lower the samples and quality; they are then clamped to at least 1 and 0.
        D3D11Dev_CheckMultisampleQuality(DXGI_FORMAT_R8G8B8A8_UNORM, &samples, &quality, 0);
        const D3D11_TEXTURE2D_DESC desc{static_cast<UINT>(width), static_cast<UINT>(height), 1, 1,
                                        DXGI_FORMAT_R8G8B8A8_UNORM,
                                        {static_cast<UINT>(std::max(1, samples)), static_cast<UINT>(std::max(0, quality))},
                                        D3D11_USAGE_DEFAULT, kDrawBinds, 0, 0};
        if (D3D11Dev_CreateTexture2D(&desc, nullptr, &s.MultisampleTexture) < 0 || s.MultisampleTexture == nullptr) {
            s.MultisampleTexture = nullptr;
            LogCreation(u"サブバックバッファマルチサンプリング用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d ",
                        DXGI_FORMAT_R8G8B8A8_UNORM, width, height);
            return Abandon();
        }
    }
    DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM;
    UINT binds = kDrawBinds;
    // A user image is filled by uploads, not by draws, so the texture is bound only as a shader
    // resource.
    if (user) {
        bool convert = false;
        format = UserImageFormat(D3D11UserScreen.PixelType, &convert);
        binds = D3D11_BIND_SHADER_RESOURCE;
        // The staging memory holds a whole converted frame, e.g. 640x480 at 2 bytes per pixel is
        // 614400 bytes; 4 bytes are assumed when the format has no colour data.
        if (convert) {
            const PixelFormat* colour = Graphics_D3D11_GetFormatColorData(format);
            const int bytes = colour != nullptr ? colour->bytesPerPixel : 4;
            s.UploadMemory = DXALLOC(static_cast<std::size_t>(bytes) * width * height);
            if (s.UploadMemory == nullptr) {
                Log_AddTextUtf16(u"サブバックバッファへのテクスチャ転送用のメモリ確保に失敗しました\n");
                return Abandon();
            }
        }
    }
    // Present reads this to choose the conversion target; it is UNKNOWN outside user-image mode.
    s.UserImageFormat = user ? format : DXGI_FORMAT_UNKNOWN;
    const D3D11_TEXTURE2D_DESC desc{static_cast<UINT>(width), static_cast<UINT>(height), 1, 1, format, {1, 0},
                                    D3D11_USAGE_DEFAULT, binds, 0, 0};
    if (D3D11Dev_CreateTexture2D(&desc, nullptr, &s.Texture) < 0 || s.Texture == nullptr) {
        s.Texture = nullptr;
        LogCreation(u"サブバックバッファ用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d ", format, width,
                    height);
        return Abandon();
    }
    s.Width = width;
    s.Height = height;
    if (!user) {
        // With multisampling, draws go to the multisample texture and are resolved into Texture at
        // present.
        ID3D11Texture2D* target = s.MultisampleTexture != nullptr ? s.MultisampleTexture : s.Texture;
        if (D3D11Dev_CreateRenderTargetView(target, nullptr, &s.RenderTargetView) < 0 || s.RenderTargetView == nullptr) {
            s.RenderTargetView = nullptr;
            LogCreation(u"サブバックバッファ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d ",
                        format, width, height);
            return Abandon();
        }
    }
    // The shader view is always on the single-sample Texture, the one the present blit reads.
    D3D11_SHADER_RESOURCE_VIEW_DESC view{format, D3D11_VIEW_DIMENSION_TEXTURE2D, 0, 1};
    if (D3D11Dev_CreateShaderResourceView(s.Texture, &view, &s.ShaderView) < 0 || s.ShaderView == nullptr) {
        s.ShaderView = nullptr;
        LogCreation(u"サブバックバッファ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d ",
                    format, width, height);
        return Abandon();
    }
    if (!user) {
        // What the main back buffer shows so far moves into the sub back buffer, which becomes the draw target.
        const D3D11OutputWindow& w = D3D11OutputWindows.Windows[D3D11OutputWindows.MainIndex];
        ID3D11Texture2D* target = s.MultisampleTexture != nullptr ? s.MultisampleTexture : s.Texture;
        if (w.BackBuffer != nullptr && w.BackBufferSRV != nullptr) {
            // Only the overlap of both sizes is copied, e.g. an 800x600 screen over a 640x480 back
            // buffer copies 0,0,640,480.
            const RECT both{0, 0, std::min<LONG>(width, static_cast<LONG>(w.BackBufferDesc.Width)),
                            std::min<LONG>(height, static_cast<LONG>(w.BackBufferDesc.Height))};
            Graphics_D3D11_ShaderBlt(w.BackBuffer, w.BackBufferSRV, &both, target, s.RenderTargetView, &both, 0, 0,
                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0);
            const float black[4] = {0, 0, 0, 0};
            ClearView(w.BackBufferRTV, black);
        }
        D3D11RenderStateCacheState& c = D3D11RenderStateCache;
        // RefreshAll is forced on so the bind happens even where the cache takes the target as
        // already set, then put back.
        const int refresh = c.RefreshAll;
        c.RefreshAll = 1;
        Graphics_D3D11_ApplyRenderTarget(target, s.RenderTargetView, 0);
        c.RefreshAll = refresh;
    }
    return 0;
}

int Graphics_D3D11_EnsureSubBackBufferIfScaled() {
    // Only full screen with a non-zero resolution mode; the ensure result is dropped and 0 is
    // always returned.
    if (!IsWindowedMode() && GetEffectiveFullScreenResolutionMode() != 0) Graphics_D3D11_EnsureSubBackBuffer();
    return 0;
}

// ---- the rectangles ----

int Graphics_D3D11_ComputePresentRects(int slot, int backWidth, int backHeight, RECT* source, RECT* dest) {
    const GraphicsSystemState& g = GraphicsSys;
    const MainWindowState& win = WindowData;
    const int sw = g.ScreenWidth, sh = g.ScreenHeight;
    *source = RECT{0, 0, sw, sh};
    // An area that clips to nothing makes the whole computation fail with -1, and the present with
    // it.
    if (D3D11ScreenDisplayArea.Enabled) {
        const RECT& a = D3D11ScreenDisplayArea.Rect;
        const RECT clipped{std::max<LONG>(a.left, 0), std::max<LONG>(a.top, 0), std::min<LONG>(a.right, sw),
                           std::min<LONG>(a.bottom, sh)};
        if (clipped.right <= clipped.left || clipped.bottom <= clipped.top) return -1;
        *source = clipped;
    }
    const bool mainTarget = slot == D3D11OutputWindows.MainIndex;
    if (!IsWindowedMode()) {
        // Mode 2 shows the screen at its own size; other modes use the fit rectangle just
        // computed.
        if (GetEffectiveFullScreenResolutionMode() == 2) {
            *dest = RECT{0, 0, sw, sh};
        } else {
            ComputeFullScreenFitRect();
            *dest = g.FitRect;
        }
    } else {
        double mx = 1.0, my = 1.0;
        GetWindowMagnification(&mx, &my);
        // The magnification scales and truncates: a 640x480 screen at 1.5 gives 960x720.
        const int width = static_cast<int>(sw * mx), height = static_cast<int>(sh * my);
        *dest = RECT{0, 0, width, height};
        // Emulation stretches the top-left 320x240 of the screen over a 640x480 area, scaled by
        // the magnification.
        if (mainTarget && g.Emulation320x240) {
            *source = RECT{0, 0, 320, 240};
            *dest = RECT{0, 0, static_cast<int>(640 * mx), static_cast<int>(480 * my)};
        } else if (mainTarget && win.MaximizedFlag && !win.ResizableFlag && !win.MagnificationSetFlag) {
            // A client area of fixed size that the picture does not fill shows it centred.
            const RECT& client = win.MaximizedClientRect;
            // E.g. a client area 1024 wide and a picture 800 wide give left 112; a larger picture
            // gives a negative offset.
            const int left = (client.right - client.left - width) / 2;
            const int top = (client.bottom - client.top - height) / 2;
            *dest = RECT{left, top, left + width, top + height};
        }
        // The window layer has no bar window above the client area: the picture starts at its top.
    }
    // A destination past the back buffer is cut, and the source in the same proportion.
    if (dest->right > backWidth && dest->right > 0) {
        // E.g. dest right 1000, back width 800, source right 500: 500 - 200*500/1000 = 400; the
        // 64-bit product keeps large sizes from overflowing.
        source->right -= static_cast<LONG>(static_cast<long long>(dest->right - backWidth) * source->right / dest->right);
        dest->right = backWidth;
    }
    if (dest->bottom > backHeight && dest->bottom > 0) {
        source->bottom -=
            static_cast<LONG>(static_cast<long long>(dest->bottom - backHeight) * source->bottom / dest->bottom);
        dest->bottom = backHeight;
    }
    return 0;
}

// ---- the present ----

int Graphics_D3D11_PresentFrame() {
    // No device: nothing can be presented.
    if (D3D11DeviceInfo.Device == nullptr) return -1;
    WinAPI_EnsureLoaded();
    const bool windowed = IsWindowedMode() != 0;
    // The sub back buffer is needed unless the full screen is shown at mode 2 with no display area
    // and no user image.
    if (windowed || GetEffectiveFullScreenResolutionMode() != 2 || D3D11ScreenDisplayArea.Enabled ||
        D3D11UserScreen.Pixels != nullptr)
        Graphics_D3D11_EnsureSubBackBuffer();
    DrawOut();
    const int slot = D3D11OutputWindows.MainIndex;
    D3D11OutputWindow& w = D3D11OutputWindows.Windows[slot];
    // A destroyed or missing window is not an error: nothing is presented and 0 returned.
    if (w.Window == nullptr || !WINAPI_FN(IsWindow)(w.Window)) return 0;
    RECT client{};
    // The main window's client rectangle comes from the stored window data; other windows are
    // asked for theirs.
    if (w.MainTarget)
        client = WindowData.ClientRect;
    else
        WINAPI_FN(GetClientRect)(w.Window, &client);
    const int cw = client.right - client.left, ch = client.bottom - client.top;
    // The sub back buffer is made before the resize, so the picture drawn so far is moved out of
    // the back buffer it is about to lose.
    if (cw > 0 && ch > 0 &&
        (cw != static_cast<int>(w.BackBufferDesc.Width) || ch != static_cast<int>(w.BackBufferDesc.Height))) {
        Graphics_D3D11_EnsureSubBackBuffer();
        Graphics_D3D11_ResizeOutputBuffers(slot, cw, ch);
    }
    const GraphicsSystemState& g = GraphicsSys;
    D3D11SubBackBufferState& s = D3D11SubBackBuffer;
    if (s.Texture != nullptr && w.BackBuffer != nullptr) {
        const int bw = static_cast<int>(w.BackBufferDesc.Width), bh = static_cast<int>(w.BackBufferDesc.Height);
        RECT source{}, dest{};
        if (Graphics_D3D11_ComputePresentRects(slot, bw, bh, &source, &dest) < 0) return -1;
        // Sizes that differ can leave borders uncovered by the blit, so the back buffer is first
        // cleared to the background colour, scaled from 0-255 to 0-1.
        if (s.Width != bw || s.Height != bh) {
            const float background[4] = {g.BackgroundColor[0] / 255.0f, g.BackgroundColor[1] / 255.0f,
                                         g.BackgroundColor[2] / 255.0f, g.BackgroundColor[3] / 255.0f};
            ClearView(w.BackBufferRTV, background);
        }
        if (D3D11UserScreen.Pixels != nullptr) {
            const D3D11_BOX box{0, 0, 0, static_cast<UINT>(s.Width), static_cast<UINT>(s.Height), 1};
            const int type = D3D11UserScreen.PixelType;
            // Upload memory exists only when conversion is needed: the image is converted from its
            // preset format into the texture's, then uploaded with that format's row pitch.
            if (s.UploadMemory != nullptr) {
                const PixelFormat* into = Graphics_D3D11_GetFormatColorData(s.UserImageFormat);
                const PixelFormat* from = GetPresetColorFormat(type);
                if (into != nullptr && from != nullptr) {
                    const int rect[4] = {0, 0, s.Width, s.Height};
                    ConvertPixelFormatBlt(s.UploadMemory, s.Width * into->bytesPerPixel, into, D3D11UserScreen.Pixels,
                                          s.Width * from->bytesPerPixel, from, nullptr, 0, nullptr, 0, 0, rect, 0, 0, 0,
                                          0, 0, 0, 0, 0);
                    D3D11Ctx_UpdateSubresource(s.Texture, 0, &box, s.UploadMemory,
                                               static_cast<UINT>(s.Width * into->bytesPerPixel), 0);
                }
            } else {
                // No conversion: rows are 2 bytes per pixel for types 0 to 2, 4 for the rest.
                D3D11Ctx_UpdateSubresource(s.Texture, 0, &box, D3D11UserScreen.Pixels,
                                           static_cast<UINT>(s.Width * (type <= 2 ? 2 : 4)), 0);
            }
        }
        // The blit samples the single-sample texture, so multisampled draws are resolved into it
        // first.
        if (s.MultisampleTexture != nullptr)
            D3D11Ctx_ResolveSubresource(s.Texture, 0, s.MultisampleTexture, 0, DXGI_FORMAT_R8G8B8A8_UNORM);
        // Scaling filter mode 1 passes 0 to the blit's filter argument; every other mode passes 1.
        Graphics_D3D11_ShaderBlt(s.Texture, s.ShaderView, &source, w.BackBuffer, w.BackBufferRTV, &dest,
                                 g.ScalingFilterMode == 1 ? 0 : 1, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, 0, nullptr, 0);
    }
    // Layered windows (a transparent colour or per-pixel alpha) are not offered by the window layer here: the
    // present always goes through the swap chain.
    if (w.SwapChain != nullptr) {
        const bool vsync = GetFlipWaitsForVSync() != 0;
        // A sync interval of 1 with vertical sync, else 0; a failing present returns -1.
        if (DXGISwapChain_Present(w.SwapChain, vsync ? 1 : 0, 0) < 0) return -1;
        // A program running while inactive also waits for a vertical blank when its window is not
        // active.
        if (GetRunWhileInactiveFlag() && vsync && !WindowData.ActiveFlag && w.Output != nullptr)
            DXGIOutput_WaitForVBlank(w.Output);
    }
    // The device state is applied again after each present.
    Graphics_Hardware_ReapplyDeviceState();
    return 0;
}

void Graphics_D3D11_ReleaseOutputObjects() {
    // Nothing is drawn any more: the cache and the context let go of every target before the objects go.
    Graphics_D3D11_ForgetBoundObjects();
    // The context drops its targets as well, so none of the objects released below stay bound
    // there.
    if (D3D11DeviceInfo.Context != nullptr) D3D11Ctx_OMSetRenderTargets(0, nullptr, nullptr);
    Graphics_D3D11_ReleaseSubBackBuffer();
    Graphics_D3D11_ReleaseScreenDepthBuffer();
    Graphics_D3D11_ReleaseMaxBrightnessVolumeTexture();
    // Only slots marked in use are removed; the count and full-screen state are then reset.
    for (int i = 0; i < D3D11_MAX_OUTPUT_WINDOWS; ++i)
        if (D3D11OutputWindows.Windows[i].InUse) Graphics_D3D11_RemoveOutputWindow(nullptr, i);
    D3D11OutputWindows.Count = 0;
    D3D11OutputWindows.FullScreenState = 0;
}

// ---- the front end's table ----

namespace {

int TransferEntry(GraphImage* image, const RECT* sourceRect, int destX, int destY, const BASEIMAGE* source,
                  const BASEIMAGE* alpha, int transFlag) {
    // The trailing argument is always 0 for this entry.
    return Graphics_D3D11_BltBmpOrBaseImageToGraph3(image, sourceRect, destX, destY, source, alpha, transFlag, 0);
}

int FormatUsableEntry(GraphImage* image, int kind, int alphaKind) {
    int colour = 0, alpha = 0;
    Graphics_D3D11_CheckDxtFormatMismatch(image, kind, &colour, alphaKind, &alpha);
    // Usable, 1, only when neither the colour nor the alpha check reports a mismatch.
    return colour == 0 && alpha == 0 ? 1 : 0;
}

// The int argument is ignored; the entry only makes the sub back buffer when the full screen is
// scaled.
int EndFrameEntry(int) { return Graphics_D3D11_EnsureSubBackBufferIfScaled(); }

}  // namespace

void Graphics_D3D11_FillTextureAndPresentEntries(GraphicsBackEnd* entry) {
    // Four entries of the back-end table are set; the others are left as they were.
    GraphicsBackEnd& b = *entry;
    b.TransferImageToTextures = &TransferEntry;
    b.CheckTextureFormatUsable = &FormatUsableEntry;
    b.PresentScreen = &Graphics_D3D11_PresentFrame;
    b.EndFrame = &EndFrameEntry;
}

}  // namespace RaZod
