// The Direct3D 11 back end's mask screen: the mask values in a one-channel texture, the render-target texture that
// masked drawing lands in, and the pass that copies it into the real draw target where the mask value is 0.
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Mask.h"

#include <algorithm>

#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxHandle.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/DxMask.h"
#include "Library/Main/DxModel.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Entries.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Screen.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Shader.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11StateInternal.h"

namespace RaZod {

using namespace Win32;
using namespace D3D11StateDetail;

// Keeps the mask state in D3D11Mask: a one-channel image texture filled from the front end's mask
// buffer, and an RGBA screen texture that masked drawing renders into. Masking is on only while
// MaskScreen is effective and the screen's render-target view exists. In that state ApplyUseFlag
// binds the screen texture as render target 0, and BeginMaskedDrawing copies the real target's
// picture into it over a rectangle. EndMaskedDrawing then copies it back through the Mask shader,
// with the image as a second source. RefreshScreen works on the old set that SetAside moved into
// the Previous fields and on the new one CreateScreen made.
D3D11MaskObjects D3D11Mask{};

namespace {

// Indexes into the device's texture-format table; an entry of DXGI_FORMAT_UNKNOWN means there is
// no format for that use.
constexpr int kCodeDrawableAtScreenDepth = 49;
constexpr int kCodeMaskValues = 50;
constexpr DXGI_FORMAT kScreenFormat = DXGI_FORMAT_R8G8B8A8_UNORM;

// Releases a non-null object with the given function and always nulls the pointer, so a second
// call does nothing.
template <class T>
void ReleaseWith(T*& object, int (*release)(T*)) {
    if (object != nullptr) release(object);
    object = nullptr;
}

// Tears down one set in order: render-target view, then shader-resource view, then the texture
// they were made from.
void ReleaseScreenSet(ID3D11Texture2D*& texture, ID3D11ShaderResourceView*& view, ID3D11RenderTargetView*& target) {
    // A slot still bound to the texture lets go of it first.
    for (int slot = 0; slot < D3D11_RENDER_TARGET_SLOTS; ++slot)
        if (texture != nullptr && C().RenderTargetTextures[slot] == texture)
            Graphics_D3D11_ApplyRenderTarget(nullptr, nullptr, slot);
    ReleaseWith(target, D3D11Obj_ReleaseRenderTargetView);
    if (view != nullptr) Graphics_D3D11_ReleaseShaderResourceViewSafely(view);
    view = nullptr;
    ReleaseWith(texture, D3D11Obj_ReleaseTexture2D);
}

void ReleaseImage() {
    D3D11MaskObjects& m = D3D11Mask;
    if (m.ImageView != nullptr) Graphics_D3D11_ReleaseShaderResourceViewSafely(m.ImageView);
    m.ImageView = nullptr;
    ReleaseWith(m.ImageTexture, D3D11Obj_ReleaseTexture2D);
}

// When masking is effective but no screen target view exists yet, drawing still goes straight to
// the real target.
bool MaskDraws() { return MaskScreen.Effective && D3D11Mask.ScreenTargetView != nullptr; }

// The real draw target: the texture drawing lands in, the one that holds its picture with its view (the same
// unless multisampled), and the render-target view.
struct RealTarget {
    ID3D11Texture2D* DrawTexture;
    ID3D11Texture2D* ReadTexture;
    ID3D11ShaderResourceView* ReadView;
    ID3D11RenderTargetView* TargetView;
};

// Render target 0 is either a graph handle, whose first tile's objects are used, or else the
// screen. With resolve, a multisampled target is resolved first so ReadTexture holds its current
// picture. A tile without render-target views gives an all-null target.
RealTarget CurrentRealTarget(bool resolve) {
    const DrawSettingsState& d = DrawSettings;
    const int handle = d.RenderTargets[0];
    GraphRecord* graph = handle > 0 && Handle_GetType(handle) == HandleType_Graph ? GetGraphRecord(handle, 1) : nullptr;
    if (graph != nullptr && graph->Image != nullptr && graph->Image->TileCount > 0 && graph->Image->Tiles != nullptr) {
        GraphTile* tile = &graph->Image->Tiles[0];
        const D3D11GraphTileObjects* o = static_cast<const D3D11GraphTileObjects*>(tile->TextureBlock);
        if (o == nullptr || o->RenderTargetViews == nullptr) return RealTarget{};
        const GraphImage* image = graph->Image;
        // The view index is face * mips + mip, with both clamped: a cube map with 4 mips at
        // surface 2, mip 1 uses view 9, while a single texture without mips uses view 0.
        const int faces = image->Format.CubeMap ? 6 : 1, mips = image->MipLevels > 0 ? image->MipLevels : 1;
        const int index = std::clamp(d.RenderTargetSurfaces[0], 0, faces - 1) * mips + std::clamp(d.RenderTargetMips[0], 0, mips - 1);
        if (resolve) Graphics_D3D11_ResolveTileMultisample(tile, d.RenderTargetSurfaces[0], d.RenderTargetMips[0]);
        // Drawing goes to the multisample texture when there is one, while reading uses the
        // single-sample texture and its view.
        return RealTarget{o->MultisampleTexture != nullptr ? o->MultisampleTexture : o->Texture, o->Texture,
                          o->ShaderView, o->RenderTargetViews[index]};
    }
    const D3D11ScreenObjects screen = Graphics_D3D11_ScreenTarget();
    if (resolve) Graphics_D3D11_ResolveScreenMultisample();
    return RealTarget{screen.DrawTexture, screen.Texture, screen.ShaderView, screen.RenderView};
}

void ViewportToClipRect() {
    const RECT& clip = DrawSettings.Clip;
    C().RefreshAll = 1;
    Graphics_D3D11_ApplyViewportRect(static_cast<float>(clip.left), static_cast<float>(clip.top),
                                     static_cast<float>(clip.right), static_cast<float>(clip.bottom));
    C().RefreshAll = 0;
}

// The rectangle inside the mask screen and its textures; false when nothing is left.
bool ClipToMask(RECT& r) {
    const D3D11MaskObjects& m = D3D11Mask;
    // The rectangle is bounded by the smaller of the front end's size and the textures' size,
    // since the two can differ: with a 640x480 mask and 800x600 textures, (-10, 20)-(700, 500)
    // becomes (0, 20)-(640, 480).
    const LONG width = std::min(MaskScreen.Width, m.Width), height = std::min(MaskScreen.Height, m.Height);
    r.left = std::clamp<LONG>(r.left, 0, width);
    r.right = std::clamp<LONG>(r.right, 0, width);
    r.top = std::clamp<LONG>(r.top, 0, height);
    r.bottom = std::clamp<LONG>(r.bottom, 0, height);
    return r.left < r.right && r.top < r.bottom;
}

// Sends a rectangle of the front end's mask values into the image texture.
void Upload(RECT r) {
    const D3D11MaskObjects& m = D3D11Mask;
    const MaskScreenState& screen = MaskScreen;
    // Nothing is sent without an image texture, a front-end buffer, or a non-empty clipped
    // rectangle.
    if (m.ImageTexture == nullptr || screen.Buffer == nullptr || !ClipToMask(r)) return;
    const D3D11_BOX box{static_cast<UINT>(r.left), static_cast<UINT>(r.top), 0, static_cast<UINT>(r.right),
                        static_cast<UINT>(r.bottom), 1};
    // The buffer holds one byte per mask value, with rows Pitch bytes apart. With Pitch 640, a
    // rectangle at (4, 2) starts reading at byte 2 * 640 + 4 = 1284, and Pitch is also passed as
    // the source row pitch.
    const std::uint8_t* from = screen.Buffer + static_cast<std::size_t>(r.top) * screen.Pitch + r.left;
    D3D11Ctx_UpdateSubresource_OnMainThread(m.ImageTexture, 0, &box, from, static_cast<UINT>(screen.Pitch), 0, 0);
}

}  // namespace

bool Graphics_D3D11_Mask_DrawTarget(ID3D11Texture2D** texture, ID3D11RenderTargetView** view) {
    if (!MaskDraws()) return false;
    *texture = D3D11Mask.ScreenTexture;
    *view = D3D11Mask.ScreenTargetView;
    return true;
}

bool Graphics_D3D11_Mask_RealTarget(ID3D11Texture2D** texture, ID3D11RenderTargetView** view) {
    if (!MaskDraws()) return false;
    // No resolve here, since only the draw texture and its view are handed out.
    const RealTarget real = CurrentRealTarget(false);
    *texture = real.DrawTexture;
    *view = real.TargetView;
    // Reports false when the real target has no render-target view, though both outputs are still
    // written.
    return real.TargetView != nullptr;
}

int Graphics_D3D11_Mask_CreateScreen(int width, int height) {
    if (NoDevice()) return -1;
    D3D11MaskObjects& m = D3D11Mask;
    const DXGI_FORMAT* formats = D3D11DeviceInfo.TextureFormats.Formats;
    // A missing format is logged and 0 is returned with nothing made, so ScreenTargetView stays
    // null and drawing stays unmasked.
    if (formats[kCodeDrawableAtScreenDepth] == DXGI_FORMAT_UNKNOWN) {
        Log_AddTextUtf16(u"マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした\n");
        return 0;
    }
    const DXGI_FORMAT values = formats[kCodeMaskValues];
    if (values == DXGI_FORMAT_UNKNOWN) {
        Log_AddTextUtf16(u"マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした\n");
        return 0;
    }
    // Direct3D 11 rejects textures with a zero dimension.
    width = std::max(width, 1);
    height = std::max(height, 1);
    // Each texture is made only when it is missing, as it is after SetAside or Release.
    if (m.ImageTexture == nullptr) {
        const D3D11_TEXTURE2D_DESC desc{static_cast<UINT>(width), static_cast<UINT>(height), 1, 1, values, {1, 0},
                                        D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
        if (D3D11Dev_CreateTexture2D_OnMainThread(&desc, nullptr, &m.ImageTexture, 0) < 0 || m.ImageTexture == nullptr) {
            m.ImageTexture = nullptr;
            Log_AddTextUtf16(u"マスクイメージ用テクスチャの作成に失敗しました\n");
            return 0;
        }
        const D3D11_SHADER_RESOURCE_VIEW_DESC view{values, D3D11_VIEW_DIMENSION_TEXTURE2D, 0, 1};
        if (D3D11Dev_CreateShaderResourceView_OnMainThread(m.ImageTexture, &view, &m.ImageView, 0) < 0 ||
            m.ImageView == nullptr) {
            m.ImageView = nullptr;
            ReleaseImage();
            Log_AddTextUtf16(u"マスクイメージテクスチャ用シェーダーリソースビューの作成に失敗しました\n");
            return 0;
        }
        m.Width = width;
        m.Height = height;
        // The new image is filled at once from the front-end buffer, clipped to both sizes.
        Upload(RECT{0, 0, width, height});
    }
    if (m.ScreenTexture == nullptr) {
        const D3D11_TEXTURE2D_DESC desc{static_cast<UINT>(width), static_cast<UINT>(height), 1, 1, kScreenFormat,
                                        {1, 0}, D3D11_USAGE_DEFAULT,
                                        D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0, 0};
        // Only this failure returns -1; the others return 0 and leave masking off.
        if (D3D11Dev_CreateTexture2D_OnMainThread(&desc, nullptr, &m.ScreenTexture, 0) < 0 || m.ScreenTexture == nullptr) {
            m.ScreenTexture = nullptr;
            Log_AddTextUtf16(u"マスク用スクリーンテクスチャの作成に失敗しました\n");
            return -1;
        }
        const D3D11_SHADER_RESOURCE_VIEW_DESC view{kScreenFormat, D3D11_VIEW_DIMENSION_TEXTURE2D, 0, 1};
        if (D3D11Dev_CreateShaderResourceView_OnMainThread(m.ScreenTexture, &view, &m.ScreenView, 0) < 0 ||
            m.ScreenView == nullptr) {
            m.ScreenView = nullptr;
            // The partly built set is torn down, so MaskDraws stays false.
            ReleaseScreenSet(m.ScreenTexture, m.ScreenView, m.ScreenTargetView);
            Log_AddTextUtf16(u"マスクスクリーンテクスチャ用シェーダーリソースビューの作成に失敗しました\n");
            return 0;
        }
        if (D3D11Dev_CreateRenderTargetView_OnMainThread(m.ScreenTexture, nullptr, &m.ScreenTargetView, 0) < 0 ||
            m.ScreenTargetView == nullptr) {
            m.ScreenTargetView = nullptr;
            ReleaseScreenSet(m.ScreenTexture, m.ScreenView, m.ScreenTargetView);
            Log_AddTextUtf16(u"マスクスクリーンテクスチャ用レンダーターゲットビューの作成に失敗しました\n");
            return 0;
        }
        // Width and Height follow whichever texture was made last.
        m.Width = width;
        m.Height = height;
    }
    return 0;
}

// Keeps the current screen set and its picture in the Previous fields for RefreshScreen, and drops
// the image. MaskDraws stays false until CreateScreen makes a new screen set.
int Graphics_D3D11_Mask_SetAside() {
    D3D11MaskObjects& m = D3D11Mask;
    // A set still aside (its refresh never came) goes first.
    ReleaseScreenSet(m.PreviousScreenTexture, m.PreviousScreenView, m.PreviousScreenTargetView);
    m.PreviousScreenTexture = m.ScreenTexture;
    m.PreviousScreenView = m.ScreenView;
    m.PreviousScreenTargetView = m.ScreenTargetView;
    m.ScreenTexture = nullptr;
    m.ScreenView = nullptr;
    m.ScreenTargetView = nullptr;
    ReleaseImage();
    return 0;
}

int Graphics_D3D11_Mask_RefreshScreen(int previousWidth, int previousHeight) {
    if (NoDevice()) return -1;
    D3D11MaskObjects& m = D3D11Mask;
    Upload(RECT{0, 0, previousWidth, previousHeight});
    if (m.PreviousScreenView != nullptr && m.ScreenTargetView != nullptr) {
        // The copy is clipped to both sizes: an old 640x480 screen copied into an 800x600 one
        // covers (0, 0)-(640, 480).
        const RECT r{0, 0, std::min(previousWidth, m.Width), std::min(previousHeight, m.Height)};
        Graphics_D3D11_ShaderBlt(m.PreviousScreenTexture, m.PreviousScreenView, &r, m.ScreenTexture,
                                 m.ScreenTargetView, &r, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                                 nullptr, 0);
    }
    // Any slot still bound to the old texture is switched to the new one before the release, so
    // drawing continues there.
    for (int slot = 0; slot < D3D11_RENDER_TARGET_SLOTS; ++slot)
        if (m.PreviousScreenTexture != nullptr && C().RenderTargetTextures[slot] == m.PreviousScreenTexture)
            Graphics_D3D11_ApplyRenderTarget(m.ScreenTexture, m.ScreenTargetView, slot);
    ReleaseScreenSet(m.PreviousScreenTexture, m.PreviousScreenView, m.PreviousScreenTargetView);
    return 0;
}

int Graphics_D3D11_Mask_ApplyUseFlag() {
    if (NoDevice()) return -1;
    // Queued vertices and model draws are flushed first, so they land in the target that was bound
    // when they were queued.
    Graphics_D3D11_FlushVertexBatch(-1, 0);
    MV1_FlushPendingModelDraw();
    if (MaskDraws()) {
        Graphics_D3D11_ApplyRenderTarget(D3D11Mask.ScreenTexture, D3D11Mask.ScreenTargetView, 0);
    } else {
        const RealTarget real = CurrentRealTarget(false);
        if (real.TargetView != nullptr) Graphics_D3D11_ApplyRenderTarget(real.DrawTexture, real.TargetView, 0);
    }
    Graphics_D3D11_HwSetupDepthBuffer();
    ViewportToClipRect();
    return 0;
}

int Graphics_D3D11_Mask_BeginMaskedDrawing(RECT rect) {
    D3D11MaskObjects& m = D3D11Mask;
    if (NoDevice() || !MaskDraws()) return 0;
    // The resolve makes ReadTexture hold the real target's current picture.
    const RealTarget real = CurrentRealTarget(true);
    // The target is recorded before the rectangle check, so EndMaskedDrawing finds it even when
    // nothing was copied.
    m.SavedTexture = real.DrawTexture;
    m.SavedView = real.ReadView;
    m.SavedTargetView = real.TargetView;
    if (real.ReadView == nullptr || !ClipToMask(rect)) return 0;
    // Masked drawing starts from a copy of what the real target already shows over the rectangle.
    Graphics_D3D11_ShaderBlt(real.ReadTexture, real.ReadView, &rect, m.ScreenTexture, m.ScreenTargetView, &rect, 0, 0,
                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0);
    return 0;
}

int Graphics_D3D11_Mask_EndMaskedDrawing(RECT rect) {
    D3D11MaskObjects& m = D3D11Mask;
    if (NoDevice() || !MaskDraws() || m.ImageView == nullptr) return 0;
    // Without a saved target, the current real target is used, unresolved.
    RealTarget real{m.SavedTexture, nullptr, m.SavedView, m.SavedTargetView};
    if (real.TargetView == nullptr) real = CurrentRealTarget(false);
    if (real.TargetView == nullptr || !ClipToMask(rect)) return 0;
    // The Mask shader gets the image texture and its view as a second source over the same
    // rectangle, so the mask values decide which texels reach the real target.
    Graphics_D3D11_ShaderBlt(m.ScreenTexture, m.ScreenView, &rect, real.DrawTexture, real.TargetView, &rect, 0, 0,
                             D3D11Shaders.Mask, nullptr, m.ImageTexture, m.ImageView, &rect, nullptr, 0, nullptr, 0);
    return 0;
}

// The flag is unused; the whole image is refilled from the front-end buffer.
int Graphics_D3D11_Mask_FillScreen(int) {
    if (NoDevice()) return 0;
    Upload(RECT{0, 0, D3D11Mask.Width, D3D11Mask.Height});
    return 0;
}

int Graphics_D3D11_Mask_UpdateImage(RECT rect) {
    if (NoDevice()) return 0;
    Upload(rect);
    return 0;
}

int Graphics_D3D11_Mask_Release() {
    D3D11MaskObjects& m = D3D11Mask;
    // After the releases, the reset also clears the sizes and the saved real target.
    ReleaseScreenSet(m.ScreenTexture, m.ScreenView, m.ScreenTargetView);
    ReleaseScreenSet(m.PreviousScreenTexture, m.PreviousScreenView, m.PreviousScreenTargetView);
    ReleaseImage();
    m = D3D11MaskObjects{};
    return 0;
}

}  // namespace RaZod
