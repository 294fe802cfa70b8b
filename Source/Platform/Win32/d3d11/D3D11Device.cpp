// The "d3d11.dll" stand-in: D3D11CreateDevice, the device with its format support answers and resource creation,
// and the immediate context's copies, clears and memory access, over the shared GL context.
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "Platform/Win32/d3d11/D3D11Objects.h"
#include "Platform/Win32/gl/GlStateShadow.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/Modules.h"
#include "Platform/Win32/user/SdlVideo.h"

namespace Win32 {

namespace D3D11 {

namespace {

// Holds the state that the D3D11Test_ functions change. A hidden format makes Served return null,
// so it reports no support and cannot be created. Sample limits cap the counts that
// SampleQualityLevels grants. Refuse makes D3D11CreateDevice fail after its argument checks.
struct TestControls {
    std::set<DXGI_FORMAT> Hidden;
    std::map<DXGI_FORMAT, UINT> SampleLimits;  // the highest sample count a format offers (default 8)
    // Read by D3D11CreateDevice after a feature level has been chosen and before GL is acquired,
    // so a refused creation still rejects bad arguments with E_INVALIDARG first.
    bool Refuse = false;
};

// A function-local static, built on first use. D3D11Test_Reset assigns a fresh TestControls over
// it rather than clearing each field.
TestControls& Controls() {
    static TestControls controls;
    return controls;
}

// The format's row when the stand-in serves it and the driver can store it.
const FormatInfo* Served(DXGI_FORMAT format) {
    // FindFormat gives null for a format outside the table. A hidden format is turned away here as
    // well, so every caller of Served treats it as unknown.
    const FormatInfo* info = FindFormat(format);
    if (info == nullptr || Controls().Hidden.count(format) != 0) return nullptr;
    // A block-compressed format is served only when DriverDecodes says the GL driver can take it.
    // Otherwise it looks to callers exactly like an unknown format.
    if (info->Compressed && !DriverDecodes(*info)) return nullptr;
    return info;
}

// The quality levels a format offers at a sample count: one for the counts 2, 4 and 8 of formats that can be
// drawn into (colour or depth), none for others; a single sample always has one. Multisampled textures are
// stored with one sample: drawing into them draws the resolved picture at once.
UINT SampleQualityLevels(DXGI_FORMAT format, UINT count) {
    // Traces: count 1 of any served format gives 1. Count 3 gives 0. Count 4 of a renderable
    // format with a limit of 2 gives 0, because 4 > 2. Count 4 of a format that is neither
    // renderable nor depth gives 0.
    const FormatInfo* info = Served(format);
    if (info == nullptr || count == 0) return 0;
    if (count == 1) return 1;
    if (count != 2 && count != 4 && count != 8) return 0;
    if (!info->Renderable && !info->Depth) return 0;
    // A format with no entry has no cap here, so the counts 2, 4 and 8 all pass the check.
    const auto limit = Controls().SampleLimits.find(format);
    if (limit != Controls().SampleLimits.end() && count > limit->second) return 0;
    return 1;
}


// Counts mip levels by halving every dimension, each floored at 1, until all of them reach 1. For
// 8x3x1 the steps are (8,3,1), (4,1,1), (2,1,1), (1,1,1), which gives 4 levels. Fill passes depth
// 1 for everything but 3D textures.
int FullChain(int width, int height, int depth) {
    int levels = 1;
    while (width > 1 || height > 1 || depth > 1) {
        width = std::max(1, width / 2);
        height = std::max(1, height / 2);
        depth = std::max(1, depth / 2);
        ++levels;
    }
    return levels;
}

// The caller sets the clear colour, depth or stencil value first. The framebuffer is bound through
// the shadow so the shadow's record stays true. The masks are forced open because a masked channel
// would keep its old contents.
void Clear(GLuint framebuffer, GLbitfield buffers) {
    const Gl::Functions& gl = GL();
    Gl::StateShadow& shadow = Gl::Shadow();
    shadow.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // A clear covers the whole view whatever the scissor and write masks say (the pipeline sets its own again).
    shadow.SetScissorTest(false);
    if ((buffers & GL_COLOR_BUFFER_BIT) != 0) {
        // The mask is changed in GL directly, and the shadow is then told it now stands at
        // all-true. Without that, the pipeline's comparisons could skip re-sending its own mask.
        gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        shadow.ColorMask(true, true, true, true);
    }
    if ((buffers & GL_DEPTH_BUFFER_BIT) != 0) {
        gl.glDepthMask(GL_TRUE);
        shadow.DepthMask(true);
    }
    // The stencil mask goes to GL only, with no shadow call. Both clear methods call
    // ForgetOutputStates right after Clear, so the pipeline sets its output state afresh.
    if ((buffers & GL_STENCIL_BUFFER_BIT) != 0) gl.glStencilMask(0xFF);
    gl.glClear(buffers);
}

}  // namespace

// In window mode the context lives on a GL window of the calling thread (the first one found).
static SDL_Window* GlWindowOfThisThread() {
    // The registry lock is held for the whole walk, so a window cannot change under the checks.
    // The result is the first live window of this thread whose SDL window was made with
    // SDL_WINDOW_OPENGL, or null when there is none.
    std::lock_guard<std::recursive_mutex> hold(Sdl::RegistryLock());
    for (HWND window : Sdl::WindowsOfThread(GetCurrentThreadId()))
        if (Sdl::IsLiveLocked(window) && window->Sdl != nullptr &&
            (SDL_GetWindowFlags(window->Sdl) & SDL_WINDOW_OPENGL) != 0)
            return window->Sdl;
    return nullptr;
}

// In offscreen mode no window is needed and null is passed. Otherwise the window found above is
// passed, which may also be null. D3D11CreateDevice fails with E_FAIL when this returns null.
const Gl::Functions* AcquireGl() { return Gl::Acquire(Gl::IsOffscreen() ? nullptr : GlWindowOfThisThread()); }

class Device;

// The immediate context, embedded in its Device. m_pipeline carries the GL-facing state: buffers,
// samplers, blend, depth-stencil, rasterizer, targets and viewports. m_stage keeps the shaders,
// input layout and pixel-stage views and runs the draws over the pipeline.
class Context final : public ID3D11DeviceContext {
public:
    explicit Context(ID3D11Device* device) : m_device(device) {}
    // Only IID_IUnknown is answered here. Any other id clears the output and gives E_NOINTERFACE.
    HRESULT QueryInterface(REFIID id, void** out) override {
        if (out == nullptr) return E_INVALIDARG;
        *out = nullptr;
        if (!IsEqualGUID(id, IID_IUnknown)) return E_NOINTERFACE;
        AddRef();
        *out = static_cast<ID3D11DeviceContext*>(this);
        return S_OK;
    }
    // The immediate context lives as long as the device: its references are the device's.
    ULONG AddRef() override { return m_device->AddRef(); }
    ULONG Release() override { return m_device->Release(); }
    // A null output is ignored. Otherwise the device gains a reference that the caller must
    // release.
    void GetDevice(ID3D11Device** device) override {
        if (device == nullptr) return;
        m_device->AddRef();
        *device = m_device;
    }

