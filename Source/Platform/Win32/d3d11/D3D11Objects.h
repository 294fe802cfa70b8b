// The Direct3D 11 stand-in's resource and view classes, shared by its device, context and DXGI files (internal
// to d3d11/).
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "Platform/Win32/d3d11/D3D11.h"
#include "Platform/Win32/d3d11/D3D11Formats.h"
#include "Platform/Win32/gl/GlCore.h"
#include "Platform/Win32/gl/GlStateShadow.h"

namespace Win32::D3D11 {

// The GL functions of the live context (a device exists whenever a resource does).
inline const Gl::Functions& GL() { return *Gl::Current(); }
// The shared GL context, made when none is live: on a GL window of the calling thread in window mode (the first
// one found), else offscreen when that is asked for. Null when none can be had.
const Gl::Functions* AcquireGl();

// Whether the driver decodes a compressed format (tried once per context with a one-block texture).
bool DriverDecodes(const FormatInfo& info);

// A number no other object of the process had: bindings are compared by it, so an object made after another
// was released is never taken for the old one.
std::uint64_t NextSerial();

// The live shader, layout and view objects by serial: a context keeps plain pointers to what is bound and draws
// with them only while their serial is still live (a released object is never touched).
bool IsLive(std::uint64_t serial);
void MarkLive(std::uint64_t serial, bool live);

class Pipeline;

// What every resource, view and state shares: a reference on its device.
template <class Derived, class Interface>
class Child : public ComObject<Derived, Interface> {
public:
    explicit Child(ID3D11Device* device) : Serial(NextSerial()), m_device(device) { m_device->AddRef(); }
    const std::uint64_t Serial;
    void GetDevice(ID3D11Device** device) override {
        if (device == nullptr) return;
        m_device->AddRef();
        *device = m_device;
    }
    ID3D11Device* Owner() const { return m_device; }

protected:
    ~Child() { m_device->Release(); }

private:
    ID3D11Device* m_device;
};

// A resource's storage: bytes in memory (buffers, staging textures) or a GL object, and the level sizes. A 2D
// texture of several slices is a GL 2D array, or a GL cube map when it is a cube (six slices, the faces in GL's
// order); subresource mip + slice x Levels is one level of one slice.
struct Storage {
    const FormatInfo* Info = nullptr;
    GLenum Target = 0;  // GL_TEXTURE_2D, GL_TEXTURE_2D_ARRAY, GL_TEXTURE_CUBE_MAP or GL_TEXTURE_3D; 0 for buffers
    GLuint Name = 0;    // GL texture or buffer; 0 for staging textures
    int Width = 0, Height = 0, Depth = 1, Levels = 1;
    int Slices = 1;  // array slices (the six faces of a cube map)
    bool Staging = false;
    int Samples = 1;  // the sample count the texture was made with (stored with one sample)
    std::vector<std::vector<std::uint8_t>> Memory;  // per subresource: staging bytes, or a mapped level's copy
    std::vector<D3D11_MAP> Mapped;                  // per subresource: 0 when not mapped

    int LevelWidth(int level) const { return Width >> level > 0 ? Width >> level : 1; }
    int LevelHeight(int level) const { return Height >> level > 0 ? Height >> level : 1; }
    int LevelDepth(int level) const {
        return Target == GL_TEXTURE_3D ? (Depth >> level > 0 ? Depth >> level : 1) : 1;
    }
    int Subresources() const { return Levels * Slices; }
    bool Arrayed() const { return Target == GL_TEXTURE_2D_ARRAY || Target == GL_TEXTURE_CUBE_MAP; }
    // The bytes of one level of one slice.
    std::size_t LevelBytes(int level) const;
    // Reads / writes a whole level of a slice (tight rows, top-down); a write of a region goes through ReadLevel
    // first.
    void ReadLevel(int level, std::uint8_t* out, int slice = 0) const;
    void WriteLevel(int level, const std::uint8_t* data, int slice = 0);
};

class Buffer final : public Child<Buffer, ID3D11Buffer> {
public:
    static bool Answers(REFIID id) { return IsEqualGUID(id, IID_ID3D11Resource); }
    Buffer(ID3D11Device* device, const D3D11_BUFFER_DESC& desc);
    ~Buffer();
    void GetType(D3D11_RESOURCE_DIMENSION* dimension) override { *dimension = D3D11_RESOURCE_DIMENSION_BUFFER; }
    void GetDesc(D3D11_BUFFER_DESC* desc) override { *desc = Desc; }
    // Sends the bytes to the GL buffer: into new storage (orphaning what draws still read), or into the
    // storage in use (appends after a no-overwrite map).
    void Upload(bool orphan = true);
    // Leaves the GL storage to the draws that read it and sends nothing yet: a vertex buffer mapped with
    // write-discard is filled from the front, and its draws read only that part, so each draw sends what it
    // reads (SendUpTo) into new storage of about that size instead of the whole buffer going up at every unmap.
    void Discard();
    // Sends the bytes below `end` that the storage does not hold yet (into new, larger storage when they do not
    // fit in it).
    void SendUpTo(std::size_t end);

