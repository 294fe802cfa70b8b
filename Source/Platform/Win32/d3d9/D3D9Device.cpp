// The "d3d9.dll" stand-in: the Direct3D 9 object, its device and swap chain, and the copies, fills, clears and
// presents between surfaces, over the shared GL context.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Platform/Win32/d3d9/D3D9FixedFunction.h"
#include "Platform/Win32/d3d9/D3D9Objects.h"
#include "Platform/Win32/d3d9/D3D9ShaderCode.h"
#include "Platform/Win32/kernel/Modules.h"
#include "Platform/Win32/user/SdlVideo.h"

namespace Win32 {

namespace D3D9 {

namespace {

// Gives the SDL window behind an HWND only while the window registry still lists the handle as
// live, checked under the registry's recursive lock, so a handle whose window is gone yields null
// instead of a read through it; null in gives null out.
SDL_Window* SdlWindowOf(HWND window) {
    if (window == nullptr) return nullptr;
    std::lock_guard<std::recursive_mutex> hold(Sdl::RegistryLock());
    return Sdl::IsLiveLocked(window) ? window->Sdl : nullptr;
}

// Every IDirect3DSurface9 this device hands out is a Surface, so the downcast is a plain
// static_cast; null stays null.
Surface* AsSurface(IDirect3DSurface9* surface) { return static_cast<Surface*>(surface); }

// The whole surface as a rectangle, e.g. {0, 0, 640, 480} for a 640 by 480 surface; used wherever
// a caller passes no rectangle.
RECT WholeOf(const Surface& s) { return RECT{0, 0, s.Width, s.Height}; }

// True only for a non-empty rectangle lying within width by height, with right and bottom
// exclusive: {0, 0, 640, 480} fits a 640 by 480 surface, while {10, 10, 10, 20} fails for having
// no width.
bool Inside(const RECT& r, int width, int height) {
    return r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height && r.left < r.right && r.top < r.bottom;
}

// Splits an ARGB D3DCOLOR into floats in red, green, blue, alpha order, each byte divided by 255;
// 0x80FF4000 gives red 1.0, green about 0.251, blue 0.0 and alpha about 0.502.
void ColorOf(D3DCOLOR color, float* out) {
    out[0] = static_cast<float>((color >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((color >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(color & 0xFF) / 255.0f;
    out[3] = static_cast<float>(color >> 24) / 255.0f;
}

// Clears `rect` (top-down rows are GL rows here) of the framebuffer with the given buffers.
void ClearRect(const Gl::Functions& gl, GLuint framebuffer, const RECT& rect, GLbitfield buffers) {
    Gl::Shadow().BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // glClear honours the scissor box, so switching the test on limits the clear to `rect`; the
    // test is switched off again afterwards, but the framebuffer stays bound for the caller to
    // restore.
    Gl::Shadow().SetScissorTest(true);
    Gl::Shadow().Scissor(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    gl.glClear(buffers);
    Gl::Shadow().SetScissorTest(false);
}

}  // namespace

class Device;

// Forwards reference counting, interface queries and its calls to the owning device; it keeps no
// state of its own beyond the device pointer.
class SwapChain final : public IDirect3DSwapChain9 {
public:
    explicit SwapChain(Device* device) : m_device(device) {}
    HRESULT QueryInterface(REFIID interfaceId, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND overrideWindow, const void* dirtyRegion,
                    DWORD flags) override;
    HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override;
    HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* parameters) override;

private:
    // Not a counted reference: the swap chain is a member of this device and cannot outlive it.
    Device* m_device;
};

// Keeps the render targets, depth surface, viewport, scissor, bound buffers, shaders and shader
// constants of one device, checks each call's arguments, runs copies, fills, clears and presents
// directly on GL framebuffers, and hands draws to its fixed-function pipeline member together with
// the state record m_ff.
class Device final : public ComObject<Device, IDirect3DDevice9Ex> {
public:
    static bool Answers(REFIID) { return false; }
    // The device holds a reference on the Direct3D object that made it, released in the
    // destructor, so that object outlives every device it creates.
    Device(IDirect3D9* direct3d, const D3DPRESENT_PARAMETERS& parameters, HWND focusWindow)
        : Parameters(parameters), m_direct3d(direct3d), m_focus(focusWindow), m_swapChain(this) {
        m_direct3d->AddRef();
    }
    // Releases every reference the device still holds. The back buffer and automatic depth surface
    // were made uncounted by Start and are deleted outright. The several-target framebuffer is
    // deleted only while a GL context is current.
    ~Device() {
        for (Surface*& target : m_targets)
            if (target != nullptr) target->Release();
        if (m_depth != nullptr) m_depth->Release();
        Hold<IDirect3DVertexDeclaration9>(m_declaration, nullptr);
        Hold<IDirect3DVertexBuffer9>(m_stream, nullptr);
        Hold<IDirect3DIndexBuffer9>(m_indices, nullptr);
        Hold<IDirect3DVertexShader9>(m_vertexShader, nullptr);
        Hold<IDirect3DPixelShader9>(m_pixelShader, nullptr);
        for (IDirect3DBaseTexture9*& texture : m_ff.Textures) Hold<IDirect3DBaseTexture9>(texture, nullptr);
        for (IDirect3DBaseTexture9*& texture : m_ff.VertexTextures) Hold<IDirect3DBaseTexture9>(texture, nullptr);
        if (m_severalTargets != 0 && Gl::Current() != nullptr) Gl::Shadow().DeleteFramebuffer(m_severalTargets);
        delete m_backBuffer;
        delete m_autoDepth;
        m_direct3d->Release();
    }

    // Makes the back buffer and the automatic depth surface; false when GL refuses.
    bool Start() {
        // Another user of the context may have changed GL behind the state record.
        Gl::Shadow().Forget();
        // Missing presentation values are filled in place, and MakeDevice copies them back to the
        // caller: zero back buffers becomes one, and an unknown back-buffer format becomes
        // X8R8G8B8.
        D3DPRESENT_PARAMETERS& p = Parameters;
        if (p.BackBufferCount == 0) p.BackBufferCount = 1;
        if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = D3DFMT_X8R8G8B8;
        // A zero width or height takes the client area of the presenting window, or 640 by 480
        // with no window, each at least 1; a client area 800 wide and 0 tall gives an 800 by 1
        // back buffer.
        if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0) {
            RECT client{0, 0, 640, 480};
            if (HWND w = PresentWindow(nullptr)) GetClientRect(w, &client);
            if (p.BackBufferWidth == 0) p.BackBufferWidth = static_cast<UINT>(std::max<LONG>(1, client.right));
            if (p.BackBufferHeight == 0) p.BackBufferHeight = static_cast<UINT>(std::max<LONG>(1, client.bottom));
        }
        // The back buffer is a render target with its own texture. It is lockable only when the
        // lockable-back-buffer flag was asked for, and it is uncounted, so it does not keep the
        // device alive.
        m_backBuffer = MakeStandalone(p.BackBufferFormat, static_cast<int>(p.BackBufferWidth),
                                      static_cast<int>(p.BackBufferHeight), D3DUSAGE_RENDERTARGET,
                                      (p.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0, false);
        if (m_backBuffer == nullptr) return false;
        // A depth format the table rejects makes this surface null, which fails the whole start.
        if (p.EnableAutoDepthStencil) {
            m_autoDepth = MakeStandalone(p.AutoDepthStencilFormat, static_cast<int>(p.BackBufferWidth),
                                         static_cast<int>(p.BackBufferHeight), D3DUSAGE_DEPTHSTENCIL, false, false);
            if (m_autoDepth == nullptr) return false;
        }
        // Binding through the public setters adds the targets' own references and resets the
        // viewport and scissor to the whole back buffer.
        SetRenderTarget(0, m_backBuffer);
        if (m_autoDepth != nullptr) SetDepthStencilSurface(m_autoDepth);
        return true;
    }

    // A surface with a texture of its own (render target, depth surface, default-pool offscreen surface), or
    // in memory for the system-memory pools. `counted` surfaces keep the device alive.
    Surface* MakeStandalone(D3DFORMAT format, int width, int height, DWORD usage, bool lockable, bool counted,
                            D3DPOOL pool = D3DPOOL_DEFAULT) {
        const FormatInfo* info = FindFormat(format);
        // Each of these gives null: an unknown format, an empty size, render-target usage on a
        // format that is not renderable, and depth usage on a format without depth. Callers turn
        // null into D3DERR_INVALIDCALL or a failed start.
        if (info == nullptr || width <= 0 || height <= 0) return nullptr;
        if ((usage & D3DUSAGE_RENDERTARGET) != 0 && !info->Renderable) return nullptr;
        if ((usage & D3DUSAGE_DEPTHSTENCIL) != 0 && !info->Depth) return nullptr;
        GLuint name = 0;
        // Only the default and managed pools get a GL texture; system-memory and scratch surfaces
        // keep name 0 and live in memory alone.
        if (pool == D3DPOOL_DEFAULT || pool == D3DPOOL_MANAGED) {
            name = CreateGlTexture(GL_TEXTURE_2D, *info, width, height, 1, 1);
            if (name == 0) return nullptr;
        }
        // Surfaces made for the application pass `counted` and get the device as owner; the
        // device's own back buffer and depth surface pass null.
        return new Surface(counted ? this : nullptr, *info, width, height, pool, usage, nullptr, GL_TEXTURE_2D,
                           GL_TEXTURE_2D, name, 0, true, lockable);
    }

    // The window to show on: an explicit override first, then the device window of the
    // presentation parameters, then the focus window given at creation; null when none was given.
    HWND PresentWindow(HWND overrideWindow) const {
        if (overrideWindow != nullptr) return overrideWindow;
        return Parameters.hDeviceWindow != nullptr ? Parameters.hDeviceWindow : m_focus;
    }

    // ---- IDirect3DDevice9 ----

    HRESULT TestCooperativeLevel() override { return Lost ? D3DERR_DEVICELOST : D3D_OK; }
    // Caps come from the Direct3D object that made the device, asked for adapter 0 with the
    // hardware type.
    HRESULT GetDeviceCaps(D3DCAPS9* caps) override { return m_direct3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, caps); }
    // The single swap chain is embedded in the device and counts through it, so the AddRef on the
    // device is the reference the caller later releases through the swap chain.
    HRESULT GetSwapChain(UINT index, IDirect3DSwapChain9** swapChain) override {
        if (swapChain == nullptr || index != 0) return D3DERR_INVALIDCALL;
        *swapChain = &m_swapChain;
        AddRef();
        return D3D_OK;
    }
    // Every index below BackBufferCount yields the same one back buffer surface, with a reference
    // added for the caller.
    HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** surface) override {
        if (surface == nullptr || swapChain != 0 || index >= Parameters.BackBufferCount) return D3DERR_INVALIDCALL;
        *surface = m_backBuffer;
        m_backBuffer->AddRef();
        return D3D_OK;
    }
    HRESULT SetDialogBoxMode(BOOL) override { return D3D_OK; }

    // Presents the source rectangle of the one back buffer into the destination rectangle of the
    // presenting window's client area. The source must lie inside the back buffer. The destination
    // is in client coordinates and defaults to the whole client area. Both are checked before
    // anything is drawn.
    HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND overrideWindow, const void*) override {
        if (Lost) return D3DERR_DEVICELOST;
        const RECT source = sourceRect != nullptr ? *sourceRect : WholeOf(*m_backBuffer);
        if (!Inside(source, m_backBuffer->Width, m_backBuffer->Height)) return D3DERR_INVALIDCALL;
        HWND window = PresentWindow(overrideWindow);
        RECT client{0, 0, m_backBuffer->Width, m_backBuffer->Height};
        if (window != nullptr) GetClientRect(window, &client);
        // The client size is at least 1 by 1, so a collapsed window still gets a usable size for
        // the default destination and the flip below.
        const int width = std::max<LONG>(1, client.right - client.left);
        const int height = std::max<LONG>(1, client.bottom - client.top);
        const RECT dest = destRect != nullptr ? *destRect : RECT{0, 0, width, height};
        if (dest.left >= dest.right || dest.top >= dest.bottom) return D3DERR_INVALIDCALL;
        // A minimised or hidden window shows nothing: the picture is not copied out.
        if (window != nullptr && !Sdl::WindowShown(window)) return D3D_OK;
        SDL_Window* sdl = SdlWindowOf(window);
        const Gl::Functions& gl = GL();
        // The framebuffer from BeginPresent, sized width by height, receives both the border clear
        // and the blit below.
        const GLuint target = Gl::BeginPresent(sdl, window, width, height);
        if (!Gl::IsOffscreen() && sdl == nullptr) return D3D_OK;  // nothing to show on
        // Everything around the picture shows the border colour the window's device contexts asked for (a
        // swapped window framebuffer holds nothing dependable). A picture that covers the window leaves no
        // border: the blit writes every pixel, colour and alpha, so a clear first would only cost a pass.
        DWORD border = 0;
        // The border colour is read with red in the low byte, then green, then blue. It stays
        // black unless MarkGlPresented reports true for the window.
        if (window != nullptr && Sdl::MarkGlPresented(window)) border = Sdl::BorderColorOf(window);
        // The scissor test would clip both the clear and the blit. A colour mask left by a draw
        // would hold back channels of the clear.
        Gl::Shadow().SetScissorTest(false);
        Gl::Shadow().ColorMask(true, true, true, true);
        // Only a destination smaller than the client area clears first. A 640 by 480 picture at
        // {80, 60, 720, 540} in an 800 by 600 window leaves a border on every side. One at {0, 0,
        // 800, 600} skips the clear.
        if (dest.left > 0 || dest.top > 0 || dest.right < width || dest.bottom < height) {
            Gl::Shadow().BindFramebuffer(GL_FRAMEBUFFER, target);
            gl.glClearColor(static_cast<float>(border & 0xFF) / 255.0f,
                            static_cast<float>((border >> 8) & 0xFF) / 255.0f,
                            static_cast<float>((border >> 16) & 0xFF) / 255.0f, 1.0f);
            gl.glClear(GL_COLOR_BUFFER_BIT);
            ++Counts.BorderClear;
        }
        Gl::Shadow().BindFramebuffer(GL_READ_FRAMEBUFFER, m_backBuffer->Framebuffer());
        Gl::Shadow().BindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
        // Direct3D's rows run top-down, a window framebuffer's bottom-up: the blit turns them over once.
        const bool scaled =
            source.right - source.left != dest.right - dest.left || source.bottom - source.top != dest.bottom - dest.top;
        // Destination y becomes height minus the Direct3D y: with a 600-high window and dest {0,
        // 0, 800, 600}, the blit writes from y 600 down to y 0. Equal sizes copy with nearest
        // sampling, while differing sizes are filtered linearly.
        gl.glBlitFramebuffer(source.left, source.top, source.right, source.bottom, dest.left, height - dest.top,
                             dest.right, height - dest.bottom, GL_COLOR_BUFFER_BIT, scaled ? GL_LINEAR : GL_NEAREST);
        // Both read and draw bindings go back to 0 in the state record before the swap.
        Gl::Shadow().BindFramebuffer(GL_FRAMEBUFFER, 0);
        // The earlier check lets a null SDL window reach this point only when presenting
        // offscreen.
        Gl::SwapWindow(sdl);
        return D3D_OK;
    }

    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, HANDLE*) override {
        return Texture::Create(this, width, height, levels, usage, format, pool, texture);
    }
    HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                                D3DPOOL pool, IDirect3DVolumeTexture9** texture, HANDLE*) override {
        return VolumeTexture::Create(this, width, height, depth, levels, usage, format, pool, texture);
    }
    HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** texture, HANDLE*) override {
        return CubeTexture::Create(this, edge, levels, usage, format, pool, texture);
    }
    // Any pool value past D3DPOOL_SCRATCH is refused; the usage and FVF arguments are not used.
    HRESULT CreateVertexBuffer(UINT length, DWORD, DWORD, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                               HANDLE*) override {
        if (buffer == nullptr || length == 0 || pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
        *buffer = new VertexBuffer(this, length, pool);
        return D3D_OK;
    }
    // The index format is stored on the buffer because the indexed draws accept only 16-bit
    // indices.
    HRESULT CreateIndexBuffer(UINT length, DWORD, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer,
                              HANDLE*) override {
        if (buffer == nullptr || length == 0 || pool > D3DPOOL_SCRATCH ||
            (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
            return D3DERR_INVALIDCALL;
        IndexBuffer* made = new IndexBuffer(this, length, pool);
        made->Format = format;
        *buffer = made;
        return D3D_OK;
    }
    // The multisample type, quality and shared handle are not used; the surface is counted and
    // lockable only on request.
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE, DWORD, BOOL lockable,
                               IDirect3DSurface9** surface, HANDLE*) override {
        return MakeOut(MakeStandalone(format, static_cast<int>(width), static_cast<int>(height),
                                      D3DUSAGE_RENDERTARGET, lockable != 0, true),
                       surface);
    }
    // The discard flag is not used, and depth surfaces made here are always marked lockable.
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE, DWORD, BOOL,
                                      IDirect3DSurface9** surface, HANDLE*) override {
        return MakeOut(MakeStandalone(format, static_cast<int>(width), static_cast<int>(height),
                                      D3DUSAGE_DEPTHSTENCIL, true, true),
                       surface);
    }
    // The managed pool, unknown pools, unknown formats and depth formats are refused; MakeOut then
    // stores null in the out pointer and returns D3DERR_INVALIDCALL. System-memory and scratch
    // surfaces live in memory without a GL texture.
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, HANDLE*) override {
        const FormatInfo* info = FindFormat(format);
        if (pool == D3DPOOL_MANAGED || pool > D3DPOOL_SCRATCH || info == nullptr || info->Depth)
            return MakeOut(nullptr, surface);
        return MakeOut(
            MakeStandalone(format, static_cast<int>(width), static_cast<int>(height), 0, true, true, pool), surface);
    }