    // Pipeline state goes to GL through the pipeline's comparisons; shaders, the layout and views are kept for the
    // draws. Compute, hull, domain and geometry stages are not run.
    void CSSetShader(ID3D11ComputeShader*, ID3D11ClassInstance* const*, UINT) override {}
    void DSSetShader(ID3D11DomainShader*, ID3D11ClassInstance* const*, UINT) override {}
    void HSSetShader(ID3D11HullShader*, ID3D11ClassInstance* const*, UINT) override {}
    void GSSetShader(ID3D11GeometryShader*, ID3D11ClassInstance* const*, UINT) override {}
    // The shader is only recorded in the draw stage. The header counts one GL program per pair of
    // vertex and pixel shader drawn with, so pairing waits until a draw.
    void VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const*, UINT) override {
        m_stage.SetVertexShader(shader);
    }
    void PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const*, UINT) override {
        m_stage.SetPixelShader(shader);
    }
    // Views for the geometry and vertex stages are dropped. Only the pixel stage's views reach the
    // draw stage.
    void GSSetShaderResources(UINT, UINT, ID3D11ShaderResourceView* const*) override {}
    void VSSetShaderResources(UINT, UINT, ID3D11ShaderResourceView* const*) override {}
    void PSSetShaderResources(UINT first, UINT count, ID3D11ShaderResourceView* const* views) override {
        m_stage.SetShaderResources(first, count, views);
    }
    // The false flag selects the vertex stage, and PSSetConstantBuffers passes true for the pixel
    // stage. This is the same choice that D3D11Test_BoundUniformBuffer takes as pixelStage.
    void VSSetConstantBuffers(UINT first, UINT count, ID3D11Buffer* const* buffers) override {
        m_pipeline.SetConstantBuffers(false, first, count, buffers);
    }
    void PSSetConstantBuffers(UINT first, UINT count, ID3D11Buffer* const* buffers) override {
        m_pipeline.SetConstantBuffers(true, first, count, buffers);
    }
    void PSSetSamplers(UINT first, UINT count, ID3D11SamplerState* const* samplers) override {
        m_pipeline.SetSamplers(first, count, samplers);
    }
    void IASetInputLayout(ID3D11InputLayout* layout) override { m_stage.SetInputLayout(layout); }
    void IASetVertexBuffers(UINT first, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                            const UINT* offsets) override {
        m_pipeline.SetVertexBuffers(first, count, buffers, strides, offsets);
    }
    void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) override {
        m_pipeline.SetIndexBuffer(buffer, format, offset);
    }
    void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) override { m_pipeline.SetTopology(topology); }
    void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                            ID3D11DepthStencilView* depthView) override {
        m_pipeline.SetRenderTargets(count, views, depthView);
    }
    void OMSetBlendState(ID3D11BlendState* state, const float* factor, UINT sampleMask) override {
        // The state is taken as this module's BlendState, the class that CreateBlendState makes.
        // The same holds for the depth-stencil and rasterizer casts below.
        m_pipeline.SetBlend(static_cast<BlendState*>(state), factor, sampleMask);
    }
    void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) override {
        m_pipeline.SetDepthStencil(static_cast<DepthStencilState*>(state), stencilRef);
    }
    void RSSetState(ID3D11RasterizerState* state) override {
        m_pipeline.SetRasterizer(static_cast<RasterizerState*>(state));
    }
    void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) override {
        m_pipeline.SetViewports(count, viewports);
    }
    // Nothing is drawn while no GL context is current on the thread. The trailing false and 0 mark
    // a non-indexed draw with no base vertex.
    void Draw(UINT count, UINT start) override {
        if (Gl::Current() != nullptr) m_stage.Draw(m_pipeline, count, start, false, 0);
    }
    void DrawIndexed(UINT count, UINT start, INT baseVertex) override {
        if (Gl::Current() != nullptr) m_stage.Draw(m_pipeline, count, start, true, baseVertex);
    }

    // Nulls, a resource copied onto itself and resources of different kinds are ignored. Buffers
    // copy their bytes only when the sizes match, then upload. Textures copy every level of every
    // slice.
    void CopyResource(ID3D11Resource* dest, ID3D11Resource* source) override {
        if (dest == nullptr || source == nullptr || dest == source) return;
        D3D11_RESOURCE_DIMENSION destKind = 0, sourceKind = 0;
        dest->GetType(&destKind);
        source->GetType(&sourceKind);
        if (destKind != sourceKind) return;
        if (destKind == D3D11_RESOURCE_DIMENSION_BUFFER) {
            auto* d = static_cast<Buffer*>(dest);
            auto* s = static_cast<Buffer*>(source);
            if (d->Bytes.size() != s->Bytes.size()) return;
            d->Bytes = s->Bytes;
            d->Upload();
            return;
        }
        Storage* d = StorageOf(dest);
        Storage* s = StorageOf(source);
        // Compatible needs the same target, sample count, size, level count and slice count, and
        // the same bytes per block, compression and depth class. Two formats with matching block
        // sizes may therefore be copied into each other.
        if (!Compatible(*d, *s)) return;
        // A six-slice cube with 3 levels makes 18 CopyLevel calls. Level i of slice j goes to
        // level i of slice j.
        for (int slice = 0; slice < d->Slices; ++slice)
            for (int level = 0; level < d->Levels; ++level) CopyLevel(*d, level, slice, *s, level, slice);
    }
    void CopySubresourceRegion(ID3D11Resource* dest, UINT destSubresource, UINT x, UINT y, UINT z,
                               ID3D11Resource* source, UINT sourceSubresource, const D3D11_BOX* box) override {
        Storage* d = StorageOf(dest);
        Storage* s = StorageOf(source);
        // Depth and multisampled resources are copied whole (CopyResource), as Direct3D asks.
        if (d == nullptr || s == nullptr || d->Info->BytesPerBlock != s->Info->BytesPerBlock ||
            d->Info->Compressed != s->Info->Compressed || d->Info->Depth || s->Info->Depth || d->Samples != 1 ||
            s->Samples != 1 || destSubresource >= static_cast<UINT>(d->Subresources()) ||
            sourceSubresource >= static_cast<UINT>(s->Subresources()) || (d == s && destSubresource == sourceSubresource))
            return;
        // A subresource number is level + slice x Levels. With 3 levels, subresource 7 is level 1
        // of slice 2.
        const int sourceLevel = static_cast<int>(sourceSubresource) % s->Levels;
        const int sourceSlice = static_cast<int>(sourceSubresource) / s->Levels;
        const int destLevel = static_cast<int>(destSubresource) % d->Levels;
        const int destSlice = static_cast<int>(destSubresource) / d->Levels;
        // The source level's full extent serves as the default box when none is given. It also
        // serves as the bounds that a given box must fit.
        const D3D11_BOX whole{0, 0, 0, static_cast<UINT>(s->LevelWidth(sourceLevel)),
                              static_cast<UINT>(s->LevelHeight(sourceLevel)), static_cast<UINT>(s->LevelDepth(sourceLevel))};
        const D3D11_BOX b = box != nullptr ? *box : whole;
        // Block-compressed coordinates count in whole 4x4 blocks, so left, top, x and y must be
        // multiples of 4. The box's right and bottom edges are not checked against that unit here.
        const UINT unit = s->Info->Compressed ? 4 : 1;
        if (b.left >= b.right || b.top >= b.bottom || b.front >= b.back || b.right > whole.right ||
            b.bottom > whole.bottom || b.back > whole.back || b.left % unit != 0 || b.top % unit != 0 ||
            x % unit != 0 || y % unit != 0)
            return;
        const UINT width = b.right - b.left, height = b.bottom - b.top, depth = b.back - b.front;
        // The sums are taken in 64 bits, so a large x cannot wrap around and pass the bounds
        // check.
        if (static_cast<std::uint64_t>(x) + width > static_cast<UINT>(d->LevelWidth(destLevel)) ||
            static_cast<std::uint64_t>(y) + height > static_cast<UINT>(d->LevelHeight(destLevel)) ||
            static_cast<std::uint64_t>(z) + depth > static_cast<UINT>(d->LevelDepth(destLevel)))
            return;
        // A GL blit is tried first. When it succeeds nothing else is done. When it returns false,
        // the pixel path below runs.
        if (BlitLevelRegion(*d, destLevel, destSlice, static_cast<int>(x), static_cast<int>(y), static_cast<int>(z), *s,
                            sourceLevel, sourceSlice, b))
            return;
        // Staging textures and formats that cannot be attached (block-compressed ones, formats of another byte
        // order): read both levels, patch the destination's and write it back.
        std::vector<std::uint8_t> from(s->LevelBytes(sourceLevel)), to(d->LevelBytes(destLevel));
        s->ReadLevel(sourceLevel, from.data(), sourceSlice);
        d->ReadLevel(destLevel, to.data(), destSlice);
        const FormatInfo& info = *s->Info;
        // Pitches and row counts come from each storage's own level size. Rows are counted in
        // blocks for a compressed format.
        const int fromPitch = RowPitch(info, s->LevelWidth(sourceLevel));
        const int fromRows = RowCount(info, s->LevelHeight(sourceLevel));
        const int toPitch = RowPitch(info, d->LevelWidth(destLevel));
        const int toRows = RowCount(info, d->LevelHeight(destLevel));
        // The box's bytes per row and its rows, both in the format's units. Each memcpy moves one
        // row of one depth slice, from source row (front + k, top/unit + row) to destination row
        // (z + k, y/unit + row).
        const auto bytes = static_cast<std::size_t>(RowPitch(info, static_cast<int>(width)));
        const int rows = RowCount(info, static_cast<int>(height));
        for (UINT k = 0; k < depth; ++k)
            for (int row = 0; row < rows; ++row)
                std::memcpy(to.data() + (static_cast<std::size_t>(z + k) * toRows + y / unit + row) * toPitch +
                                static_cast<std::size_t>(x / unit) * info.BytesPerBlock,
                            from.data() + (static_cast<std::size_t>(b.front + k) * fromRows + b.top / unit + row) * fromPitch +
                                static_cast<std::size_t>(b.left / unit) * info.BytesPerBlock,
                            bytes);
        // The whole patched destination level is written back, including the parts outside the box
        // that were only read.
        d->WriteLevel(destLevel, to.data(), destSlice);
    }
    void ResolveSubresource(ID3D11Resource* dest, UINT destSubresource, ID3D11Resource* source,
                            UINT sourceSubresource, DXGI_FORMAT) override {
        // A multisampled texture is stored with one sample: resolving is a copy of the level into a single-sample
        // level of the same size, which may be one slice of an array.
        Storage* d = StorageOf(dest);
        Storage* s = StorageOf(source);
        // The source must be a multisampled plain 2D texture. The destination must be
        // single-sample, 2D or arrayed, not staging, and have the same bytes per block. Neither
        // side may be compressed or depth.
        if (d == nullptr || s == nullptr || s->Samples < 2 || d->Samples != 1 || s->Target != GL_TEXTURE_2D ||
            (d->Target != GL_TEXTURE_2D && !d->Arrayed()) || d->Staging ||
            d->Info->BytesPerBlock != s->Info->BytesPerBlock || d->Info->Compressed || d->Info->Depth || s->Info->Depth)
            return;
        // The source is checked only against its level count, so only slice 0 of the source can be
        // named. The destination may be any of its subresources.
        if (static_cast<int>(destSubresource) >= d->Subresources() || static_cast<int>(sourceSubresource) >= s->Levels)
            return;
        const int destLevel = static_cast<int>(destSubresource) % d->Levels;
        const int destSlice = static_cast<int>(destSubresource) / d->Levels;
        const int sourceLevel = static_cast<int>(sourceSubresource);
        // Width and height must match exactly. The format argument is not used at all.
        if (d->LevelWidth(destLevel) != s->LevelWidth(sourceLevel) || d->LevelHeight(destLevel) != s->LevelHeight(sourceLevel))
            return;
        CopyLevel(*d, destLevel, destSlice, *s, sourceLevel, 0);
    }
    // A stencil clear is dropped for formats without stencil. When neither buffer is left, GL is
    // never touched. The depth value is clamped, so 1.5 clears to 1.0.
    void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, float depth, BYTE stencil) override {
        if (view == nullptr) return;
        auto* v = static_cast<DepthStencilView*>(view);
        GLbitfield buffers = 0;
        if ((flags & D3D11_CLEAR_DEPTH) != 0) buffers |= GL_DEPTH_BUFFER_BIT;
        if ((flags & D3D11_CLEAR_STENCIL) != 0 && v->Store()->Info->Stencil) buffers |= GL_STENCIL_BUFFER_BIT;
        if (buffers == 0) return;
        GL().glClearDepth(std::clamp(depth, 0.0f, 1.0f));
        GL().glClearStencil(stencil);
        Clear(v->Framebuffer(), buffers);
        // Clear changed the bound framebuffer, the scissor and the masks behind the pipeline. The
        // pipeline forgets its output state so its next draw sends it again.
        m_pipeline.ForgetOutputStates();
    }
    void ClearRenderTargetView(ID3D11RenderTargetView* view, const float color[4]) override {
        if (view == nullptr || color == nullptr) return;
        auto* v = static_cast<RenderTargetView*>(view);
        GL().glClearColor(color[0], color[1], color[2], color[3]);
        Clear(v->Framebuffer(), GL_COLOR_BUFFER_BIT);
        m_pipeline.ForgetOutputStates();
    }
    // The flags argument is ignored. A type outside 1..5 is rejected. Each mapped subresource
    // records its map type in Mapped, where 0 means unmapped, so a second Map of the same
    // subresource fails until Unmap.
    HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT,
                D3D11_MAPPED_SUBRESOURCE* mapped) override {
        if (resource == nullptr || mapped == nullptr || type < D3D11_MAP_READ || type > D3D11_MAP_WRITE_NO_OVERWRITE)
            return E_INVALIDARG;
        D3D11_RESOURCE_DIMENSION kind = 0;
        resource->GetType(&kind);
        if (kind == D3D11_RESOURCE_DIMENSION_BUFFER) {
            auto* b = static_cast<Buffer*>(resource);
            // A buffer maps only as subresource 0 and once at a time. The pointer goes straight
            // into Bytes, and both pitches equal ByteWidth.
            if (subresource != 0 || b->Mapped || !MayMap(b->Desc.Usage, b->Desc.CPUAccessFlags, type))
                return E_INVALIDARG;
            b->Mapped = true;
            b->MapType = type;
            *mapped = D3D11_MAPPED_SUBRESOURCE{b->Bytes.data(), b->Desc.ByteWidth, b->Desc.ByteWidth};
            return S_OK;
        }
        Storage* s = StorageOf(resource);
        UINT usage = 0, access = 0;
        UsageOf(resource, &usage, &access);
        if (s == nullptr || subresource >= static_cast<UINT>(s->Subresources()) || s->Mapped[subresource] != 0 ||
            !MayMap(usage, access, type))
            return E_INVALIDARG;
        const int level = static_cast<int>(subresource) % s->Levels;
        // Memory keeps one byte vector per subresource. Staging storage hands out its vector as it
        // stands; any other storage has its vector filled from GL here.
        std::vector<std::uint8_t>& bytes = s->Memory[subresource];
        if (!s->Staging) {
            // A GL level is mapped through a copy that Unmap writes back.
            bytes.resize(s->LevelBytes(level));
            // A write-discard map skips the read-back, because the caller is to replace every
            // byte.
            if (type != D3D11_MAP_WRITE_DISCARD) s->ReadLevel(level, bytes.data(), static_cast<int>(subresource) / s->Levels);
        }
        s->Mapped[subresource] = type;
        // DepthPitch is the row pitch times the level's row count (rows of blocks when
        // compressed). That is the size of one depth slice of a 3D level.
        const UINT pitch = static_cast<UINT>(RowPitch(*s->Info, s->LevelWidth(level)));
        *mapped = D3D11_MAPPED_SUBRESOURCE{bytes.data(), pitch,
                                           pitch * static_cast<UINT>(RowCount(*s->Info, s->LevelHeight(level)))};
        return S_OK;
    }
    // A buffer map that was write-discard on a buffer bound only as a vertex buffer gets new
    // storage. Any other buffer map is uploaded, with a flag that is false for no-overwrite.
    void Unmap(ID3D11Resource* resource, UINT subresource) override {
        if (resource == nullptr) return;
        D3D11_RESOURCE_DIMENSION kind = 0;
        resource->GetType(&kind);
        if (kind == D3D11_RESOURCE_DIMENSION_BUFFER) {
            auto* b = static_cast<Buffer*>(resource);
            if (!b->Mapped) return;
            b->Mapped = false;
            // Write-discard hands the buffer new storage (a vertex buffer's bytes follow as its draws read them);
            // a no-overwrite append writes into the storage in use.
            if (b->MapType == D3D11_MAP_WRITE_DISCARD && b->Desc.BindFlags == D3D11_BIND_VERTEX_BUFFER)
                b->Discard();
            else
                b->Upload(b->MapType != D3D11_MAP_WRITE_NO_OVERWRITE);
            return;
        }
        Storage* s = StorageOf(resource);
        const auto sub = static_cast<std::size_t>(subresource);
        // An unknown or unmapped subresource is ignored, so a second Unmap does nothing.
        if (s == nullptr || sub >= s->Mapped.size() || s->Mapped[sub] == 0) return;
        const D3D11_MAP type = s->Mapped[sub];
        s->Mapped[sub] = 0;
        // Staging bytes live in Memory, so nothing goes to GL. A read map of GL storage writes
        // nothing back.
        if (s->Staging) return;
        if (type != D3D11_MAP_READ)
            s->WriteLevel(static_cast<int>(sub) % s->Levels, s->Memory[sub].data(), static_cast<int>(sub) / s->Levels);
        // Swapping with an empty vector gives back the capacity too, not just the size, so the
        // copy's memory is freed between maps.
        std::vector<std::uint8_t>().swap(s->Memory[sub]);
    }
    // For buffers the box counts bytes, using left and right only. Left 16 and right 48 copies 32
    // bytes from data to offset 16, then uploads. Subresource 0 is required, and an empty or
    // overlong range is ignored.
    void UpdateSubresource(ID3D11Resource* resource, UINT subresource, const D3D11_BOX* box, const void* data,
                           UINT rowPitch, UINT depthPitch) override {
        if (resource == nullptr || data == nullptr) return;
        D3D11_RESOURCE_DIMENSION kind = 0;
        resource->GetType(&kind);
        const auto* source = static_cast<const std::uint8_t*>(data);
        if (kind == D3D11_RESOURCE_DIMENSION_BUFFER) {
            auto* b = static_cast<Buffer*>(resource);
            const UINT left = box != nullptr ? box->left : 0;
            const UINT right = box != nullptr ? box->right : b->Desc.ByteWidth;
            if (subresource != 0 || left >= right || right > b->Desc.ByteWidth) return;
            std::memcpy(b->Bytes.data() + left, source, right - left);
            b->Upload();
            return;
        }
        Storage* s = StorageOf(resource);
        if (s == nullptr || subresource >= static_cast<UINT>(s->Subresources())) return;
        // Level and slice come from the subresource number, as in Map.
        const int level = static_cast<int>(subresource) % s->Levels, slice = static_cast<int>(subresource) / s->Levels;
        const FormatInfo& info = *s->Info;
        const int unit = info.Compressed ? 4 : 1;
        D3D11_BOX whole{0, 0, 0, static_cast<UINT>(s->LevelWidth(level)), static_cast<UINT>(s->LevelHeight(level)),
                        static_cast<UINT>(s->LevelDepth(level))};
        const D3D11_BOX b = box != nullptr ? *box : whole;
        // An empty box, a box past the level's edge, or a compressed box not starting on a block
        // edge writes nothing.
        if (b.left >= b.right || b.top >= b.bottom || b.front >= b.back || b.right > whole.right ||
            b.bottom > whole.bottom || b.back > whole.back || b.left % unit != 0 || b.top % unit != 0)
            return;
        // The origin is counted in blocks for compressed formats, and bytes and boxRows are the
        // box's row size and row count in those units. The fast path below is never compressed, so
        // there x and y are texels.
        const int x = static_cast<int>(b.left) / unit, y = static_cast<int>(b.top) / unit;
        const int bytes = RowPitch(info, static_cast<int>(b.right - b.left));
        const int boxRows = RowCount(info, static_cast<int>(b.bottom - b.top));
        if (!s->Staging && !info.Compressed && !info.Depth && s->Name != 0) {
            // Only the box goes up, its rows packed tightly: the rest of the level stays as GL holds it, so
            // nothing is read back (a read-back waits for every draw queued before it).
            const int w = static_cast<int>(b.right - b.left), h = static_cast<int>(b.bottom - b.top);
            const int d = static_cast<int>(b.back - b.front);
            // The caller's rows follow rowPitch and its slices follow depthPitch. They are
            // repacked so each row is exactly `bytes` long and the rows touch.
            std::vector<std::uint8_t> packed(static_cast<std::size_t>(bytes) * boxRows * d);
            for (int z = 0; z < d; ++z)
                for (int row = 0; row < boxRows; ++row)
                    std::memcpy(packed.data() + (static_cast<std::size_t>(z) * boxRows + row) * bytes,
                                source + static_cast<std::size_t>(z) * depthPitch + static_cast<std::size_t>(row) * rowPitch,
                                static_cast<std::size_t>(bytes));
            const Gl::Functions& gl = GL();
            Gl::Shadow().BindTextureForEdit(s->Target, s->Name);
            // An alignment of 1 matches the tight packing. The default of 4 would make GL skip
            // bytes after rows whose length is not a multiple of 4.
            gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            // A 3D texture takes the box's depth range. A 2D array takes the slice as its z with
            // depth 1. A cube map addresses face +X plus the slice number. A plain 2D texture uses
            // its own target.
            if (s->Target == GL_TEXTURE_3D)
                gl.glTexSubImage3D(s->Target, level, x, y, static_cast<GLint>(b.front), w, h, d, info.PixelFormat,
                                   info.PixelType, packed.data());
            else if (s->Target == GL_TEXTURE_2D_ARRAY)
                gl.glTexSubImage3D(s->Target, level, x, y, slice, w, h, 1, info.PixelFormat, info.PixelType,
                                   packed.data());
            else
                gl.glTexSubImage2D(s->Target == GL_TEXTURE_CUBE_MAP ? static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + slice)
                                                                     : s->Target,
                                   level, x, y, w, h, info.PixelFormat, info.PixelType, packed.data());
            return;
        }
        // Read, patch and write back the level: simple, and the same for every format and kind.
        std::vector<std::uint8_t> level_(s->LevelBytes(level));
        s->ReadLevel(level, level_.data(), slice);
        const int pitch = RowPitch(info, s->LevelWidth(level)), rows = RowCount(info, s->LevelHeight(level));
        // Depth slices run from the box front to its back. The caller's data for slice z starts (z
        // - front) x depthPitch bytes in, while the level's copy is indexed by z itself.
        for (UINT z = b.front; z < b.back; ++z)
            for (int row = 0; row < boxRows; ++row)
                std::memcpy(level_.data() + (static_cast<std::size_t>(z) * rows + y + row) * pitch +
                                static_cast<std::size_t>(x) * info.BytesPerBlock,
                            source + static_cast<std::size_t>(z - b.front) * depthPitch +
                                static_cast<std::size_t>(row) * rowPitch,
                            static_cast<std::size_t>(bytes));
        s->WriteLevel(level, level_.data(), slice);
    }
    // The pipeline's reset talks to GL, so it is skipped without a current context. The draw stage
    // only holds references, so it is always reset.
    void ClearState() override {
        if (Gl::Current() != nullptr) m_pipeline.Reset();
        m_stage.Reset();
    }
    void Flush() override {
        // glFinish waits until GL has finished every queued command. Without a current context
        // this does nothing.
        if (Gl::Current() != nullptr) GL().glFinish();
    }

