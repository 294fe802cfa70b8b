// The Direct3D 9 back end's non-drawing entry points: clears, pixel reads, draw-target locks and copies, draw
// targets and render-target slots, depth buffers, the draw area and projection, the additive colour, movie
// frames, shader and buffer objects of handles.
#include <algorithm>
#include <cstring>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxHandle.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/DxMask.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/DxModel.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/DxUseCLibOgg.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Draw.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Setup.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Shader.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9State.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Textures.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Library/Main/Windows/Movie/DxMovieWin.h"

namespace RaZod {

using namespace Win32;

namespace {

// Most entry points below test this first and answer -1 when no device exists; the shader-table
// search and shader creation do not.
bool HasDevice() { return D3D9DeviceInfo.Device != nullptr; }

// Draws out the batch and any held-back model draw and ends an open scene: what most entries do first.
void Prelude() {
    // The vertex batch and any held-back model draw go out before the scene ends, so the vertices
    // already queued are drawn into the target and state that were current when they were queued.
    Graphics_D3D9_FlushVertexBatch(0);
    MV1_FlushPendingModelDraw();
    Graphics_D3D9_EndScene();
}

// The surface that drawing into a graph's face lands on: its write-only surface, else the face's own.
IDirect3DSurface9* GraphWriteSurface(const GraphRecord* graph, int face) {
    // Only tile 0's back-end objects are used. A null graph, a graph without an image or an image
    // with no tiles yields null.
    if (graph == nullptr || graph->Image == nullptr || graph->Image->TileCount <= 0) return nullptr;
    const D3D9GraphTileObjects* o = Graphics_D3D9_TileObjects(&graph->Image->Tiles[0]);
    if (o == nullptr) return nullptr;
    if (o->WriteSurface != nullptr) return o->WriteSurface;
    // The face is clamped to 0..5, so face 9 reads Surfaces[5] and face -1 reads Surfaces[0].
    return o->Surfaces[std::clamp(face, 0, 5)];
}

// The surface of a lower mip level of a graph's face (a reference the caller releases), or null. Drawing lands on
// level 0 only, so a write-only surface plays no part here.
IDirect3DSurface9* GraphLevelSurface(const GraphRecord* graph, int face, int mip) {
    if (graph == nullptr || graph->Image == nullptr || graph->Image->TileCount <= 0) return nullptr;
    const D3D9GraphTileObjects* o = Graphics_D3D9_TileObjects(&graph->Image->Tiles[0]);
    // The mip must lie inside the texture's level count: with 3 levels, mips 0..2 pass and 3 gives
    // null.
    if (o == nullptr || o->Texture == nullptr || mip < 0 ||
        static_cast<DWORD>(mip) >= o->Texture->GetLevelCount())
        return nullptr;
    IDirect3DSurface9* surface = nullptr;
    HRESULT hr;
    // Cube textures are asked for by face and level. Any other type is treated as a plain 2D
    // texture.
    if (o->Texture->GetType() == D3DRTYPE_CUBETEXTURE)
        hr = static_cast<IDirect3DCubeTexture9*>(o->Texture)
                 ->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(std::clamp(face, 0, 5)), static_cast<UINT>(mip),
                                     &surface);
    else
        hr = D3D9Tex_GetSurfaceLevel(static_cast<IDirect3DTexture9*>(o->Texture), static_cast<UINT>(mip), &surface);
    // A negative HRESULT gives null, so the caller never holds a reference it must release after a
    // failure.
    return hr < 0 ? nullptr : surface;
}

// Unlike GraphWriteSurface, this always returns the face's texture surface and skips any
// write-only surface. Copies aimed at the texture itself use it.
IDirect3DSurface9* GraphFaceSurface(const GraphRecord* graph, int face) {
    if (graph == nullptr || graph->Image == nullptr || graph->Image->TileCount <= 0) return nullptr;
    const D3D9GraphTileObjects* o = Graphics_D3D9_TileObjects(&graph->Image->Tiles[0]);
    return o != nullptr ? o->Surfaces[std::clamp(face, 0, 5)] : nullptr;
}

// Negative handles name the screens; non-negative ones are handles of graphs or other objects.
bool IsScreenTarget(int handle) { return handle < 0; }

IDirect3DSurface9* ScreenSurface() {
    // When the sub back buffer exists, it stands in for the back buffer as what screen drawing and
    // reading use.
    return D3D9Present.SubBackBuffer != nullptr ? D3D9Present.SubBackBuffer : D3D9DeviceInfo.BackBuffer;
}

// The graph of the draw target (slot 0), or null for the screens.
GraphRecord* TargetGraph() {
    // A non-graph handle also gives null, so callers that must tell a screen from a bad handle
    // check the sign of the handle themselves, as the pixel read does.
    const int handle = DrawSettings.RenderTargets[0];
    if (handle < 0 || Handle_GetType(handle) != HandleType_Graph) return nullptr;
    return GetGraphRecord(handle);
}

// Holds the one open lock between Graphics_D3D9_LockDrawTarget and Graphics_D3D9_UnlockDrawTarget,
// so the two are called in pairs.
struct LockState {
    IDirect3DSurface9* Surface;  // the surface LockRect was called on, or null
    int PoolIndex;               // the pooled system-memory surface, or -1
};
LockState g_lock{nullptr, -1};

// Turns one channel into a unit value. A 16-bit float goes through HalfToFloat and a 32-bit float
// is taken as is. A 16-bit integer is divided by 65535 and anything else is read as one byte over
// 255, so the 16-bit integer 32768 gives about 0.5.
float ChannelToUnit(const std::uint8_t* at, int bits, int isFloat) {
    if (isFloat) {
        if (bits == 16) {
            std::uint16_t h;
            std::memcpy(&h, at, 2);
            return HalfToFloat(h);
        }
        float f;
        std::memcpy(&f, at, 4);
        return f;
    }
    if (bits == 16) {
        std::uint16_t v;
        std::memcpy(&v, at, 2);
        return static_cast<float>(v) / 65535.0f;
    }
    return static_cast<float>(*at) / 255.0f;
}

int UnitToByte(float v) {
    // The negated test also sends NaN to 0. For example, 0.5 gives int(127.5 + 0.5) = 128.
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return static_cast<int>(v * 255.0f + 0.5f);
}

// The colour of the pixel at `at` in the format, as 0xFF000000 | R << 16 | G << 8 | B; false for a format
// without a descriptor.
bool DecodePixel(D3DFORMAT format, const std::uint8_t* at, std::uint32_t* colour) {
    const PixelFormat* f = Graphics_D3D9_GetFormatColorData(format);
    if (f == nullptr) return false;
    int r = 0, g = 0, b = 0;
    if (f->channelCount != 0) {
        // Channels in order red, green, blue (alpha last); a channel the format lacks reads as full.
        const int step = f->channelBits / 8;
        float unit[3] = {1.0f, 1.0f, 1.0f};
        for (int c = 0; c < std::min<int>(3, f->channelCount); ++c)
            unit[c] = ChannelToUnit(at + c * step, f->channelBits, f->isFloat);
        r = UnitToByte(unit[0]);
        g = UnitToByte(unit[1]);
        b = UnitToByte(unit[2]);
    } else {
        // Packed formats read up to four bytes into one word and split it through
        // UnpackPixelColor. The alpha it returns is dropped.
        std::uint32_t pixel = 0;
        std::memcpy(&pixel, at, std::min<int>(4, f->bytesPerPixel));
        int a = 0;
        UnpackPixelColor(f, pixel, &r, &g, &b, &a);
    }
    *colour = 0xFF000000u | static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 |
              static_cast<std::uint32_t>(b);
    return true;
}

// Fills out the image record of a locked rectangle.
void DescribeLocked(BASEIMAGE* out, D3DFORMAT format, int width, int height, const D3DLOCKED_RECT& locked) {
    *out = BASEIMAGE{};
    // The record is zeroed first, so the format stays empty for a format without a descriptor. The
    // pitch is the lock's, which can exceed width times pixel size.
    if (const PixelFormat* f = Graphics_D3D9_GetFormatColorData(format)) out->format = *f;
    out->width = width;
    out->height = height;
    out->pitch = locked.Pitch;
    out->pixels = locked.pBits;
}

// In 3D: projection x camera viewport (to pixels) x the inverse of the draw area's viewport (back to clip space,
// which the device's viewport maps to the draw area).
Matrix4 ProjectionToSend(const Matrix4& given) {
    const TransformState& t = DrawSettings.Transform;
    // In 2D the given matrix is sent unchanged.
    if (t.Projection2DActive) return given;
    Matrix4 toPixels{}, out{};
    MultiplyMatrix(&toPixels, given, t.CameraViewportF);
    MultiplyMatrix(&out, toPixels, t.DrawAreaViewportInverseF);
    return out;
}

// The stored copy is what SendProjection was given, before any folding in of viewports.
Matrix4 g_projection{};  // what HwSetProjection was last given

void SendProjection(const Matrix4& given) {
    // The fixed pipeline gets the matrix as is. The shader constants get its transpose, where
    // element [r][c] of the copy is m[c][r].
    const Matrix4 m = ProjectionToSend(given);
    D3D9Dev_SetTransform(D3DTS_PROJECTION, reinterpret_cast<const D3DMATRIX*>(&m));
    float transposed[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) transposed[r * 4 + c] = m.m[c][r];
    Graphics_D3D9_ShaderConstants_Set(&D3D9ShaderConstants, 0, 0, 2, 4, transposed, 0);
}

}  // namespace