    // Copies from a system-memory surface's bytes into a surface outside memory of the same format
    // that has no depth bits. The rectangle and destination point are checked before any write.
    HRESULT UpdateSurface(IDirect3DSurface9* sourceSurface, const RECT* sourceRect, IDirect3DSurface9* destSurface,
                          const POINT* destPoint) override {
        Surface* source = AsSurface(sourceSurface);
        Surface* dest = AsSurface(destSurface);
        if (source == nullptr || dest == nullptr || source->Pool != D3DPOOL_SYSTEMMEM || dest->InMemory() ||
            source->Info.Format != dest->Info.Format || dest->Info.Depth)
            return D3DERR_INVALIDCALL;
        const RECT r = sourceRect != nullptr ? *sourceRect : WholeOf(*source);
        const POINT at = destPoint != nullptr ? *destPoint : POINT{0, 0};
        const int w = r.right - r.left, h = r.bottom - r.top;
        // The destination point plus the rectangle's size must stay inside the destination
        // surface.
        if (!Inside(r, source->Width, source->Height) || at.x < 0 || at.y < 0 || at.x + w > dest->Width ||
            at.y + h > dest->Height)
            return D3DERR_INVALIDCALL;
        const FormatInfo& info = source->Info;
        // With block-compressed formats, the source corner and the destination point must sit on
        // the 4-pixel grid. A width or height that is not a multiple of 4 is allowed only when it
        // reaches the source's right or bottom edge. Left 12 with width 2 passes on a 14-wide
        // source, since right is 14. Left 4 with width 6 fails on a 16-wide one.
        if (info.Compressed && (((r.left | r.top | at.x | at.y) & 3) != 0 ||
                                ((w & 3) != 0 && r.right != source->Width) ||
                                ((h & 3) != 0 && r.bottom != source->Height)))
            return D3DERR_INVALIDCALL;
        // Offsets count in blocks for compressed formats. With BytesPerBlock 8, a rectangle at
        // left 8, top 4 starts one Pitch down and 16 bytes in. Uncompressed formats use a block of
        // 1, so BytesPerBlock is the bytes per pixel.
        const int block = info.Compressed ? 4 : 1;
        const std::uint8_t* from = source->Memory.data() + static_cast<std::size_t>(r.top / block) * source->Pitch +
                                   static_cast<std::size_t>(r.left / block) * info.BytesPerBlock;
        // WriteRect gets the source pitch so it can step down the rows of the larger source.
        dest->WriteRect(at.x, at.y, w, h, from, source->Pitch);
        return D3D_OK;
    }

