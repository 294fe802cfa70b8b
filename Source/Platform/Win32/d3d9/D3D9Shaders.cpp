// The Direct3D 9 stand-in's shaders and vertex declarations: the reader and writer of our shader code, the GL
// compilation of each stage and the declaration objects.
#include <cstring>

#include "Platform/Win32/d3d9/D3D9Objects.h"
#include "Platform/Win32/d3d9/D3D9ShaderCode.h"

namespace Win32::D3D9 {

namespace {

const char* const kUsageNames[] = {"POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL", "PSIZE",
                                   "TEXCOORD", "TANGENT",     "BINORMAL",     "TESSFACTOR", "POSITIONT",
                                   "COLOR",    "FOG",         "DEPTH",        "SAMPLE"};
constexpr int kUsageCount = static_cast<int>(sizeof(kUsageNames) / sizeof(kUsageNames[0]));

}  // namespace

bool ReadShaderCode(const DWORD* code, ShaderCode* out) {
    if (code == nullptr || out == nullptr) return false;
    if (code[0] != ShaderCodeMagic) return false;
    const DWORD stage = code[1];
    if (stage != ShaderStageVertex && stage != ShaderStagePixel) return false;
    const DWORD count = code[2];
    if (count > static_cast<DWORD>(MaxShaderInputs) || (stage == ShaderStagePixel && count != 0)) return false;
    ShaderCode read;
    read.Stage = stage;
    for (DWORD k = 0; k < count; ++k) {
        const DWORD word = code[3 + k];
        const ShaderInput input{static_cast<BYTE>(word & 0xFF), static_cast<BYTE>((word >> 8) & 0xFF)};
        if ((word >> 16) != 0 || input.Usage >= kUsageCount || input.UsageIndex > 15) return false;
        for (const ShaderInput& other : read.Inputs)
            if (other.Usage == input.Usage && other.UsageIndex == input.UsageIndex) return false;
        read.Inputs.push_back(input);
    }
    const DWORD length = code[3 + count];
    if (length == 0 || length > MaxShaderBodyLength) return false;
    const char* body = reinterpret_cast<const char*>(code + 4 + count);
    // The first NUL must end the body exactly.
    DWORD at = 0;
    while (at < length && body[at] != '\0') ++at;
    if (at != length || body[at] != '\0') return false;
    read.Body.assign(body, length);
    *out = std::move(read);
    return true;
}

std::vector<DWORD> WriteShaderCode(DWORD stage, const std::vector<ShaderInput>& inputs, const std::string& body) {
    std::vector<DWORD> code{ShaderCodeMagic, stage, static_cast<DWORD>(inputs.size())};
    for (const ShaderInput& input : inputs) code.push_back(static_cast<DWORD>(input.Usage) | input.UsageIndex << 8);
    code.push_back(static_cast<DWORD>(body.size()));
    const std::size_t at = code.size();
    code.resize(at + body.size() / 4 + 1, 0);  // the NUL and the padding to a whole word are zeros
    std::memcpy(code.data() + at, body.data(), body.size());
    return code;
}

std::string ShaderSource(const ShaderCode& code) {
    const bool vertex = code.Stage == ShaderStageVertex;
    std::string s = "#version 330 core\n";
    s += vertex ? "uniform vec4 c[256];\n" : "uniform vec4 c[224];\n";
    s += "uniform ivec4 ci[16];\nuniform bool cb[16];\n";
    const char* passing = vertex ? "out" : "in";
    s += std::string(passing) + " vec4 D3DColor0;\n" + passing + " vec4 D3DColor1;\n" + passing + " vec4 D3DTex[8];\n";
    if (vertex) {
        for (std::size_t k = 0; k < code.Inputs.size(); ++k)
            s += "layout(location = " + std::to_string(k) + ") in vec4 " + kUsageNames[code.Inputs[k].Usage] +
                 std::to_string(code.Inputs[k].UsageIndex) + ";\n";
    } else {
        for (int k = 0; k < 8; ++k) s += "uniform sampler2D s" + std::to_string(k) + ";\n";
        s += "layout(location = 0) out vec4 oC0;\n";
    }
    s += "#line 1\n";
    s += code.Body;
    s += "\n";
    return s;
}

GLuint CompileShaderCode(const ShaderCode& code) {
    const Gl::Functions* gl = Gl::Current();
    if (gl == nullptr) return 0;
    const GLuint name = gl->glCreateShader(code.Stage == ShaderStageVertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    if (name == 0) return 0;
    const std::string source = ShaderSource(code);
    const GLchar* text = source.c_str();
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

ShaderObjectBase::~ShaderObjectBase() {
    if (Name != 0)
        if (const Gl::Functions* gl = Gl::Current()) gl->glDeleteShader(Name);
}

HRESULT VertexDeclaration::Create(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** out) {
    if (out == nullptr) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (elements == nullptr) return D3DERR_INVALIDCALL;
    auto* made = new VertexDeclaration;
    for (int k = 0;; ++k) {
        const D3DVERTEXELEMENT9& e = elements[k];
        if (e.Stream == 0xFF) break;
        if (k >= 64 || e.Stream > 15 || e.Type >= D3DDECLTYPE_UNUSED || e.Usage >= kUsageCount || e.UsageIndex > 15 ||
            (e.Offset & 3) != 0) {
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
    if (elements != nullptr) std::memcpy(elements, Elements.data(), Elements.size() * sizeof(D3DVERTEXELEMENT9));
    *count = static_cast<UINT>(Elements.size());
    return D3D_OK;
}

}  // namespace Win32::D3D9