    D3D11_BUFFER_DESC Desc;
    std::vector<std::uint8_t> Bytes;
    std::size_t Sent = 0;      // the leading bytes the GL storage holds as Bytes has them
    std::size_t Capacity = 0;  // the GL storage's size (0 after a discard, until the first send)
    GLuint Name = 0;
    bool Mapped = false;
    D3D11_MAP MapType = 0;
};

class Texture2D final : public Child<Texture2D, ID3D11Texture2D> {
public:
    static bool Answers(REFIID id) {
        return IsEqualGUID(id, IID_ID3D11Resource) || IsEqualGUID(id, IID_ID3D11Texture2D);
    }
    Texture2D(ID3D11Device* device, const D3D11_TEXTURE2D_DESC& desc) : Child(device), Desc(desc) {}
    ~Texture2D();
    void GetType(D3D11_RESOURCE_DIMENSION* dimension) override { *dimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D; }
    void GetDesc(D3D11_TEXTURE2D_DESC* desc) override { *desc = Desc; }

    D3D11_TEXTURE2D_DESC Desc;
    Storage Store;
};

class Texture3D final : public Child<Texture3D, ID3D11Texture3D> {
public:
    static bool Answers(REFIID id) { return IsEqualGUID(id, IID_ID3D11Resource); }
    Texture3D(ID3D11Device* device, const D3D11_TEXTURE3D_DESC& desc) : Child(device), Desc(desc) {}
    ~Texture3D();
    void GetType(D3D11_RESOURCE_DIMENSION* dimension) override { *dimension = D3D11_RESOURCE_DIMENSION_TEXTURE3D; }
    void GetDesc(D3D11_TEXTURE3D_DESC* desc) override { *desc = Desc; }

    D3D11_TEXTURE3D_DESC Desc;
    Storage Store;
};

// The storage of a texture resource, or null (buffers, foreign objects).
Storage* StorageOf(ID3D11Resource* resource);

// A view: the resource it holds a reference on, its format and the mip (and slice) it sees.
template <class Derived, class Interface, class Desc>
class View : public Child<Derived, Interface> {
public:
    static bool Answers(REFIID) { return false; }
    View(ID3D11Device* device, ID3D11Resource* resource, const Desc& desc, const FormatInfo& info)
        : Child<Derived, Interface>(device), Description(desc), Info(info), m_resource(resource) {
        m_resource->AddRef();
    }
    void GetResource(ID3D11Resource** resource) override {
        if (resource == nullptr) return;
        m_resource->AddRef();
        *resource = m_resource;
    }
    void GetDesc(Desc* desc) override { *desc = Description; }
    Storage* Store() const { return StorageOf(m_resource); }