// ---- clears and pixels ----

int Graphics_D3D9_ClearDrawTarget(const RECT* rect) {
    if (!HasDevice()) return -1;
    Prelude();
    // The target graph's asynchronous load is waited on before the clear, so the load and the
    // clear don't both write the graph out of order.
    if (GraphRecord* graph = TargetGraph()) Handle_WaitASyncLoad(graph->Header.Handle);
    // While masked drawing lands in the mask screen, the clear goes to the real target.
    IDirect3DSurface9* mask = Graphics_D3D9_Mask_DrawSurface();
    if (mask != nullptr) Graphics_D3D9_ApplyRenderTarget(Graphics_D3D9_DrawTargetSurface(), 0);
    const DrawSettingsState& d = DrawSettings;
    // Direct3D 9 clears only inside the viewport, so it is widened to the whole target here and
    // set back to the clip rectangle afterwards.
    Graphics_D3D9_ApplyViewportRect(0, 0, d.TargetWidth, d.TargetHeight);
    // The background colour is held as R, G, B, A bytes and repacked as ARGB: {0x10, 0x20, 0x30,
    // 0xFF} gives 0xFF102030.
    const std::uint8_t* b = GraphicsSys.BackgroundColor;
    const D3DCOLOR colour = static_cast<D3DCOLOR>(b[3]) << 24 | static_cast<D3DCOLOR>(b[0]) << 16 |
                            static_cast<D3DCOLOR>(b[1]) << 8 | b[2];
    if (rect != nullptr) {
        const D3DRECT r{rect->left, rect->top, rect->right, rect->bottom};
        D3D9Dev_Clear(1, &r, D3DCLEAR_TARGET, colour, 1.0f, 0);
        // Depth is cleared to 1.0 only when a screen depth surface exists, because a depth clear
        // with no depth buffer bound fails on the device.
        if (D3D9ScreenDepth.Surface != nullptr) D3D9Dev_Clear(1, &r, D3DCLEAR_ZBUFFER, colour, 1.0f, 0);
    } else {
        D3D9Dev_Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0);
        if (D3D9ScreenDepth.Surface != nullptr) D3D9Dev_Clear(0, nullptr, D3DCLEAR_ZBUFFER, colour, 1.0f, 0);
    }
    if (mask != nullptr) Graphics_D3D9_ApplyRenderTarget(mask, 0);
    Graphics_D3D9_ApplyViewportRect(d.Clip.left, d.Clip.top, d.Clip.right, d.Clip.bottom);
    return 0;
}