    // Source and destination must be the same resource type. 2D and cube levels pair level i with
    // level i from the top. A source may have more levels than the destination, and its extra
    // levels are not copied. Volume textures are handed to UpdateFrom whole.
    HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) override {
        if (source == nullptr || dest == nullptr) return D3DERR_INVALIDCALL;
        auto* sourceResource = static_cast<IDirect3DResource9*>(source);
        auto* destResource = static_cast<IDirect3DResource9*>(dest);
        if (sourceResource->GetType() != destResource->GetType()) return D3DERR_INVALIDCALL;
        std::vector<std::pair<Surface*, Surface*>> pairs;
        if (sourceResource->GetType() == D3DRTYPE_TEXTURE) {
            auto* s = static_cast<Texture*>(source);
            auto* d = static_cast<Texture*>(dest);
            if (s->Levels.size() < d->Levels.size()) return D3DERR_INVALIDCALL;
            for (std::size_t i = 0; i < d->Levels.size(); ++i) pairs.emplace_back(s->Levels[i], d->Levels[i]);
        } else if (sourceResource->GetType() == D3DRTYPE_CUBETEXTURE) {
            auto* s = static_cast<CubeTexture*>(source);
            auto* d = static_cast<CubeTexture*>(dest);
            if (s->LevelCountValue < d->LevelCountValue) return D3DERR_INVALIDCALL;
            // Cube pairs are gathered face by face, every level of face 0 before face 1.
            for (UINT face = 0; face < 6; ++face)
                for (int i = 0; i < d->LevelCountValue; ++i)
                    pairs.emplace_back(s->Face(face, static_cast<UINT>(i)), d->Face(face, static_cast<UINT>(i)));
        } else if (sourceResource->GetType() == D3DRTYPE_VOLUMETEXTURE) {
            auto* s = static_cast<VolumeTexture*>(static_cast<IDirect3DVolumeTexture9*>(source));
            auto* d = static_cast<VolumeTexture*>(static_cast<IDirect3DVolumeTexture9*>(dest));
            return d->UpdateFrom(*s) ? D3D_OK : D3DERR_INVALIDCALL;
        } else {
            return D3DERR_INVALIDCALL;
        }
        // Every pair is checked before the first write, so a mismatch on a late level leaves the
        // destination untouched. Each pair must go from system memory to the default pool with
        // equal size and format.
        for (auto& [s, d] : pairs)
            if (s->Pool != D3DPOOL_SYSTEMMEM || d->Pool != D3DPOOL_DEFAULT || s->Width != d->Width ||
                s->Height != d->Height || s->Info.Format != d->Info.Format)
                return D3DERR_INVALIDCALL;
        // Sizes and formats match, so each destination level takes the source level's whole
        // memory.
        for (auto& [s, d] : pairs) d->WriteLevel(s->Memory.data());
        return D3D_OK;
    }

    // Reads a whole GL-backed render target into a system-memory surface of the same size and
    // format. There is no sub-rectangle.
    HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destSurface) override {
        Surface* source = AsSurface(renderTarget);
        Surface* dest = AsSurface(destSurface);
        if (source == nullptr || dest == nullptr || source->InMemory() || dest->Pool != D3DPOOL_SYSTEMMEM ||
            (source->Usage & D3DUSAGE_RENDERTARGET) == 0 || source->Width != dest->Width ||
            source->Height != dest->Height || source->Info.Format != dest->Info.Format)
            return D3DERR_INVALIDCALL;
        const Gl::Functions& gl = GL();
        Gl::Shadow().BindFramebuffer(GL_READ_FRAMEBUFFER, source->Framebuffer());
        // Alignment 4 with no row length packs the rows one after another, each padded to a
        // multiple of 4 bytes. Direct3D's top row is GL row 0 for surfaces here, so reading from y
        // 0 upward keeps Direct3D row order.
        gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
        gl.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        gl.glReadPixels(0, 0, source->Width, source->Height, source->Info.PixelFormat, source->Info.PixelType,
                        dest->Memory.data());
        Gl::Shadow().BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return D3D_OK;
    }

    // Copies between two distinct default-pool surfaces with a framebuffer blit, which scales when
    // the rectangles differ. Compressed surfaces are refused. Both surfaces must be colour, or
    // both must be depth.
    HRESULT StretchRect(IDirect3DSurface9* sourceSurface, const RECT* sourceRect, IDirect3DSurface9* destSurface,
                        const RECT* destRect, D3DTEXTUREFILTERTYPE filter) override {
        Surface* source = AsSurface(sourceSurface);
        Surface* dest = AsSurface(destSurface);
        if (source == nullptr || dest == nullptr || source == dest || source->InMemory() || dest->InMemory() ||
            source->Pool != D3DPOOL_DEFAULT || dest->Pool != D3DPOOL_DEFAULT || filter > D3DTEXF_LINEAR ||
            source->Info.Compressed || dest->Info.Compressed || source->Info.Depth != dest->Info.Depth)
            return D3DERR_INVALIDCALL;
        const RECT s = sourceRect != nullptr ? *sourceRect : WholeOf(*source);
        const RECT d = destRect != nullptr ? *destRect : WholeOf(*dest);
        if (!Inside(s, source->Width, source->Height) || !Inside(d, dest->Width, dest->Height))
            return D3DERR_INVALIDCALL;
        GLbitfield buffers = GL_COLOR_BUFFER_BIT;
        if (source->Info.Depth) {
            // Depth surfaces are copied whole and unscaled.
            if (sourceRect != nullptr || destRect != nullptr || source->Width != dest->Width ||
                source->Height != dest->Height || source->Info.Format != dest->Info.Format)
                return D3DERR_INVALIDCALL;
            // Stencil is copied along with depth when the format has stencil bits.
            buffers = GL_DEPTH_BUFFER_BIT | (source->Info.Stencil ? GL_STENCIL_BUFFER_BIT : 0);
        }
        const Gl::Functions& gl = GL();
        const GLuint from = source->Framebuffer(), to = dest->Framebuffer();
        Gl::Shadow().BindFramebuffer(GL_READ_FRAMEBUFFER, from);
        Gl::Shadow().BindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
        // Depth and stencil blits require GL_NEAREST, so the linear filter applies to colour
        // copies only. Both surfaces share one row order, so there is no flip here.
        gl.glBlitFramebuffer(s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom, buffers,
                             filter == D3DTEXF_LINEAR && !source->Info.Depth ? GL_LINEAR : GL_NEAREST);
        Gl::Shadow().BindFramebuffer(GL_FRAMEBUFFER, 0);
        return D3D_OK;
    }

    // Fills a rectangle of a default-pool colour surface with a scissored GL clear. Depth,
    // compressed and memory-only surfaces are refused.
    HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override {
        Surface* s = AsSurface(surface);
        if (s == nullptr || s->InMemory() || s->Pool != D3DPOOL_DEFAULT || s->Info.Depth || s->Info.Compressed)
            return D3DERR_INVALIDCALL;
        const RECT r = rect != nullptr ? *rect : WholeOf(*s);
        if (!Inside(r, s->Width, s->Height)) return D3DERR_INVALIDCALL;
        const Gl::Functions& gl = GL();
        float c[4];
        ColorOf(color, c);
        // glClear writes only the channels the colour mask allows, so any mask a draw left is
        // opened first.
        Gl::Shadow().ColorMask(true, true, true, true);
        gl.glClearColor(c[0], c[1], c[2], c[3]);
        ClearRect(gl, s->Framebuffer(), r, GL_COLOR_BUFFER_BIT);
        // ClearRect leaves the surface's framebuffer bound; this returns the state record to
        // framebuffer 0.
        Gl::Shadow().BindFramebuffer(GL_FRAMEBUFFER, 0);
        return D3D_OK;
    }

    // Eight slots. Slot 0 cannot be emptied, and any surface set must be a GL-backed render
    // target. The new surface gains its reference before the old one loses its own, so setting the
    // same surface again keeps it alive.
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override {
        Surface* s = AsSurface(surface);
        if (index >= 8 || (index == 0 && s == nullptr) ||
            (s != nullptr && (s->InMemory() || (s->Usage & D3DUSAGE_RENDERTARGET) == 0)))
            return D3DERR_INVALIDCALL;
        if (s != nullptr) s->AddRef();
        if (m_targets[index] != nullptr) m_targets[index]->Release();
        m_targets[index] = s;
        if (index == 0) {
            // A new first target resets the viewport to the whole of it.
            m_viewport = D3DVIEWPORT9{0, 0, static_cast<DWORD>(s->Width), static_cast<DWORD>(s->Height), 0.0f, 1.0f};
            m_scissor = WholeOf(*s);
        }
        return D3D_OK;
    }
    // The caller gets its own reference; an empty slot is an error, not a null result.
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override {
        if (surface == nullptr || index >= 8 || m_targets[index] == nullptr) return D3DERR_INVALIDCALL;
        *surface = m_targets[index];
        m_targets[index]->AddRef();
        return D3D_OK;
    }
    // Null removes the depth surface, and a surface without depth bits is refused. References are
    // swapped in the same add-before-release order as for render targets.
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override {
        Surface* s = AsSurface(surface);
        if (s != nullptr && !s->Info.Depth) return D3DERR_INVALIDCALL;
        if (s != nullptr) s->AddRef();
        if (m_depth != nullptr) m_depth->Release();
        m_depth = s;
        return D3D_OK;
    }
    // With no depth surface, the out pointer is set to null and D3DERR_NOTAVAILABLE is returned.
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override {
        if (surface == nullptr) return D3DERR_INVALIDCALL;
        *surface = m_depth;
        if (m_depth == nullptr) return D3DERR_NOTAVAILABLE;
        m_depth->AddRef();
        return D3D_OK;
    }
    // The call is counted before the check, so a nested BeginScene that fails still counts. No
    // draw here looks at m_inScene.
    HRESULT BeginScene() override {
        ++Counts.BeginScene;
        if (m_inScene) return D3DERR_INVALIDCALL;
        m_inScene = true;
        return D3D_OK;
    }
    HRESULT EndScene() override {
        if (!m_inScene) return D3DERR_INVALIDCALL;
        m_inScene = false;
        return D3D_OK;
    }

    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override {
        // At least one of target, depth or stencil must be asked for. Depth or stencil needs a
        // depth surface, and stencil also needs stencil bits in it. The check for a missing depth
        // surface comes first, so the stencil check never reads through null.
        if ((count != 0 && rects == nullptr) || (flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) == 0)
            return D3DERR_INVALIDCALL;
        if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0 && m_depth == nullptr) return D3DERR_INVALIDCALL;
        if ((flags & D3DCLEAR_STENCIL) != 0 && !m_depth->Info.Stencil) return D3DERR_INVALIDCALL;
        // Everything cleared stays inside the viewport.
        const RECT view{static_cast<LONG>(m_viewport.X), static_cast<LONG>(m_viewport.Y),
                        static_cast<LONG>(m_viewport.X + m_viewport.Width),
                        static_cast<LONG>(m_viewport.Y + m_viewport.Height)};
        std::vector<RECT> areas;
        if (count == 0) areas.push_back(view);
        // Each rectangle is cut to the viewport and dropped when it becomes empty. In a 640 by 480
        // viewport, {600, 400, 700, 500} becomes {600, 400, 640, 480}, and {700, 0, 800, 10} is
        // dropped. A list of only outside rectangles therefore clears nothing.
        for (DWORD i = 0; i < count; ++i) {
            RECT r{std::max<LONG>(rects[i].x1, view.left), std::max<LONG>(rects[i].y1, view.top),
                   std::min<LONG>(rects[i].x2, view.right), std::min<LONG>(rects[i].y2, view.bottom)};
            if (r.left < r.right && r.top < r.bottom) areas.push_back(r);
        }
        const Gl::Functions& gl = GL();
        // The colour goes to every render target that is set, not only the first, over the same
        // areas.
        if ((flags & D3DCLEAR_TARGET) != 0) {
            float c[4];
            ColorOf(color, c);
            Gl::Shadow().ColorMask(true, true, true, true);
            gl.glClearColor(c[0], c[1], c[2], c[3]);
            for (Surface* target : m_targets)
                if (target != nullptr)
                    for (const RECT& r : areas) ClearRect(gl, target->Framebuffer(), r, GL_COLOR_BUFFER_BIT);
        }
        GLbitfield depthBits = 0;
        if ((flags & D3DCLEAR_ZBUFFER) != 0) {
            // glClear is held back by the depth write mask, so the mask is switched on in the
            // state record; z is kept within 0 to 1.
            Gl::Shadow().DepthMask(true);
            gl.glClearDepth(std::clamp(z, 0.0f, 1.0f));
            depthBits |= GL_DEPTH_BUFFER_BIT;
        }
        if ((flags & D3DCLEAR_STENCIL) != 0) {
            // The stencil write mask is opened to all 8 bits, and only the low 8 bits of the value
            // are used.
            gl.glStencilMask(0xFF);
            gl.glClearStencil(static_cast<GLint>(stencil & 0xFF));
            depthBits |= GL_STENCIL_BUFFER_BIT;
        }
        // Depth and stencil are cleared together, one pass per area, on the depth surface's
        // framebuffer.
        if (depthBits != 0)
            for (const RECT& r : areas) ClearRect(gl, m_depth->Framebuffer(), r, depthBits);
        Gl::Shadow().BindFramebuffer(GL_FRAMEBUFFER, 0);
        return D3D_OK;
    }

    // Needs a first render target and a viewport that fits inside it. MinZ and MaxZ are stored as
    // given.
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override {
        if (viewport == nullptr || m_targets[0] == nullptr ||
            viewport->X + viewport->Width > static_cast<DWORD>(m_targets[0]->Width) ||
            viewport->Y + viewport->Height > static_cast<DWORD>(m_targets[0]->Height))
            return D3DERR_INVALIDCALL;
        m_viewport = *viewport;
        return D3D_OK;
    }
    HRESULT GetViewport(D3DVIEWPORT9* viewport) override {
        if (viewport == nullptr) return D3DERR_INVALIDCALL;
        *viewport = m_viewport;
        return D3D_OK;
    }
    // Stored without a check; SetRenderTarget on slot 0 resets it to the whole target.
    HRESULT SetScissorRect(const RECT* rect) override {
        if (rect == nullptr) return D3DERR_INVALIDCALL;
        m_scissor = *rect;
        return D3D_OK;
    }

    // Transforms, material and lights are kept for the untransformed draws (the vertex stage reads them).
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override {
        if (matrix == nullptr) return D3DERR_INVALIDCALL;
        // Only world, view, projection and the first FixedStages texture matrices are kept. Any
        // other transform type still returns D3D_OK and is dropped. Each kept matrix raises
        // VertexSerial, as material, light and render-state changes do.
        D3DMATRIX* slot = state == D3DTS_WORLD        ? &m_ff.World
                          : state == D3DTS_VIEW       ? &m_ff.View
                          : state == D3DTS_PROJECTION ? &m_ff.Projection
                          : state >= D3DTS_TEXTURE0 && state < D3DTS_TEXTURE0 + FixedStages
                              ? &m_ff.TextureMatrix[state - D3DTS_TEXTURE0]
                              : nullptr;
        if (slot != nullptr) *slot = *matrix, ++m_ff.VertexSerial;
        return D3D_OK;
    }
    HRESULT SetMaterial(const D3DMATERIAL9* material) override {
        if (material == nullptr) return D3DERR_INVALIDCALL;
        m_ff.Material = *material;
        ++m_ff.VertexSerial;
        return D3D_OK;
    }
    HRESULT GetMaterial(D3DMATERIAL9* material) override {
        if (material == nullptr) return D3DERR_INVALIDCALL;
        *material = m_ff.Material;
        return D3D_OK;
    }
    // Only the point, spot and directional types pass. A new index starts switched off. An index
    // already known keeps its on/off state and takes the new values.
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override {
        if (light == nullptr || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL)
            return D3DERR_INVALIDCALL;
        auto [at, made] = m_ff.Lights.try_emplace(index, Light{*light, false});
        if (!made) at->second.Value = *light;
        ++m_ff.VertexSerial;
        return D3D_OK;
    }
    // Switching on a light never set makes Direct3D's default one: white, directional, along +z.
    HRESULT LightEnable(DWORD index, BOOL enable) override {
        auto at = m_ff.Lights.find(index);
        if (at == m_ff.Lights.end()) {
            D3DLIGHT9 white{};
            white.Type = D3DLIGHT_DIRECTIONAL;
            white.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
            white.Direction = {0.0f, 0.0f, 1.0f};
            at = m_ff.Lights.emplace(index, Light{white, false}).first;
        }
        // Only the flag changes; the light's values stay those from SetLight or the default above.
        at->second.Enabled = enable != 0;
        ++m_ff.VertexSerial;
        return D3D_OK;
    }

    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override {
        ++Counts.RenderState;
        // TakeFailure runs first, so each forced failure is used up by the next call whatever its
        // state. VertexSerial rises only when a value actually changes, so setting the same value
        // again leaves it as it was.
        if (TakeFailure(FailRenderStates) || state >= D3DRENDERSTATE_COUNT) return D3DERR_INVALIDCALL;
        if (m_ff.Render[state] != value) ++m_ff.VertexSerial;  // ambient and fog values are sent with the rest
        m_ff.Render[state] = value;
        return D3D_OK;
    }
    // Pixel samplers below FixedSamplers and the four vertex samplers from
    // D3DVERTEXTEXTURESAMPLER0 each hold a reference to their texture. Any other stage is refused,
    // and null empties the slot.
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override {
        ++Counts.Texture;
        IDirect3DBaseTexture9** slot = nullptr;
        if (stage < FixedSamplers)
            slot = &m_ff.Textures[stage];
        else if (stage >= D3DVERTEXTEXTURESAMPLER0 && stage < D3DVERTEXTEXTURESAMPLER0 + 4)
            slot = &m_ff.VertexTextures[stage - D3DVERTEXTEXTURESAMPLER0];
        if (slot == nullptr) return D3DERR_INVALIDCALL;
        Hold(*slot, texture);
        return D3D_OK;
    }
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override {
        ++Counts.StageState;
        // Stages past the eight the draws run keep nothing (their states change no pixel).
        if (type >= D3DTEXTURESTAGESTATE_COUNT || stage >= 16) return D3DERR_INVALIDCALL;
        if (stage < FixedStages) m_ff.Stage[stage][type] = value;
        return D3D_OK;
    }
    // Same sampler numbering as SetTexture: pixel samplers below FixedSamplers and four vertex
    // samplers; any other number is refused.
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override {
        ++Counts.SamplerState;
        if (type >= D3DSAMPLERSTATE_COUNT) return D3DERR_INVALIDCALL;
        if (sampler < FixedSamplers)
            m_ff.Sampler[sampler][type] = value;
        else if (sampler >= D3DVERTEXTEXTURESAMPLER0 && sampler < D3DVERTEXTEXTURESAMPLER0 + 4)
            m_ff.VertexSampler[sampler - D3DVERTEXTEXTURESAMPLER0][type] = value;
        else
            return D3DERR_INVALIDCALL;
        return D3D_OK;
    }
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** out) override {
        return VertexDeclaration::Create(elements, out);
    }
    // A declaration and an FVF exclude each other. Setting a declaration zeroes the FVF, and a
    // non-zero FVF drops the declaration. Setting null, or an FVF of 0, leaves the other in place.
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override {
        Hold(m_declaration, declaration);
        if (declaration != nullptr) m_ff.Fvf = 0;
        return D3D_OK;
    }
    HRESULT SetFVF(DWORD fvf) override {
        ++Counts.Fvf;
        m_ff.Fvf = fvf;
        if (fvf != 0) Hold<IDirect3DVertexDeclaration9>(m_declaration, nullptr);
        return D3D_OK;
    }
    // Stream 0 is the only stream the fixed-function path reads.
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override {
        if (stream >= 16) return D3DERR_INVALIDCALL;
        // Streams 1 to 15 report success but nothing about them is kept.
        if (stream != 0) return D3D_OK;
        Hold(m_stream, buffer);
        m_streamOffset = offset;
        m_streamStride = stride;
        return D3D_OK;
    }
    HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) override {
        Hold(m_indices, buffer);
        return D3D_OK;
    }
    // 16-bit indices of the index buffer into the vertices of stream 0 (baseVertex added to each index).
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT, UINT, UINT startIndex,
                                 UINT primitiveCount) override {
        auto* indices = static_cast<IndexBuffer*>(m_indices);
        auto* stream = static_cast<VertexBuffer*>(m_stream);
        // The minimum vertex index and vertex count arguments are not used. The offset must not
        // pass the end of the buffer, and a zero stride is refused before it is ever divided by.
        if (indices == nullptr || stream == nullptr || indices->Format != D3DFMT_INDEX16 || m_streamStride == 0 ||
            m_streamOffset > stream->Bytes.size())
            return D3DERR_INVALIDCALL;
        const std::size_t count = IndexCount(type, primitiveCount);
        // The indices from startIndex must fit the buffer's bytes, 2 per index: a triangle list of
        // 4 primitives from index 6 needs (6 + 12) * 2 = 36 bytes.
        if (count == 0 || (startIndex + count) * 2 > indices->Bytes.size()) return D3DERR_INVALIDCALL;
        // With a vertex shader set, the draw goes to DrawShaded, which draws from the GL copies.
        // Otherwise the indices are resolved on the CPU.
        if (m_vertexShader != nullptr) return DrawShaded(type, primitiveCount, *indices, *stream, baseVertex, startIndex);
        const std::uint8_t* vertices = stream->Bytes.data() + m_streamOffset;
        // Only whole vertices after the offset count: 1000 bytes with offset 40 and stride 32 give
        // (1000 - 40) / 32 = 30 vertices.
        const std::size_t available = (stream->Bytes.size() - m_streamOffset) / m_streamStride;
        return DrawGathered(type, primitiveCount, indices->Bytes.data() + startIndex * 2, count, baseVertex, vertices,
                            available, m_streamStride);
    }
    // Pre-transformed or untransformed vertices through the fixed-function stages, or pre-transformed ones through
    // a pixel shader of our code (vertex shaders are not run here).
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride) override {
        ++Counts.Draw;
        // A first render target is required, and a vertex shader refuses the draw. This also
        // refuses gathered indexed draws when a shader is set.
        if (m_targets[0] == nullptr || m_vertexShader != nullptr) return D3DERR_INVALIDCALL;
        // Only untransformed draws test depth: the pair of target and depth surface is made for them alone.
        const bool untransformed = (m_ff.Fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZ;
        DrawTarget target{m_targets[0]->Framebuffer(), m_targets[0]->Width, m_targets[0]->Height, m_viewport,
                          m_scissor, untransformed ? m_targets[0]->FramebufferWith(m_depth) : 0};
        if (m_pixelShader != nullptr) {
            // A pixel shader writes oC1 to oC3 into the further render targets set beside the first.
            if (GLuint several = SeveralTargets(); several != 0) target.Framebuffer = several;
            auto* ps = static_cast<PixelShader*>(m_pixelShader);
            // The flat shade mode gives the colour inputs of every pixel of a primitive its first vertex's colours.
            // Without a test that can discard, the code without the test is drawn (the code with it otherwise).
            bool flat = m_ff.Render[D3DRS_SHADEMODE] == D3DSHADE_FLAT, tested = AlphaTestDiscards();
            // The exact variant is tried first. If the untested variant is missing, the tested one
            // is tried. With neither, the shader's base program runs and is treated as smooth and
            // tested. Smooth shading with a test that never discards asks for (false, false), then
            // (false, true), then the base name.
            GLuint name = ps->VariantName(flat, tested);
            if (name == 0 && !tested) name = ps->VariantName(flat, tested = true);
            if (name == 0) name = ps->Name, flat = false, tested = true;
            // The pixel float constants go to the stage exactly as stored, with the program's
            // serial beside its name.
            const PixelShaderStage stage{name, ps->Serial, Constants[3].data(), flat, tested};
            return m_pipeline.DrawUP(m_ff, target, type, primitiveCount, vertices, stride, &stage);
        }
        return m_pipeline.DrawUP(m_ff, target, type, primitiveCount, vertices, stride);
    }
    // Indexed primitives through the vertex shader and the pixel shader (both needed), with the vertex declaration
    // set; the buffers' GL copies are drawn from, every index checked against the vertices there first (at
    // once when the whole buffer's indices fit, one by one otherwise).
    HRESULT DrawShaded(D3DPRIMITIVETYPE type, UINT primitiveCount, IndexBuffer& indices, const VertexBuffer& stream,
                       INT baseVertex, UINT startIndex) {
        ++Counts.Draw;
        auto* declaration = static_cast<VertexDeclaration*>(m_declaration);
        if (m_targets[0] == nullptr || m_pixelShader == nullptr || declaration == nullptr || indices.Name == 0 ||
            stream.Name == 0)
            return D3DERR_INVALIDCALL;
        const std::size_t count = IndexCount(type, primitiveCount);
        // m_streamOffset was checked against the buffer by DrawIndexedPrimitive, the only caller.
        // The count is signed 64-bit so that index plus a negative baseVertex compares without
        // wrapping.
        const std::int64_t available = static_cast<std::int64_t>((stream.Bytes.size() - m_streamOffset) / m_streamStride);
        int smallest = 0, largest = 0;
        // IndexBounds covers the whole buffer's indices. When the smallest and largest, shifted by
        // baseVertex, both fall inside, every drawn index does too and the loop is skipped. Bounds
        // 0 and 99 with baseVertex 10 pass at once against 120 vertices; against 100 vertices each
        // drawn index is checked.
        indices.IndexBounds(&smallest, &largest);
        if (smallest + static_cast<std::int64_t>(baseVertex) < 0 || largest + static_cast<std::int64_t>(baseVertex) >= available)
            for (std::size_t k = 0; k < count; ++k) {
                std::uint16_t index;
                std::memcpy(&index, indices.Bytes.data() + (startIndex + k) * 2, 2);
                const std::int64_t at = static_cast<std::int64_t>(index) + baseVertex;
                if (at < 0 || at >= available) return D3DERR_INVALIDCALL;
            }
        auto* vs = static_cast<VertexShader*>(m_vertexShader);
        auto* ps = static_cast<PixelShader*>(m_pixelShader);
        DrawTarget target{m_targets[0]->Framebuffer(), m_targets[0]->Width, m_targets[0]->Height, m_viewport,
                          m_scissor, m_targets[0]->FramebufferWith(m_depth)};
        // Pixel code without the alpha test where the device's test would pass every pixel, and reading white for
        // the stages that hold white textures.
        const unsigned white = WhiteStages(ps->WhiteAware);
        bool tested = AlphaTestDiscards();
        GLuint pixel = ps->WhiteVariantName(tested, white);
        if (pixel == 0 && !tested) pixel = ps->WhiteVariantName(tested = true, white);
        // White stages count only when a white-aware variant was found; the base program samples
        // every texture.
        const unsigned used = pixel != 0 ? white : 0;
        if (pixel == 0) pixel = ps->Name, tested = true;
        // The program key is ps->Serial * 512 + used * 2 + 1 when untested. `used` has at most 8
        // bits (0 to 255), so the low 9 bits never reach the serial. Serial 3, stages 0 and 2
        // white, untested gives 1536 + 10 + 1 = 1547.
        const ShadedDraw draw{vs->Name,          vs->Serial,           &vs->Inputs,      Constants[0].data(),
                              pixel,             ps->Serial * 512 + used * 2 + (tested ? 0 : 1),
                              Constants[3].data(), &declaration->Elements,
                              stream.Name,       m_streamOffset,       m_streamStride,   indices.Name,
                              startIndex,        baseVertex,           stream.Serial,    indices.Serial};
        return m_pipeline.DrawShaded(m_ff, target, type, primitiveCount, draw);
    }
    // The stages among `stages` whose 2D texture is white everywhere and is sampled without a border colour (bit k
    // for stage k).
    unsigned WhiteStages(unsigned stages) const {
        // Only 2D textures count. A border address mode in u or v can sample the border colour,
        // which the texture's contents do not settle, so such a stage is left out.
        unsigned white = 0;
        for (int k = 0; k < 8; ++k) {
            if ((stages >> k & 1) == 0) continue;
            IDirect3DBaseTexture9* texture = m_ff.Textures[k];
            if (texture == nullptr || texture->GetType() != D3DRTYPE_TEXTURE ||
                m_ff.Sampler[k][D3DSAMP_ADDRESSU] == D3DTADDRESS_BORDER ||
                m_ff.Sampler[k][D3DSAMP_ADDRESSV] == D3DTADDRESS_BORDER)
                continue;
            if (static_cast<Texture*>(static_cast<IDirect3DTexture9*>(texture))->White()) white |= 1u << k;
        }
        return white;
    }
    // Whether the alpha test can discard a pixel: switched on with a function other than ALWAYS (the pixel code's
    // test knows the functions 1 to 7 and lets every pixel through for any other).
    bool AlphaTestDiscards() const {
        // Only the low 4 bits of the function are read. ALWAYS (8), NEVER set out of range, or any
        // larger value count as letting every pixel through.
        const DWORD function = m_ff.Render[D3DRS_ALPHAFUNC] & 0xF;
        return m_ff.Render[D3DRS_ALPHATESTENABLE] != 0 && function >= 1 && function <= 7;
    }
    // A framebuffer with every render target set (the first four), or 0 when only the first is set.
    GLuint SeveralTargets() {
        // Only slots 1 to 3 are looked at for further targets; slots 4 to 7 never take part in a
        // shaded draw.
        bool more = false;
        for (int i = 1; i < 4; ++i) more = more || m_targets[i] != nullptr;
        if (!more) return 0;
        const Gl::Functions& gl = GL();
        // The framebuffer is generated once and kept for the device's life. Its attachments are
        // redone on every call, since the targets may have changed since the last draw.
        if (m_severalTargets == 0) gl.glGenFramebuffers(1, &m_severalTargets);
        Gl::Shadow().BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_severalTargets);
        GLenum buffers[4];
        for (GLuint i = 0; i < 4; ++i) {
            buffers[i] = GL_NONE;
            // An empty slot is detached and given GL_NONE as its draw buffer, so the shader's
            // output for it is dropped.
            if (m_targets[i] == nullptr) {
                gl.glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D, 0, 0);
                continue;
            }
            m_targets[i]->AttachForDrawing(GL_COLOR_ATTACHMENT0 + i);
            buffers[i] = GL_COLOR_ATTACHMENT0 + i;
        }
        gl.glDrawBuffers(4, buffers);
        return m_severalTargets;
    }
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT primitiveCount,
                                   const void* indices, D3DFORMAT indexFormat, const void* vertices,
                                   UINT stride) override {
        // Only 16-bit indices and strides of at least 16 bytes pass. minIndex + vertexCount
        // vertices are taken as readable from `vertices`, and baseVertex is 0.
        if (indices == nullptr || vertices == nullptr || indexFormat != D3DFMT_INDEX16 || stride < 16)
            return D3DERR_INVALIDCALL;
        const std::size_t count = IndexCount(type, primitiveCount);
        if (count == 0) return D3DERR_INVALIDCALL;
        return DrawGathered(type, primitiveCount, static_cast<const std::uint8_t*>(indices), count, 0,
                            static_cast<const std::uint8_t*>(vertices), static_cast<std::size_t>(minIndex) + vertexCount,
                            stride);
    }
    HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** out) override {
        // The code must be vertex-stage code; MakeShader refuses pixel code here, and
        // CreatePixelShader refuses vertex code.
        return MakeShader<VertexShader>(function, ShaderStageVertex, out);
    }
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override {
        Hold(m_vertexShader, shader);
        return D3D_OK;
    }
    HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count) override {
        // Kinds 0 to 5 follow the order of RegisterCount: vertex float, int, bool, then pixel
        // float, int, bool.
        return StoreConstants(0, start, data, count);
    }
    HRESULT SetVertexShaderConstantI(UINT start, const int* data, UINT count) override {
        return StoreConstants(1, start, data, count);
    }
    HRESULT SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count) override {
        return StoreConstants(2, start, data, count);
    }
    HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** out) override {
        return MakeShader<PixelShader>(function, ShaderStagePixel, out);
    }
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override {
        Hold(m_pixelShader, shader);
        return D3D_OK;
    }
    HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count) override {
        return StoreConstants(3, start, data, count);
    }
    HRESULT SetPixelShaderConstantI(UINT start, const int* data, UINT count) override {
        return StoreConstants(4, start, data, count);
    }
    HRESULT SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count) override {
        return StoreConstants(5, start, data, count);
    }
    HRESULT SetMaximumFrameLatency(UINT) override { return D3D_OK; }

    // The constant registers of the six kinds (vertex float, int, bool, pixel float, int, bool): 4 words per
    // float and int register, 1 per bool register.
    static constexpr int RegisterCount[6] = {256, 16, 16, 224, 16, 16};
    static constexpr int RegisterWords[6] = {4, 4, 1, 4, 4, 1};
    // Each file stays empty until its first store, then holds RegisterCount * RegisterWords words,
    // e.g. 256 * 4 = 1024 for vertex floats. Readers must allow for the empty case.
    std::vector<std::uint32_t> Constants[6];
    // Counts successful constant stores of every kind, read by D3D9Test_ShaderConstantCalls.
    int ConstantCalls = 0;

    // The presentation parameters after Start filled in the defaults; the swap chain reports
    // these.
    D3DPRESENT_PARAMETERS Parameters;
    bool Lost = false;
    D3D9TestCounts Counts;
    int FailRenderStates = 0;  // the next calls of SetRenderState that fail (test control)
    int ProgramCount() const { return m_pipeline.ProgramCount(); }