private:
    // Dynamic resources map only with write-discard or no-overwrite, and need CPU write access.
    // Staging resources need read access to read and write access to write. Default and immutable
    // never map. For example, staging with only READ access and a READ_WRITE map gives false.
    static bool MayMap(UINT usage, UINT access, D3D11_MAP type) {
        const bool reads = type == D3D11_MAP_READ || type == D3D11_MAP_READ_WRITE;
        const bool writes = type != D3D11_MAP_READ;
        if (usage == D3D11_USAGE_DYNAMIC)
            return (type == D3D11_MAP_WRITE_DISCARD || type == D3D11_MAP_WRITE_NO_OVERWRITE) &&
                   (access & D3D11_CPU_ACCESS_WRITE) != 0;
        if (usage != D3D11_USAGE_STAGING) return false;
        return (!reads || (access & D3D11_CPU_ACCESS_READ) != 0) && (!writes || (access & D3D11_CPU_ACCESS_WRITE) != 0);
    }
    // Any kind other than a 2D texture is read as a Texture3D. Map calls this only after buffers
    // have been handled.
    static void UsageOf(ID3D11Resource* resource, UINT* usage, UINT* access) {
        D3D11_RESOURCE_DIMENSION kind = 0;
        resource->GetType(&kind);
        if (kind == D3D11_RESOURCE_DIMENSION_TEXTURE2D) {
            *usage = static_cast<Texture2D*>(resource)->Desc.Usage;
            *access = static_cast<Texture2D*>(resource)->Desc.CPUAccessFlags;
        } else {
            *usage = static_cast<Texture3D*>(resource)->Desc.Usage;
            *access = static_cast<Texture3D*>(resource)->Desc.CPUAccessFlags;
        }
    }
    static bool Compatible(const Storage& d, const Storage& s) {
        return d.Target == s.Target && d.Samples == s.Samples && d.Width == s.Width && d.Height == s.Height && d.Depth == s.Depth &&
               d.Levels == s.Levels && d.Slices == s.Slices && d.Info->BytesPerBlock == s.Info->BytesPerBlock &&
               d.Info->Compressed == s.Info->Compressed && d.Info->Depth == s.Info->Depth;
    }
    // Nothing is copied when the two levels' byte sizes differ. The blit is tried only when all
    // three dimensions match. Otherwise the whole source level goes through memory, which is how
    // staging storage and formats that cannot be attached are copied.
    static void CopyLevel(Storage& d, int destLevel, int destSlice, const Storage& s, int sourceLevel, int sourceSlice) {
        if (d.LevelBytes(destLevel) != s.LevelBytes(sourceLevel)) return;
        const D3D11_BOX whole{0, 0, 0, static_cast<UINT>(s.LevelWidth(sourceLevel)),
                              static_cast<UINT>(s.LevelHeight(sourceLevel)), static_cast<UINT>(s.LevelDepth(sourceLevel))};
        if (d.LevelWidth(destLevel) == s.LevelWidth(sourceLevel) && d.LevelHeight(destLevel) == s.LevelHeight(sourceLevel) &&
            d.LevelDepth(destLevel) == s.LevelDepth(sourceLevel) &&
            BlitLevelRegion(d, destLevel, destSlice, 0, 0, 0, s, sourceLevel, sourceSlice, whole))
            return;
        // Staging textures and formats that cannot be attached go through the pixels.
        std::vector<std::uint8_t> bytes(s.LevelBytes(sourceLevel));
        s.ReadLevel(sourceLevel, bytes.data(), sourceSlice);
        d.WriteLevel(destLevel, bytes.data(), destSlice);
    }

    // A back pointer to the owning device, which this context is a member of. All reference
    // counting goes through it.
    ID3D11Device* m_device;
    Pipeline m_pipeline;
    DrawStage m_stage;
};