int Graphics_D3D9_ReadDrawTargetPixel(int x, int y, std::uint32_t* colour) {
    // Locks a one-pixel rectangle read-only and decodes its first byte address.
    if (!HasDevice() || colour == nullptr) return -1;
    const RECT rect{x, y, x + 1, y + 1};
    BASEIMAGE image{};
    const int handle = DrawSettings.RenderTargets[0];
    GraphRecord* graph = TargetGraph();
    // A non-negative handle that maps to no graph fails here rather than falling back to the
    // screen.
    if (handle >= 0 && graph == nullptr) return -1;
    if (Graphics_D3D9_LockDrawTarget(&rect, &image, handle, graph, DrawSettings.RenderTargetSurfaces[0], 0, 1, 0) < 0)
        return -1;
    // Graph pixels use the image's format; screen pixels use the back buffer's format.
    D3DFORMAT format = graph != nullptr ? Graphics_D3D9_ImageFormat(graph->Image) : D3D9DeviceInfo.BackBufferFormat;
    const bool read = DecodePixel(format, static_cast<const std::uint8_t*>(image.pixels), colour);
    Graphics_D3D9_UnlockDrawTarget();
    return read ? 0 : -1;
}

int Graphics_D3D9_GetDrawTargetPixel(int x, int y) {
    std::uint32_t colour = 0;
    if (Graphics_D3D9_ReadDrawTargetPixel(x, y, &colour) < 0) return -1;
    // Because alpha is forced to 0xFF, every colour read converts to a negative int, for example
    // black to 0xFF000000.
    return static_cast<int>(colour);
}

