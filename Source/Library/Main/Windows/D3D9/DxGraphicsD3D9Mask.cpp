// The Direct3D 9 back end's mask screen: the mask values as the alpha of a texture, the render-target texture that
// masked drawing lands in, and the pass that copies it into the real draw target where the mask value is 0.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/DxMask.h"
#include "Library/Main/DxModel.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Setup.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Shader.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9State.h"

namespace RaZod {

using namespace Win32;

// Shared by every function below: the live image texture, screen texture and its surface, the set
// moved aside by Graphics_D3D9_Mask_SetAside until Graphics_D3D9_Mask_RefreshScreen copies it
// over, and the draw target saved between BeginMaskedDrawing and EndMaskedDrawing.
D3D9MaskObjects D3D9Mask{};

namespace {

// Most entry points test this first and return -1 or 0 without touching the mask objects when
// there is no device.
bool HasDevice() { return D3D9DeviceInfo.Device != nullptr; }

template <typename T>
void ReleaseObject(T*& object) {
    // The pointer is nulled after Release, so a second call on the same field does nothing.
    if (object != nullptr) object->Release();
    object = nullptr;
}

// Smallest power of two not below n, for the texture size: 640 gives 1024 and 480 gives 512; n of
// 1 or less gives 1, and growth stops at 1 << 30.
int PowerOfTwoAtLeast(int n) {
    int p = 1;
    while (p < n && p < (1 << 30)) p <<= 1;
    return p;
}

// 0 for any other format; callers then skip writing texels.
int BytesPerTexel(D3DFORMAT format) {
    if (format == D3DFMT_A8R8G8B8) return 4;
    if (format == D3DFMT_A1R5G5B5 || format == D3DFMT_A4R4G4B4) return 2;
    return 0;
}

bool TextureFormatServes(D3DFORMAT format, DWORD usage) {
    // Asks about the default adapter's hardware device with the back buffer format as the display
    // format; a non-negative HRESULT counts as supported.
    return D3D9_CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3D9DeviceInfo.BackBufferFormat, usage,
                                  D3DRTYPE_TEXTURE, format) >= 0;
}

// The format masked drawing lands in: the screen's render-target format, 0 when the device cannot draw into a
// texture of it.
D3DFORMAT MaskColourFormat() {
    const D3DFORMAT screen = D3D9DeviceInfo.BackBufferFormat;
    // A back buffer format of 0 gives 0 without asking the device.
    return screen != 0 && TextureFormatServes(screen, D3DUSAGE_RENDERTARGET) ? screen : 0;
}

// The format of the mask values for the colour depth: 8 bits of alpha at 32 bits, else 4 or 1; 0 when the device
// has none of them.
D3DFORMAT MaskAlphaFormat() {
    const D3DFORMAT wishes32[] = {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5};
    const D3DFORMAT wishes16[] = {D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5, D3DFMT_A8R8G8B8};
    // At 16-bit colour the 4-bit and 1-bit alpha formats are tried before the 32-bit one, and the
    // first the device supports for dynamic textures wins.
    const D3DFORMAT* wishes = GraphicsSys.ColorBitDepth == 16 ? wishes16 : wishes32;
    for (int i = 0; i < 3; ++i)
        if (TextureFormatServes(wishes[i], D3DUSAGE_DYNAMIC)) return wishes[i];
    return 0;
}

// The texel that holds a mask value: its alpha byte at 32 bits, its high byte at 16.
void WriteTexel(std::uint8_t* at, D3DFORMAT format, std::uint8_t value) {
    if (format == D3DFMT_A8R8G8B8) {
        // The value goes into the top byte with colour bits 0: a value of 0x80 gives the texel
        // 0x80000000.
        const std::uint32_t texel = static_cast<std::uint32_t>(value) << 24;
        std::memcpy(at, &texel, 4);
    } else {
        // The value goes into the high byte: 0xFF gives 0xFF00, full alpha in A4R4G4B4 and alpha 1
        // in A1R5G5B5, while 0x01 gives 0x0100, alpha 0 in both, so these formats keep only the
        // value's top 4 or 1 bits as alpha.
        const std::uint16_t texel = static_cast<std::uint16_t>(value << 8);
        std::memcpy(at, &texel, 2);
    }
}

RECT ClipToClipRect(RECT r) {
    const RECT& clip = DrawSettings.Clip;
    // Each edge is clamped into DrawSettings.Clip, so a rect partly outside shrinks and one wholly
    // outside collapses: with clip {0,0,640,480}, r {700,10,900,50} becomes {640,10,640,50}, which
    // has zero width.
    r.left = std::clamp(r.left, clip.left, clip.right);
    r.right = std::clamp(r.right, clip.left, clip.right);
    r.top = std::clamp(r.top, clip.top, clip.bottom);
    r.bottom = std::clamp(r.bottom, clip.top, clip.bottom);
    return r;
}

// Masked drawing needs both the mask to be in effect and a screen surface; without the surface,
// drawing falls back to the ordinary draw target.
bool MaskDraws() { return MaskScreen.Effective && D3D9Mask.ScreenSurface != nullptr; }

void ViewportToClipRect() {
    D3D9RenderStateCache& c = D3D9RenderState;
    const RECT& clip = DrawSettings.Clip;
    // RefreshAll is raised only around this one viewport apply and cleared straight after, so
    // later applies run with it at 0 again.
    c.RefreshAll = 1;
    Graphics_D3D9_ApplyViewportRect(clip.left, clip.top, clip.right, clip.bottom);
    c.RefreshAll = 0;
}

}  // namespace