private:
    // The indices a number of primitives reads (0 for a type without indices or no primitive).
    static std::size_t IndexCount(D3DPRIMITIVETYPE type, UINT primitives) {
        // A strip of 3 triangles reads 3 + 2 = 5 indices, a list of 3 reads 9, and a line strip of
        // 3 reads 4. Unknown types give 0, which every caller refuses.
        if (primitives == 0) return 0;
        switch (type) {
            case D3DPT_POINTLIST: return primitives;
            case D3DPT_LINELIST: return std::size_t{primitives} * 2;
            case D3DPT_LINESTRIP: return std::size_t{primitives} + 1;
            case D3DPT_TRIANGLELIST: return std::size_t{primitives} * 3;
            case D3DPT_TRIANGLESTRIP:
            case D3DPT_TRIANGLEFAN: return std::size_t{primitives} + 2;
            default: return 0;
        }
    }

    // Lays the indexed vertices out one after another and draws them as a plain list or strip; an index that
    // reaches outside the `available` vertices refuses the draw.
    HRESULT DrawGathered(D3DPRIMITIVETYPE type, UINT primitiveCount, const std::uint8_t* indices, std::size_t count,
                         INT baseVertex, const std::uint8_t* vertices, std::size_t available, UINT stride) {
        // m_gathered is reused by every gathered draw, and resize keeps its earlier capacity. Each
        // index has baseVertex added in 64 bits, so a negative base cannot wrap.
        m_gathered.resize(count * stride);
        for (std::size_t k = 0; k < count; ++k) {
            std::uint16_t index;
            std::memcpy(&index, indices + k * 2, 2);
            const std::int64_t at = static_cast<std::int64_t>(index) + baseVertex;
            if (at < 0 || static_cast<std::size_t>(at) >= available) return D3DERR_INVALIDCALL;
            std::memcpy(m_gathered.data() + k * stride, vertices + static_cast<std::size_t>(at) * stride, stride);
        }
        // The gathered copy passes through DrawPrimitiveUP, so it is counted there and refused
        // there when a vertex shader is set.
        return DrawPrimitiveUP(type, primitiveCount, m_gathered.data(), stride);
    }

    // A count of 2 makes the next two calls return true and every later one false; negative counts
    // behave as 0.
    static bool TakeFailure(int& count) {
        if (count <= 0) return false;
        --count;
        return true;
    }

    // A surface made with nowhere to go is released. A null surface stores null and returns
    // D3DERR_INVALIDCALL.
    static HRESULT MakeOut(Surface* made, IDirect3DSurface9** out) {
        if (out == nullptr) {
            if (made != nullptr) made->Release();
            return D3DERR_INVALIDCALL;
        }
        *out = made;
        return made != nullptr ? D3D_OK : D3DERR_INVALIDCALL;
    }

    // Keeps a reference to the object set (released when replaced and with the device).
    template <class T>
    static void Hold(T*& slot, T* object) {
        // The new object is added before the old one is released, so setting the object a slot
        // already holds never drops its last reference.
        if (object != nullptr) object->AddRef();
        if (slot != nullptr) slot->Release();
        slot = object;
    }

    template <class Shader, class Interface>
    static HRESULT MakeShader(const DWORD* function, DWORD stage, Interface** out) {
        // The byte code must parse and declare the stage asked for, then compile to a non-zero GL
        // name. On any failure the out pointer stays null.
        if (out == nullptr) return D3DERR_INVALIDCALL;
        *out = nullptr;
        ShaderCode code;
        if (!ReadShaderCode(function, &code) || code.Stage != stage) return D3DERR_INVALIDCALL;
        const GLuint name = CompileShaderCode(code);
        if (name == 0) return D3DERR_INVALIDCALL;
        auto* made = new Shader;
        made->Name = name;
        // Inputs are copied out before the parsed code is moved into the shader. The white-aware
        // stages are then worked out from the kept copy.
        for (const ShaderInput& input : code.Inputs) made->Inputs.emplace_back(input.Usage, input.UsageIndex);
        made->Code = std::move(code);
        made->WhiteAware = WhiteAwareStages(made->Code);
        *out = made;
        return D3D_OK;
    }

    template <class T>
    HRESULT StoreConstants(int kind, UINT start, const T* data, UINT count) {
        static_assert(sizeof(T) == 4);
        // The range is checked by subtraction so start + count is never formed: for vertex floats,
        // start 250 with count 10 fails, since 10 > 256 - 250.
        if (data == nullptr || start > static_cast<UINT>(RegisterCount[kind]) ||
            count > static_cast<UINT>(RegisterCount[kind]) - start)
            return D3DERR_INVALIDCALL;
        std::vector<std::uint32_t>& registers = Constants[kind];
        if (registers.empty()) registers.assign(static_cast<std::size_t>(RegisterCount[kind] * RegisterWords[kind]), 0);
        std::memcpy(registers.data() + static_cast<std::size_t>(start) * RegisterWords[kind], data,
                    static_cast<std::size_t>(count) * RegisterWords[kind] * 4);
        // Only float registers are reported to the pipeline, vertex as 0 and pixel as 1; integer
        // and boolean stores are only kept.
        if (kind == 0 || kind == 3) m_pipeline.RegistersChanged(kind == 0 ? 0 : 1, start, count);
        ++ConstantCalls;
        return D3D_OK;
    }

    // Counted: added in the constructor and released in the destructor.
    IDirect3D9* m_direct3d;
    HWND m_focus;
    SwapChain m_swapChain;
    Surface* m_backBuffer = nullptr;
    Surface* m_autoDepth = nullptr;
    // Eight counted slots; slot 0 holds the back buffer after Start and cannot be emptied
    // afterwards.
    Surface* m_targets[8] = {};
    // GL name of the framebuffer for several render targets, 0 until SeveralTargets first needs
    // it.
    GLuint m_severalTargets = 0;
    // Counted reference to the depth surface used by Clear and by the depth-tested draws; null
    // when none is set.
    Surface* m_depth = nullptr;
    // Reset to the whole first target on every SetRenderTarget to slot 0; Clear cuts its areas to
    // it.
    D3DVIEWPORT9 m_viewport{};
    RECT m_scissor{};
    bool m_inScene = false;
    IDirect3DVertexDeclaration9* m_declaration = nullptr;
    IDirect3DVertexBuffer9* m_stream = nullptr;
    // Offset and stride of stream 0, both 0 until SetStreamSource sets them; a zero stride refuses
    // indexed draws.
    UINT m_streamOffset = 0, m_streamStride = 0;
    IDirect3DIndexBuffer9* m_indices = nullptr;
    std::vector<std::uint8_t> m_gathered;  // indexed vertices laid out in draw order
    IDirect3DVertexShader9* m_vertexShader = nullptr;
    IDirect3DPixelShader9* m_pixelShader = nullptr;
    FixedFunctionState m_ff;
    FixedFunctionPipeline m_pipeline;
};