// There are two paths. With back-buffer locking allowed, the device's back buffer is locked in
// place. Otherwise the rectangle is stretched into a fresh render target of its size, copied into
// a pooled system-memory surface, and that surface is locked. Either way the locked surface is
// recorded in g_lock for the unlock.
int Graphics_D3D9_LockDrawTarget(const RECT* rect, BASEIMAGE* out, int, GraphRecord* graph, int surface, int mip,
                                 int readFlag, int) {
    const D3D9DeviceState& d = D3D9DeviceInfo;
    if (!HasDevice() || rect == nullptr || out == nullptr) return -1;
    Prelude();
    IDirect3DSurface9* source = nullptr;
    // A lower mip level's surface is asked of its texture and released once it has been copied out.
    IDirect3DSurface9* level = nullptr;
    D3DFORMAT format = d.BackBufferFormat;
    if (graph != nullptr) {
        // A mip above 0 reads a lower level through a new reference. Level 0 reads the write
        // surface, so what was drawn but not yet resolved is what is read.
        source = mip > 0 ? (level = GraphLevelSurface(graph, surface, mip)) : GraphWriteSurface(graph, surface);
        format = Graphics_D3D9_ImageFormat(graph->Image);
    } else {
        source = ScreenSurface();
    }
    if (source == nullptr) return -1;
    // Releases the mip-level reference on every return below, success and failure alike. After the
    // copy, the pixels live in the staging surface.
    struct ReleaseLevel {
        IDirect3DSurface9* Surface;
        ~ReleaseLevel() {
            if (Surface != nullptr) Surface->Release();
        }
    } releaseLevel{level};
    const int width = rect->right - rect->left, height = rect->bottom - rect->top;
    // Empty or inverted rectangles fail; left 10 with right 10 gives width 0.
    if (width <= 0 || height <= 0) return -1;
    D3DLOCKED_RECT locked{};
    // The sub back buffer never takes this path; only the device's own back buffer is locked
    // directly.
    if (graph == nullptr && d.UseBackBufferLock && source == d.BackBuffer) {
        if (D3D9Surf_LockRect(source, &locked, rect, readFlag ? D3DLOCK_READONLY : 0) < 0) return -1;
        g_lock = LockState{source, -1};
        DescribeLocked(out, format, width, height, locked);
        return 0;
    }
    IDirect3DSurface9* target = nullptr;
    // GetRenderTargetData copies only from a render target into a system-memory surface of the
    // same size and format, so the rectangle is first cropped into a render target of exactly
    // width by height.
    if (D3D9Dev_CreateRenderTarget(static_cast<UINT>(width), static_cast<UINT>(height), format, 0,
                                   0, FALSE, &target, nullptr) < 0 ||
        target == nullptr) {
        Log_AddTextUtf16(u"バックバッファロック用描画可能サーフェスの作成に失敗しました\n");
        return -1;
    }
    // This is an index into D3D9SysMemSurfacePool; a negative value means no surface could be had.
    const int index = Graphics_D3D9_AcquireSysMemSurfaceWaiting(width, height, format, 0);
    if (index < 0) {
        Log_AddTextUtf16(u"バックバッファロック用システムメモリサーフェスの作成に失敗しました\n");
        target->Release();
        return -1;
    }
    IDirect3DSurface9* staging = D3D9SysMemSurfacePool.Entries[index].Surface;
    const RECT whole{0, 0, width, height};
    if (D3D9Dev_StretchRect(source, rect, target, &whole, D3DTEXF_NONE) < 0 ||
        D3D9Dev_GetRenderTargetData(target, staging) < 0 ||
        D3D9Surf_LockRect(staging, &locked, nullptr, readFlag ? D3DLOCK_READONLY : 0) < 0) {
        target->Release();
        Graphics_D3D9_ReleaseSysMemSurface(index, 0);
        return -1;
    }
    // The intermediate render target can go now. The staging surface stays locked and pooled until
    // the unlock.
    target->Release();
    g_lock = LockState{staging, index};
    DescribeLocked(out, format, width, height, locked);
    return 0;
}

int Graphics_D3D9_UnlockDrawTarget() {
    // With no open lock this does nothing and returns 0, so it may follow a failed lock.
    if (g_lock.Surface == nullptr) return 0;
    D3D9Surf_UnlockRect(g_lock.Surface);
    // The pooled surface goes back stamped with the time, for the idle drop.
    if (g_lock.PoolIndex >= 0) Graphics_D3D9_ReleaseSysMemSurface(g_lock.PoolIndex, 0);
    // Clearing the record keeps a second unlock from touching the surface again.
    g_lock = LockState{nullptr, -1};
    return 0;
}

int Graphics_D3D9_CopyDrawTargetToGraph(GraphRecord* dest, GraphRecord* source, int sourceHandle, int surface, int mip,
                                        int, int, const RECT* rect, int destX, int destY) {
    if (!HasDevice() || dest == nullptr || dest->Image == nullptr || rect == nullptr) return -1;
    Prelude();
    const int width = rect->right - rect->left, height = rect->bottom - rect->top;
    // A graph that can be drawn into (result 0) gets a device copy into face 0's texture surface.
    // Any other graph goes through a CPU lock of the source and a blit into its image.
    if (Graphics_D3D9_IsGraphDrawable(dest) == 0) {
        IDirect3DSurface9* from = source != nullptr ? GraphWriteSurface(source, surface) : ScreenSurface();
        IDirect3DSurface9* to = GraphFaceSurface(dest, 0);
        if (from == nullptr || to == nullptr) return -1;
        // UseX and UseY shift into the graph's area inside its texture: destX 5 with UseX 16 lands
        // at x 21.
        const RECT destRect{destX + dest->UseX, destY + dest->UseY, destX + dest->UseX + width,
                            destY + dest->UseY + height};
        return D3D9Dev_StretchRect(from, rect, to, &destRect, D3DTEXF_NONE) < 0 ? -1 : 0;
    }
    BASEIMAGE locked{};
    // A null source passes handle -1, which is the screen.
    if (LockDrawTargetPixels(rect, &locked, source != nullptr ? sourceHandle : -1, surface, mip, 1, 0) < 0) return -1;
    const RECT part{0, 0, width, height};
    const int result = Graphics_D3D9_BltBmpOrBaseImageToGraph3(dest->Image, &part, destX + dest->UseX,
                                                               destY + dest->UseY, &locked, nullptr, 0, 0);
    // The lock is released after the blit whatever the blit returned.
    UnlockDrawTargetPixels();
    return result < 0 ? -1 : 0;
}