    Desc Description;
    const FormatInfo& Info;

protected:
    ~View() {
        if (m_framebuffer != 0 && Gl::Current() != nullptr) Gl::Shadow().DeleteFramebuffer(m_framebuffer);
        m_resource->Release();
    }
    GLuint m_framebuffer = 0;

private:
    ID3D11Resource* m_resource;
};

class ShaderResourceView final
    : public View<ShaderResourceView, ID3D11ShaderResourceView, D3D11_SHADER_RESOURCE_VIEW_DESC> {
public:
    ShaderResourceView(ID3D11Device* device, ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC& desc,
                       const FormatInfo& info)
        : View(device, resource, desc, info) {
        MarkLive(Serial, true);
    }
    ~ShaderResourceView() { MarkLive(Serial, false); }
};

class RenderTargetView final
    : public View<RenderTargetView, ID3D11RenderTargetView, D3D11_RENDER_TARGET_VIEW_DESC> {
public:
    using View::View;
    // A framebuffer with the viewed level (slice) attached as colour; made on first use.
    GLuint Framebuffer();
};

class DepthStencilView final
    : public View<DepthStencilView, ID3D11DepthStencilView, D3D11_DEPTH_STENCIL_VIEW_DESC> {
public:
    using View::View;
    GLuint Framebuffer();
};

// The slice a render-target view draws into: the first of a 3D or 2D-array view, 0 for a 2D view.
int ViewSlice(const D3D11_RENDER_TARGET_VIEW_DESC& desc);
// Attaches one level of one slice of the storage (no texture when null) to the framebuffer bound at `target`.
void AttachLevel(const Gl::Functions& gl, GLenum target, GLenum attachment, const Storage* s, int level, int slice);

// Copies a box of one level (of one slice) of `source` to (x, y, z) of a level of `dest` on the GL side, a
// framebuffer blit between the two attached images per depth layer, without reading the pixels back. Only both
// textures on GL with the same storage format that can be attached as colour are copied so (not block-compressed,
// depth or staging); false when they cannot be, and nothing is done. The box must lie inside both levels.
bool BlitLevelRegion(const Storage& dest, int destLevel, int destSlice, int x, int y, int z, const Storage& source,
                     int sourceLevel, int sourceSlice, const D3D11_BOX& box);

// Makes a GL texture for the storage's format and sizes (Store.Info, Target, sizes and Levels set); false when GL
// refuses. Initial data, when given, fills the subresources (one record each, in subresource order).
bool CreateStorage(Storage* store, const D3D11_SUBRESOURCE_DATA* data);
void DeleteStorage(Storage* store);

// The immutable state objects: their descriptions (a sampler also its GL sampler object).
template <class Derived, class Interface, class Desc>
class StateObject : public Child<Derived, Interface> {
public:
    static bool Answers(REFIID) { return false; }
    StateObject(ID3D11Device* device, const Desc& desc) : Child<Derived, Interface>(device), Description(desc) {}
    const Desc Description;
};

class BlendState final : public StateObject<BlendState, ID3D11BlendState, D3D11_BLEND_DESC> {
public:
    using StateObject::StateObject;
};
class DepthStencilState final
    : public StateObject<DepthStencilState, ID3D11DepthStencilState, D3D11_DEPTH_STENCIL_DESC> {
public:
    using StateObject::StateObject;
};
class RasterizerState final : public StateObject<RasterizerState, ID3D11RasterizerState, D3D11_RASTERIZER_DESC> {
public:
    using StateObject::StateObject;
};
class SamplerState final : public StateObject<SamplerState, ID3D11SamplerState, D3D11_SAMPLER_DESC> {
public:
    SamplerState(ID3D11Device* device, const D3D11_SAMPLER_DESC& desc);
    ~SamplerState();
    GLuint Name = 0;
    // The same sampling for a texture of one level: no mip filter (Name itself where that would differ).
    GLuint OneLevelName = 0;
};

// ---- shaders and input layouts (D3D11Shaders.cpp) ----

// A compiled stage of our shader code: the GL shader and the inputs it reads (usage, index at location k).
template <class Derived, class Interface>
class ShaderObject : public Child<Derived, Interface> {
public:
    static bool Answers(REFIID) { return false; }
    explicit ShaderObject(ID3D11Device* device) : Child<Derived, Interface>(device) { MarkLive(this->Serial, true); }
    GLuint Name = 0;
    std::vector<std::pair<BYTE, BYTE>> Inputs;

protected:
    ~ShaderObject() {
        MarkLive(this->Serial, false);
        if (Name != 0 && Gl::Current() != nullptr) GL().glDeleteShader(Name);
    }
};

class VertexShader final : public ShaderObject<VertexShader, ID3D11VertexShader> {
public:
    using ShaderObject::ShaderObject;
};
class PixelShader final : public ShaderObject<PixelShader, ID3D11PixelShader> {
public:
    using ShaderObject::ShaderObject;
};

class InputLayout final : public Child<InputLayout, ID3D11InputLayout> {
public:
    static bool Answers(REFIID) { return false; }
    struct Element {
        BYTE Usage, UsageIndex;
        DXGI_FORMAT Format;
        UINT Slot, Offset;
    };
    explicit InputLayout(ID3D11Device* device) : Child(device) { MarkLive(Serial, true); }
    ~InputLayout() { MarkLive(Serial, false); }
    std::vector<Element> Elements;
};

// The creations: code that is not ours (a compiled Direct3D shader included), or an element list that misses an
// input of the code or has a format, slot or semantic the stand-in does not read, answers E_INVALIDARG.
HRESULT MakeVertexShader(ID3D11Device* device, const void* code, SIZE_T size, ID3D11VertexShader** out);
HRESULT MakePixelShader(ID3D11Device* device, const void* code, SIZE_T size, ID3D11PixelShader** out);
HRESULT MakeInputLayout(ID3D11Device* device, const D3D11_INPUT_ELEMENT_DESC* elements, UINT count,
                        const void* code, SIZE_T size, ID3D11InputLayout** out);

class ShaderResourceView;

// The shader stages of the immediate context and its draws: the bound shaders, input layout and pixel-stage
// views, the programs linked per pair of shaders. Binds go through the GL state record.
class DrawStage {
public:
    ~DrawStage();
    void SetVertexShader(ID3D11VertexShader* shader);
    void SetPixelShader(ID3D11PixelShader* shader);
    void SetInputLayout(ID3D11InputLayout* layout);
    void SetShaderResources(UINT first, UINT count, ID3D11ShaderResourceView* const* views);
    void Reset();
    // A draw of `count` vertices from `start` (or of indices with `indexed`) with what is bound; nothing without
    // both shaders, a layout that feeds every input, or a render target.
    void Draw(Pipeline& pipeline, UINT count, UINT start, bool indexed, INT baseVertex);