// nullptr when masked drawing is off, so callers can tell whether drawing is diverted.
IDirect3DSurface9* Graphics_D3D9_Mask_DrawSurface() { return MaskDraws() ? D3D9Mask.ScreenSurface : nullptr; }

// Returns -1 without a device and 0 in every other case, failures included, which are only logged;
// existing textures are kept and only missing ones are created.
int Graphics_D3D9_Mask_CreateScreen(int width, int height) {
    if (!HasDevice()) return -1;
    D3D9MaskObjects& m = D3D9Mask;
    const D3DFORMAT colour = MaskColourFormat(), alpha = MaskAlphaFormat();
    if (colour == 0) {
        Log_AddTextUtf16(u"マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした\n");
        return 0;
    }
    if (alpha == 0) {
        Log_AddTextUtf16(u"マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした\n");
        return 0;
    }
    // Both textures share this power-of-two size, which is what lets EndMaskedDrawing give both
    // stages the same coordinates.
    m.TextureWidth = PowerOfTwoAtLeast(width);
    m.TextureHeight = PowerOfTwoAtLeast(height);
    if (m.ImageTexture == nullptr) {
        if (D3D9Dev_CreateTexture(static_cast<UINT>(m.TextureWidth), static_cast<UINT>(m.TextureHeight), 1,
                                  D3DUSAGE_DYNAMIC, alpha, D3DPOOL_DEFAULT, &m.ImageTexture, nullptr) < 0) {
            m.ImageTexture = nullptr;
            Log_AddTextUtf16(u"マスク用イメージテクスチャの作成に失敗しました\n");
            return 0;
        }
        m.ImageFormat = alpha;
        D3DLOCKED_RECT locked{};
        // A fresh image starts with every byte 0, a mask value of 0 everywhere, so until the mask
        // is written the copy-back in EndMaskedDrawing passes at every pixel.
        if (m.ImageTexture->LockRect(0, &locked, nullptr, 0) >= 0) {
            const std::size_t row = static_cast<std::size_t>(m.TextureWidth) * BytesPerTexel(alpha);
            for (int y = 0; y < m.TextureHeight; ++y)
                std::memset(static_cast<std::uint8_t*>(locked.pBits) + static_cast<std::ptrdiff_t>(y) * locked.Pitch, 0, row);
            m.ImageTexture->UnlockRect(0);
        }
    }
    if (m.ScreenTexture == nullptr) {
        if (D3D9Dev_CreateTexture(static_cast<UINT>(m.TextureWidth), static_cast<UINT>(m.TextureHeight), 1,
                                  D3DUSAGE_RENDERTARGET, colour, D3DPOOL_DEFAULT, &m.ScreenTexture, nullptr) < 0) {
            m.ScreenTexture = nullptr;
            Log_AddTextUtf16(u"マスク用スクリーンテクスチャの作成に失敗しました\n");
            return 0;
        }
        // If the surface cannot be fetched it stays null, and MaskDraws then reports masked
        // drawing as off.
        if (D3D9Tex_GetSurfaceLevel(m.ScreenTexture, 0, &m.ScreenSurface) < 0) m.ScreenSurface = nullptr;
    }
    return 0;
}