// ---- draw targets ----

int Graphics_D3D9_RefreshDrawTargetFlag() {
    DrawSettingsState& d = DrawSettings;
    bool onlySlot0 = true;
    // Any surface bound in slots 1..7 clears the flag, as does a screen target or a graph without
    // hardware alpha.
    for (int s = 1; s < 8; ++s)
        if (D3D9RenderState.RenderTargets[s] != nullptr) onlySlot0 = false;
    const GraphRecord* graph = TargetGraph();
    const int flag = onlySlot0 && graph != nullptr && graph->Image != nullptr && graph->Image->Format.Hardware &&
                             graph->Image->Format.Alpha
                         ? 1
                         : 0;
    if (d.TargetHasAlpha != flag) {
        d.TargetHasAlpha = flag;
        // The pipeline and settings are marked dirty only on a change, so repeated calls with the
        // same target send nothing.
        D3D9RenderState.PipelineDirty = 1;
        DrawSettingsChanged = 1;
    }
    return 0;
}

int Graphics_D3D9_IsGraphDrawable(GraphRecord* graph) {
    if (graph == nullptr) return 0;
    // The return is inverted from a boolean: 0 means drawable, meaning a draw-target format with a
    // write or face surface; -1 means not drawable.
    if (graph->Image != nullptr && graph->Image->Format.DrawTarget && GraphWriteSurface(graph, 0) != nullptr) return 0;
    return -1;
}

int Graphics_D3D9_ResolveWriteSurface(const GraphTile* tile, int face) {
    const D3D9GraphTileObjects* o = Graphics_D3D9_TileObjects(tile);
    // Copies the write-only surface into the texture's face, so sampling the texture shows what
    // was drawn. A tile without a write surface has nothing to resolve and gives 0.
    if (o == nullptr || o->WriteSurface == nullptr) return 0;
    return D3D9Dev_StretchRect(o->WriteSurface, nullptr, o->Surfaces[std::clamp(face, 0, 5)], nullptr,
                               D3DTEXF_NONE) < 0
               ? -1
               : 0;
}

int Graphics_D3D9_HwSetDrawTarget(int target, int, int oldMip, GraphRecord* newGraph, GraphRecord* oldGraph,
                                  HandleHeader*, HandleHeader*) {
    (void)oldMip;
    if (!HasDevice()) return -1;
    Prelude();
    // The order is flush, drop the selected draw texture, resolve the old graph so it keeps its
    // drawing, bind the new surface, then pick the depth buffer.
    Graphics_D3D9_SelectDrawTexture(nullptr);
    if (oldGraph != nullptr && oldGraph->Image != nullptr && oldGraph->Image->TileCount > 0)
        Graphics_D3D9_ResolveWriteSurface(&oldGraph->Image->Tiles[0], 0);
    // While masked drawing lands in the mask screen, that stays render target 0.
    IDirect3DSurface9* surface = Graphics_D3D9_Mask_DrawSurface();
    // The mask surface wins first, then a graph target, then a screen. A non-negative target with
    // no graph leaves the surface null and fails.
    if (surface == nullptr && newGraph != nullptr) {
        surface = GraphWriteSurface(newGraph, DrawSettings.RenderTargetSurfaces[0]);
    } else if (surface == nullptr && IsScreenTarget(target)) {
        // Drawing into the screen goes to the sub back buffer wherever the present shows it from there.
        if (IsWindowedMode() != 0 || GetEffectiveFullScreenResolutionMode() != 2) Graphics_D3D9_EnsureSubBackBuffer();
        surface = ScreenSurface();
    }
    if (surface == nullptr) return -1;
    Graphics_D3D9_ApplyRenderTarget(surface, 0);
    // Depth follows the new target's size, so it is chosen after the render target is applied.
    Graphics_D3D9_HwSetupDepthBuffer();
    return 0;
}

IDirect3DSurface9* Graphics_D3D9_DrawTargetSurface() {
    // Returns null for a non-negative handle that is not a live graph.
    if (const GraphRecord* graph = TargetGraph()) return GraphWriteSurface(graph, DrawSettings.RenderTargetSurfaces[0]);
    return IsScreenTarget(DrawSettings.RenderTargets[0]) ? ScreenSurface() : nullptr;
}