HRESULT SwapChain::QueryInterface(REFIID interfaceId, void** out) { return m_device->QueryInterface(interfaceId, out); }
ULONG SwapChain::AddRef() { return m_device->AddRef(); }
ULONG SwapChain::Release() { return m_device->Release(); }
HRESULT SwapChain::Present(const RECT* sourceRect, const RECT* destRect, HWND overrideWindow, const void* dirtyRegion,
                           DWORD) {
    // The flags argument is dropped; Present has no use for it.
    return m_device->Present(sourceRect, destRect, overrideWindow, dirtyRegion);
}
HRESULT SwapChain::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) {
    // The swap chain is always swap chain 0 of its device.
    return m_device->GetBackBuffer(0, index, type, surface);
}
HRESULT SwapChain::GetPresentParameters(D3DPRESENT_PARAMETERS* parameters) {
    if (parameters == nullptr) return D3DERR_INVALIDCALL;
    *parameters = m_device->Parameters;
    return D3D_OK;
}

// Null-tolerant AddRef and Release on a device.
void HoldDevice(Device* device) {
    if (device != nullptr) device->AddRef();
}
void DropDevice(Device* device) {
    if (device != nullptr) device->Release();
}
// Stores the device in *out with a reference added for the caller.
HRESULT HandOutDevice(Device* device, IDirect3DDevice9** out) {
    if (out == nullptr) return D3DERR_INVALIDCALL;
    *out = device;
    device->AddRef();
    return D3D_OK;
}