    static constexpr UINT ResourceSlots = 16;

private:
    struct Bound {
        void* Object = nullptr;
        std::uint64_t Serial = 0;
        template <class T>
        T* Get() const {
            return Object != nullptr && IsLive(Serial) ? static_cast<T*>(Object) : nullptr;
        }
    };
    struct Program {
        GLuint Name = 0;
    };
    GLuint ProgramFor(VertexShader* vs, PixelShader* ps);
    bool SetAttributes(Pipeline& pipeline, VertexShader* vs, InputLayout* layout, INT baseVertex);
    // Sends the bytes of vertex buffers given new storage that the draw reads and the storage lacks.
    static void SendVertices(const Pipeline& pipeline, const InputLayout* layout, bool indexed, UINT start, UINT count);

    Bound m_vs, m_ps, m_layout;
    Bound m_views[ResourceSlots];
    // What the attributes were last specified for: the shader, the layout, the base vertex, then each input's
    // buffer and its stride and offset; no words for none.
    struct AttributeKey {
        std::uint64_t Words[3 + 2 * 16] = {};  // 16: the most inputs a shader reads
        std::size_t Count = 0;
        bool operator==(const AttributeKey& other) const {
            return Count == other.Count && std::equal(Words, Words + Count, other.Words);
        }
    };
    std::map<std::pair<std::uint64_t, std::uint64_t>, GLuint> m_programs;
    AttributeKey m_attributeKey;
};

// Whether a description is one the stand-in can make (the enumerations in range).
bool ValidBlend(const D3D11_BLEND_DESC& desc);
bool ValidDepthStencil(const D3D11_DEPTH_STENCIL_DESC& desc);
bool ValidRasterizer(const D3D11_RASTERIZER_DESC& desc);
bool ValidSampler(const D3D11_SAMPLER_DESC& desc);

// The immediate context's pipeline state as GL holds it. Every setter compares with what it last sent and
// makes no GL call when nothing changes; state objects are compared by their descriptions, bound resources
// and samplers by their serials.
class Pipeline {
public:
    Pipeline();
    ~Pipeline();
    void SetBlend(const BlendState* state, const float factor[4], UINT sampleMask);
    void SetDepthStencil(const DepthStencilState* state, UINT stencilRef);
    void SetRasterizer(const RasterizerState* state);
    void SetSamplers(UINT first, UINT count, ID3D11SamplerState* const* samplers);
    void SetConstantBuffers(bool pixelStage, UINT first, UINT count, ID3D11Buffer* const* buffers);
    void SetVertexBuffers(UINT first, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                          const UINT* offsets);
    void SetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset);
    void SetTopology(UINT topology) { m_topology = topology; }
    void SetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depthView);
    void SetViewports(UINT count, const D3D11_VIEWPORT* viewports);
    // Back to the defaults (ClearState): every later set is sent again.
    void Reset();

    // Clears change GL's masks and scissor behind the pipeline's back: the next set of each sends again.
    void ForgetOutputStates();

    // What draws read.
    UINT Topology() const { return m_topology; }
    GLuint Framebuffer() const { return m_framebuffer; }
    // The vertex array that holds the index buffer (and the draws' attributes); made on first use.
    GLuint VertexArray();
    GLuint VertexBufferName(UINT slot) const { return slot < VertexSlots ? m_vertexBufferNames[slot] : 0; }
    // The buffer bound to a slot while it lives, else null.
    Buffer* VertexBufferObject(UINT slot) const;
    std::uint64_t VertexBufferSerial(UINT slot) const { return slot < VertexSlots ? m_vertexBuffers[slot] : 0; }
    UINT Stride(UINT slot) const { return slot < VertexSlots ? m_strides[slot] : 0; }
    UINT Offset(UINT slot) const { return slot < VertexSlots ? m_offsets[slot] : 0; }
    DXGI_FORMAT IndexFormat() const { return m_indexFormat; }
    UINT IndexOffset() const { return m_indexOffset; }
    bool HasIndexBuffer() const { return m_indexBuffer != 0; }
    // The GL sampler of a slot while its state lives (0 without one), in its form for a texture of one level
    // with `oneLevel`.
    GLuint SamplerName(UINT slot, bool oneLevel) const;

    // Constant-buffer slots per stage; the pixel stage's GL binding points follow the vertex stage's.
    static constexpr UINT ConstantSlots = 14;
    static constexpr UINT SamplerSlots = 16;
    static constexpr UINT VertexSlots = 16;