int Graphics_D3D9_HwAfterSetDrawTarget(int target) {
    // The front-screen timer is started only when the front screen becomes the target.
    return Graphics_D3D9_StartFrontScreenTimer(target == DrawTarget_FrontScreen ? 1 : 0);
}

int Graphics_D3D9_HwSetRenderTargetGraph(int slot, int graphHandle, int face) {
    // Only slots 1..7 are handled here, and only when shaders are available; slot 0 belongs to
    // HwSetDrawTarget.
    if (!HasDevice() || !GraphicsSys.ShadersAvailable) return -1;
    if (slot < 1 || slot > 7) return -1;
    Prelude();
    Graphics_D3D9_SelectDrawTexture(nullptr);
    // The graph that was in the slot keeps what was drawn into it.
    if (IDirect3DSurface9* previous = D3D9RenderState.RenderTargets[slot]) {
        (void)previous;
        // The graph that held the slot is resolved with the face it was bound with, before the
        // slot changes.
        const int old = DrawSettings.RenderTargets[slot];
        if (old >= 0 && Handle_GetType(old) == HandleType_Graph)
            if (GraphRecord* g = GetGraphRecord(old, 1); g != nullptr && g->Image != nullptr && g->Image->TileCount > 0)
                Graphics_D3D9_ResolveWriteSurface(&g->Image->Tiles[0], DrawSettings.RenderTargetSurfaces[slot]);
    }
    GraphRecord* graph = nullptr;
    if (graphHandle >= 0 && Handle_GetType(graphHandle) == HandleType_Graph) graph = GetGraphRecord(graphHandle);
    // A negative or non-graph handle unbinds the slot and counts as success.
    if (graph == nullptr) {
        Graphics_D3D9_ApplyRenderTarget(nullptr, slot);
        return 0;
    }
    // A graph that can't be drawn into fails, and the slot's binding is left as it was.
    if (Graphics_D3D9_IsGraphDrawable(graph) != 0) return -1;
    Graphics_D3D9_ApplyRenderTarget(GraphWriteSurface(graph, face), slot);
    return 0;
}

int Graphics_D3D9_HwSetupDepthBuffer() {
    if (!HasDevice()) return -1;
    IDirect3DSurface9* depth = nullptr;
    const GraphRecord* graph = TargetGraph();
    // Mask drawing and the screens use the screen depth. A graph uses its own depth surface, else
    // the screen depth when that is at least as large both ways, else none. For example, a
    // 1024x1024 graph with an 800x600 screen depth draws with no depth buffer.
    if (Graphics_D3D9_Mask_DrawSurface() != nullptr) {
        depth = D3D9ScreenDepth.Surface;
    } else if (graph != nullptr && graph->Image != nullptr && graph->Image->TileCount > 0) {
        const D3D9GraphTileObjects* o = Graphics_D3D9_TileObjects(&graph->Image->Tiles[0]);
        if (o != nullptr) depth = o->DepthSurface;
        if (depth == nullptr && D3D9ScreenDepth.Width >= graph->Width && D3D9ScreenDepth.Height >= graph->Height)
            depth = D3D9ScreenDepth.Surface;
    } else {
        depth = D3D9ScreenDepth.Surface;
    }
    D3D9Dev_SetDepthStencilSurface(depth);
    return 0;
}

// ---- draw area, projection and colours ----

int Graphics_D3D9_HwSetDrawArea(int left, int top, int right, int bottom) {
    if (!HasDevice()) return -1;
    // Empty or inverted areas fail; left 100 with right 100 is rejected.
    if (left >= right || top >= bottom) return -1;
    Graphics_D3D9_ApplyViewportRect(left, top, right, bottom);
    const RECT scissor{left, top, right, bottom};
    Graphics_D3D9_ApplyScissorRect(&scissor);
    // The projection is resent because in 3D it folds in the draw area's inverse viewport, which
    // has just changed.
    Graphics_D3D9_ResendProjection();
    return 0;
}

int Graphics_D3D9_HwSetProjection(const Matrix4* matrix) {
    if (!HasDevice() || matrix == nullptr) return -1;
    // Flushing first makes vertices already queued draw with the old projection.
    Graphics_D3D9_FlushVertexBatch(0);
    g_projection = *matrix;
    SendProjection(g_projection);
    return 0;
}

int Graphics_D3D9_ResendProjection() {
    if (!HasDevice()) return -1;
    const TransformState& t = DrawSettings.Transform;
    // Resends whichever stored matrix is active, so viewport changes are folded into the current
    // projection.
    SendProjection(t.Projection2DActive ? t.Projection2DF : t.ProjectionF);
    return 0;
}

