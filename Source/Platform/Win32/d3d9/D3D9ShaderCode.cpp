// Our shader code (see D3D9ShaderCode.h): its reader and writer, the GLSL source of a stage and the input names.
// No GL calls, so the tool that writes the built-in shaders uses it as well.
#include <cctype>
#include <cstring>

#include "Platform/Win32/d3d9/D3D9ShaderCode.h"

namespace Win32::D3D9 {

namespace {

const char* const kUsageNames[] = {"POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL", "PSIZE",
                                   "TEXCOORD", "TANGENT",     "BINORMAL",     "TESSFACTOR", "POSITIONT",
                                   "COLOR",    "FOG",         "DEPTH",        "SAMPLE"};
constexpr int kUsageCount = static_cast<int>(sizeof(kUsageNames) / sizeof(kUsageNames[0]));

}  // namespace

const char* ShaderUsageName(BYTE usage) { return usage < kUsageCount ? kUsageNames[usage] : nullptr; }

int ShaderUsageOfName(const char* name) {
    if (name == nullptr) return -1;
    for (int k = 0; k < kUsageCount; ++k)
        if (std::strcmp(kUsageNames[k], name) == 0) return k;
    return -1;
}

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

std::vector<DWORD> CodeWithSwitches(const DWORD* code, const std::vector<const char*>& names) {
    ShaderCode read;
    if (!ReadShaderCode(code, &read)) return {};
    std::string body;
    for (const char* name : names) {
        if (name == nullptr || read.Body.find(name) == std::string::npos) return {};
        body += std::string("#define ") + name + "\n";
    }
    body += read.Body;
    if (body.size() > MaxShaderBodyLength) return {};
    return WriteShaderCode(read.Stage, read.Inputs, body);
}

unsigned WhiteAwareStages(const ShaderCode& code) {
    if (code.Stage != ShaderStagePixel) return 0;
    unsigned stages = 0;
    for (int k = 0; k < 8; ++k) {
        const std::string name = "D3DWhiteS" + std::to_string(k);
        for (std::size_t at = code.Body.find(name); at != std::string::npos; at = code.Body.find(name, at + 1)) {
            const std::size_t end = at + name.size();
            const auto part = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
            if ((at == 0 || !part(code.Body[at - 1])) && (end == code.Body.size() || !part(code.Body[end]))) {
                stages |= 1u << k;
                break;
            }
        }
    }
    return stages;
}

std::string ShaderSource(const ShaderCode& code, bool flatColours, bool alphaTest, unsigned whiteStages) {
    const bool vertex = code.Stage == ShaderStageVertex;
    std::string s = "#version 330 core\n";
    // The vertex stage's registers take names of their own (the two stages are linked into one program).
    // The float registers live in a uniform block of each stage, so the device sends only the registers that
    // changed; the block's layout is the registers' own (std140: one vec4 each, in order).
    s += vertex ? "layout(std140) uniform D3DVertexRegisters {\n    vec4 D3DVertexConstants[256];\n};\n"
                  "uniform ivec4 D3DVertexIntConstants[16];\n"
                  "uniform bool D3DVertexBoolConstants[16];\n#define c D3DVertexConstants\n"
                  "#define ci D3DVertexIntConstants\n#define cb D3DVertexBoolConstants\n"
                : "layout(std140) uniform D3DPixelRegisters {\n    vec4 c[224];\n};\nuniform ivec4 ci[16];\n"
                  "uniform bool cb[16];\n";
    const std::string passing = vertex ? "out" : "in";
    const std::string colour = (flatColours ? "flat " : "") + passing;
    s += colour + " vec4 D3DColor0;\n" + colour + " vec4 D3DColor1;\n" + passing + " vec4 D3DTex[8];\n";
    if (vertex) {
        for (std::size_t k = 0; k < code.Inputs.size(); ++k)
            s += "layout(location = " + std::to_string(k) + ") in vec4 " + kUsageNames[code.Inputs[k].Usage] +
                 std::to_string(code.Inputs[k].UsageIndex) + ";\n";
    } else {
        for (int k = 0; k < 8; ++k) {
            s += "uniform sampler2D s" + std::to_string(k) + ";\n";
            s += "#define D3DWhiteS" + std::to_string(k) + ((whiteStages >> k & 1) != 0 ? " true\n" : " false\n");
        }
        s += "layout(location = 0) out vec4 oC0;\nlayout(location = 1) out vec4 oC1;\n"
             "layout(location = 2) out vec4 oC2;\nlayout(location = 3) out vec4 oC3;\n";
        // The device's alpha test runs on what the body writes (function 0: none; reference 0-255); without
        // it the code discards nothing of its own accord.
        if (!alphaTest)
            s += "void D3DPixelMain();\nvoid main() { D3DPixelMain(); }\n#define main D3DPixelMain\n";
        else
        s += "uniform int D3DAlphaFunc;\nuniform float D3DAlphaRef;\nvoid D3DPixelMain();\n"
             "void main() {\n    D3DPixelMain();\n    float a = floor(oC0.a * 255.0 + 0.5), r = D3DAlphaRef;\n"
             "    int f = D3DAlphaFunc;\n"
             "    if (f == 1 || (f == 2 && !(a < r)) || (f == 3 && a != r) || (f == 4 && !(a <= r)) ||\n"
             "        (f == 5 && !(a > r)) || (f == 6 && a == r) || (f == 7 && !(a >= r))) discard;\n}\n"
             "#define main D3DPixelMain\n";
    }
    if (vertex)
        // The body's clip position is Direct3D's (z from 0 to w): the device maps it through its viewport.
        s += "uniform vec4 D3DClipScale;\nuniform vec4 D3DClipOffset;\nvoid D3DVertexMain();\n"
             "void main() {\n    D3DVertexMain();\n    vec4 p = gl_Position;\n"
             "    gl_Position = vec4(p.xyz * D3DClipScale.xyz + p.w * D3DClipOffset.xyz, p.w);\n}\n"
             "#define main D3DVertexMain\n";
    s += "#line 1\n";
    s += code.Body;
    s += "\n";
    return s;
}

}  // namespace Win32::D3D9