// ---- the Direct3D object ----

namespace {

// The adapter's test controls (main thread, like every call here).
struct TestControls {
    // RefuseEx makes CreateDeviceEx alone fail. RefuseCount fails that many following device
    // creations through either entry point.
    bool RefuseEx = false;
    int RefuseCount = 0;
    std::vector<std::pair<D3DFORMAT, DWORD>> Hidden;  // format, usage bits (0: hidden from every query)
    // With CapsForced set, GetDeviceCaps returns Caps as stored instead of building them.
    bool CapsForced = false;
    D3DCAPS9 Caps{};
    std::vector<std::pair<D3DFORMAT, std::pair<DWORD, DWORD>>> MultiSample;  // format, highest type, levels
};
TestControls g_test;

// An entry with bits 0 hides its format from every query. Other entries hide it only from queries
// whose usage shares a bit. Queries passing usage 0, as the multisample and depth-match checks do,
// are hidden only by entries with bits 0.
bool Hidden(D3DFORMAT format, DWORD usage) {
    for (const auto& [hidden, bits] : g_test.Hidden)
        if (hidden == format && (bits == 0 || (usage & bits) != 0)) return true;
    return false;
}

// The shader version the adapter reports for both stages: 1.1, or 2.0 with RAZOD_D3D9_SHADER_MODEL=2, 3.0 with
// RAZOD_D3D9_SHADER_MODEL=3.
DWORD ShaderVersion() {
    // Any other value, or no variable at all, gives 1.1. The variable is read again on every caps
    // query.
    const char* model = std::getenv("RAZOD_D3D9_SHADER_MODEL");
    if (model != nullptr && std::strcmp(model, "3") == 0) return 0x0300;
    return model != nullptr && std::strcmp(model, "2") == 0 ? 0x0200 : 0x0101;
}

// True for a known format with neither depth bits nor block compression.
bool ColourFormat(D3DFORMAT format) {
    const FormatInfo* info = FindFormat(format);
    return info != nullptr && !info->Depth && !info->Compressed;
}

class Direct3D final : public ComObject<Direct3D, IDirect3D9Ex> {
public:
    static bool Answers(REFIID) { return false; }
    // There is one adapter, so every adapter number other than 0 is refused.
    UINT GetAdapterCount() override { return 1; }
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* identifier) override {
        if (adapter != 0 || identifier == nullptr) return D3DERR_INVALIDCALL;
        // The identifier is zeroed first, so vendor and device ids read 0. The description is the
        // GL renderer string when a context is current, otherwise "OpenGL".
        std::memset(identifier, 0, sizeof *identifier);
        const Gl::Functions* gl = Gl::Current();
        const GLubyte* renderer = gl != nullptr ? gl->glGetString(GL_RENDERER) : nullptr;
        std::snprintf(identifier->Driver, sizeof identifier->Driver, "%s", "OpenGL");
        std::snprintf(identifier->Description, sizeof identifier->Description, "%s",
                      renderer != nullptr ? reinterpret_cast<const char*>(renderer) : "OpenGL");
        std::snprintf(identifier->DeviceName, sizeof identifier->DeviceName, "%s", "\\\\.\\DISPLAY1");
        return D3D_OK;
    }
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override {
        // Modes are listed only for X8R8G8B8 on SDL display 0, and none when SDL video cannot be
        // started.
        if (adapter != 0 || format != D3DFMT_X8R8G8B8 || !Sdl::EnsureVideo()) return 0;
        const int count = SDL_GetNumDisplayModes(0);
        return count > 0 ? static_cast<UINT>(count) : 0;
    }
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) override {
        SDL_DisplayMode m;
        // The mode index is checked against the count first. A refresh rate SDL reports as 0 or
        // less is given as 60.
        if (out == nullptr || mode >= GetAdapterModeCount(adapter, format) ||
            SDL_GetDisplayMode(0, static_cast<int>(mode), &m) != 0)
            return D3DERR_INVALIDCALL;
        *out = D3DDISPLAYMODE{static_cast<UINT>(m.w), static_cast<UINT>(m.h),
                              static_cast<UINT>(m.refresh_rate > 0 ? m.refresh_rate : 60), D3DFMT_X8R8G8B8};
        return D3D_OK;
    }
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override {
        if (adapter != 0 || mode == nullptr) return D3DERR_INVALIDCALL;
        SDL_DisplayMode m{};
        // If SDL video or the desktop query fails, 640 by 480 at 60 Hz is reported.
        if (!Sdl::EnsureVideo() || SDL_GetDesktopDisplayMode(0, &m) != 0) m = SDL_DisplayMode{0, 640, 480, 60, nullptr};
        *mode = D3DDISPLAYMODE{static_cast<UINT>(m.w), static_cast<UINT>(m.h),
                               static_cast<UINT>(m.refresh_rate > 0 ? m.refresh_rate : 60), D3DFMT_X8R8G8B8};
        return D3D_OK;
    }
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE, D3DFORMAT, DWORD usage, D3DRESOURCETYPE type,
                              D3DFORMAT format) override {
        // Only the resource format is examined; the device type and display format are not.
        const FormatInfo* info = FindFormat(format);
        if (adapter != 0) return D3DERR_INVALIDCALL;
        if (info == nullptr || Hidden(format, usage)) return D3DERR_NOTAVAILABLE;
        if ((usage & D3DUSAGE_QUERY_VERTEXTEXTURE) != 0 && (info->Compressed || info->Depth))
            return D3DERR_NOTAVAILABLE;
        if ((usage & D3DUSAGE_RENDERTARGET) != 0 && !info->Renderable) return D3DERR_NOTAVAILABLE;
        // Depth usage must match the format exactly. A depth format asked for without
        // D3DUSAGE_DEPTHSTENCIL is refused, and so is a colour format asked for with it.
        if (((usage & D3DUSAGE_DEPTHSTENCIL) != 0) != info->Depth) return D3DERR_NOTAVAILABLE;
        if (type == D3DRTYPE_VOLUMETEXTURE && (info->Compressed || info->Depth)) return D3DERR_NOTAVAILABLE;
        if (type == D3DRTYPE_CUBETEXTURE && info->Depth) return D3DERR_NOTAVAILABLE;
        return D3D_OK;
    }
    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE, D3DFORMAT format, BOOL,
                                       D3DMULTISAMPLE_TYPE multiSample, DWORD* qualityLevels) override {
        if (adapter != 0) return D3DERR_INVALIDCALL;
        if (qualityLevels != nullptr) *qualityLevels = 0;
        const FormatInfo* info = FindFormat(format);
        if (info == nullptr || info->Compressed || Hidden(format, 0)) return D3DERR_NOTAVAILABLE;
        // Type 0 always gives one quality level. Types 2 and up are refused unless a test set
        // levels for the format with a highest type at or above the one asked for. The last
        // matching entry wins: one entry allowing up to 4 with 2 levels makes type 4 report 2 and
        // type 8 fail.
        DWORD levels = multiSample == 0 ? 1 : 0;
        // Surfaces have one sample; more are offered only where a test asks for them.
        for (const auto& [which, offer] : g_test.MultiSample)
            if (which == format && multiSample >= 2 && multiSample <= offer.first) levels = offer.second;
        if (levels == 0) return D3DERR_NOTAVAILABLE;
        if (qualityLevels != nullptr) *qualityLevels = levels;
        return D3D_OK;
    }
    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE, D3DFORMAT, D3DFORMAT renderTargetFormat,
                                   D3DFORMAT depthFormat) override {
        if (adapter != 0) return D3DERR_INVALIDCALL;
        const FormatInfo* depth = FindFormat(depthFormat);
        if (Hidden(depthFormat, 0) || Hidden(renderTargetFormat, 0)) return D3DERR_NOTAVAILABLE;
        // Any colour format pairs with any depth format unless a test hid either; compressed
        // formats do not count as colour here.
        return ColourFormat(renderTargetFormat) && depth != nullptr && depth->Depth ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE, D3DCAPS9* caps) override {
        if (adapter != 0 || caps == nullptr) return D3DERR_INVALIDCALL;
        if (g_test.CapsForced) {
            *caps = g_test.Caps;
            return D3D_OK;
        }
        // Without forced caps, the structure is zeroed and then filled, so every field not set
        // below reads 0.
        std::memset(caps, 0, sizeof *caps);
        // These sizes stand when no GL context is current; with one, GL's own limits replace them.
        GLint maxTexture = 8192, max3d = 2048;
        if (const Gl::Functions* gl = Gl::Current()) {
            gl->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
            gl->glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &max3d);
        }
        caps->DeviceType = D3DDEVTYPE_HAL;
        caps->PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
        caps->PrimitiveMiscCaps = D3DPMISCCAPS_BLENDOP | D3DPMISCCAPS_TSSARGTEMP | D3DPMISCCAPS_SEPARATEALPHABLEND;
        caps->TextureCaps = 0;  // any size, any aspect
        caps->MaxTextureWidth = caps->MaxTextureHeight = static_cast<DWORD>(maxTexture);
        caps->MaxVolumeExtent = static_cast<DWORD>(max3d);
        caps->MaxTextureAspectRatio = static_cast<DWORD>(maxTexture);
        caps->MaxAnisotropy = 16;
        caps->MaxTextureBlendStages = 8;
        caps->MaxSimultaneousTextures = 8;
        caps->MaxActiveLights = 8;
        caps->MaxUserClipPlanes = 6;
        caps->MaxPointSize = 64.0f;
        caps->MaxPrimitiveCount = 0xFFFFF;
        caps->MaxVertexIndex = 0xFFFFFF;
        caps->MaxStreams = 16;
        caps->MaxStreamStride = 255;
        // The shader version goes in the low word, so model 2 gives 0xFFFE0200 for vertex shaders
        // and 0xFFFF0200 for pixel shaders.
        caps->VertexShaderVersion = 0xFFFE0000u | ShaderVersion();
        caps->MaxVertexShaderConst = 256;
        caps->PixelShaderVersion = 0xFFFF0000u | ShaderVersion();
        caps->NumSimultaneousRTs = 8;
        return D3D_OK;
    }
    HMONITOR GetAdapterMonitor(UINT adapter) override {
        if (adapter != 0) return nullptr;
        HMONITOR first = nullptr;
        // The callback returns FALSE after storing the first monitor, which ends the enumeration;
        // the result stays null when there is no monitor.
        EnumDisplayMonitors(
            nullptr, nullptr,
            [](HMONITOR monitor, HDC, RECT*, LPARAM data) -> BOOL {
                *reinterpret_cast<HMONITOR*>(data) = monitor;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&first));
        return first;
    }
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD,
                         D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) override {
        IDirect3DDevice9Ex* made = nullptr;
        // A null out pointer reaches MakeDevice as null and is refused there; *device is written
        // only when the caller gave one.
        const HRESULT result = MakeDevice(adapter, type, focusWindow, parameters, device != nullptr ? &made : nullptr);
        if (device != nullptr) *device = made;
        return result;
    }
    HRESULT GetAdapterDisplayModeEx(UINT adapter, D3DDISPLAYMODEEX* mode, DWORD* rotation) override {
        D3DDISPLAYMODE plain{};
        if (mode == nullptr || GetAdapterDisplayMode(adapter, &plain) != D3D_OK) return D3DERR_INVALIDCALL;
        mode->Width = plain.Width;
        mode->Height = plain.Height;
        mode->RefreshRate = plain.RefreshRate;
        mode->Format = plain.Format;
        mode->ScanLineOrdering = D3DSCANLINEORDERING_PROGRESSIVE;
        // Rotation is always reported as 1.
        if (rotation != nullptr) *rotation = 1;
        return D3D_OK;
    }
    HRESULT CreateDeviceEx(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD, D3DPRESENT_PARAMETERS* parameters,
                           D3DDISPLAYMODEEX*, IDirect3DDevice9Ex** device) override {
        if (device != nullptr) *device = nullptr;
        // The out pointer is cleared before either refusal, so a failed call always leaves it
        // null.
        if (g_test.RefuseEx) return D3DERR_NOTAVAILABLE;
        return MakeDevice(adapter, type, focusWindow, parameters, device);
    }