int Graphics_D3D9_HwSetDrawAddColor(int red, int green, int blue) {
    if (!HasDevice()) return -1;
    // While RefreshAll is set the batch is not flushed.
    if (!D3D9RenderState.RefreshAll) Graphics_D3D9_FlushVertexBatch(0);
    // The colour goes into components 1..3 as 0..1, with component 0 set to 0: red 255 gives 1.0.
    const float c[4] = {0.0f, static_cast<float>(red) / 255.0f, static_cast<float>(green) / 255.0f,
                        static_cast<float>(blue) / 255.0f};
    Graphics_D3D9_ShaderConstants_Set(&D3D9ShaderConstants, 3, 0, 22, 1, c, 0);
    return 0;
}

int Graphics_D3D9_ReapplyDeviceState() {
    if (!HasDevice()) return -1;
    D3D9RenderStateCache& c = D3D9RenderState;
    // Every cached state is pushed again. RefreshAll stays set only across the blend and
    // preparation calls that follow, and the custom blend values are repacked from the cache in
    // the order the call takes them.
    Graphics_D3D9_ReapplyAllStates();
    c.RefreshAll = 1;
    const int custom[6] = {c.CustomSrc, c.CustomDest, c.CustomOp, c.CustomSrcAlpha, c.CustomDestAlpha, c.CustomOpAlpha};
    Graphics_D3D9_ApplyDrawBlendSettings(c.BlendMode, custom, c.KeepDestAlpha, c.ImageUsesAlphaTest, c.ImageHasAlpha);
    Graphics_D3D9_PrepareDrawState(0);
    c.RefreshAll = 0;
    return 0;
}

int Graphics_D3D9_GetShaderVersions(int* vertexMajor, int* pixelMajor) {
    D3DCAPS9 caps{};
    // Asks adapter 0's HAL caps, so it needs only the Direct3D 9 object and not the device. The
    // major version is bits 8..15: 0xFFFE0300 gives 3.
    if (D3D9DeviceInfo.Direct3D9 == nullptr || D3D9_GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps) < 0) return -1;
    if (vertexMajor != nullptr) *vertexMajor = static_cast<int>(caps.VertexShaderVersion >> 8 & 0xFF);
    if (pixelMajor != nullptr) *pixelMajor = static_cast<int>(caps.PixelShaderVersion >> 8 & 0xFF);
    return 0;
}

// ---- movie frames ----

int Graphics_D3D9_UpdateMovieTexture(MovieHandleRecord* movie, GraphRecord* graph) {
    if (!HasDevice() || movie == nullptr || graph == nullptr || movie->Theora == nullptr) return -1;
    auto* yuv = static_cast<IDirect3DSurface9*>(Movie_Theora_GetYuvSurface(movie->Theora));
    IDirect3DSurface9* to = GraphFaceSurface(graph, 0);
    if (yuv == nullptr || to == nullptr) return -1;
    Prelude();
    // The copy covers the movie's width and height at the top-left of both surfaces, into face 0's
    // texture surface.
    const RECT r{0, 0, movie->Width, movie->Height};
    return D3D9Dev_StretchRect(yuv, &r, to, &r, D3DTEXF_NONE) < 0 ? -1 : 0;
}

// ---- shader, vertex and index buffer objects ----

int Graphics_D3D9_FindShaderConstantTable(const void* code, int size, int* offset, int* tableSize) {
    if (code == nullptr || size < 8) return -1;
    const auto* bytes = static_cast<const std::uint8_t*>(code);
    auto word = [&](int at) {
        std::uint32_t w;
        std::memcpy(&w, bytes + at, 4);
        return w;
    };
    // Compiled code starts with its version token; the constant table is the comment block tagged "CTAB".
    int at = 4;
    // The token's low 16 bits 0xFFFE mark a comment block, and bits 16..30 give its length in
    // words. For example, token 0x0010FFFE spans 16 words, 68 bytes with the token.
    while (at + 4 <= size) {
        const std::uint32_t token = word(at);
        if ((token & 0xFFFF) != 0xFFFE) break;  // the comment blocks come first
        const std::uint32_t words = token >> 16 & 0x7FFF;
        // The end is computed in 64 bits, so a large word count can't wrap before the bounds
        // check.
        const long long end = static_cast<long long>(at) + 4 + static_cast<long long>(words) * 4;
        if (end > size) return -1;
        if (words >= 1 && word(at + 4) == 0x42415443u) {  // "CTAB"
            // The offset points just past the tag, and the size excludes the tag's word.
            if (offset != nullptr) *offset = at + 8;
            if (tableSize != nullptr) *tableSize = static_cast<int>(words - 1) * 4;
            return 0;
        }
        at = static_cast<int>(end);
    }
    return -1;
}

