// The Direct3D 11 stand-in's shaders, input layouts and draws: our shader code compiled as GLSL, layouts checked
// against the inputs the code names, and the context's draws through the GL state record.
//
// The code is the header of d3d9/D3D9ShaderCode.h (stage, inputs by usage and index, GLSL body). For this
// stand-in the body follows these rules: a vertex body reads its inputs by name (`POSITION0`, `COLOR0`, ... as
// vec4; the stand-in declares them at locations 0, 1, ... in the header's order) and writes gl_Position in
// Direct3D's clip space (the stand-in turns y over, so that Direct3D's top row is GL's row 0, and maps z from
// 0..w); it declares its own outputs, which the pixel body declares as inputs of the same names. Constant buffers
// are std140 blocks named `VSConstants<k>` / `PSConstants<k>`, bound to slot k of their stage; `Texture<k>`
// (sampler2D) reads shader-resource slot k with sampler k. A pixel body declares its own `out vec4`.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>

#include "Platform/Win32/d3d11/D3D11Objects.h"
#include "Platform/Win32/d3d9/D3D9ShaderCode.h"

namespace Win32::D3D11 {

namespace {

std::mutex g_liveLock;
std::unordered_set<std::uint64_t> g_live;
// Counts the objects that have died: a serial found live stays live until the count moves (serials are never
// reused), so the draws' checks of what is bound skip the lock while nothing dies.
std::atomic<std::uint64_t> g_deaths{0};
struct LiveSeen {
    std::uint64_t Serial = 0, Deaths = 0;
};
thread_local LiveSeen t_liveSeen[64];
unsigned long g_programCount = 0, g_drawCount = 0;

// Reads code of `size` bytes: a copy padded with zero words, so that the reader never looks past it; the body's
// terminating NUL must lie inside the given bytes.
bool ReadCode(const void* code, SIZE_T size, D3D9::ShaderCode* out) {
    if (code == nullptr || size < 20 || size > 4 * 24 + D3D9::MaxShaderBodyLength + 8) return false;
    std::vector<DWORD> words(size / 4 + 32, 0);
    std::memcpy(words.data(), code, size);
    if (!D3D9::ReadShaderCode(words.data(), out)) return false;
    return (4 + out->Inputs.size()) * 4 + out->Body.size() < size;
}

std::string SourceOf(const D3D9::ShaderCode& code) {
    std::string s = "#version 330 core\n";
    if (code.Stage == D3D9::ShaderStageVertex) {
        for (std::size_t k = 0; k < code.Inputs.size(); ++k)
            s += "layout(location = " + std::to_string(k) + ") in vec4 " + D3D9::ShaderUsageName(code.Inputs[k].Usage) +
                 std::to_string(code.Inputs[k].UsageIndex) + ";\n";
        s += "void D3DVertexMain();\n"
             "void main() {\n    D3DVertexMain();\n    gl_Position.y = -gl_Position.y;\n"
             "    gl_Position.z = gl_Position.z * 2.0 - gl_Position.w;\n}\n"
             "#define main D3DVertexMain\n";
    }
    s += "#line 1\n";
    s += code.Body;
    s += "\n";
    return s;
}

GLuint Compile(const D3D9::ShaderCode& code) {
    if (Gl::Current() == nullptr) return 0;
    const Gl::Functions& gl = GL();
    const GLuint name = gl.glCreateShader(code.Stage == D3D9::ShaderStageVertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    if (name == 0) return 0;
    const std::string source = SourceOf(code);
    const GLchar* text = source.c_str();
    const auto length = static_cast<GLint>(source.size());
    gl.glShaderSource(name, 1, &text, &length);
    gl.glCompileShader(name);
    GLint compiled = GL_FALSE;
    gl.glGetShaderiv(name, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        gl.glDeleteShader(name);
        return 0;
    }
    return name;
}

template <class Object, class Interface>
HRESULT MakeShader(ID3D11Device* device, const void* code, SIZE_T size, DWORD stage, Interface** out) {
    if (out != nullptr) *out = nullptr;
    D3D9::ShaderCode read;
    if (!ReadCode(code, size, &read) || read.Stage != stage) return E_INVALIDARG;
    if (out == nullptr) return S_FALSE;
    const GLuint name = Compile(read);
    if (name == 0) return E_INVALIDARG;
    auto* made = new Object(device);
    made->Name = name;
    for (const D3D9::ShaderInput& input : read.Inputs) made->Inputs.emplace_back(input.Usage, input.UsageIndex);
    *out = made;
    return S_OK;
}

// How GL reads an element of a format: components, type, normalised; false for a format the stand-in does not
// read.
bool AttributeOf(DXGI_FORMAT format, GLint* size, GLenum* type, GLboolean* normalised, UINT* bytes) {
    *type = GL_FLOAT, *normalised = GL_FALSE;
    switch (format) {
        case DXGI_FORMAT_R32G32B32A32_FLOAT: *size = 4, *bytes = 16; return true;
        case DXGI_FORMAT_R32G32B32_FLOAT: *size = 3, *bytes = 12; return true;
        case DXGI_FORMAT_R32G32_FLOAT: *size = 2, *bytes = 8; return true;
        case DXGI_FORMAT_R32_FLOAT: *size = 1, *bytes = 4; return true;
        case DXGI_FORMAT_R8G8B8A8_UNORM: *size = 4, *type = GL_UNSIGNED_BYTE, *normalised = GL_TRUE, *bytes = 4; return true;
        // Blue first in memory: GL swaps it into red.
        case DXGI_FORMAT_B8G8R8A8_UNORM: *size = GL_BGRA, *type = GL_UNSIGNED_BYTE, *normalised = GL_TRUE, *bytes = 4; return true;
        // Whole numbers reach the shader as floats of the same value.
        case DXGI_FORMAT_R8G8B8A8_UINT: *size = 4, *type = GL_UNSIGNED_BYTE, *bytes = 4; return true;
        default: return false;
    }
}

// The GL primitive of a topology; false for one GL cannot draw (GL_POINTS is 0, so no mode value can mean none).
bool Mode(UINT topology, GLenum* mode) {
    switch (topology) {
        case D3D11_PRIMITIVE_TOPOLOGY_POINTLIST: *mode = GL_POINTS; return true;
        case D3D11_PRIMITIVE_TOPOLOGY_LINELIST: *mode = GL_LINES; return true;
        case D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP: *mode = GL_LINE_STRIP; return true;
        case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST: *mode = GL_TRIANGLES; return true;
        case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP: *mode = GL_TRIANGLE_STRIP; return true;
        default: return false;
    }
}

}  // namespace

bool IsLive(std::uint64_t serial) {
    if (serial == 0) return false;
    const std::uint64_t deaths = g_deaths.load(std::memory_order_acquire);
    LiveSeen& seen = t_liveSeen[serial % 64];
    if (seen.Serial == serial && seen.Deaths == deaths) return true;
    std::lock_guard<std::mutex> hold(g_liveLock);
    if (g_live.count(serial) == 0) return false;
    seen = LiveSeen{serial, deaths};
    return true;
}

void MarkLive(std::uint64_t serial, bool live) {
    std::lock_guard<std::mutex> hold(g_liveLock);
    if (live) {
        g_live.insert(serial);
    } else if (g_live.erase(serial) != 0) {
        g_deaths.fetch_add(1, std::memory_order_release);
    }
}

HRESULT MakeVertexShader(ID3D11Device* device, const void* code, SIZE_T size, ID3D11VertexShader** out) {
    return MakeShader<VertexShader>(device, code, size, D3D9::ShaderStageVertex, out);
}

HRESULT MakePixelShader(ID3D11Device* device, const void* code, SIZE_T size, ID3D11PixelShader** out) {
    return MakeShader<PixelShader>(device, code, size, D3D9::ShaderStagePixel, out);
}

HRESULT MakeInputLayout(ID3D11Device* device, const D3D11_INPUT_ELEMENT_DESC* elements, UINT count,
                        const void* code, SIZE_T size, ID3D11InputLayout** out) {
    if (out != nullptr) *out = nullptr;
    if (elements == nullptr || count == 0 || count > D3D11_IA_VERTEX_INPUT_STRUCTURE_ELEMENT_COUNT) return E_INVALIDARG;
    D3D9::ShaderCode read;
    if (!ReadCode(code, size, &read) || read.Stage != D3D9::ShaderStageVertex) return E_INVALIDARG;
    std::vector<InputLayout::Element> list;
    UINT next[Pipeline::VertexSlots] = {};
    for (UINT k = 0; k < count; ++k) {
        const D3D11_INPUT_ELEMENT_DESC& e = elements[k];
        const int usage = D3D9::ShaderUsageOfName(e.SemanticName);
        GLint components = 0;
        GLenum type = 0;
        GLboolean normalised = GL_FALSE;
        UINT bytes = 0;
        if (usage < 0 || e.SemanticIndex > 15 || e.InputSlot >= Pipeline::VertexSlots ||
            e.InputSlotClass != D3D11_INPUT_PER_VERTEX_DATA || e.InstanceDataStepRate != 0 ||
            !AttributeOf(e.Format, &components, &type, &normalised, &bytes))
            return E_INVALIDARG;
        // 0xFFFFFFFF places the element right after the previous one of its slot.
        const UINT offset = e.AlignedByteOffset == 0xFFFFFFFFu ? next[e.InputSlot] : e.AlignedByteOffset;
        if (offset % 4 != 0 || offset > 2048) return E_INVALIDARG;
        next[e.InputSlot] = offset + bytes;
        for (const InputLayout::Element& other : list)
            if (other.Usage == usage && other.UsageIndex == e.SemanticIndex) return E_INVALIDARG;
        list.push_back({static_cast<BYTE>(usage), static_cast<BYTE>(e.SemanticIndex), e.Format, e.InputSlot, offset});
    }
    // Every input the code reads must be fed.
    for (const D3D9::ShaderInput& input : read.Inputs) {
        bool fed = false;
        for (const InputLayout::Element& e : list) fed = fed || (e.Usage == input.Usage && e.UsageIndex == input.UsageIndex);
        if (!fed) return E_INVALIDARG;
    }
    if (out == nullptr) return S_FALSE;
    auto* made = new InputLayout(device);
    made->Elements = std::move(list);
    *out = made;
    return S_OK;
}

// ---- the context's shader stages and draws ----

DrawStage::~DrawStage() {
    if (Gl::Current() == nullptr) return;
    for (auto& [pair, program] : m_programs) Gl::Shadow().DeleteProgram(program);
}

void DrawStage::SetVertexShader(ID3D11VertexShader* shader) {
    auto* s = static_cast<VertexShader*>(shader);
    m_vs = Bound{s, s != nullptr ? s->Serial : 0};
}

void DrawStage::SetPixelShader(ID3D11PixelShader* shader) {
    auto* s = static_cast<PixelShader*>(shader);
    m_ps = Bound{s, s != nullptr ? s->Serial : 0};
}

void DrawStage::SetInputLayout(ID3D11InputLayout* layout) {
    auto* l = static_cast<InputLayout*>(layout);
    m_layout = Bound{l, l != nullptr ? l->Serial : 0};
}

void DrawStage::SetShaderResources(UINT first, UINT count, ID3D11ShaderResourceView* const* views) {
    if (views == nullptr) return;
    for (UINT i = 0; i < count && first + i < ResourceSlots; ++i) {
        auto* v = static_cast<ShaderResourceView*>(views[i]);
        m_views[first + i] = Bound{v, v != nullptr ? v->Serial : 0};
    }
}

void DrawStage::Reset() {
    m_vs = m_ps = m_layout = Bound{};
    for (Bound& v : m_views) v = Bound{};
    m_attributeKey = AttributeKey{};
}

GLuint DrawStage::ProgramFor(VertexShader* vs, PixelShader* ps) {
    const auto key = std::make_pair(vs->Serial, ps->Serial);
    auto found = m_programs.find(key);
    if (found != m_programs.end()) return found->second;
    const Gl::Functions& gl = GL();
    GLuint program = gl.glCreateProgram();
    gl.glAttachShader(program, vs->Name);
    gl.glAttachShader(program, ps->Name);
    gl.glLinkProgram(program);
    GLint linked = GL_FALSE;
    gl.glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        gl.glDeleteProgram(program);
        program = 0;
    } else {
        ++g_programCount;
        char name[32];
        for (UINT k = 0; k < Pipeline::ConstantSlots; ++k)
            for (int stage = 0; stage < 2; ++stage) {
                std::snprintf(name, sizeof name, stage == 0 ? "VSConstants%u" : "PSConstants%u", k);
                const GLuint block = gl.glGetUniformBlockIndex(program, name);
                if (block != GL_INVALID_INDEX)
                    gl.glUniformBlockBinding(program, block, (stage == 0 ? 0 : Pipeline::ConstantSlots) + k);
            }
        Gl::Shadow().UseProgram(program);
        // Slot k reads texture unit k + 1 (unit 0 belongs to uploads and copies).
        for (UINT k = 0; k < ResourceSlots; ++k) {
            std::snprintf(name, sizeof name, "Texture%u", k);
            const GLint at = gl.glGetUniformLocation(program, name);
            if (at >= 0) gl.glUniform1i(at, static_cast<GLint>(k) + 1);
        }
    }
    m_programs[key] = program;
    return program;
}

static_assert(D3D9::MaxShaderInputs <= 16, "an attribute key holds the words of 16 inputs");

bool DrawStage::SetAttributes(Pipeline& pipeline, VertexShader* vs, InputLayout* layout, INT baseVertex) {
    // The attributes are specified again only when the shader, layout or a buffer binding changed.
    if (vs->Inputs.size() > static_cast<std::size_t>(D3D9::MaxShaderInputs)) return false;
    AttributeKey key;
    key.Words[0] = vs->Serial, key.Words[1] = layout->Serial;
    key.Words[2] = static_cast<std::uint64_t>(static_cast<std::int64_t>(baseVertex));
    key.Count = 3;
    const InputLayout::Element* feeds[D3D9::MaxShaderInputs] = {};
    std::size_t fed = 0;
    for (const auto& [usage, index] : vs->Inputs) {
        const InputLayout::Element* feed = nullptr;
        for (const InputLayout::Element& e : layout->Elements)
            if (e.Usage == usage && e.UsageIndex == index) feed = &e;
        if (feed == nullptr || pipeline.VertexBufferName(feed->Slot) == 0) return false;
        feeds[fed++] = feed;
        key.Words[key.Count++] = pipeline.VertexBufferSerial(feed->Slot);
        key.Words[key.Count++] = static_cast<std::uint64_t>(pipeline.Stride(feed->Slot)) << 32 | pipeline.Offset(feed->Slot);
    }
    Gl::StateShadow& shadow = Gl::Shadow();
    shadow.BindVertexArray(pipeline.VertexArray());
    if (key == m_attributeKey) return true;
    const Gl::Functions& gl = GL();
    for (std::size_t k = 0; k < fed; ++k) {
        const InputLayout::Element& e = *feeds[k];
        GLint components = 0;
        GLenum type = 0;
        GLboolean normalised = GL_FALSE;
        UINT bytes = 0;
        AttributeOf(e.Format, &components, &type, &normalised, &bytes);
        const UINT stride = pipeline.Stride(e.Slot);
        const std::int64_t at = static_cast<std::int64_t>(pipeline.Offset(e.Slot)) + e.Offset +
                                static_cast<std::int64_t>(baseVertex) * stride;
        if (at < 0) return false;
        shadow.BindArrayBuffer(pipeline.VertexBufferName(e.Slot));
        gl.glEnableVertexAttribArray(static_cast<GLuint>(k));
        gl.glVertexAttribPointer(static_cast<GLuint>(k), components, type, normalised, static_cast<GLsizei>(stride),
                                 reinterpret_cast<const void*>(static_cast<std::uintptr_t>(at)));
    }
    for (std::size_t k = fed; k < 16; ++k) gl.glDisableVertexAttribArray(static_cast<GLuint>(k));
    m_attributeKey = key;
    return true;
}

void DrawStage::SendVertices(const Pipeline& pipeline, const InputLayout* layout, bool indexed, UINT start,
                             UINT count) {
    for (UINT slot = 0; slot < Pipeline::VertexSlots; ++slot) {
        Buffer* b = pipeline.VertexBufferObject(slot);
        if (b == nullptr || b->Sent >= b->Bytes.size()) continue;
        // The bytes the slot's elements read: up to the end of vertex start + count - 1 (an indexed draw may read
        // any vertex).
        std::size_t read = 0;
        for (const InputLayout::Element& e : layout->Elements) {
            GLint components = 0;
            GLenum type = 0;
            GLboolean normalised = GL_FALSE;
            UINT bytes = 0;
            if (e.Slot == slot && AttributeOf(e.Format, &components, &type, &normalised, &bytes))
                read = std::max<std::size_t>(read, std::size_t{e.Offset} + bytes);
        }
        if (read == 0) continue;
        const std::size_t end =
            indexed ? b->Bytes.size()
                    : pipeline.Offset(slot) + static_cast<std::size_t>(start + count - 1) * pipeline.Stride(slot) + read;
        b->SendUpTo(end);
    }
}

void DrawStage::Draw(Pipeline& pipeline, UINT count, UINT start, bool indexed, INT baseVertex) {
    auto* vs = m_vs.Get<VertexShader>();
    auto* ps = m_ps.Get<PixelShader>();
    auto* layout = m_layout.Get<InputLayout>();
    GLenum mode = GL_NONE;
    if (vs == nullptr || ps == nullptr || layout == nullptr || !Mode(pipeline.Topology(), &mode) || count == 0 ||
        pipeline.Framebuffer() == 0 || (indexed && !pipeline.HasIndexBuffer()))
        return;
    const GLuint program = ProgramFor(vs, ps);
    if (program == 0) return;
    Gl::StateShadow& shadow = Gl::Shadow();
    // Base vertices of indexed draws are taken into the attribute offsets.
    if (!SetAttributes(pipeline, vs, layout, indexed ? baseVertex : 0)) return;
    SendVertices(pipeline, layout, indexed, start, count);
    shadow.BindFramebuffer(GL_DRAW_FRAMEBUFFER, pipeline.Framebuffer());
    shadow.UseProgram(program);
    for (UINT k = 0; k < ResourceSlots; ++k) {
        auto* view = m_views[k].Get<ShaderResourceView>();
        Storage* s = view != nullptr ? view->Store() : nullptr;
        if (s != nullptr && s->Name != 0)
            shadow.BindTexture(static_cast<int>(k) + 1, s->Target, s->Name);
        else
            shadow.BindTexture(static_cast<int>(k) + 1, GL_TEXTURE_2D, 0);
        // A texture of one level is read through the slot's sampler without its mip filter.
        if (k < Pipeline::SamplerSlots)
            shadow.BindSampler(static_cast<int>(k) + 1, pipeline.SamplerName(k, s != nullptr && s->Levels == 1));
    }
    const Gl::Functions& gl = GL();
    if (indexed) {
        const bool wide = pipeline.IndexFormat() == DXGI_FORMAT_R32_UINT;
        const std::uintptr_t at = pipeline.IndexOffset() + static_cast<std::uintptr_t>(start) * (wide ? 4 : 2);
        gl.glDrawElements(mode, static_cast<GLsizei>(count), wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                          reinterpret_cast<const void*>(at));
    } else {
        gl.glDrawArrays(mode, static_cast<GLint>(start), static_cast<GLsizei>(count));
    }
    ++g_drawCount;
}

}  // namespace Win32::D3D11

namespace Win32 {

unsigned long D3D11Test_ProgramCount() { return D3D11::g_programCount; }
unsigned long D3D11Test_DrawCount() { return D3D11::g_drawCount; }

}  // namespace Win32