int Graphics_D3D9_Mask_SetAside() {
    D3D9MaskObjects& m = D3D9Mask;
    // A set still aside (its refresh never came) goes first.
    ReleaseObject(m.PreviousImageTexture);
    ReleaseObject(m.PreviousScreenSurface);
    ReleaseObject(m.PreviousScreenTexture);
    // The live slots end up null so the next Graphics_D3D9_Mask_CreateScreen builds a new set,
    // which Graphics_D3D9_Mask_RefreshScreen then fills from this one.
    m.PreviousImageTexture = m.ImageTexture;
    m.PreviousScreenTexture = m.ScreenTexture;
    m.PreviousScreenSurface = m.ScreenSurface;
    m.ImageTexture = nullptr;
    m.ScreenTexture = nullptr;
    m.ScreenSurface = nullptr;
    return 0;
}

int Graphics_D3D9_Mask_RefreshScreen(int previousWidth, int previousHeight) {
    if (!HasDevice()) return -1;
    D3D9MaskObjects& m = D3D9Mask;
    // The new image is rebuilt from the mask values over the old size rather than copied from the
    // old image texture, which is dropped next.
    Graphics_D3D9_Mask_UpdateImage(RECT{0, 0, previousWidth, previousHeight});
    ReleaseObject(m.PreviousImageTexture);
    if (m.PreviousScreenSurface != nullptr && m.ScreenSurface != nullptr) {
        // Batched vertices are flushed first so drawing still queued for the old surface is in it
        // before the copy.
        Graphics_D3D9_FlushVertexBatch(0);
        const RECT r{0, 0, previousWidth, previousHeight};
        // Same rect on both sides and no filtering: with an old size of 640x480 the pixels
        // (0,0)-(640,480) move unscaled.
        D3D9Dev_StretchRect(m.PreviousScreenSurface, &r, m.ScreenSurface, &r, D3DTEXF_NONE);
    }
    // Any render-target slot still bound to the old surface is rebound to the new one before the
    // old surface is released.
    for (int slot = 0; slot < 8; ++slot)
        if (m.PreviousScreenSurface != nullptr && D3D9RenderState.RenderTargets[slot] == m.PreviousScreenSurface)
            Graphics_D3D9_ApplyRenderTarget(m.ScreenSurface, slot);
    ReleaseObject(m.PreviousScreenSurface);
    ReleaseObject(m.PreviousScreenTexture);
    return 0;
}

int Graphics_D3D9_Mask_ApplyUseFlag() {
    if (!HasDevice()) return -1;
    // Pending 2D and model drawing is flushed before the target changes, so it lands in the target
    // it was issued for.
    Graphics_D3D9_FlushVertexBatch(0);
    MV1_FlushPendingModelDraw();
    // The mask screen when masked drawing is on, else the ordinary draw target.
    IDirect3DSurface9* target = MaskDraws() ? D3D9Mask.ScreenSurface : Graphics_D3D9_DrawTargetSurface();
    if (target != nullptr) Graphics_D3D9_ApplyRenderTarget(target, 0);
    Graphics_D3D9_HwSetupDepthBuffer();
    ViewportToClipRect();
    return 0;
}

int Graphics_D3D9_Mask_BeginMaskedDrawing(RECT rect) {
    if (!HasDevice() || !MaskDraws()) return 0;
    D3D9MaskObjects& m = D3D9Mask;
    Graphics_D3D9_FlushVertexBatch(0);
    // Kept for EndMaskedDrawing, which copies back into this surface even if the draw target has
    // changed since.
    m.SavedTarget = Graphics_D3D9_DrawTargetSurface();
    // An empty rect (left >= right or top >= bottom) still saves the target but copies nothing.
    if (m.SavedTarget == nullptr || rect.left >= rect.right || rect.top >= rect.bottom) return 0;
    // The mask screen starts from what the target already shows, so where the mask later lets
    // pixels through unchanged they match the target.
    D3D9Dev_StretchRect(m.SavedTarget, &rect, m.ScreenSurface, &rect, D3DTEXF_NONE);
    return 0;
}