private:
    bool m_blendKnown = false, m_depthKnown = false, m_rasterKnown = false, m_viewportKnown = false;
    D3D11_BLEND_DESC m_blend{};
    float m_blendFactor[4] = {};
    UINT m_sampleMask = 0;
    D3D11_DEPTH_STENCIL_DESC m_depth{};
    UINT m_stencilRef = 0;
    D3D11_RASTERIZER_DESC m_raster{};
    std::uint64_t m_samplers[SamplerSlots] = {};
    GLuint m_samplerNames[SamplerSlots][2] = {};  // full form, one-level form
    std::uint64_t m_constants[2][ConstantSlots] = {};
    std::uint64_t m_vertexBuffers[VertexSlots] = {};
    GLuint m_vertexBufferNames[VertexSlots] = {};
    Buffer* m_vertexBufferObjects[VertexSlots] = {};
    UINT m_strides[VertexSlots] = {}, m_offsets[VertexSlots] = {};
    std::uint64_t m_indexBuffer = 0;
    DXGI_FORMAT m_indexFormat = 0;
    UINT m_indexOffset = 0;
    UINT m_topology = 0;
    std::uint64_t m_targets[9] = {};  // colour 0-7, depth
    bool m_targetsKnown = false;
    D3D11_VIEWPORT m_viewport{};
    GLuint m_framebuffer = 0, m_vertexArray = 0;
};

}  // namespace Win32::D3D11