// Owns the immediate context and the DXGI face as members. Both forward AddRef and Release to the
// device, so the device's one count covers all three objects.
class Device final : public ComObject<Device, ID3D11Device> {
public:
    static bool Answers(REFIID) { return false; }
    // The members only store `this`, so handing it over while the device is still being built is
    // enough.
    explicit Device(D3D_FEATURE_LEVEL level) : m_level(level), m_context(this), m_dxgi(this) {}

    // IDXGIDevice1 is answered with the embedded DxgiSide, counted on the device. Every other id
    // goes to ComObject.
    HRESULT QueryInterface(REFIID id, void** out) override {
        if (out != nullptr && IsEqualGUID(id, IID_IDXGIDevice1)) {
            AddRef();
            *out = static_cast<IDXGIDevice1*>(&m_dxgi);
            return S_OK;
        }
        return ComObject<Device, ID3D11Device>::QueryInterface(id, out);
    }

    HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                         ID3D11Buffer** buffer) override {
        // A zero-byte buffer or a usage past staging is invalid. Immutable buffers must come with
        // initial data, because nothing can change them later.
        if (desc == nullptr || desc->ByteWidth == 0 || desc->Usage > D3D11_USAGE_STAGING) return E_INVALIDARG;
        if (desc->Usage == D3D11_USAGE_IMMUTABLE && (data == nullptr || data->pSysMem == nullptr)) return E_INVALIDARG;
        // A null output is the way to ask whether the description is valid. It gives S_FALSE after
        // every check and makes nothing.
        if (buffer == nullptr) return S_FALSE;
        auto* made = new Buffer(this, *desc);
        if (data != nullptr && data->pSysMem != nullptr) {
            // Exactly ByteWidth bytes are read from pSysMem, so the caller's data must be at least
            // that long. SysMemPitch is not used for buffers.
            std::memcpy(made->Bytes.data(), data->pSysMem, desc->ByteWidth);
            made->Upload();
        }
        *buffer = made;
        return S_OK;
    }
    HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                            ID3D11Texture2D** texture) override {
        // ArraySize must be within 1..2048.
        if (desc == nullptr || desc->ArraySize == 0 || desc->ArraySize > D3D11_REQ_TEXTURE2D_ARRAY_AXIS_DIMENSION)
            return E_INVALIDARG;
        // A cube map is six square faces (arrays of cubes are not built); array slices hold one sample.
        const bool cube = (desc->MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) != 0;
        // A cube must be exactly six square slices. Any array, cubes included, must have a sample
        // count of 1.
        if ((cube && (desc->ArraySize != 6 || desc->Width != desc->Height)) ||
            (desc->ArraySize != 1 && desc->SampleDesc.Count != 1))
            return E_INVALIDARG;
        // A quality level is 0 or 1, so a multisampled texture needs quality 0 and a supported
        // count. It also needs one mip, default usage, and a render-target or depth binding. Count
        // 4 with quality 0 on a renderable format passes.
        if (desc->SampleDesc.Count != 1 &&
            (desc->SampleDesc.Quality >= SampleQualityLevels(desc->Format, desc->SampleDesc.Count) ||
             desc->MipLevels != 1 || desc->Usage != D3D11_USAGE_DEFAULT ||
             (desc->BindFlags & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL)) == 0))
            return E_INVALIDARG;
        // The depth is passed as 1 for a 2D texture. TextureFormat checks the size, usage and
        // binding, and swaps in the depth format for depth-stencil bindings.
        const FormatInfo* info = TextureFormat(desc->Format, desc->Width, desc->Height, 1, desc->Usage,
                                               desc->BindFlags);
        // Depth buffers are single 2D textures.
        if (info == nullptr || (desc->ArraySize != 1 && info->Depth)) return E_INVALIDARG;
        if (texture == nullptr) return S_FALSE;
        auto* made = new Texture2D(this, *desc);
        const GLenum target = cube ? GL_TEXTURE_CUBE_MAP : desc->ArraySize > 1 ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
        // Fill never sets Slices, so the slice count is set first. It then stands when Fill hands
        // the storage to CreateStorage.
        made->Store.Slices = static_cast<int>(desc->ArraySize);
        // On failure Release drops the only reference to the new texture, and the caller gets
        // E_OUTOFMEMORY.
        if (!Fill(&made->Store, info, target, desc->Width, desc->Height, 1, desc->MipLevels, desc->Usage, data)) {
            made->Release();
            return E_OUTOFMEMORY;
        }
        // A MipLevels of 0 in the request becomes the real count, so GetDesc reports the levels
        // that were made.
        made->Desc.MipLevels = static_cast<UINT>(made->Store.Levels);
        // The sample count is recorded for the views and copies. The storage itself holds one
        // sample.
        made->Store.Samples = static_cast<int>(desc->SampleDesc.Count);
        *texture = made;
        return S_OK;
    }
    HRESULT CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                            ID3D11Texture3D** texture) override {
        // The depth must be within 1..2048. Width and height are checked by TextureFormat. Depth
        // formats and block-compressed formats cannot be 3D.
        if (desc == nullptr || desc->Depth == 0 || desc->Depth > 2048) return E_INVALIDARG;
        const FormatInfo* info = TextureFormat(desc->Format, desc->Width, desc->Height, desc->Depth, desc->Usage,
                                               desc->BindFlags);
        if (info == nullptr || info->Depth || info->Compressed) return E_INVALIDARG;
        if (texture == nullptr) return S_FALSE;
        auto* made = new Texture3D(this, *desc);
        if (!Fill(&made->Store, info, GL_TEXTURE_3D, desc->Width, desc->Height, desc->Depth, desc->MipLevels,
                  desc->Usage, data)) {
            made->Release();
            return E_OUTOFMEMORY;
        }
        made->Desc.MipLevels = static_cast<UINT>(made->Store.Levels);
        *texture = made;
        return S_OK;
    }
    HRESULT CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                     ID3D11ShaderResourceView** view) override {
        Storage* s = StorageOf(resource);
        // Format 0 or a null description means the resource's own format. Any other format must
        // belong to the storage's family, and typeless formats cannot be viewed.
        const FormatInfo* info = ViewFormat(s, desc != nullptr ? desc->Format : 0);
        if (info == nullptr || info->Typeless) return E_INVALIDARG;
        D3D11_SHADER_RESOURCE_VIEW_DESC d{};
        if (desc != nullptr) d = *desc;
        d.Format = info->Format;
        // Without a description, the dimension follows the storage and every level is seen. A
        // four-slice 2D array gives TEXTURE2DARRAY with all its levels.
        if (desc == nullptr) {
            d.ViewDimension = s->Target == GL_TEXTURE_3D            ? D3D11_SRV_DIMENSION_TEXTURE3D
                              : s->Target == GL_TEXTURE_CUBE_MAP    ? D3D11_SRV_DIMENSION_TEXTURECUBE
                              : s->Target == GL_TEXTURE_2D_ARRAY    ? D3D11_VIEW_DIMENSION_TEXTURE2DARRAY
                              : s->Samples > 1                      ? D3D11_VIEW_DIMENSION_TEXTURE2DMS
                                                                    : D3D11_VIEW_DIMENSION_TEXTURE2D;
            d.MipLevels = static_cast<UINT>(s->Levels);
        }
        // A plain 2D texture's view must be multisampled exactly when the texture is.
        if (s->Target == GL_TEXTURE_2D && (d.ViewDimension == D3D11_VIEW_DIMENSION_TEXTURE2DMS) != (s->Samples > 1))
            return E_INVALIDARG;
        // GL samples a cube map or an array whole: a cube is seen as a cube, an array as all its slices.
        if ((d.ViewDimension == D3D11_SRV_DIMENSION_TEXTURECUBE) != (s->Target == GL_TEXTURE_CUBE_MAP) ||
            (d.ViewDimension == D3D11_VIEW_DIMENSION_TEXTURE2DARRAY) != (s->Target == GL_TEXTURE_2D_ARRAY))
            return E_INVALIDARG;
        // Only the most detailed mip is checked against the level count. MipLevels is kept as
        // given.
        if (static_cast<int>(d.MostDetailedMip) >= s->Levels) return E_INVALIDARG;
        if (view == nullptr) return S_FALSE;
        *view = new ShaderResourceView(this, resource, d, *info);
        return S_OK;
    }
    HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                   ID3D11RenderTargetView** view) override {
        Storage* s = StorageOf(resource);
        const FormatInfo* info = ViewFormat(s, desc != nullptr ? desc->Format : 0);
        // The view format must be renderable and not typeless. Staging and depth storage cannot be
        // drawn into.
        if (info == nullptr || info->Typeless || !info->Renderable || s->Staging || s->Info->Depth) return E_INVALIDARG;
        D3D11_RENDER_TARGET_VIEW_DESC d{};
        if (desc != nullptr) d = *desc;
        d.Format = info->Format;
        if (desc == nullptr) {
            d.ViewDimension = s->Target == GL_TEXTURE_3D ? D3D11_RTV_DIMENSION_TEXTURE3D
                              : s->Arrayed()             ? D3D11_VIEW_DIMENSION_TEXTURE2DARRAY
                              : s->Samples > 1           ? D3D11_VIEW_DIMENSION_TEXTURE2DMS
                                                         : D3D11_VIEW_DIMENSION_TEXTURE2D;
            if (s->Arrayed()) d.ArraySize = static_cast<UINT>(s->Slices);
        }
        if (s->Target == GL_TEXTURE_2D && (d.ViewDimension == D3D11_VIEW_DIMENSION_TEXTURE2DMS) != (s->Samples > 1))
            return E_INVALIDARG;
        if (static_cast<int>(d.MipSlice) >= s->Levels) return E_INVALIDARG;
        // A 3D view's first W slice must lie inside the depth at its mip. With depth 8 at mip 2
        // the depth is 2, so a FirstWSlice of 2 is refused.
        if (s->Target == GL_TEXTURE_3D && static_cast<int>(d.FirstWSlice) >= s->LevelDepth(static_cast<int>(d.MipSlice)))
            return E_INVALIDARG;
        // Slices of an array or a cube are drawn into one at a time: a view sees one slice.
        if ((d.ViewDimension == D3D11_VIEW_DIMENSION_TEXTURE2DARRAY) != s->Arrayed() ||
            (s->Arrayed() && (d.ArraySize != 1 || d.FirstArraySlice >= static_cast<UINT>(s->Slices))))
            return E_INVALIDARG;
        if (view == nullptr) return S_FALSE;
        *view = new RenderTargetView(this, resource, d, *info);
        return S_OK;
    }
    HRESULT CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                   ID3D11DepthStencilView** view) override {
        Storage* s = StorageOf(resource);
        const FormatInfo* info = ViewFormat(s, desc != nullptr ? desc->Format : 0);
        // Only single 2D textures stored in a depth format, and not staging, take depth views. The
        // view format must be a depth format of the same family.
        if (info == nullptr || !info->Depth || s->Target != GL_TEXTURE_2D || s->Staging || !s->Info->Depth)
            return E_INVALIDARG;
        D3D11_DEPTH_STENCIL_VIEW_DESC d{};
        if (desc != nullptr) d = *desc;
        d.Format = info->Format;
        if (desc == nullptr) d.ViewDimension = s->Samples > 1 ? D3D11_DSV_DIMENSION_TEXTURE2DMS : D3D11_DSV_DIMENSION_TEXTURE2D;
        // The view must be multisampled exactly when the texture is, and its mip must exist.
        if ((d.ViewDimension == D3D11_DSV_DIMENSION_TEXTURE2DMS) != (s->Samples > 1)) return E_INVALIDARG;
        if (static_cast<int>(d.MipSlice) >= s->Levels) return E_INVALIDARG;
        if (view == nullptr) return S_FALSE;
        *view = new DepthStencilView(this, resource, d, *info);
        return S_OK;
    }
    HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* code, SIZE_T size,
                              ID3D11InputLayout** layout) override {
        return MakeInputLayout(this, elements, count, code, size, layout);
    }
    HRESULT CreateVertexShader(const void* code, SIZE_T size, ID3D11ClassLinkage*,
                               ID3D11VertexShader** shader) override {
        return MakeVertexShader(this, code, size, shader);
    }
    HRESULT CreatePixelShader(const void* code, SIZE_T size, ID3D11ClassLinkage*, ID3D11PixelShader** shader) override {
        return MakePixelShader(this, code, size, shader);
    }
    // Geometry shaders are not run here.
    HRESULT CreateGeometryShader(const void*, SIZE_T, ID3D11ClassLinkage*, ID3D11GeometryShader** shader) override {
        // The output is cleared and E_NOTIMPL returned, so a caller cannot mistake a leftover
        // pointer for a shader.
        return Refuse(shader);
    }
    HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) override {
        // ValidBlend and its kin decide validity, and a null description counts as invalid.
        // MakeState then clears the output, refuses or builds the state.
        return MakeState<BlendState>(desc != nullptr && ValidBlend(*desc), desc, state);
    }
    HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state) override {
        return MakeState<DepthStencilState>(desc != nullptr && ValidDepthStencil(*desc), desc, state);
    }
    HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) override {
        return MakeState<RasterizerState>(desc != nullptr && ValidRasterizer(*desc), desc, state);
    }
    HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) override {
        return MakeState<SamplerState>(desc != nullptr && ValidSampler(*desc), desc, state);
    }

    // An unserved format reports E_FAIL with no bits. Every served format gets 2D, mip and
    // CPU-lockable. Non-typeless formats add shader sampling, and non-depth uncompressed formats
    // add 3D. Renderable non-typeless formats add render target and blendable.
    HRESULT CheckFormatSupport(DXGI_FORMAT format, UINT* support) override {
        if (support == nullptr) return E_INVALIDARG;
        *support = 0;
        const FormatInfo* info = Served(format);
        if (info == nullptr) return E_FAIL;
        UINT bits = D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_MIP | D3D11_FORMAT_SUPPORT_CPU_LOCKABLE;
        if (!info->Typeless) bits |= D3D11_FORMAT_SUPPORT_SHADER_SAMPLE;
        if (!info->Depth && !info->Compressed) bits |= D3D11_FORMAT_SUPPORT_TEXTURE3D;
        if (info->Renderable && !info->Typeless) bits |= D3D11_FORMAT_SUPPORT_RENDER_TARGET | D3D11_FORMAT_SUPPORT_BLENDABLE;
        // A non-typeless depth format other than DXGI_FORMAT_R24_UNORM_X8_TYPELESS trades shader
        // sampling for depth-stencil support.
        if (info->Depth && !info->Typeless && info->Format != DXGI_FORMAT_R24_UNORM_X8_TYPELESS)
            bits = (bits & ~D3D11_FORMAT_SUPPORT_SHADER_SAMPLE) | D3D11_FORMAT_SUPPORT_DEPTH_STENCIL;
        *support = bits;
        return S_OK;
    }
    HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount, UINT* qualityLevels) override {
        if (qualityLevels == nullptr) return E_INVALIDARG;
        *qualityLevels = 0;
        // An unserved format or a count of 0 is an error, with 0 levels written. An unsupported
        // count that is not 0 instead succeeds with 0 levels.
        if (Served(format) == nullptr || sampleCount == 0) return E_INVALIDARG;
        *qualityLevels = SampleQualityLevels(format, sampleCount);
        return S_OK;
    }
    D3D_FEATURE_LEVEL GetFeatureLevel() override { return m_level; }
    // The context shares the device's count, so this AddRef holds the device too.
    void GetImmediateContext(ID3D11DeviceContext** context) override {
        if (context == nullptr) return;
        m_context.AddRef();
        *context = &m_context;
    }