int Graphics_D3D9_Mask_EndMaskedDrawing(RECT rect) {
    if (!HasDevice() || !MaskDraws()) return 0;
    D3D9MaskObjects& m = D3D9Mask;
    D3D9RenderStateCache& c = D3D9RenderState;
    // Falls back to the current draw target when BeginMaskedDrawing saved none.
    IDirect3DSurface9* target = m.SavedTarget != nullptr ? m.SavedTarget : Graphics_D3D9_DrawTargetSurface();
    if (target == nullptr || m.ImageTexture == nullptr) return 0;
    Graphics_D3D9_ApplyRenderTarget(target, 0);
    Graphics_D3D9_BeginScene();
    // Depth testing is off for the copy quad and the previous setting is restored at the end.
    const int zEnable = c.ZEnable;
    Graphics_D3D9_ApplyZEnable(0);
    // No shaders, buffers or index buffer: the quad is drawn with the fixed pipeline from user
    // memory.
    Graphics_D3D9_ApplyVertexShaderNone(0);
    Graphics_D3D9_ApplyPixelShaderNone(0);
    Graphics_D3D9_ApplyVertexBuffer(nullptr, 0);
    Graphics_D3D9_ApplyIndexBuffer(nullptr);
    ViewportToClipRect();

    // The mask screen's colour where the mask image's alpha is 0; the alpha test drops every other pixel.
    D3D9UserBlendInfo blend{};
    blend.AlphaTestEnable = 1;
    blend.AlphaRef = 0;
    blend.AlphaFunc = D3DCMP_EQUAL;
    blend.AlphaBlendEnable = 0;
    blend.TextureFactor = 0xFFFFFFFF;
    blend.SrcBlend = blend.DestBlend = blend.BlendOp = -1;
    blend.SrcBlendAlpha = blend.DestBlendAlpha = blend.BlendOpAlpha = -1;
    blend.StageCount = 2;
    // Stage 0 carries the mask screen and stage 1 the mask image, the two textures the alpha test
    // compares against a reference of 0.
    blend.Stages[0].Texture = m.ScreenTexture;
    blend.Stages[0].Record = D3D9StageRecord{0, 0, static_cast<int>(D3DTA_CURRENT), static_cast<int>(D3DTA_CURRENT),
                                             static_cast<int>(D3DTOP_SELECTARG1), static_cast<int>(D3DTA_TEXTURE),
                                             static_cast<int>(D3DTA_TEXTURE), static_cast<int>(D3DTOP_SELECTARG1)};
    blend.Stages[1].Texture = m.ImageTexture;
    blend.Stages[1].Record = D3D9StageRecord{1, 0, static_cast<int>(D3DTA_TEXTURE), static_cast<int>(D3DTA_TEXTURE),
                                             static_cast<int>(D3DTOP_SELECTARG1), static_cast<int>(D3DTA_CURRENT),
                                             static_cast<int>(D3DTA_CURRENT), static_cast<int>(D3DTOP_SELECTARG1)};
    Graphics_D3D9_ApplyUserBlendInfo(&blend, 0, 0, 0);

    struct Vertex {
        float X, Y, Z, Rhw;
        D3DCOLOR Diffuse, Specular;
        float U0, V0, U1, V1;
    };
    const float tw = static_cast<float>(m.TextureWidth), th = static_cast<float>(m.TextureHeight);
    auto corner = [&](LONG x, LONG y) {
        const float fx = static_cast<float>(x), fy = static_cast<float>(y);
        // The -0.5 shift lines texel centres up with pixel centres for pre-transformed vertices;
        // coordinates are pixel over texture size, so x 640 on a 1024-wide texture gives u 0.625,
        // the same for both stages.
        return Vertex{fx - 0.5f, fy - 0.5f, 0.0f, 1.0f, 0xFFFFFFFF, 0, fx / tw, fy / th, fx / tw, fy / th};
    };
    // Strip order top-left, top-right, bottom-left, bottom-right gives two triangles covering
    // rect.
    const Vertex quad[4] = {corner(rect.left, rect.top), corner(rect.right, rect.top), corner(rect.left, rect.bottom),
                            corner(rect.right, rect.bottom)};
    Graphics_D3D9_ApplyFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2);
    D3D9Dev_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));

    // After the copy the scene is restarted and the mask screen bound again as target 0, so
    // drawing that follows goes back into the mask screen.
    Graphics_D3D9_EndScene();
    Graphics_D3D9_BeginScene();
    Graphics_D3D9_ApplyZEnable(zEnable);
    Graphics_D3D9_ApplyRenderTarget(m.ScreenSurface, 0);
    ViewportToClipRect();
    return 0;
}