private:
    HRESULT MakeDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, D3DPRESENT_PARAMETERS* parameters,
                       IDirect3DDevice9Ex** device) {
        // Needs an out pointer, presentation parameters, adapter 0 and the hardware type. The out
        // pointer is cleared only after these pass.
        if (device == nullptr || parameters == nullptr || adapter != 0 || type != D3DDEVTYPE_HAL)
            return D3DERR_INVALIDCALL;
        *device = nullptr;
        // Each pending refusal is used up by one creation attempt that passed the argument checks.
        if (g_test.RefuseCount > 0) {
            --g_test.RefuseCount;
            return D3DERR_NOTAVAILABLE;
        }
        HWND window = parameters->hDeviceWindow != nullptr ? parameters->hDeviceWindow : focusWindow;
        // A GL context must be had for the SDL window of the device window, or of the focus window
        // when there is no device window; without one the device is not made.
        if (Gl::Acquire(SdlWindowOf(window)) == nullptr) return D3DERR_NOTAVAILABLE;
        auto* made = new Device(this, *parameters, focusWindow);
        // When Start fails, the new device is released and the caller gets null with
        // D3DERR_NOTAVAILABLE.
        if (!made->Start()) {
            made->Release();
            return D3DERR_NOTAVAILABLE;
        }
        *parameters = made->Parameters;
        *device = made;
        return D3D_OK;
    }
};

}  // namespace

}  // namespace D3D9

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
    // Only the SDK version the headers define is accepted; every call makes a new Direct3D object.
    if (sdkVersion != D3D_SDK_VERSION) return nullptr;
    return new D3D9::Direct3D;
}