private:
    // The IDXGIDevice1 face of the device, with no count of its own. QueryInterface goes back to
    // the device, so an interface asked for from here is the same as one asked for from the
    // device.
    class DxgiSide final : public IDXGIDevice1 {
    public:
        explicit DxgiSide(Device* device) : m_device(device) {}
        HRESULT QueryInterface(REFIID id, void** out) override { return m_device->QueryInterface(id, out); }
        ULONG AddRef() override { return m_device->AddRef(); }
        ULONG Release() override { return m_device->Release(); }
        // Swap chains hold presents to one frame ahead of the display, the limit the library asks for.
        HRESULT SetMaximumFrameLatency(UINT) override { return S_OK; }

    private:
        Device* m_device;
    };

    // The output is cleared before anything else, so a failed call never leaves a stale pointer. A
    // null output gives S_FALSE after validation, and the state is built only with a real output.
    template <class Object, class Desc, class Interface>
    HRESULT MakeState(bool valid, const Desc* desc, Interface** out) {
        if (out != nullptr) *out = nullptr;
        if (!valid) return E_INVALIDARG;
        if (out == nullptr) return S_FALSE;
        *out = new Object(this, *desc);
        return S_OK;
    }
    template <class T>
    static HRESULT Refuse(T** out) {
        if (out != nullptr) *out = nullptr;
        return E_NOTIMPL;
    }
    // The format a texture of this kind is stored in, or null when it cannot be made.
    static const FormatInfo* TextureFormat(DXGI_FORMAT format, UINT width, UINT height, UINT depth, UINT usage,
                                           UINT bind) {
        const FormatInfo* info = Served(format);
        if (info == nullptr || width == 0 || height == 0 || width > D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION ||
            height > D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION || usage > D3D11_USAGE_STAGING)
            return nullptr;
        if ((bind & D3D11_BIND_DEPTH_STENCIL) != 0) {
            info = DepthOfFamily(*info);
            if (info == nullptr || (bind & D3D11_BIND_RENDER_TARGET) != 0) return nullptr;
        } else if (info->Depth && info->Typeless) {
            return nullptr;
        }
        if ((bind & D3D11_BIND_RENDER_TARGET) != 0 && !info->Renderable) return nullptr;
        if (usage == D3D11_USAGE_STAGING && bind != 0) return nullptr;
        // A compressed top level is refused when a side is not a multiple of 4 and either side
        // exceeds 4. 6x8 is refused, while 2x2 or 4x12 are allowed.
        if (info->Compressed && (width % 4 != 0 || height % 4 != 0) && (width > 4 || height > 4)) {
            // Block formats need whole blocks at the top level (small levels of a chain are padded).
            return nullptr;
        }
        (void)depth;
        return info;
    }
    // Records the layout and computes the level count: 0 means the full chain, otherwise the
    // smaller of the two. For 16x16, 10 levels asked gives 5 and 0 gives 5. False from here
    // reaches callers as E_OUTOFMEMORY.
    static bool Fill(Storage* s, const FormatInfo* info, GLenum target, UINT width, UINT height, UINT depth,
                     UINT levels, UINT usage, const D3D11_SUBRESOURCE_DATA* data) {
        s->Info = info;
        s->Target = target;
        s->Width = static_cast<int>(width);
        s->Height = static_cast<int>(height);
        s->Depth = static_cast<int>(depth);
        // Depth shortens the chain only for 3D textures. A 2D array's slices are not a mip
        // dimension.
        const int chain = FullChain(s->Width, s->Height, target == GL_TEXTURE_3D ? s->Depth : 1);
        s->Levels = levels == 0 ? chain : std::min(chain, static_cast<int>(levels));
        s->Staging = usage == D3D11_USAGE_STAGING;
        // An immutable texture without initial data fails before any GL storage is made.
        if (usage == D3D11_USAGE_IMMUTABLE && data == nullptr) return false;
        return CreateStorage(s, data);
    }
    // The view's format (the resource's when `format` is 0) when it may view the storage.
    static const FormatInfo* ViewFormat(Storage* s, DXGI_FORMAT format) {
        // Without storage, as for a buffer, there is no view format. A family check lets a typed
        // view see typeless storage of the same family.
        if (s == nullptr) return nullptr;
        if (format == DXGI_FORMAT_UNKNOWN) return s->Info;
        const FormatInfo* info = FindFormat(format);
        return info != nullptr && SameFamily(*info, *s->Info) ? info : nullptr;
    }

    // The level chosen by D3D11CreateDevice, returned as it stands by GetFeatureLevel.
    D3D_FEATURE_LEVEL m_level;
    // The immediate context and the DXGI face live inside the device, so they are freed with it.
    Context m_context;
    DxgiSide m_dxgi;
};

}  // namespace D3D11

HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE, UINT,
                          const D3D_FEATURE_LEVEL* levels, UINT levelCount, UINT sdkVersion, ID3D11Device** device,
                          D3D_FEATURE_LEVEL* level, ID3D11DeviceContext** context) {
    // Both outputs are cleared first, so every failure leaves them null.
    if (device != nullptr) *device = nullptr;
    if (context != nullptr) *context = nullptr;
    if (sdkVersion != D3D11_SDK_VERSION) return E_INVALIDARG;
    // With an adapter the driver type must be UNKNOWN. Without one it must be HARDWARE.
    if (adapter != nullptr ? driverType != D3D_DRIVER_TYPE_UNKNOWN : driverType != D3D_DRIVER_TYPE_HARDWARE)
        return E_INVALIDARG;
    // The first level asked for that this device serves (11_1 when none is named).
    D3D_FEATURE_LEVEL chosen = 0;
    if (levels == nullptr || levelCount == 0) {
        chosen = D3D_FEATURE_LEVEL_11_1;
    } else {
        // The first entry within 10_0..11_1 is taken in list order. For { 0x9300, 0xB000, 0xA000
        // }, 0x9300 is skipped and 0xB000 is chosen.
        for (UINT i = 0; i < levelCount && chosen == 0; ++i)
            if (levels[i] >= D3D_FEATURE_LEVEL_10_0 && levels[i] <= D3D_FEATURE_LEVEL_11_1) chosen = levels[i];
    }
    if (chosen == 0) return E_INVALIDARG;
    if (D3D11::Controls().Refuse) return E_FAIL;
    // No GL context means no device. AcquireGl picks a window or offscreen context as set out
    // above.
    if (D3D11::AcquireGl() == nullptr) return E_FAIL;
    // Another device may have left GL in any state.
    Gl::Shadow().Forget();
    // The level is reported even when no device is asked for, and then the call returns S_FALSE.
    if (level != nullptr) *level = chosen;
    if (device == nullptr) return S_FALSE;
    auto* made = new D3D11::Device(chosen);
    // The context output comes from GetImmediateContext, so the caller gets two references to
    // release, both counted on the one device.
    if (context != nullptr) made->GetImmediateContext(context);
    *device = made;
    return S_OK;
}

// Hiding takes effect on the next query or creation. Unhiding a format that was never hidden does
// nothing.
void D3D11Test_HideFormat(DXGI_FORMAT format, bool hidden) {
    if (hidden)
        D3D11::Controls().Hidden.insert(format);
    else
        D3D11::Controls().Hidden.erase(format);
}

// Counts above `highest` are refused. A limit of 4 refuses 8, and anything below 2 leaves only a
// single sample. The entry stays until D3D11Test_Reset.
void D3D11Test_LimitSampleCount(DXGI_FORMAT format, UINT highest) { D3D11::Controls().SampleLimits[format] = highest; }

void D3D11Test_RefuseCreation(bool refuse) { D3D11::Controls().Refuse = refuse; }

// A fresh TestControls empties the hidden set and the limits and turns refusal off in one step.
void D3D11Test_Reset() { D3D11::Controls() = D3D11::TestControls{}; }

// Lists D3D11CreateDevice as the export of "d3d11.dll", the module name under which the library
// looks it up.
static ModuleExports s_d3d11{"d3d11.dll", {WIN32_EXPORT(D3D11CreateDevice)}};

}  // namespace Win32
