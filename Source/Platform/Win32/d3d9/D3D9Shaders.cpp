// The Direct3D 9 stand-in's shaders and vertex declarations: the GL compilation of each stage of our shader code
// and the declaration objects.
#include <atomic>
#include <cstring>

#include "Platform/Win32/d3d9/D3D9Objects.h"
#include "Platform/Win32/d3d9/D3D9ShaderCode.h"

namespace Win32::D3D9 {

// Answers a compiled shader name, or 0 when no GL function table is current, glCreateShader fails
// or compilation fails. A shader that failed to compile is deleted before returning, so callers
// never hold a broken name.
GLuint CompileShaderCode(const ShaderCode& code, bool flatColours, bool alphaTest, unsigned whiteStages) {
    const Gl::Functions* gl = Gl::Current();
    if (gl == nullptr) return 0;
    const GLuint name = gl->glCreateShader(code.Stage == ShaderStageVertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    if (name == 0) return 0;
    const std::string source = ShaderSource(code, flatColours, alphaTest, whiteStages);
    const GLchar* text = source.c_str();
    // Passing the length makes GL take exactly source.size() bytes, without relying on a
    // terminator.
    const GLint length = static_cast<GLint>(source.size());
    gl->glShaderSource(name, 1, &text, &length);
    gl->glCompileShader(name);
    GLint compiled = GL_FALSE;
    gl->glGetShaderiv(name, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        gl->glDeleteShader(name);
        return 0;
    }
    return name;
}

// Each object takes the next value of one process-wide counter that starts at 1. Relaxed ordering
// is enough because only distinct values are needed.
ShaderObjectBase::ShaderObjectBase() : Serial([] {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}()) {}

ShaderObjectBase::~ShaderObjectBase() {
    if (const Gl::Functions* gl = Gl::Current()) {
        // Slot 0 of m_variants is never filled, because VariantName answers Name for it. So only
        // Name and slots 1 to 3 are deleted, and only while a GL function table is current.
        for (const GLuint name : {Name, m_variants[1], m_variants[2], m_variants[3]})
            if (name != 0) gl->glDeleteShader(name);
        for (const auto& [key, name] : m_whiteVariants)
            if (name != 0) gl->glDeleteShader(name);
    }
}

GLuint ShaderObjectBase::WhiteVariantName(bool alphaTest, unsigned whiteStages) {
    whiteStages &= WhiteAware;
    if (whiteStages == 0) return VariantName(false, alphaTest);
    // Only stages in WhiteAware count, and with none left the plain variant serves. The key packs
    // the stage mask with the alpha-test bit: stages 3 without alpha test give 3 * 2 + 1 = 7, and
    // with it 6. A failed compile is stored as 0 and answered again without retrying.
    const unsigned key = whiteStages * 2 + (alphaTest ? 0 : 1);
    const auto found = m_whiteVariants.find(key);
    if (found != m_whiteVariants.end()) return found->second;
    const GLuint name = CompileShaderCode(Code, false, alphaTest, whiteStages);
    m_whiteVariants.emplace(key, name);
    return name;
}

GLuint ShaderObjectBase::VariantName(bool flatColours, bool alphaTest) {
    // Index 0 is no flat colours with alpha test on, which is Name itself. Index 1 is alpha test
    // off, 2 is flat colours with alpha test, and 3 is flat colours without. m_tried keeps a
    // failed compile (0) from being repeated on every call.
    const int k = (flatColours ? 2 : 0) + (alphaTest ? 0 : 1);
    if (k == 0) return Name;
    if (!m_tried[k]) {
        m_tried[k] = true;
        m_variants[k] = CompileShaderCode(Code, flatColours, alphaTest);
    }
    return m_variants[k];
}

HRESULT VertexDeclaration::Create(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** out) {
    if (out == nullptr) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (elements == nullptr) return D3DERR_INVALIDCALL;
    auto* made = new VertexDeclaration;
    for (int k = 0;; ++k) {
        const D3DVERTEXELEMENT9& e = elements[k];
        // An element with Stream 0xFF is the terminator; it is neither checked nor copied, and the
        // D3DDECL_END appended after the loop stands in its place.
        if (e.Stream == 0xFF) break;
        if (k >= 64 || e.Stream > 15 || e.Type >= D3DDECLTYPE_UNUSED || ShaderUsageName(e.Usage) == nullptr || e.UsageIndex > 15 ||
            (e.Offset & 3) != 0) {
            // Releasing the half-filled declaration frees it, and *out stays null.
            made->Release();
            return D3DERR_INVALIDCALL;
        }
        made->Elements.push_back(e);
    }
    made->Elements.push_back(D3DDECL_END);
    *out = made;
    return D3D_OK;
}

HRESULT VertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) {
    if (count == nullptr) return D3DERR_INVALIDCALL;
    // With a null array only the count is answered. Otherwise the caller's array must hold
    // Elements.size() entries, the terminator included.
    if (elements != nullptr) std::memcpy(elements, Elements.data(), Elements.size() * sizeof(D3DVERTEXELEMENT9));
    *count = static_cast<UINT>(Elements.size());
    return D3D_OK;
}

}  // namespace Win32::D3D9