int Graphics_D3D9_CreateShaderHandleObject(D3D9ShaderObject* shader, int kind, const void* code, int size, int owned) {
    if (shader == nullptr || code == nullptr || size <= 0) return -1;
    *shader = D3D9ShaderObject{};
    shader->ConstantTableOffset = -1;
    int result = -1;
    if (kind != 0 && kind != 1) {
        Log_AddTextUtf16(u"対応していないタイプのシェーダーを作成しようとしました\n");
    } else if (void* copy = DXALLOC(static_cast<std::size_t>(size) + D3D9ShaderCodePadding); copy == nullptr) {
        Log_AddTextUtf16(u"メモリの確保に失敗しました");
    } else {
        // The device reads the code without its size: the zeros after it end any header or body it claims.
        std::memcpy(copy, code, static_cast<std::size_t>(size));
        std::memset(static_cast<std::uint8_t*>(copy) + size, 0, D3D9ShaderCodePadding);
        shader->Kind = kind;
        shader->Code = copy;
        shader->Size = size;
        // Compiled code starts with its version token, whose upper half is -2 (vertex) or -1 (pixel).
        std::uint16_t halves[2] = {0, 0};
        if (size >= 4) std::memcpy(halves, code, 4);
        // Only code whose version token looks like vertex or pixel code is searched for a constant
        // table; otherwise the offset stays -1.
        if (halves[1] == 0xFFFE || halves[1] == 0xFFFF)
            Graphics_D3D9_FindShaderConstantTable(code, size, &shader->ConstantTableOffset, &shader->ConstantTableSize);
        HRESULT hr = -1;
        // Without a device, hr stays -1 and creation fails after the copy is freed.
        if (HasDevice()) {
            const auto* words = static_cast<const DWORD*>(copy);
            hr = kind == 0 ? D3D9Dev_CreateVertexShader(words, &shader->VertexShader)
                           : D3D9Dev_CreatePixelShader(words, &shader->PixelShader);
        }
        if (hr < 0) {
            Log_AddTextUtf16(kind == 0 ? u"頂点シェーダーの作成に失敗しました\n" : u"ピクセルシェーダーの作成に失敗しました\n");
            DXFREE(copy);
            *shader = D3D9ShaderObject{};
            shader->ConstantTableOffset = -1;
        } else {
            result = 0;
        }
    }
    // When owned, the caller's buffer is freed here on success and failure alike.
    if (owned) DXFREE(const_cast<void*>(code));
    return result;
}

int Graphics_D3D9_ReleaseShaderHandleObject(D3D9ShaderObject* shader) {
    if (shader == nullptr) return -1;
    if (shader->VertexShader != nullptr) shader->VertexShader->Release();
    if (shader->PixelShader != nullptr) shader->PixelShader->Release();
    if (shader->Code != nullptr) DXFREE(shader->Code);
    *shader = D3D9ShaderObject{};
    // The object returns to the same empty state creation leaves on failure.
    shader->ConstantTableOffset = -1;
    return 0;
}

namespace {
template <typename Buffer>
int WriteBuffer(Buffer* buffer, int stride, int first, const void* data, int count, const char16_t* failure) {
    // The locked range starts at first times stride and spans count times stride: stride 32, first
    // 2 and count 3 lock bytes 64..159.
    if (buffer == nullptr || data == nullptr || first < 0 || count <= 0 || stride <= 0) return -1;
    void* at = nullptr;
    if (D3D9Buf_Lock(buffer, static_cast<UINT>(first * stride), static_cast<UINT>(count * stride), &at, 0) < 0 ||
        at == nullptr) {
        Log_AddTextUtf16(failure);
        return -1;
    }
    std::memcpy(at, data, static_cast<std::size_t>(count) * static_cast<std::size_t>(stride));
    D3D9Buf_Unlock(buffer);
    return 0;
}
}  // namespace

int Graphics_D3D9_WriteVertexBufferHandleData(D3D9BufferObject* buffer, int first, const void* data, int count) {
    // first plus count may not pass Count: Count 10, first 8 and count 3 fails. A negative first
    // is caught by WriteBuffer.
    if (buffer == nullptr || first + count > buffer->Count) return -1;
    return WriteBuffer(buffer->VertexBuffer, buffer->Stride, first, data, count, u"頂点バッファのロックに失敗しました\n");
}

int Graphics_D3D9_WriteIndexBufferHandleData(D3D9BufferObject* buffer, int first, const void* data, int count) {
    if (buffer == nullptr || first + count > buffer->Count) return -1;
    return WriteBuffer(buffer->IndexBuffer, buffer->Stride, first, data, count,
                       u"インデックスバッファのロックに失敗しました\n");
}

int Graphics_D3D9_ReleaseBufferHandleObject(D3D9BufferObject* buffer) {
    if (buffer == nullptr) return -1;
    if (buffer->VertexBuffer != nullptr) buffer->VertexBuffer->Release();
    if (buffer->IndexBuffer != nullptr) buffer->IndexBuffer->Release();
    // Only the buffers are released and nulled; Stride and Count are left as they were.
    buffer->VertexBuffer = nullptr;
    buffer->IndexBuffer = nullptr;
    return 0;
}

}  // namespace RaZod