HRESULT Direct3DCreate9Ex(UINT sdkVersion, IDirect3D9Ex** out) {
    if (out == nullptr) return D3DERR_INVALIDCALL;
    *out = nullptr;
    // A version mismatch leaves *out null and reports D3DERR_NOTAVAILABLE rather than an invalid
    // call.
    if (sdkVersion != D3D_SDK_VERSION) return D3DERR_NOTAVAILABLE;
    *out = new D3D9::Direct3D;
    return D3D_OK;
}

void D3D9Test_LoseDevice(IDirect3DDevice9* device, bool lost) {
    // Casts the interface to Device, so only devices made here can be passed; this and the other
    // device hooks accept null and then do nothing.
    if (device != nullptr) static_cast<D3D9::Device*>(device)->Lost = lost;
}

bool D3D9Test_ReadVolumeLevel(IDirect3DVolumeTexture9* texture, UINT level, void* out, std::size_t bytes) {
    if (texture == nullptr || out == nullptr) return false;
    std::vector<std::uint8_t> pixels;
    // The level's pixels must be exactly `bytes` long, or nothing is copied and false is returned.
    if (!static_cast<D3D9::VolumeTexture*>(texture)->ReadLevel(level, &pixels) || pixels.size() != bytes) return false;
    std::memcpy(out, pixels.data(), bytes);
    return true;
}

void D3D9Test_RefuseDeviceEx(bool refuseEx) { D3D9::g_test.RefuseEx = refuseEx; }
void D3D9Test_RefuseCreations(int count) { D3D9::g_test.RefuseCount = count; }
// Each call adds an entry; entries pile up until D3D9Test_Reset.
void D3D9Test_HideFormat(D3DFORMAT format, DWORD usage) { D3D9::g_test.Hidden.emplace_back(format, usage); }
void D3D9Test_ForceCaps(const D3DCAPS9* caps) {
    D3D9::g_test.CapsForced = caps != nullptr;
    if (caps != nullptr) D3D9::g_test.Caps = *caps;
}
void D3D9Test_SetMultiSampleLevels(D3DFORMAT format, D3DMULTISAMPLE_TYPE maxType, DWORD levels) {
    // Entries pile up too, and the last one matching a format wins in CheckDeviceMultiSampleType.
    D3D9::g_test.MultiSample.push_back({format, {maxType, levels}});
}
// Restores every adapter test control to its default.
void D3D9Test_Reset() { D3D9::g_test = D3D9::TestControls{}; }

D3D9TestCounts D3D9Test_Counts(IDirect3DDevice9* device) {
    return device != nullptr ? static_cast<D3D9::Device*>(device)->Counts : D3D9TestCounts{};
}
void D3D9Test_ResetCounts(IDirect3DDevice9* device) {
    if (device != nullptr) static_cast<D3D9::Device*>(device)->Counts = D3D9TestCounts{};
}
void D3D9Test_FailRenderStates(IDirect3DDevice9* device, int count) {
    if (device != nullptr) static_cast<D3D9::Device*>(device)->FailRenderStates = count;
}
int D3D9Test_ProgramCount(IDirect3DDevice9* device) {
    return device != nullptr ? static_cast<D3D9::Device*>(device)->ProgramCount() : 0;
}

int D3D9Test_ShaderConstantCalls(IDirect3DDevice9* device) {
    return device != nullptr ? static_cast<D3D9::Device*>(device)->ConstantCalls : 0;
}

bool D3D9Test_ReadShaderConstants(IDirect3DDevice9* device, int kind, UINT start, UINT count, void* out) {
    if (device == nullptr || kind < 0 || kind > 5) return false;
    auto* d = static_cast<D3D9::Device*>(device);
    const int words = D3D9::Device::RegisterWords[kind];
    if (start > static_cast<UINT>(D3D9::Device::RegisterCount[kind]) ||
        count > static_cast<UINT>(D3D9::Device::RegisterCount[kind]) - start)
        return false;
    // Reads from a copy padded with zeros, so a kind never stored reads as zeros; the range is
    // checked as in StoreConstants.
    std::vector<std::uint32_t> registers = d->Constants[kind];
    registers.resize(static_cast<std::size_t>(D3D9::Device::RegisterCount[kind] * words), 0);
    std::memcpy(out, registers.data() + static_cast<std::size_t>(start) * words,
                static_cast<std::size_t>(count) * words * 4);
    return true;
}

// Lists Direct3DCreate9 and Direct3DCreate9Ex as the exports of the module named "d3d9.dll".
static ModuleExports s_d3d9{"d3d9.dll", {WIN32_EXPORT(Direct3DCreate9), WIN32_EXPORT(Direct3DCreate9Ex)}};

}  // namespace Win32