// A non-zero flag sets every byte to 0xFF, full alpha that the EQUAL-0 test rejects, so masked
// drawing shows nowhere; 0 lets it show everywhere.
int Graphics_D3D9_Mask_FillScreen(int flag) {
    D3D9MaskObjects& m = D3D9Mask;
    if (!HasDevice() || m.ImageTexture == nullptr) return 0;
    const int bytes = BytesPerTexel(m.ImageFormat);
    if (bytes == 0) return 0;
    D3DLOCKED_RECT locked{};
    if (m.ImageTexture->LockRect(0, &locked, nullptr, 0) < 0) return 0;
    // Only the part inside both the screen size and the texture size is written; at 640x480 on a
    // 1024x512 texture, 480 rows of 640 texels.
    const int rows = std::min(GraphicsSys.ScreenHeight, m.TextureHeight);
    const std::size_t row = static_cast<std::size_t>(std::min(GraphicsSys.ScreenWidth, m.TextureWidth)) * bytes;
    for (int y = 0; y < rows; ++y)
        std::memset(static_cast<std::uint8_t*>(locked.pBits) + static_cast<std::ptrdiff_t>(y) * locked.Pitch,
                    flag ? 0xFF : 0, row);
    m.ImageTexture->UnlockRect(0);
    return 0;
}

int Graphics_D3D9_Mask_UpdateImage(RECT rect) {
    D3D9MaskObjects& m = D3D9Mask;
    const MaskScreenState& screen = MaskScreen;
    // Without a mask buffer there is nothing to copy and 0 is returned.
    if (!HasDevice() || m.ImageTexture == nullptr || screen.Buffer == nullptr) return 0;
    rect = ClipToClipRect(rect);
    // After clipping, right and bottom are also capped by the mask buffer's and texture's sizes:
    // rect {0,0,800,600} with a 640x480 buffer on a 1024x512 texture, clip permitting, becomes
    // {0,0,640,480}.
    rect.right = std::min<LONG>(rect.right, std::min(screen.Width, m.TextureWidth));
    rect.bottom = std::min<LONG>(rect.bottom, std::min(screen.Height, m.TextureHeight));
    if (rect.left >= rect.right || rect.top >= rect.bottom) return 0;
    const int bytes = BytesPerTexel(m.ImageFormat);
    D3DLOCKED_RECT locked{};
    // Locking just the rect makes pBits point at its top-left texel, so destination rows are
    // indexed from rect.top while source rows use absolute y.
    if (m.ImageTexture->LockRect(0, &locked, &rect, 0) < 0) return -1;
    if (bytes != 0)
        for (LONG y = rect.top; y < rect.bottom; ++y) {
            // The mask buffer holds one byte per pixel, found at y * Pitch + x.
            const std::uint8_t* from = screen.Buffer + static_cast<std::size_t>(y) * screen.Pitch + rect.left;
            std::uint8_t* to = static_cast<std::uint8_t*>(locked.pBits) + static_cast<std::ptrdiff_t>(y - rect.top) * locked.Pitch;
            // Each texel is written with WriteTexel.
            for (LONG x = 0; x < rect.right - rect.left; ++x) WriteTexel(to + x * bytes, m.ImageFormat, from[x]);
        }
    m.ImageTexture->UnlockRect(0);
    return 0;
}

int Graphics_D3D9_Mask_Release() {
    D3D9MaskObjects& m = D3D9Mask;
    // Cached render-target slots that hold the mask surface are cleared before it is released, so
    // none keeps its pointer.
    for (int slot = 0; slot < 8; ++slot)
        if (m.ScreenSurface != nullptr && D3D9RenderState.RenderTargets[slot] == m.ScreenSurface)
            D3D9RenderState.RenderTargets[slot] = nullptr;
    ReleaseObject(m.ImageTexture);
    // Surfaces are released before the textures they came from.
    ReleaseObject(m.ScreenSurface);
    ReleaseObject(m.ScreenTexture);
    ReleaseObject(m.PreviousImageTexture);
    ReleaseObject(m.PreviousScreenSurface);
    ReleaseObject(m.PreviousScreenTexture);
    // The saved target is only forgotten, not released.
    m.SavedTarget = nullptr;
    return 0;
}

}  // namespace RaZod
